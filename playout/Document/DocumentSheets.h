#pragma once
// The sheets of a playlist document's window, as the document asks for them: it keeps what they
// edit and decides what their buttons do; the window shows them (window-modal, never blocking)
// and hands every edit and button back to the document. A document without a window has none.
namespace playout {

class DocumentSheets {
public:
    virtual ~DocumentSheets() = default;

    // The MIDI assignment sheet: shows the document's assignment fields (assignMIDIChannelField(),
    // assignMIDINoteField()) and gives its edits back through setAssignMIDINoteFields().
    virtual void showAssignMIDINoteSheet() = 0;
    // The fields changed in the document (a received note): the sheet shows them again.
    virtual void assignMIDINoteFieldsChanged() = 0;
    virtual void closeAssignMIDINoteSheet() = 0;
};

}  // namespace playout
