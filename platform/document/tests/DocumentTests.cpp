// Documents and their controller with a small test type and the recording presenter.
#include "platform/document/DocumentController.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

// While set, this process's renames and hard links fail as on a disk that went away mid-save: the
// last step of a save (putting the written temporary file in the document's place) is what fails.
static std::atomic<bool> gPlacingFilesFails{false};

// Defined in the program itself, this takes precedence over the C library's function in dynamic
// symbol lookup, so calls made inside shared libraries arrive here too.
extern "C" int rename(const char* from, const char* to)
{
    if (gPlacingFilesFails) {
        // Callers of the real function look at errno after -1, so it has to be set for the failure
        // to look like a genuine I/O error.
        errno = EIO;
        return -1;
    }
    using Rename = int (*)(const char*, const char*);
    // RTLD_NEXT looks for the next definition after this one; calling rename by name here would
    // recurse without end. The static keeps the address after the first call.
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

// A temporary file opened without a name on Linux gets its name by linkat instead of rename, so
// both ways of placing a file have to fail together.
extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    if (gPlacingFilesFails) {
        errno = EIO;
        return -1;
    }
    using Linkat = int (*)(int, const char*, int, const char*, int);
    static const auto real = reinterpret_cast<Linkat>(dlsym(RTLD_NEXT, "linkat"));
    return real(fromFolder, from, toFolder, to, flags);
}

namespace {

using platform::alerts::RecordingPresenter;
using platform::document::Document;
using platform::document::DocumentController;

// A note: a file "NOTE\n" followed by its text.
class NoteDocument : public Document {
public:
    QByteArray text;

    bool readFromData(const QByteArray& data, QString* error) override
    {
        // The header is checked before the text is touched, so a refused file leaves the earlier
        // text in place. The revert test depends on this. The message becomes the end of the
        // alert's text.
        if (!data.startsWith("NOTE\n")) {
            *error = "This is not a note.";
            return false;
        }
        // Skips the five header bytes: "NOTE\nnews" gives "news".
        text = data.mid(5);
        return true;
    }
    // Puts back the header that reading removed, so a document saved without edits gives the same
    // bytes again.
    std::optional<QByteArray> dataForSaving(QString*) const override { return "NOTE\n" + text; }

    void edit(const QByteArray& newText)
    {
        text = newText;
        setEdited(true);
    }
};

// The cast is unchecked. It holds because each type registered in these tests creates a
// NoteDocument or a class derived from it; a null pointer stays null, so callers can still test
// the result.
NoteDocument* note(Document* document) { return static_cast<NoteDocument*>(document); }

class DocumentControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The order matters: the first type registered is the one untitled documents get by
        // default and the one used when a new file is needed.
        controller.registerType({"NoteDocument", {"note"}, [] { return std::make_unique<NoteDocument>(); }});
        controller.registerType({"OtherDocument", {"other"}, [] { return std::make_unique<NoteDocument>(); }});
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
        // The marker makes a comparison fail visibly when the file is absent, instead of looking
        // like an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Names in the controller's order, front document first, so comparing the list checks both
    // numbering and order.
    QStringList names() const
    {
        QStringList result;
        for (Document* document : controller.documents())
            result << document->displayName();
        return result;
    }

    // Declared first and so destroyed last: the directory is removed after the controller and its
    // documents are gone.
    QTemporaryDir folder;
    RecordingPresenter presenter;
    // Built from the presenter, which therefore has to be declared above it.
    DocumentController controller{presenter};
};

TEST_F(DocumentControllerTest, UntitledDocumentsAreNumberedWithTheLowestFreeNumber)
{
    Document* first = controller.openUntitledDocument();
    Document* second = controller.openUntitledDocument();
    controller.openUntitledDocument("OtherDocument");
    // The newest document is at the front, so the list reads backwards from the order of opening.
    // The first has no number, and the count goes on from 2.
    EXPECT_EQ(names(), (QStringList{"Untitled 3", "Untitled 2", "Untitled"}));
    EXPECT_EQ(first->fileType(), "NoteDocument");
    EXPECT_EQ(controller.documents().front()->fileType(), "OtherDocument");
    EXPECT_TRUE(first->isUntitled());

    // Closing "Untitled 2" leaves a gap that the next document fills, although "Untitled 3" is
    // still open. Closing the first then frees the plain name in the same way.
    ASSERT_TRUE(controller.closeDocument(second));
    controller.openUntitledDocument();
    EXPECT_EQ(names(), (QStringList{"Untitled 2", "Untitled 3", "Untitled"}));
    ASSERT_TRUE(controller.closeDocument(first));
    controller.openUntitledDocument();
    EXPECT_EQ(controller.currentDocument()->displayName(), "Untitled");
    EXPECT_TRUE(presenter.alerts().empty());
}

TEST_F(DocumentControllerTest, OneDocumentPerFileBroughtToTheFrontWhenOpenedAgain)
{
    // Only the last suffix is dropped for display, so the dot in "Show.v2" has to survive.
    QString show = write("Evening Show.v2.note", "NOTE\nnews");
    // The upper-case extension checks that a type is found without regard to case.
    write("Morning.NOTE", "NOTE\nweather");
    // Creates a symbolic link, so the same file can be reached under a second name.
    ASSERT_TRUE(QFile::link(show, path("alias.note")));

    Document* evening = controller.openDocument(show);
    ASSERT_NE(evening, nullptr);
    EXPECT_EQ(evening->displayName(), "Evening Show.v2");
    EXPECT_EQ(evening->fileType(), "NoteDocument");
    EXPECT_EQ(note(evening)->text, "news");
    Document* morning = controller.openDocument(path("Morning.NOTE"));
    ASSERT_NE(morning, nullptr);
    EXPECT_EQ(controller.currentDocument(), morning);

    // The plain path, one with a "." step and the link must all lead to the one open document.
    for (const QString& samePath : {show, folder.path() + "/./Evening Show.v2.note", path("alias.note")}) {
        // Puts the other document in front first; otherwise the check that opening brings this one
        // forward would pass without any change.
        controller.bringToFront(morning);
        EXPECT_EQ(controller.openDocument(samePath), evening) << samePath.toStdString();
        EXPECT_EQ(controller.currentDocument(), evening);
        EXPECT_EQ(controller.documents().size(), 2);
    }
    // A lookup by path opens nothing: a path that belongs to no open document gives null.
    EXPECT_EQ(controller.documentForPath(path("Morning.NOTE")), morning);
    EXPECT_EQ(controller.documentForPath(path("elsewhere.note")), nullptr);
}

TEST_F(DocumentControllerTest, AFileThatCannotBeReadIsNamedInAnAlertAndChangesNothing)
{
    // This document stays open throughout, so the comparison at the end of each case shows that a
    // failed open neither adds nor removes anything.
    Document* open = controller.openDocument(write("kept.note", "NOTE\nkept"));
    ASSERT_NE(open, nullptr);
    // This file has a known extension and wrong contents; the next has good contents and an
    // unknown extension. Each one thus reaches a different refusal.
    write("garbled.note", "garbage");
    write("picture.png", "NOTE\n");
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder.note"));
    // A file whose name's bytes are no UTF-8 text, as the command line hands it on.
    const QByteArray badName = QFile::encodeName(folder.path()) + "/bad\xff.note";
    // Opened with the system call, which takes the raw bytes as they are.
    const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "NOTE\n", 5), 5);
    ::close(fd);
    // Decoding replaces the invalid byte, so this text no longer leads back to the file on disk.
    // The expected reason is therefore the name and not a missing file.
    const QString asGiven = QString::fromLocal8Bit(QByteArray("bad\xff.note"));
    struct Case {
        QString name;
        QString reason;
    };
    const Case cases[] = {
        {"garbled.note", "This is not a note."},
        {"absent.note", "The file does not exist."},
        {"folder.note", "It is not a file."},
        {"picture.png", " cannot open files of this type."},
        {asGiven, "Its name is not UTF-8 text, so it cannot be shown or opened; rename the file."},
    };
    for (const Case& c : cases) {
        presenter.clear();
        EXPECT_EQ(controller.openDocument(path(c.name)), nullptr) << c.name.toStdString();
        ASSERT_EQ(presenter.alerts().size(), 1u) << c.name.toStdString();
        EXPECT_EQ(presenter.alerts()[0].title, QString("The document \u201C%1\u201D could not be opened.").arg(c.name));
        // Only the end is compared, which leaves the wording before the reason open.
        EXPECT_TRUE(presenter.alerts()[0].text.endsWith(c.reason)) << presenter.alerts()[0].text.toStdString();
        EXPECT_EQ(controller.documents(), QList<Document*>{open});
    }
}

TEST_F(DocumentControllerTest, SaveReplacesTheFileWholeAndClearsTheEditedState)
{
    auto* show = note(controller.openDocument(write("show.note", "NOTE\nold")));
    ASSERT_NE(show, nullptr);
    show->edit("new");
    EXPECT_TRUE(show->isEdited());
    ASSERT_TRUE(controller.saveDocument(show));
    EXPECT_FALSE(show->isEdited());
    EXPECT_EQ(contents("show.note"), "NOTE\nnew");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"show.note"}) << "no temporary file left";

    show->edit("moved");
    // Save As moves the document to the new file: name and path change, and the old path no longer
    // finds it. The old file keeps "new" from the save before, without the later edit.
    ASSERT_TRUE(controller.saveDocumentAs(show, path("copy.note")));
    EXPECT_EQ(show->displayName(), "copy");
    EXPECT_EQ(show->filePath(), path("copy.note"));
    EXPECT_EQ(contents("copy.note"), "NOTE\nmoved");
    EXPECT_EQ(contents("show.note"), "NOTE\nnew");
    EXPECT_EQ(controller.documentForPath(path("show.note")), nullptr);
    EXPECT_TRUE(presenter.alerts().empty());
}

TEST_F(DocumentControllerTest, AFailedSaveIsToldAndKeepsTheDocumentEditedAndTheFilesAsTheyWere)
{
    auto* show = note(controller.openDocument(write("show.note", "NOTE\nold")));
    auto* other = note(controller.openDocument(write("other.note", "NOTE\nother")));
    ASSERT_TRUE(show && other);
    show->edit("new");

    // The first target has no folder to be written in; the second is a file that another open
    // document holds. Both must fail without touching either file.
    EXPECT_FALSE(controller.saveDocumentAs(show, path("no such folder/show.note")));
    EXPECT_FALSE(controller.saveDocumentAs(show, path("other.note")));
    ASSERT_EQ(presenter.alerts().size(), 2u);
    for (const auto& alert : presenter.alerts())
        EXPECT_EQ(alert.title, "The document \u201Cshow\u201D could not be saved.");
    EXPECT_TRUE(show->isEdited());
    // A failed Save As must not move the document to the path it could not write.
    EXPECT_EQ(show->filePath(), path("show.note"));
    EXPECT_EQ(contents("show.note"), "NOTE\nold");
    EXPECT_EQ(contents("other.note"), "NOTE\nother");
}

TEST_F(DocumentControllerTest, ASaveWhoseLastStepFailsIsToldAndLeavesTheOldFileAndNoTemporaryOne)
{
    auto* show = note(controller.openDocument(write("show.note", "NOTE\nold")));
    ASSERT_NE(show, nullptr);
    show->edit("new");

    // Set only around the two saves and cleared before the first check, because a failing ASSERT
    // leaves the test at once and would otherwise keep the flag set for the tests after it.
    gPlacingFilesFails = true;
    const bool saved = controller.saveDocument(show);
    const bool savedAs = controller.saveDocumentAs(show, path("copy.note"));
    gPlacingFilesFails = false;

    EXPECT_FALSE(saved);
    EXPECT_FALSE(savedAs);
    ASSERT_EQ(presenter.alerts().size(), 2u);
    for (const auto& alert : presenter.alerts()) {
        EXPECT_EQ(alert.title, "The document \u201Cshow\u201D could not be saved.");
        EXPECT_FALSE(alert.text.isEmpty()) << "the alert says why";
    }
    EXPECT_TRUE(show->isEdited());
    EXPECT_EQ(show->filePath(), path("show.note"));
    EXPECT_EQ(contents("show.note"), "NOTE\nold");
    // Hidden files are listed as well, since a leftover temporary file may have a name starting
    // with a dot.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"show.note"})
        << "no copy and no temporary file left";

    ASSERT_TRUE(controller.saveDocument(show)) << "the next save, with the disk back, goes through";
    EXPECT_EQ(contents("show.note"), "NOTE\nnew");
    EXPECT_FALSE(show->isEdited());
}

TEST_F(DocumentControllerTest, RevertReadsTheFileAgainOrKeepsTheEditsWhenItCannot)
{
    auto* show = note(controller.openDocument(write("show.note", "NOTE\nsaved")));
    ASSERT_NE(show, nullptr);
    show->edit("unsaved");
    // Changes the file behind the document's back, so that "on disk" can only come from a new read
    // and not from a remembered copy of "saved".
    write("show.note", "NOTE\non disk");
    ASSERT_TRUE(controller.revertDocument(show));
    EXPECT_EQ(show->text, "on disk");
    EXPECT_FALSE(show->isEdited());

    show->edit("unsaved");
    // Without the header readFromData() refuses the file, and the unsaved text and the edited mark
    // must both survive.
    write("show.note", "damaged");
    EXPECT_FALSE(controller.revertDocument(show));
    ASSERT_EQ(presenter.alerts().size(), 1u);
    // The alert for opening names the file with its extension, unlike the save alerts, which use
    // the display name "show".
    EXPECT_EQ(presenter.alerts()[0].title, "The document \u201Cshow.note\u201D could not be opened.");
    EXPECT_EQ(show->text, "unsaved");
    EXPECT_TRUE(show->isEdited());
    // An untitled document has no file to read again, so the revert reports failure.
    EXPECT_FALSE(controller.revertDocument(controller.openUntitledDocument()));
}

TEST_F(DocumentControllerTest, ClosingAnEditedDocumentAsksSaveDontSaveOrCancel)
{
    struct Case {
        int answer;
        bool closed;
        QByteArray onDisk;
    };
    // The indexes follow the buttons: 0 saves and closes, 1 closes and leaves the file as it was,
    // 2 keeps the document open with nothing written.
    const Case cases[] = {{0, true, "NOTE\nedited"}, {1, true, "NOTE\nsaved"}, {2, false, "NOTE\nsaved"}};
    for (const Case& c : cases) {
        presenter.clear();
        // Rewrites the file each round, because the first case leaves "edited" in it.
        auto* show = note(controller.openDocument(write("show.note", "NOTE\nsaved")));
        ASSERT_NE(show, nullptr);
        show->edit("edited");
        presenter.answerNext(c.answer);
        EXPECT_EQ(controller.closeDocument(show), c.closed) << c.answer;
        ASSERT_EQ(presenter.alerts().size(), 1u);
        const auto& alert = presenter.alerts()[0];
        EXPECT_EQ(alert.title, "Do you want to save the changes made to the document \u201Cshow\u201D?");
        EXPECT_EQ(alert.buttons, (QStringList{"Save", "Don't Save", "Cancel"}));
        EXPECT_EQ(controller.documents().size(), c.closed ? 0 : 1) << c.answer;
        EXPECT_EQ(contents("show.note"), c.onDisk) << c.answer;
        if (!c.closed) {
            // After Cancel the document is still open. It has to go, or the next round would get
            // this same document back instead of reading the file.
            show->setEdited(false);
            ASSERT_TRUE(controller.closeDocument(show));
        }
    }
    presenter.clear();
    ASSERT_TRUE(controller.closeDocument(controller.openDocument(path("show.note"))));
    EXPECT_TRUE(presenter.alerts().empty()) << "an unedited document closes without a question";
}

TEST_F(DocumentControllerTest, SavingAnUntitledDocumentOnCloseAsksForAPath)
{
    auto* draft = note(controller.openUntitledDocument());
    draft->edit("draft");
    // Captured by reference below, so a later assignment changes what the chooser returns. It
    // starts empty, which stands for a cancelled panel.
    QString chosen;
    controller.setSavePathChooser([&](Document* document) {
        EXPECT_EQ(document, draft);
        return chosen;
    });
    // Answer 0 is "Save", but with no path the save cannot be done, and the close is given up with
    // it rather than losing the draft.
    presenter.answerNext(0);
    EXPECT_FALSE(controller.closeDocument(draft)) << "no path chosen: the document stays";
    EXPECT_EQ(controller.documents().size(), 1);

    chosen = path("Draft.note");
    presenter.answerNext(0);
    EXPECT_TRUE(controller.closeDocument(draft));
    EXPECT_EQ(contents("Draft.note"), "NOTE\ndraft");
    EXPECT_TRUE(controller.documents().isEmpty());
}

TEST_F(DocumentControllerTest, CloseAllStopsAtTheFirstCancel)
{
    auto* a = note(controller.openDocument(write("a.note", "NOTE\n")));
    auto* b = note(controller.openDocument(write("b.note", "NOTE\n")));
    // Opened last, this one is at the front and unedited, so it closes without a question before b
    // is reached.
    controller.openDocument(write("c.note", "NOTE\n"));
    a->edit("a");
    b->edit("b");
    // The Cancel goes to b, which stays open along with a behind it; c is already closed by then.
    presenter.answerNext(2);
    EXPECT_FALSE(controller.closeAllDocuments());
    EXPECT_EQ(names(), (QStringList{"b", "a"}));
    // Two "Don't Save" answers, for b and then a.
    presenter.answerNext(1);
    presenter.answerNext(1);
    EXPECT_TRUE(controller.closeAllDocuments());
    EXPECT_TRUE(controller.documents().isEmpty());
}

// Before a quit: each edited document is asked about, front to back, and none is closed; a Cancel,
// a dismissed question or a save not done stops the review there.
TEST_F(DocumentControllerTest, TheReviewBeforeAQuitAsksEachEditedDocumentAndClosesNone)
{
    struct Case {
        const char* name;
        // Button indexes, 0 "Save", 1 "Don't Save" and 2 "Cancel"; -1 stands for a question
        // dismissed without a button.
        std::vector<int> answers; // to the questions, in order
        QString chosen;           // the panel's answer for the untitled one
        bool quits;
        int questions;
        QByteArray aOnDisk;
        bool draftWritten;
    };
    // In the second case a is saved, then the empty path stops the draft's save. The review fails,
    // but a's file keeps the new text: earlier saves are not undone.
    const Case cases[] = {
        {"save both", {0, 0}, "Draft.note", true, 2, "NOTE\na edited", true},
        {"save, panel cancelled", {0, 0}, "", false, 2, "NOTE\na edited", false},
        {"don't save both", {1, 1}, "Draft.note", true, 2, "NOTE\na", false},
        {"cancel the first", {2}, "Draft.note", false, 1, "NOTE\na", false},
        {"dismissed", {-1}, "Draft.note", false, 1, "NOTE\na", false},
        {"don't save, then cancel", {1, 2}, "Draft.note", false, 2, "NOTE\na", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.clear();
        // Removes what an earlier case may have written, so the existence check speaks for this
        // case alone.
        QFile::remove(path("Draft.note"));
        auto* a = note(controller.openDocument(write("a.note", "NOTE\na")));
        auto* draft = note(controller.openUntitledDocument());
        auto* clean = controller.openDocument(write("clean.note", "NOTE\nclean"));
        ASSERT_TRUE(a && draft && clean);
        a->edit("a edited");
        draft->edit("draft");
        // The opening order would put a last. Brought forward, it gives a, clean, draft; the
        // unedited one is passed over, so the questions come for a and then "Untitled".
        controller.bringToFront(a);
        controller.setSavePathChooser([&](Document*) { return c.chosen.isEmpty() ? QString() : path(c.chosen); });
        for (int answer : c.answers)
            presenter.answerNext(answer);

        EXPECT_EQ(controller.reviewUnsavedDocuments(), c.quits);
        ASSERT_EQ(presenter.alerts().size(), static_cast<size_t>(c.questions));
        EXPECT_EQ(presenter.alerts()[0].title, "Do you want to save the changes made to the document \u201Ca\u201D?");
        if (c.questions > 1) {
            EXPECT_EQ(presenter.alerts()[1].title,
                      "Do you want to save the changes made to the document \u201CUntitled\u201D?");
        }
        EXPECT_EQ(controller.documents().size(), 3) << "the review closes nothing";
        EXPECT_EQ(contents("a.note"), c.aOnDisk);
        EXPECT_EQ(QFileInfo::exists(path("Draft.note")), c.draftWritten);

        // Clears the marks so that closing everything asks nothing and the next case starts with
        // no documents open.
        for (Document* document : controller.documents())
            document->setEdited(false);
        ASSERT_TRUE(controller.closeAllDocuments());
    }
    presenter.clear();
    controller.openDocument(write("clean.note", "NOTE\nclean"));
    EXPECT_TRUE(controller.reviewUnsavedDocuments());
    EXPECT_TRUE(presenter.alerts().empty()) << "nothing edited: nothing asked";
}

// A document is written as its own type; one that must get a new file, or has none yet, as the
// type of untitled documents, the first registered.
TEST_F(DocumentControllerTest, ADocumentThatNeedsANewFileIsSavedAsTheFirstType)
{
    // Stands for a format that can be read but must be saved to a new file.
    class Imported : public NoteDocument {
    public:
        bool needsNewFileToSave() const override { return true; }
    };
    // Registered after the two types of the fixture, so NoteDocument stays the first.
    controller.registerType({"ImportedDocument", {"imported"}, [] { return std::make_unique<Imported>(); }});
    Document* other = controller.openDocument(write("a.other", "NOTE\n"));
    Document* imported = controller.openDocument(write("b.imported", "NOTE\n"));
    // Opened with another type on purpose: having no file yet, it is still written as the first
    // type.
    Document* untitled = controller.openUntitledDocument("OtherDocument");
    ASSERT_TRUE(other && imported && untitled);
    EXPECT_EQ(controller.saveTypeOf(other)->name, "OtherDocument");
    EXPECT_EQ(controller.saveTypeOf(imported)->name, "NoteDocument");
    EXPECT_EQ(controller.saveTypeOf(untitled)->name, "NoteDocument");

    // Save of the imported one asks for a new file; the list it came from stays as it was.
    QStringList asked;
    controller.setSavePathChooser([&](Document* document) {
        asked << document->displayName();
        return path("b.note");
    });
    // The document is unedited, yet the save asks for a path, because its own file is not to be
    // written.
    ASSERT_TRUE(controller.saveDocument(imported));
    EXPECT_EQ(asked, QStringList{"b"});
    // The save also changes the document's type to the one it was written as.
    EXPECT_EQ(imported->fileType(), "NoteDocument");
    EXPECT_EQ(contents("b.imported"), "NOTE\n");
    EXPECT_EQ(contents("b.note"), "NOTE\n");
}

} // namespace
