// The document windows' commands and their save panel, over a small note type, a plain window, the
// recording presenter and a scripted panel.
#include "platform/document/DocumentCommands.h"
#include "platform/document/SavePanel.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>

namespace {

using platform::alerts::RecordingPresenter;
using platform::document::Document;
using platform::document::DocumentCommands;
using platform::document::DocumentController;
using platform::document::SavePanel;
using platform::document::SavePanelRequest;

// A document stored as the five bytes "NOTE\n" followed by its text. The imported flag lets one
// class play both a native note and a file that has to be saved elsewhere.
class NoteDocument : public Document {
public:
    QByteArray text;
    bool imported = false;
    bool readFromData(const QByteArray& data, QString*) override
    {
        // Drops the five header bytes without looking at them, so "NOTE\ntaken" is read as
        // "taken".
        text = data.mid(5);
        return true;
    }
    std::optional<QByteArray> dataForSaving(QString*) const override { return "NOTE\n" + text; }
    bool needsNewFileToSave() const override { return imported; }
    void edit(const QByteArray& newText)
    {
        text = newText;
        setEdited(true);
    }
};

class DocumentCommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Registered first, which makes it the type of untitled documents and of those that need a
        // new file. That is why the panel proposes ".note" for them.
        controller.registerType({"NoteDocument", {"note"}, [] { return std::make_unique<NoteDocument>(); }, "Note"});
        // The flag is set in the factory, so a .txt document is already marked as imported when
        // its data is read.
        controller.registerType({"TextDocument", {"txt"}, [] {
                                     auto d = std::make_unique<NoteDocument>();
                                     d->imported = true;
                                     return d;
                                 }});
        // Without this the controller would have no panel to ask for a path, and saving an
        // untitled document could not reach the scripted answers.
        panel.install();
    }

    QString path(const QString& name) const { return folder.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }
    QByteArray contents(const QString& name) const
    {
        QFile file(path(name));
        // The marker keeps an absent file apart from an empty one in a comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir folder;
    RecordingPresenter presenter;
    DocumentController controller{presenter};
    // The panel's answers, in order (empty: cancelled); each request shown is kept.
    std::deque<QString> answers;
    std::vector<SavePanelRequest> requests;
    // Declared after the controller because it is built from it. The lambda reaches the queues
    // through the fixture, so a test can fill them at any time before a save.
    SavePanel panel{controller, [this](const SavePanelRequest& request) {
                        requests.push_back(request);
                        // A drained queue acts as a cancelled panel. This also ends the loop in
                        // choosePath() when a case refuses the replacement and queues no second
                        // name.
                        if (answers.empty())
                            return QString();
                        QString answer = answers.front();
                        answers.pop_front();
                        return answer;
                    }};
};

// The panel proposes the window's name with the extension of the type the document is written as,
// in its file's folder or the home folder; a name without the extension gets it; an existing file
// is replaced only on "Replace", and "Cancel" goes back to the panel.
TEST_F(DocumentCommandsTest, TheSavePanelProposesTheNameAddsTheExtensionAndAsksBeforeReplacing)
{
    auto* untitled = static_cast<NoteDocument*>(controller.openUntitledDocument());
    auto* list = controller.openDocument(write("Evening.txt", "NOTE\n"));
    auto* titled = controller.openDocument(write("Morning.note", "NOTE\n"));
    ASSERT_TRUE(untitled && list && titled);
    struct Expected {
        Document* document;
        QString folder;
        QString proposed;
    };
    // The imported Evening.txt is proposed as "Evening.note" in its own folder: the display name
    // has lost ".txt" and the extension comes from the type it will be written as.
    for (const Expected& e : {Expected{untitled, QDir::homePath(), "Untitled.note"},
                              Expected{list, folder.path(), "Evening.note"},
                              Expected{titled, folder.path(), "Morning.note"}}) {
        const SavePanelRequest request = panel.requestFor(e.document);
        EXPECT_EQ(request.folder, e.folder) << e.proposed.toStdString();
        EXPECT_EQ(request.proposedName, e.proposed);
        EXPECT_EQ(request.extension, "note");
        EXPECT_EQ(request.description, "Note");
    }

    struct Case {
        const char* name;
        std::vector<QString> chosen;
        // Button indexes for the replace question: 0 is "Replace", 1 is "Cancel".
        std::vector<int> replaceAnswers;
        QString saved; // empty: nothing saved
        size_t panels;
    };
    write("Taken.note", "NOTE\ntaken");
    // In the third case "Taken" is completed to "Taken.note", which exists; answer 1 reopens the
    // panel, and "Other.note" is free, so two panels and one question lead to a save.
    const Case cases[] = {
        {"a new name without the extension", {"Show"}, {}, "Show.note", 1},
        {"an existing file, replaced", {"Taken.note"}, {0}, "Taken.note", 1},
        {"an existing file, cancelled, then another name", {"Taken", "Other.note"}, {1}, "Other.note", 2},
        {"an existing file, cancelled, then the panel", {"Taken.note"}, {1}, "", 2},
        {"the panel cancelled", {}, {}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.clear();
        requests.clear();
        for (const QString& name : c.chosen)
            answers.push_back(path(name));
        for (int answer : c.replaceAnswers)
            presenter.answerNext(answer);
        untitled->edit("draft");
        // Read again in each round, because the second case overwrites the file: it holds "taken"
        // at first and "draft" afterwards.
        const QString before = contents("Taken.note");
        EXPECT_EQ(controller.saveDocument(untitled), !c.saved.isEmpty());
        EXPECT_EQ(requests.size(), c.panels);
        // Each queued answer stands for one expected question, so a case without answers also
        // checks that nothing was asked.
        EXPECT_EQ(presenter.alerts().size(), c.replaceAnswers.size());
        if (!c.replaceAnswers.empty()) {
            EXPECT_EQ(presenter.alerts()[0].title, "\u201CTaken.note\u201D already exists. Do you want to replace it?");
            EXPECT_EQ(presenter.alerts()[0].buttons, (QStringList{"Replace", "Cancel"}));
            // Back to the panel where the user left it.
            if (c.panels > 1) {
                EXPECT_EQ(requests[1].proposedName, "Taken.note");
            }
        }
        if (!c.saved.isEmpty()) {
            EXPECT_EQ(untitled->filePath(), path(c.saved));
            EXPECT_EQ(contents(c.saved), "NOTE\ndraft");
            EXPECT_FALSE(untitled->isEdited());
        } else {
            EXPECT_TRUE(untitled->isEdited());
            EXPECT_EQ(contents("Taken.note"), before);
        }
        // Names a failed case did not use up must not answer the next case's panel.
        answers.clear();
        // Untitled again for the next case.
        controller.closeDocument(untitled);
        // A document that was just saved has a file and would be written there without the panel,
        // so the next case needs a new one.
        untitled = static_cast<NoteDocument*>(controller.openUntitledDocument());
        presenter.clear();
    }
}

// Each command is enabled by the document's state; the title carries the edited mark while there
// are unsaved changes; the keys reach the commands in the window.
TEST_F(DocumentCommandsTest, EnablingTitleAndKeysFollowTheDocument)
{
    struct Case {
        const char* name;
        // A function rather than a document, so that the file is written and opened only when the
        // case's turn comes. Two cases share a.note, and the first has closed it by then.
        std::function<NoteDocument*()> open;
        bool edit;
        bool save, revert;
        QString title;
    };
    // Save is enabled for an untitled document even without edits, but for a saved one only after
    // an edit. The imported case has a file and edits, yet cannot be reverted.
    const Case cases[] = {
        {"untitled", [&] { return static_cast<NoteDocument*>(controller.openUntitledDocument()); }, false, true, false,
         "Untitled"},
        {"saved", [&] { return static_cast<NoteDocument*>(controller.openDocument(write("a.note", "NOTE\n"))); },
         false, false, false, "a"},
        {"saved, then edited",
         [&] { return static_cast<NoteDocument*>(controller.openDocument(write("a.note", "NOTE\n"))); }, true, true,
         true, "a*"},
        {"imported", [&] { return static_cast<NoteDocument*>(controller.openDocument(write("b.txt", "NOTE\n"))); },
         true, true, false, "b*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        NoteDocument* document = c.open();
        ASSERT_NE(document, nullptr);
        auto* commands = new DocumentCommands(controller, *document, &window);
        EXPECT_EQ(DocumentCommands::of(&window), commands);
        // windowHandle() is null until the native window exists, so the window has to be shown
        // before its title can be read below.
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (c.edit)
            document->edit("edited");
        EXPECT_EQ(commands->saveAction()->isEnabled(), c.save);
        EXPECT_EQ(commands->revertAction()->isEnabled(), c.revert);
        EXPECT_TRUE(commands->saveAsAction()->isEnabled());
        EXPECT_TRUE(commands->closeAction()->isEnabled());
        EXPECT_EQ(window.windowHandle()->title(), c.title);
        // Clears the mark first so that closing raises no question about unsaved changes.
        document->setEdited(false);
        controller.closeDocument(document);
        // Without its document the window's commands do nothing.
        EXPECT_FALSE(commands->saveAction()->isEnabled());
    }

    QWidget window;
    auto* document = static_cast<NoteDocument*>(controller.openDocument(write("c.note", "NOTE\nsaved")));
    new DocumentCommands(controller, *document, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // Window shortcuts fire only in the active window, so the key clicks below depend on this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    document->edit("edited");
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(contents("c.note"), "NOTE\nedited");
    EXPECT_TRUE(requests.empty()) << "a document with a file is saved to it";
    EXPECT_EQ(window.windowHandle()->title(), "c");

    // This name does not exist yet, so no replace question is recorded and the alert count of one
    // further down belongs to Revert alone.
    answers.push_back(path("d.note"));
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(document->filePath(), path("d.note"));
    EXPECT_EQ(window.windowHandle()->title(), "d");

    // Revert asks first: "Cancel" keeps the edits, "Revert" reads the file again.
    DocumentCommands* commands = DocumentCommands::of(&window);
    document->edit("unsaved");
    // Index 1 is "Cancel" and index 0 is "Revert" in this question.
    presenter.answerNext(1);
    commands->revertAction()->trigger();
    ASSERT_EQ(presenter.alerts().size(), 1u);
    EXPECT_EQ(presenter.alerts()[0].title,
              "Do you want to revert to the most recently saved version of the document \u201Cd\u201D?");
    EXPECT_EQ(document->text, "unsaved");
    presenter.answerNext(0);
    commands->revertAction()->trigger();
    // The text is what Save As wrote to d.note, not the "saved" that c.note held at the start:
    // revert follows the document's present file.
    EXPECT_EQ(document->text, "edited");
    EXPECT_FALSE(document->isEdited());

    // Ctrl+W closes the window.
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    // The revert left the document unedited, so the close is not held up by a question.
    EXPECT_FALSE(window.isVisible());
}

} // namespace
