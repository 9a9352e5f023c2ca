// The drawer's model over a document, fed by the MIDI controller on the MIDI layer's fake backend:
// the selection from the table's rows, learning a note for the selected clips (which never runs a
// button or starts a clip), the edits telling the document, and the logos folder watched from load.
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include "ClipDrawerModel.h"
#include "DocumentFixture.h"
#include "MIDIController.h"
#include "platform/midi/FakeMIDI.h"

using namespace playout;
using namespace playout::drawer;
using namespace documenttest;

namespace {

// Drives a ClipDrawerModel over a real document of three clips and checks the clips, the
// document's edited flag and its messages. Notes travel from the fake backend through the
// controller, to the model while it is learning and otherwise to the document. SetUp builds
// controller, document and model in that order because each is handed to the next, and TearDown
// destroys them in reverse.
class DrawerModel : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        withVideoDevice();
        logos = QString::fromStdString(folder + "/Logos");
        // The folder exists, still empty, and its path is set before model->load(), so the logo
        // list starts with just its two fixed items.
        QDir().mkpath(logos);
        set("Logos Folder Path", logos.toStdString());
        fake = platform::midi::installFakeBackend();
        // The source is added before the controller is built, so that the controller has something
        // to listen to.
        fake->addSource("Keys");
        testing::internal::CaptureStdout();
        controller = std::make_unique<MIDIController>();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(controller->isListening());
        CVideoPlaylistDocument::Services s = services();
        // The document gets a bare pointer, so the fixture must keep the controller alive longer
        // than the document.
        s.MIDIController = controller.get();
        document = std::make_unique<CVideoPlaylistDocument>(s);
        document->windowControllerDidLoadNib(&view);
        clips = fill(*document, {10, 20, 30});
        model = std::make_unique<ClipDrawerModel>(*document);
        model->load();
        // Clears the flag after filling and loading, so that a test sees only its own edits.
        document->setEdited(false);
    }
    void TearDown() override {
        model.reset();
        document.reset();
        controller.reset();
        platform::midi::useSystemBackend();
        DocumentTest::TearDown();
    }
    // Sends one note-on message: note(4, 70) sends 0x94, 0x46, 0x40. The flush and the direct
    // MIDITimer call let callers check results right after it returns. The channel must be 0 to
    // 15, since it is ORed into the status byte: 16 would go out as channel 0.
    void note(int channel, int number) {
        testing::internal::CaptureStdout();
        fake->send(0, {{static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(number), 0x40}});
        fake->flush();
        testing::internal::GetCapturedStdout();
        controller->MIDITimer();
    }

    QString logos;
    std::shared_ptr<platform::midi::FakeBackend> fake;
    std::unique_ptr<MIDIController> controller;
    std::unique_ptr<CVideoPlaylistDocument> document;
    std::vector<CPlaylistItemPtr> clips;
    std::unique_ptr<ClipDrawerModel> model;
};

}  // namespace

TEST_F(DrawerModel, SelectionTakesTheRowsInOrderAndTheLastAsTheSingleOne) {
    // Row 7 does not exist in a document of three clips and is dropped. Rows 2 and 0 come back in
    // table order, and the single item is the last valid row, 2.
    model->setSelectedItems({2, 0, 7});
    ASSERT_EQ(model->currentSelection().size(), 2u);
    EXPECT_EQ(model->currentSelection()[0], clips[0]);
    EXPECT_EQ(model->currentSelection()[1], clips[2]);
    EXPECT_EQ(model->singleSelectedItem(), 2);
    model->setSelectedItems({});
    EXPECT_TRUE(model->currentSelection().empty());
    EXPECT_FALSE(model->enabling().clearInOut);
}

TEST_F(DrawerModel, LearningGivesBothClipsTheNoteAndNeverRunsAButtonOrClip) {
    // Play and the third clip answer the note about to be learned.
    document->assignMIDINoteToButton(CVideoPlaylistDocument::kMIDIPlayButton);
    document->setAssignMIDINoteFields(4, 70);
    document->okAssignMIDINote();
    clips[2]->setMIDIChannel(4);
    clips[2]->setMIDINote(70);
    document->setEdited(false);
    const Strings before = messages();

    model->setSelectedItems({0, 1});
    QSignalSpy learning(model.get(), &ClipDrawerModel::learningChanged);
    model->MIDILearnButtonPushed();
    EXPECT_TRUE(model->isLearning());
    EXPECT_TRUE(document->isMIDILearning());
    note(4, 70);
    for (int i : {0, 1}) {
        EXPECT_EQ(clips[static_cast<std::size_t>(i)]->MIDIChannel(), 4);
        EXPECT_EQ(clips[static_cast<std::size_t>(i)]->MIDINote(), 70);
    }
    // Play and the third clip were both set to this note, so an index still at -1 and unchanged
    // messages show that learning consumed it.
    EXPECT_EQ(document->currentItemIndex(), -1);
    EXPECT_EQ(messages(), before);
    EXPECT_TRUE(document->isEdited());
    EXPECT_FALSE(model->isLearning());
    EXPECT_FALSE(document->isMIDILearning());
    // Two signals are expected, one as learning starts and one as it ends, the second carrying
    // false.
    ASSERT_EQ(learning.size(), 2);
    EXPECT_FALSE(learning.at(1).at(0).toBool());

    // Unregistered after the first note: the next one is the document's again.
    clips[0]->setMIDINote(71);
    note(4, 71);
    EXPECT_EQ(clips[1]->MIDINote(), 70);
}

TEST_F(DrawerModel, CancelledLearningChangesNothing) {
    model->setSelectedItems({1});
    model->MIDILearnButtonPushed();
    model->cancelLearnButtonPushed();
    EXPECT_FALSE(model->isLearning());
    EXPECT_FALSE(document->isMIDILearning());
    // A note arriving after the cancel must not be learned: the clip keeps note 0 and the document
    // stays unedited.
    note(2, 9);
    EXPECT_EQ(clips[1]->MIDINote(), 0);
    EXPECT_FALSE(document->isEdited());
}

TEST_F(DrawerModel, EveryEditMarksTheDocumentEditedIncludingTypedMIDIFields) {
    struct Case {
        const char* what;
        std::function<void(ClipDrawerModel&)> edit;
        std::function<bool(const CPlaylistItem&)> applied;
    };
    // The cases run in order on the same clips without a reset, so each predicate checks only what
    // its own edit wrote. The volume is compared with ==, which works because 0.25 is exact in
    // binary.
    const Case cases[] = {
        {"typed MIDI fields", [](ClipDrawerModel& m) { m.MIDIFieldsChanged(3, 12); },
         [](const CPlaylistItem& c) { return c.MIDIChannel() == 3 && c.MIDINote() == 12; }},
        {"MIDI clear", [](ClipDrawerModel& m) { m.MIDIClearButtonPushed(); },
         [](const CPlaylistItem& c) { return c.MIDINote() == 0; }},
        {"end behaviour", [](ClipDrawerModel& m) { m.playbackPopUpButtonChanged(4); },
         [](const CPlaylistItem& c) { return c.playbackMode() == 4; }},
        {"volume", [](ClipDrawerModel& m) { m.volumeSliderChanged(0.25); },
         [](const CPlaylistItem& c) { return c.volume() == 0.25; }},
        {"logo none", [](ClipDrawerModel& m) { m.logoOverlayPopUpButtonChanged(0); },
         [](const CPlaylistItem& c) { return !c.shouldOverlayLogo(); }},
        {"position and size", [](ClipDrawerModel& m) { m.okResizeButtonPushed(1, 2, 3, 4); },
         [](const CPlaylistItem& c) { return c.horizontalPosition() == 1 && c.verticalSize() == 4; }},
        {"field order", [](ClipDrawerModel& m) { m.reverseFieldOrderCheckBoxChanged(Tristate::Mixed); },
         [](const CPlaylistItem& c) { return c.reverseFieldOrder(); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Gives the MIDI clear something to remove: by then the first clip has note 5 and the
        // third still has 12 from the typed fields. It is set before setEdited(false), so the flag
        // can come only from the edit.
        clips[0]->setMIDINote(5);
        model->setSelectedItems({0, 2});
        document->setEdited(false);
        k.edit(*model);
        EXPECT_TRUE(document->isEdited());
        EXPECT_TRUE(k.applied(*clips[0]));
        EXPECT_TRUE(k.applied(*clips[2]));
    }
}

TEST_F(DrawerModel, ALogoAddedToTheFolderAppearsADotFileDoesNot) {
    EXPECT_EQ(model->logoItems(), (QStringList{QStringLiteral("None"), QStringLiteral("Default")}));
    // The dot file is written first. Four items are the two fixed ones, the separator and
    // Station.png; a listed dot file would make five. The wait runs the event loop, through which
    // the folder change arrives.
    std::ofstream(logos.toStdString() + "/.hidden.png") << "x";
    std::ofstream(logos.toStdString() + "/Station.png") << "x";
    QTRY_VERIFY_WITH_TIMEOUT(model->logoItems().size() == 4, 5000);
    EXPECT_EQ(model->logoItems().at(3), QStringLiteral("Station.png"));
    EXPECT_TRUE(model->logoItems().at(2).isEmpty());
    model->setSelectedItems({0, 1});
    // Index 3 is resolved against the refreshed list, and display() has to find the stored name at
    // the same index.
    model->logoOverlayPopUpButtonChanged(3);
    EXPECT_EQ(clips[1]->overlayLogoFilename(), QStringLiteral("Station.png"));
    EXPECT_EQ(model->display().logoIndex, 3);
}
