// The MIDI side of a playlist document, fed by the MIDI controller on the MIDI layer's fake
// backend: the notes assigned to the window's buttons through the assignment sheet, and what a
// received note runs (buttons, then the clips on that note).
#include "DocumentFixture.h"
#include "MIDIController.h"
#include "platform/midi/FakeMIDI.h"

using namespace playout;
using namespace documenttest;

namespace {

class RecordingSheets : public DocumentSheets {
public:
    void showAssignMIDINoteSheet() override { ++shown; }
    void assignMIDINoteFieldsChanged() override { ++fieldsShown; }
    void closeAssignMIDINoteSheet() override { ++closed; }
    // The other sheets are not opened here.
    void showAddClipPanel(const QString&, const QStringList&) override {}
    void showOfflineClipSavePanel(const QString&, const QString&) override {}
    void showOfflineClipSettingsSheet() override {}
    void closeOfflineClipSettingsSheet() override {}
    void showPlaylistSettingsSheet(double) override {}
    void closePlaylistSettingsSheet() override {}
    void showClipConfigurationSheet() override {}
    void configurationFieldsChanged() override {}
    void closeClipConfigurationSheet() override {}
    void showActionsSheet() override {}
    void closeActionsSheet() override {}
    void actionsTableChanged() override {}
    SheetMoviePreview* moviePreview() override { return nullptr; }
    void showCurrentPosition(double) override {}
    int shown = 0, fieldsShown = 0, closed = 0;
};

class MIDIAssignment : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        withVideoDevice();
        // The fake backend and its source have to be in place before the controller is
        // constructed, or the controller would have no "Keys" to listen to and the check below
        // would stop the setup.
        fake = platform::midi::installFakeBackend();
        fake->addSource("Keys");
        testing::internal::CaptureStdout();
        controller = std::make_unique<MIDIController>();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(controller->isListening());
        Services s = services();
        // The document gets a plain pointer while the fixture keeps ownership, so the controller
        // has to outlive the document.
        s.MIDIController = controller.get();
        document = std::make_unique<CVideoPlaylistDocument>(s);
        document->windowControllerDidLoadNib(&view);
        document->setSheets(&sheets);
    }
    void TearDown() override {
        // The document goes first because it was given the controller's raw pointer, and the
        // controller goes before the backend it was made on is replaced.
        document.reset();
        controller.reset();
        platform::midi::useSystemBackend();
        DocumentTest::TearDown();
    }
    // A note-on from the source, through the ring and one controller tick. The input drops note 0
    // before the ring; the controller's dispatch still hands it out when given one.
    void note(int channel, int number) {
        if (number == 0) {
            controller->processMIDINote(0, channel, 0);
            return;
        }
        testing::internal::CaptureStdout();
        // A note-on status byte carries the channel in its low four bits, so channel 2 gives 0x92.
        // The velocity 0x40 must not be zero, because MIDI reads a note-on of velocity 0 as a
        // note-off.
        fake->send(0, {{static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(number), 0x40}});
        fake->flush();
        testing::internal::GetCapturedStdout();
        // The tick is called directly instead of waiting for a timer, so whatever the note runs
        // has happened when this returns.
        controller->MIDITimer();
    }
    // Takes the sheet's own path of open, fill and OK, and leaves the sheet closed and the
    // document edited. No sheet may be open beforehand: the second opening would be refused and
    // the fields would go to the button already being assigned.
    void assign(int32_t button, int channel, int number) {
        document->assignMIDINoteToButton(button);
        document->setAssignMIDINoteFields(channel, number);
        document->okAssignMIDINote();
    }

    using Services = CVideoPlaylistDocument::Services;
    std::shared_ptr<platform::midi::FakeBackend> fake;
    std::unique_ptr<MIDIController> controller;
    std::unique_ptr<CVideoPlaylistDocument> document;
    RecordingSheets sheets;
};

}  // namespace

TEST_F(MIDIAssignment, AReceivedNoteRunsTheButtonsThenStartsTheClipsOnIt) {
    using D = CVideoPlaylistDocument;
    struct Case {
        const char* what;
        std::function<void(CVideoPlaylistDocument&, std::vector<CPlaylistItemPtr>&)> arrange;
        int channel, note;
        int32_t currentItem;  // the row started last, -1 for none
        Strings asRun;  // the messages written, without the playlist's name
        // Expected after the note. An untouched document has loop and chain off and key on.
        bool loop, chain, key;
        bool sheetOpen;
    };
    const Case cases[] = {
        {"a button and a clip on one note: play, then the clip",
         [&](D&, std::vector<CPlaylistItemPtr>& c) {
             // Button and clip each write one start message, and ending on row 1 shows that the
             // clip's start came last.
             assign(D::kMIDIPlayButton, 2, 60);
             c[1]->setMIDIChannel(2);
             c[1]->setMIDINote(60);
         },
         2, 60, 1, {"MANUAL START", "MANUAL START"}, false, false, true, false},
        {"the same note on another channel runs nothing",
         [&](D&, std::vector<CPlaylistItemPtr>& c) {
             assign(D::kMIDIPlayButton, 2, 60);
             c[1]->setMIDIChannel(2);
             c[1]->setMIDINote(60);
         },
         3, 60, -1, {}, false, false, true, false},
        {"two clips on the note: the later row's start wins",
         [&](D&, std::vector<CPlaylistItemPtr>& c) {
             // Rows 0 and 2 both start, which gives two messages, and row 2 stays as the current
             // item.
             for (int i : {0, 2}) {
                 c[static_cast<std::size_t>(i)]->setMIDIChannel(0);
                 c[static_cast<std::size_t>(i)]->setMIDINote(5);
             }
         },
         0, 5, 2, {"MANUAL START", "MANUAL START"}, false, false, true, false},
        {"loop, chain and key toggle as a click does",
         [&](D&, std::vector<CPlaylistItemPtr>&) {
             // Three buttons share one note and all of them must run: loop and chain go from off
             // to on, key from on to off.
             assign(D::kMIDILoopButton, 1, 40);
             assign(D::kMIDIChainButton, 1, 40);
             assign(D::kMIDIKeyButton, 1, 40);
         },
         1, 40, -1, {}, true, true, false, false},
        {"note 0 on channel 0 with nothing assigned runs nothing",
         [&](D&, std::vector<CPlaylistItemPtr>&) {}, 0, 0, -1, {}, false, false, true, false},
        {"a cleared button does not answer note 0",
         [&](D& d, std::vector<CPlaylistItemPtr>&) {
             assign(D::kMIDIStopButton, 0, 9);
             // Clearing leaves Stop at channel 0, note 0, and Play is then given the same pair.
             // Both now match the incoming note by value, yet neither may run, since note 0 stands
             // for no assignment.
             d.assignMIDINoteToButton(D::kMIDIStopButton);
             d.clearMIDINote();
             assign(D::kMIDIPlayButton, 0, 0);
         },
         0, 0, -1, {}, false, false, true, false},
        {"while the drawer learns, Play's note plays nothing",
         [&](D& d, std::vector<CPlaylistItemPtr>& c) {
             assign(D::kMIDIPlayButton, 4, 70);
             c[0]->setMIDIChannel(4);
             c[0]->setMIDINote(70);
             d.setMIDILearning(true);
         },
         4, 70, -1, {}, false, false, true, false},
        {"while the assignment sheet is open, the note only fills its fields",
         [&](D& d, std::vector<CPlaylistItemPtr>& c) {
             assign(D::kMIDIPlayButton, 4, 70);
             c[0]->setMIDIChannel(4);
             c[0]->setMIDINote(70);
             // The sheet is left open for Pause, so 4 and 70 must land in its fields while Play
             // and the clip, both on that note, stay silent.
             d.assignMIDINoteToButton(D::kMIDIPauseButton);
         },
         4, 70, -1, {}, false, false, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The test framework has already run the setup once, so each round first takes that state
        // down and builds a new one. The last round's state is left for the framework to take
        // down.
        TearDown();
        SetUp();
        // These counters and the logged lines are reset by hand, so that a case sees only its own.
        sheets.shown = sheets.fieldsShown = sheets.closed = 0;
        lines.clear();
        std::vector<CPlaylistItemPtr> clips = fill(*document, {10, 20, 30});
        k.arrange(*document, clips);
        const Strings before = messages();
        // Assigning a note marks the document edited, so the flag is cleared after the arranging
        // to show only what the note itself changes.
        document->setEdited(false);
        note(k.channel, k.note);
        Strings written;
        const Strings all = messages();
        // Skips the messages that were there before the note and cuts each new one at its first
        // bar, which drops the playlist's name.
        for (auto l = all.begin() + static_cast<std::ptrdiff_t>(before.size()); l != all.end(); ++l)
            written.push_back(l->substr(0, l->find('|')));
        EXPECT_EQ(written, k.asRun);
        EXPECT_EQ(document->currentItemIndex(), k.currentItem);
        EXPECT_EQ(document->loop(), k.loop);
        EXPECT_EQ(document->chain(), k.chain);
        EXPECT_EQ(document->keyOn(), k.key);
        EXPECT_EQ(document->hasOpenSheet(), k.sheetOpen);
        // Starting a clip is no edit, but switching loop or chain is.
        EXPECT_EQ(document->isEdited(), k.loop || k.chain);
        if (k.sheetOpen) {
            EXPECT_EQ(document->assignMIDIChannelField(), k.channel);
            EXPECT_EQ(document->assignMIDINoteField(), k.note);
            // Counting began before the arranging, whose assign also sets the fields, so only one
            // notification is allowed for both.
            EXPECT_EQ(sheets.fieldsShown, 1);
        }
        // The event is logged for every received note, including those that run nothing.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "MIDI Event"), lines.end());
    }
}

TEST_F(MIDIAssignment, TheSheetsButtonsStoreClearOrKeepTheNoteAndAlwaysCloseIt) {
    using D = CVideoPlaylistDocument;
    assign(D::kMIDITimeCodeStartButton, 3, 33);
    struct Case {
        const char* what;
        std::function<void(CVideoPlaylistDocument&)> finish;
        int32_t channel, note;
        bool edited;
    };
    const Case cases[] = {
        {"OK stores the fields", [](D& d) { d.okAssignMIDINote(); }, 7, 99, true},
        {"cancel keeps the stored note", [](D& d) { d.cancelAssignMIDINote(); }, 3, 33, false},
        {"clear stores none and is an edit", [](D& d) { d.clearMIDINote(); }, 0, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Stores 3 and 33 again, because the previous case may have left 7 and 99 or nothing. The
        // counts are read afterwards, since this also opens and closes the sheet.
        assign(D::kMIDITimeCodeStartButton, 3, 33);
        document->setEdited(false);
        const int shown = sheets.shown, closed = sheets.closed;
        document->assignMIDINoteToButton(D::kMIDITimeCodeStartButton);
        EXPECT_EQ(sheets.shown, shown + 1);
        EXPECT_TRUE(document->hasOpenSheet());
        EXPECT_EQ(document->MIDIAssignedButton(), D::kMIDITimeCodeStartButton);
        // The sheet opens on the stored note; a second sheet is refused while it is open.
        EXPECT_EQ(document->assignMIDIChannelField(), 3);
        EXPECT_EQ(document->assignMIDINoteField(), 33);
        document->assignMIDINoteToButton(D::kMIDIStopButton);
        EXPECT_EQ(document->MIDIAssignedButton(), D::kMIDITimeCodeStartButton);
        // The fields now differ from the stored note, so that OK, cancel and clear each give a
        // different result.
        document->setAssignMIDINoteFields(7, 99);
        k.finish(*document);
        EXPECT_EQ(sheets.closed, closed + 1);
        EXPECT_FALSE(document->hasOpenSheet());
        // Zero means that no button is being assigned.
        EXPECT_EQ(document->MIDIAssignedButton(), 0);
        EXPECT_EQ(document->buttonAssignedMIDIChannel(D::kMIDITimeCodeStartButton), k.channel);
        EXPECT_EQ(document->buttonAssignedMIDINote(D::kMIDITimeCodeStartButton), k.note);
        EXPECT_EQ(document->isEdited(), k.edited);
    }
    // What the sheet stores is saved with the playlist.
    platform::plist::Dictionary settings;
    // The highest channel and note are stored, and the key button is number 9 in the saved
    // settings.
    assign(D::kMIDIKeyButton, 15, 127);
    document->saveSettingsToDict(settings);
    const platform::plist::Value* note = settings.find("MIDI Note for Button 9");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->toInteger(), 127);
    // Out-of-range fields are held to the MIDI ranges; button numbers outside 1 to 9 open nothing.
    document->assignMIDINoteToButton(10);
    EXPECT_FALSE(document->hasOpenSheet());
    document->assignMIDINoteToButton(1);
    // Channel 16 is held to 15 and note 200 to 127.
    document->setAssignMIDINoteFields(16, 200);
    EXPECT_EQ(document->assignMIDIChannelField(), 15);
    EXPECT_EQ(document->assignMIDINoteField(), 127);
    document->cancelAssignMIDINote();
}
