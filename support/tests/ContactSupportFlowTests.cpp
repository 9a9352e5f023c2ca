// The support window's help-desk steps against the local help desk, over HTTP on 127.0.0.1.
#include "ContactSupportTestKit.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardItemModel>
#include <QTest>

#include <nlohmann/json.hpp>

#include <map>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace supportwindowtest;
using contactsupport::Page;
using fakedesk::Reply;

namespace {

// The method must match exactly but the path only in part, so "/organizations/" finds a request
// for whatever id. The tests use it to show that a request was not made, which counts only once
// the step that would have made it is over.
bool anyRequest(const Wizard& w, const std::string& method, const std::string& pathPart)
{
    for (const auto& r : w.desk.requests())
        if (r.method == method && r.path.find(pathPart) != std::string::npos)
            return true;
    return false;
}

// Has the command line unzip read the archive through and check its entries, so a file that merely
// exists under the name does not pass. The result is the raw status of std::system: compare it
// with 0 and read nothing else from it. The path stands between single quotes, so it must not hold
// one itself.
int unzipTest(const QString& zip)
{
    const std::string command = "unzip -tq '" + zip.toStdString() + "' >/dev/null 2>&1";
    return std::system(command.c_str());
}

// Up to the contact page's answer for `email` on `row`.
void lookUp(Wizard& w, int row, const QString& email)
{
    // The order matters: the window is opened, the desk answers, and only then are the row and
    // address entered, because a failed connection moves the choice to the gather logs row by
    // itself.
    w.open();
    // A failed ASSERT returns from this helper only; the calling test still runs on to its own
    // checks.
    ASSERT_TRUE(waitUntil([&] { return w.window->connectedToZendesk(); }));
    w.choose(row);
    w.typeEmail(email);
    w.window->nextButton->click();
}

// Presses the one button that serves as Continue, Submit, Update and Gather, then waits for the
// result page. Success and failure both end there, so callers must still look at the title or text
// to tell them apart. The page has to be filled in beforehand. The wait is given 60 seconds, as
// gathering, zipping and uploading may all come before the result.
void submitAndWait(Wizard& w)
{
    w.window->nextButton->click();
    ASSERT_TRUE(waitUntil([&] { return w.onResultPage(); }, 60000)) << w.window->informationText().toStdString();
}

}  // namespace

// Walks the longest road for a new ticket: lookup, account, bundle, upload, request. It then sends
// a second ticket from the same window, because the sentence about the new account belongs to the
// first one only and must not stick.
TEST(ContactSupportFlow, AnUnknownEmailGetsAnAccountBundleUploadAndTicketThenTheOrdinaryText)
{
    Wizard w;
    lookUp(w, contactsupport::kRowNewTicket, QStringLiteral("new@studio.test"));
    // For an unknown address the window stops here and waits for another Continue. A known address
    // instead moves on through a delayed step, which is why the other tests run w.runDelayed() at
    // this point.
    ASSERT_TRUE(waitUntil([&] { return w.window->emailStatusLabel->text().contains("create a new account"); }));
    EXPECT_TRUE(w.window->nextButton->isEnabled());
    w.window->nextButton->click();
    ASSERT_EQ(w.window->currentPage(), Page::Submit);
    EXPECT_EQ(w.window->nextButton->text(), QStringLiteral("Submit New Ticket"));
    EXPECT_EQ(w.window->nextButton->width(), 158);
    w.fillNewTicket(QStringLiteral("end-user"));
    // Set after fillNewTicket(), so that the markup is the title in place when the form is
    // submitted.
    w.window->titleField->setText(QStringLiteral("<a href=x>crash</a>"));
    submitAndWait(w);

    const auto users = w.desk.users();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].email, "new@studio.test");
    EXPECT_FALSE(users[0].verified);
    // The account request may not mention verification at all, with either value: the new user has
    // to stay unverified at the desk, which the check above confirms from the desk's side.
    for (const auto& r : w.desk.requests())
        if (r.method == "POST" && r.path == "/api/v2/users.json") {
            EXPECT_EQ(r.body.find("verified"), std::string::npos);
        }
    ASSERT_EQ(w.desk.uploads().size(), 1u);
    // This holds the state after the first ticket. The count of 2 further down therefore asks the
    // desk again instead of using this variable.
    const auto tickets = w.desk.tickets();
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].uploads.size(), 1u);
    // An end user: no company of their own, their company as the end user's.
    EXPECT_NE(tickets[0].requestBody.find("{\"id\": 465067, \"value\": \"-\"}"), std::string::npos);
    // The search is for the exact text of the body, spacing included, so a change in how the
    // request is written out breaks it even when the JSON means the same.
    EXPECT_NE(tickets[0].requestBody.find("{\"id\": 265394, \"value\": \"Studio One\"}"), std::string::npos);
    EXPECT_EQ(w.resultTitle(), QStringLiteral("Thank you!"));
    EXPECT_TRUE(w.resultText().startsWith("We have now created a new Account"));
    EXPECT_TRUE(w.window->thankYouTextView->toHtml().contains("/access/help\""));
    EXPECT_EQ(w.window->profiler().yourCompany(), QStringLiteral("Studio One"));

    // The next ticket of the run is an ordinary one.
    w.window->previousButton->click();
    ASSERT_EQ(w.window->currentPage(), Page::Submit);
    w.fillNewTicket(QStringLiteral("end-user"));
    submitAndWait(w);
    EXPECT_EQ(w.desk.tickets().size(), 2u);
    // The account exists by now, so the text opens with the ticket itself and no longer with the
    // new account.
    EXPECT_TRUE(w.resultText().startsWith("A new support ticket (#")) << w.resultText().toStdString();
}

// The subject comes from the desk this time, not from the form, and passes through the ticket
// list, the update page and the result page. On each of the last two it must read as typed.
TEST(ContactSupportFlow, ASubjectHoldingMarkupShowsAsText)
{
    Wizard w;
    const std::int64_t ann = w.desk.addUser({0, "Ann", "ann@studio.test", true, 0, "pw", 0});
    w.desk.addTicket({0, "<a href=x>crash</a>", "open", "corvane_video", "ann@studio.test", 0, {}, {}, {}, ""});
    (void)ann;
    w.window->passwordField->setText("pw");
    lookUp(w, contactsupport::kRowUpdateTicket, QStringLiteral("ann@studio.test"));
    // A known user leaves the contact page by a delayed step, which is collected in w.delayed and
    // runs only when the test says so. Without runDelayed() the window would stay on the contact
    // page.
    ASSERT_TRUE(waitUntil([&] { return !w.delayed.empty(); }));
    w.runDelayed();
    // The page has changed as soon as the delayed step returns, so this needs no wait. The list
    // comes over HTTP and does.
    ASSERT_EQ(w.window->currentPage(), Page::Tickets);
    ASSERT_TRUE(waitUntil([&] { return w.window->ticketModel->rowCount() == 1; }));
    w.window->setTicketSelected(0, true);
    w.window->nextButton->click();
    ASSERT_EQ(w.window->currentPage(), Page::Update);
    EXPECT_TRUE(w.window->updatingTicketTitle->text().endsWith("<a href=x>crash</a>"));
    w.window->replyDescriptionTextView->setPlainText("Still there");
    w.window->occuredReplyPopUpButton->setCurrentIndex(1);
    // Setting the index from code does not send activated(), which Qt keeps for a choice made by
    // the user. It is sent by hand so that the window's handler runs too.
    emit w.window->occuredReplyPopUpButton->activated(1);
    w.window->attachFileReplyCheckBox->setChecked(false);
    submitAndWait(w);
    // Two views of the same text: the plain text must still hold the tags as characters, and the
    // HTML must hold no link made from them. Qt writes attributes with quotes, so a subject taken
    // as markup would show up as href="x" although it was typed without them.
    EXPECT_TRUE(w.resultText().contains("<a href=x>crash</a>"));
    EXPECT_FALSE(w.window->thankYouTextView->toHtml().contains("href=\"x\""));
    // Without the attach box: no bundle, the reply at once.
    EXPECT_TRUE(w.desk.uploads().empty());
    EXPECT_TRUE(QDir(w.folder + "/Desktop").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_EQ(w.desk.tickets()[0].comments.back(), "Still there");
}

// For an update, an unverified address does not hold the user back: the confirmation mail goes out
// and the ticket list opens all the same. A new ticket with such an address waits on the contact
// page instead.
TEST(ContactSupportFlow, AnUnverifiedUserIsMailedSignsInAndUpdatesWithTheBundle)
{
    Wizard w;
    const std::int64_t ann = w.desk.addUser({0, "Ann", "ann@studio.test", false, 0, "pw", 0});
    const std::int64_t ticket = w.desk.addTicket({0, "Stops", "open", "corvane_video", "ann@studio.test", 0, {}, {}, {}, ""});
    w.window->passwordField->setText("pw");
    lookUp(w, contactsupport::kRowUpdateTicket, QStringLiteral("ann@studio.test"));
    // The page itself is waited for here, without runDelayed(), since this road reaches the list
    // without the test releasing a step.
    ASSERT_TRUE(waitUntil([&] { return w.window->currentPage() == Page::Tickets; }));
    ASSERT_TRUE(waitUntil([&] { return w.window->ticketModel->rowCount() == 1; }));
    EXPECT_EQ(w.desk.verificationMails().size(), 1u);
    // Reaching the list must not have verified the user on the way; only the mail was sent.
    EXPECT_FALSE(w.desk.users()[0].verified);
    (void)ann;
    w.window->setTicketSelected(0, true);
    w.window->nextButton->click();
    w.window->replyDescriptionTextView->setPlainText("Logs attached");
    w.window->occuredReplyPopUpButton->setCurrentIndex(1);
    emit w.window->occuredReplyPopUpButton->activated(1);
    w.window->attachFileReplyCheckBox->setChecked(true);
    submitAndWait(w);
    EXPECT_EQ(w.resultTitle(), QStringLiteral("Thank you!")) << w.resultText().toStdString();
    ASSERT_EQ(w.desk.uploads().size(), 1u);
    const auto tickets = w.desk.tickets();
    EXPECT_EQ(tickets[0].id, ticket);
    ASSERT_FALSE(tickets[0].uploads.empty());
    // The token ties the two halves together: the file the desk received is the very one that the
    // reply names. Counting uploads alone would not show that.
    EXPECT_EQ(tickets[0].uploads.back(), w.desk.uploads()[0].token);
    EXPECT_TRUE(w.resultText().startsWith(QStringLiteral("Your ticket (#%1 - Stops) has been updated.").arg(ticket)));
}

// A refused sign-in has to end the listing. The user is known to the desk, so the lookup succeeds
// and the failure first shows on the ticket page.
TEST(ContactSupportFlow, AWrongPasswordListsNothingAndAsksForNoOtherList)
{
    Wizard w;
    w.desk.addUser({0, "Ann", "ann@studio.test", true, 5, "pw", 0});
    w.desk.addTicket({0, "Stops", "open", "corvane_video", "ann@studio.test", 5, {}, {}, {}, ""});
    w.window->passwordField->setText("wrong");
    lookUp(w, contactsupport::kRowUpdateTicket, QStringLiteral("ann@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return !w.delayed.empty(); }));
    w.runDelayed();
    // isHidden() reads the field's own flag and does not depend on whether its parents are on
    // screen. Once the message is up the refusal has been handled, so the checks for further
    // requests below come late enough to mean something.
    ASSERT_TRUE(waitUntil([&] { return !w.window->noTicketsFoundField->isHidden(); }));
    EXPECT_TRUE(w.window->noTicketsFoundField->text().contains("The password does not match this email address."));
    EXPECT_TRUE(w.window->noTicketsFoundField->text().contains("/access/help\""));
    EXPECT_EQ(w.window->ticketModel->rowCount(), 0);
    EXPECT_FALSE(anyRequest(w, "GET", "/organizations/"));
    EXPECT_FALSE(anyRequest(w, "GET", "/ccd.json"));
}

// A 4xx answer gives both an alert and the fallback, whereas a 5xx answer or a redirect is only
// checked for the fallback. The script is set before lookUp(), since that call sends the search.
TEST(ContactSupportFlow, AClientErrorToTheLookupAlertsAndFallsBackToGatherLogs)
{
    Wizard w;
    w.desk.script("GET", "/api/v2/users/search.json", Reply::answer(403, "{\"error\":\"Forbidden\"}"));
    lookUp(w, contactsupport::kRowNewTicket, QStringLiteral("ann@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return !w.alerts.alerts().empty(); }));
    EXPECT_EQ(w.alerts.alerts()[0].title, QStringLiteral("Connection failed !"));
    EXPECT_TRUE(w.alerts.alerts()[0].text.contains(QString::fromStdString(w.desk.address()) + "/\n"));
    ASSERT_TRUE(waitUntil([&] { return w.window->contactRow() == contactsupport::kRowGatherLogs; }));
    EXPECT_FALSE(w.window->contactTypeChoiceMatrix->button(0)->isEnabled());
    EXPECT_EQ(w.window->informationText(), contactsupport::kNoConnectionText);
}

// The body "{}" names no user, just as an empty search result would not. The status has to be
// looked at first, or an outage would be reported to the user as an unknown address.
TEST(ContactSupportFlow, AServerErrorToTheLookupFallsBackWithoutCallingTheEmailUnknown)
{
    Wizard w;
    w.desk.script("GET", "/api/v2/users/search.json", Reply::answer(503, "{}"));
    lookUp(w, contactsupport::kRowNewTicket, QStringLiteral("ann@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return w.window->contactRow() == contactsupport::kRowGatherLogs; }));
    // Checked after the fallback has happened, when the failed lookup has had its effect on the
    // page.
    EXPECT_FALSE(w.window->emailStatusLabel->text().contains("does not exist"));
}

// The account and the upload both come before the ticket, so a refusal of either must stop the
// chain with nothing created. The upload case uses a known user so that no account is asked for;
// the account case needs an unknown one.
TEST(ContactSupportFlow, ARefusedUploadOrAccountShowsErrorAndCreatesNoTicket)
{
    struct Case {
        const char* method;
        const char* path;
        bool knownUser;
    };
    const Case cases[] = {{"POST", "/api/v2/uploads.json", true}, {"POST", "/api/v2/users.json", false}};
    for (const Case& c : cases) {
        // Each case gets its own desk and window, so no script, user or page carries over to the
        // next. A failed ASSERT still ends the whole test, with the remaining cases not run.
        Wizard w;
        if (c.knownUser)
            w.desk.addUser({0, "Ann", "ann@studio.test", true, 0, "pw", 0});
        w.desk.script(c.method, c.path, Reply::answer(422, "{\"error\":\"RecordInvalid\"}"));
        lookUp(w, contactsupport::kRowNewTicket, QStringLiteral("ann@studio.test"));
        // Two ways to the same page: a known user gets there by the delayed step, an unknown one
        // by pressing Continue again after being told about the new account.
        if (c.knownUser) {
            ASSERT_TRUE(waitUntil([&] { return !w.delayed.empty(); }));
            w.runDelayed();
        } else {
            ASSERT_TRUE(waitUntil([&] { return w.window->emailStatusLabel->text().contains("create a new account"); }));
            w.window->nextButton->click();
        }
        ASSERT_EQ(w.window->currentPage(), Page::Submit) << c.path;
        w.fillNewTicket();
        submitAndWait(w);
        EXPECT_EQ(w.resultTitle(), QStringLiteral("Error!")) << c.path;
        EXPECT_TRUE(w.resultText().contains("We could not create your support ticket.")) << c.path;
        EXPECT_TRUE(w.desk.tickets().empty()) << c.path;
        // Back tries again.
        w.window->previousButton->click();
        EXPECT_EQ(w.window->currentPage(), Page::Submit);
    }
}

// This road does not use lookUp(): it waits for no connection and enters no address, as gathering
// needs neither.
TEST(ContactSupportFlow, GatherLogsNamesAZipThatExistsAndTestsWhole)
{
    Wizard w;
    w.open();
    w.choose(contactsupport::kRowGatherLogs);
    w.window->nextButton->click();
    ASSERT_EQ(w.window->currentPage(), Page::GatherLogs);
    w.fillGatherLogs();
    submitAndWait(w);
    EXPECT_EQ(w.folderDialogStart, w.folder);
    EXPECT_EQ(w.resultTitle(), QStringLiteral("You're almost done!"));
    const QString zip = w.window->zippedSupportFolderPath();
    // Asserted rather than expected, because the checks below all work on this path.
    ASSERT_TRUE(zip.startsWith(w.chosenFolder + "/Corvane"));
    EXPECT_TRUE(w.resultText().contains(zip));
    EXPECT_TRUE(QFileInfo(zip).isFile());
    EXPECT_EQ(unzipTest(zip), 0);
    EXPECT_EQ(w.window->zendeskCurrentAction(), 2);
}

// The first update leaves state behind in the window, a second zip and the text about it. The
// update that follows must show none of it, so both are sent from one window.
TEST(ContactSupportFlow, ATooLargeBundleNamesItsZipAndALaterUpdateWithoutAttachShowsTheOrdinaryText)
{
    Wizard w;
    w.desk.addUser({0, "Ann", "ann@studio.test", true, 0, "pw", 0});
    const std::int64_t ticket = w.desk.addTicket({0, "Stops", "open", "corvane_video", "ann@studio.test", 0, {}, {}, {}, ""});
    // A sparse support file above the bound.
    const QString big = w.folder + "/big.log";
    {
        // ftruncate() gives the file its length of 80,000,000 bytes without writing them, so on
        // file systems with sparse files it takes next to no space and no time.
        const int fd = ::open(big.toLocal8Bit().constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 80'000'000), 0);
        ::close(fd);
    }
    // Has to be set before the update is sent, as the bundle is gathered then.
    w.host.files = {big};
    w.window->passwordField->setText("pw");
    lookUp(w, contactsupport::kRowUpdateTicket, QStringLiteral("ann@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return !w.delayed.empty(); }));
    w.runDelayed();
    ASSERT_TRUE(waitUntil([&] { return w.window->ticketModel->rowCount() == 1; }));
    w.window->setTicketSelected(0, true);
    w.window->nextButton->click();
    w.window->replyDescriptionTextView->setPlainText("Logs attached");
    w.window->occuredReplyPopUpButton->setCurrentIndex(1);
    emit w.window->occuredReplyPopUpButton->activated(1);
    w.window->attachFileReplyCheckBox->setChecked(true);
    submitAndWait(w);
    EXPECT_EQ(w.resultTitle(), QStringLiteral("You're almost done!")) << w.resultText().toStdString();
    const QString text = w.resultText();
    // The path is cut out of the message, where it ends in the suffix and starts after the line
    // break before it. In "a\n/b/C_TooLarge.zip" the suffix is at 6 and the break at 1, so mid(2,
    // 4) gives "/b/C" and the suffix is put back. With no break, lastIndexOf() gives -1 and the
    // cut starts at 0.
    const qsizetype at = text.indexOf("_TooLarge.zip");
    // Rules out -1, for a message without such a name, as well as 0, for a name with nothing
    // before the suffix.
    ASSERT_GT(at, 0) << text.toStdString();
    const QString tooLarge = text.mid(text.lastIndexOf('\n', at) + 1, at - text.lastIndexOf('\n', at) - 1) + "_TooLarge.zip";
    EXPECT_TRUE(QFileInfo(tooLarge).isFile()) << tooLarge.toStdString();
    // The comment says what is missing from the attached bundle and where it is.
    const std::string comment = w.desk.tickets()[0].comments.back();
    EXPECT_NE(comment.find("Logs attached"), std::string::npos) << comment;
    EXPECT_NE(comment.find("could not be attached to the ticket as they were too big"), std::string::npos) << comment;
    // The person at the desk sees only the comment, so it must carry the full path and not just
    // say that something was left out.
    EXPECT_NE(comment.find(tooLarge.toStdString()), std::string::npos) << comment;

    // The update after it, without the attach box, is an ordinary one.
    w.window->previousButton->click();
    ASSERT_EQ(w.window->currentPage(), Page::Update);
    // The form is filled in again from the start, so the second reply depends on nothing left from
    // the first.
    w.window->replyDescriptionTextView->setPlainText("One more thing");
    w.window->occuredReplyPopUpButton->setCurrentIndex(1);
    emit w.window->occuredReplyPopUpButton->activated(1);
    w.window->attachFileReplyCheckBox->setChecked(false);
    submitAndWait(w);
    EXPECT_EQ(w.resultTitle(), QStringLiteral("Thank you!"));
    EXPECT_TRUE(w.resultText().startsWith(QStringLiteral("Your ticket (#%1 - Stops)").arg(ticket)));
    QFile::remove(big);
}

// A delayed step can outlive the page that started it. When it runs it has to find out that the
// user has moved on, or it would pull them back to the ticket form.
TEST(ContactSupportFlow, ADelayedStepAfterThePageWasLeftChangesNothing)
{
    Wizard w;
    w.desk.addUser({0, "Ann", "ann@studio.test", true, 0, "pw", 0});
    lookUp(w, contactsupport::kRowNewTicket, QStringLiteral("ann@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return !w.delayed.empty(); }));
    // Confirms that the lookup succeeded, so the step waiting now is the one that leads to the
    // Submit page.
    EXPECT_EQ(w.window->emailStatusLabel->text(), QStringLiteral("Email address is valid"));
    // The user goes to gather logs meanwhile.
    w.choose(contactsupport::kRowGatherLogs);
    w.window->nextButton->click();
    ASSERT_EQ(w.window->currentPage(), Page::GatherLogs);
    // The late step runs only now, with the other page already showing.
    w.runDelayed();
    EXPECT_EQ(w.window->currentPage(), Page::GatherLogs);
    // The button is checked along with the page: a step that changed only its title would leave a
    // button that says one thing and does another.
    EXPECT_EQ(w.window->nextButton->text(), QStringLiteral("Gather Logs\u2026"));
}

TEST(ContactSupportFlow, TheToolsFormShowsNoPlaylistListAndItsBundleHasNone)
{
    Wizard w(true, false);
    // The profiler is given a playlist, and the file really exists, so its absence from the zip is
    // due to the form and not to an empty list or a missing file.
    w.window->profiler().playlistsInvolved().append(w.folder + "/left-over.vpls");
    QFile playlist(w.folder + "/left-over.vpls");
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    playlist.write("<plist/>");
    playlist.close();
    w.open();
    w.choose(contactsupport::kRowGatherLogs);
    w.window->nextButton->click();
    EXPECT_TRUE(w.window->playlistView->isHidden());
    w.fillGatherLogs();
    submitAndWait(w);
    const QString zip = w.window->zippedSupportFolderPath();
    ASSERT_TRUE(QFileInfo(zip).isFile());
    std::string listing;
    FILE* p = ::popen(("unzip -l '" + zip.toStdString() + "'").c_str(), "r");
    char buf[4096];
    std::size_t n;
    // A failed popen() gives null and leaves the listing empty, which the first check below then
    // reports. The buffer is not ended by a zero, so exactly the n bytes read are appended.
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        listing.append(buf, n);
    if (p)
        ::pclose(p);
    EXPECT_NE(listing.find("Customer Infos.plist"), std::string::npos);
    EXPECT_EQ(listing.find("Playlists Involved"), std::string::npos);
    // The system's own name is in the bundle; the desk's tag is its short form.
    FILE* info = ::popen(("unzip -p '" + zip.toStdString() + "' '*/Application Info.plist'").c_str(), "r");
    // The pattern in the command above is in single quotes, so the shell passes it on and unzip
    // matches it against the entries. That way the name of the top folder in the zip need not be
    // known.
    std::string application;
    while (info && (n = std::fread(buf, 1, sizeof buf, info)) > 0)
        application.append(buf, n);
    if (info)
        ::pclose(info);
    EXPECT_NE(application.find("<key>OperatingSystem</key>"), std::string::npos) << application;
    EXPECT_NE(application.find("<string>Debian GNU/Linux 12 (bookworm)</string>"), std::string::npos) << application;
}

// At launch the user has not asked for the desk, so a failure may neither block nor interrupt the
// program. The same failure after the window is opened has to be shown, but on the page and still
// without an alert.
TEST(ContactSupportFlow, ALaunchRequestTheDeskLeavesUnansweredPutsUpNoAlertAndTheWindowShowsTheNoConnectionPage)
{
    WizardOptions options;
    // The scripts go in through the options because the launch request starts with the wizard;
    // setting them on w.desk afterwards could be too late.
    options.prepareDesk = [](fakedesk::FakeHelpDesk& desk) {
        desk.script("GET", "/api/v2/ticket_fields/246855.json", Reply::noAnswer());
        desk.script("GET", "/home", Reply::noAnswer());
    };
    // An unanswered request ends only by its timeout. 400 milliseconds keeps the test short yet
    // leaves time to type while the request is still open.
    options.transferTimeoutMilliseconds = 400;
    Wizard w(options);
    // The program's main window takes input while the desk does not answer.
    QWidget main;
    auto* field = new QLineEdit(&main);
    main.show();
    field->setFocus();
    // Nothing has opened the window yet, so the request in flight is the launch's own. Typing
    // before this point would prove nothing about a desk that does not answer.
    ASSERT_TRUE(waitUntil([&] { return w.window->zendeskController().isRequestInFlight(); }));
    QTest::keyClicks(field, "still here");
    EXPECT_EQ(field->text(), QStringLiteral("still here"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The launch's request ends in failure: one diagnostic line, no alert, no page change seen.
    ASSERT_TRUE(waitUntil([&] { return !w.logLines.filter("We could not connect to the Plenwick Support Desk").isEmpty(); }, 20000));
    // Gives a second log line or a late alert the chance to appear before they are counted;
    // without the pause a repeat could slip past the check.
    QTest::qWait(50);
    EXPECT_EQ(w.logLines.filter("We could not connect to the Plenwick Support Desk").size(), 1) << w.logLines.join('|').toStdString();
    EXPECT_TRUE(w.alerts.alerts().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(w.window->isVisible());

    // Opened, the window tries the desk and shows the no-connection page.
    w.window->showWindow();
    ASSERT_TRUE(waitUntil([&] { return w.window->informationText() == contactsupport::kNoConnectionText; }, 20000))
        << w.window->informationText().toStdString();
    EXPECT_EQ(w.window->currentPage(), Page::Contact);
    EXPECT_EQ(w.window->contactRow(), contactsupport::kRowGatherLogs);
    EXPECT_FALSE(w.window->contactTypeChoiceMatrix->button(contactsupport::kRowNewTicket)->isEnabled());
    EXPECT_TRUE(w.alerts.alerts().empty());
    w.desk.releaseWaits();
}

// Runs one bad answer per case through the full window. A redirect must count as a failure, and a
// success status is not enough either: 201 with "{}" and 200 with an empty request both have to
// end as an error, because no ticket number can be shown to the user.
TEST(ContactSupportFlow, ARedirectOrAnAnswerWithoutATicketEndsEveryCallOnItsPageWithItsText)
{
    // The road decides what the desk knows beforehand and which pages are passed: NewUser is
    // absent from the desk, KnownUser goes straight to the ticket form, Update goes through the
    // ticket list.
    enum class Road { NewUser, KnownUser, Update };
    struct Case {
        const char* method;
        const char* path;
        Reply reply;
        Road road;
        Page page;          // where it ends
        const char* text;   // in the result text or the page's message
    };
    // To follow one row: uploads.json with 303 adds Ann, looks her up, runs the delayed step,
    // fills in the ticket form and submits. The upload is answered with 303, and the result page
    // must say "Error!" with "redirection (Error Code:303" in its text.
    const Case cases[] = {
        {"GET", "/api/v2/users/search.json", Reply::answer(302, ""), Road::KnownUser, Page::Contact, "We could not connect to the Plenwick Support Desk."},
        {"POST", "/api/v2/users.json", Reply::answer(302, ""), Road::NewUser, Page::ThankYou, "We could not create your support ticket."},
        {"POST", "/api/v2/uploads.json", Reply::answer(303, ""), Road::KnownUser, Page::ThankYou, "redirection (Error Code:303"},
        {"POST", "/api/v2/requests.json", Reply::answer(302, ""), Road::KnownUser, Page::ThankYou, "redirection (Error Code:302"},
        {"POST", "/api/v2/requests.json", Reply::answer(201, "{}"), Road::KnownUser, Page::ThankYou, "names no ticket"},
        {"POST", "/api/v2/requests.json", Reply::htmlPage(200), Road::KnownUser, Page::ThankYou, "answered with a web page"},
        {"GET", "/api/v2/requests.json", Reply::answer(302, ""), Road::Update, Page::Tickets, "could not connect"},
        {"PUT", "/api/v2/requests/1.json", Reply::answer(307, ""), Road::Update, Page::ThankYou, "We could not update your support ticket."},
        {"PUT", "/api/v2/requests/1.json", Reply::answer(200, "{\"request\":{}}"), Road::Update, Page::ThankYou, "names no ticket"},
    };
    for (const Case& c : cases) {
        // The status is part of the label because the path alone is not unique: POST to
        // requests.json occurs with 302, 201 and 200.
        const std::string what = std::string(c.method) + " " + c.path + " " + std::to_string(c.reply.status);
        Wizard w;
        if (c.road != Road::NewUser)
            w.desk.addUser({0, "Ann", "ann@studio.test", true, 0, "pw", 0});
        // The ticket is given the number 1 outright, since the PUT rows of the table are scripted
        // for /api/v2/requests/1.json.
        w.desk.addTicket({1, "Stops", "open", "corvane_video", "ann@studio.test", 0, {}, {}, {}, ""});
        w.desk.script(c.method, c.path, c.reply);
        w.window->passwordField->setText("pw");
        lookUp(w, c.road == Road::Update ? contactsupport::kRowUpdateTicket : contactsupport::kRowNewTicket,
               QStringLiteral("ann@studio.test"));
        if (c.page == Page::Contact) {
            ASSERT_TRUE(waitUntil([&] { return w.window->contactRow() == contactsupport::kRowGatherLogs; })) << what;
            // On the contact page the whole message must match. The other pages add details such
            // as the error code, so there it is only searched for.
            EXPECT_EQ(w.window->informationText(), QString::fromUtf8(c.text)) << what;
            EXPECT_FALSE(w.window->emailStatusLabel->text().contains("does not exist")) << what;
            continue;
        }
        if (c.road == Road::NewUser) {
            ASSERT_TRUE(waitUntil([&] { return w.window->emailStatusLabel->text().contains("create a new account"); })) << what;
            w.window->nextButton->click();
        } else {
            ASSERT_TRUE(waitUntil([&] { return !w.delayed.empty(); })) << what;
            w.runDelayed();
        }
        if (c.road == Road::Update) {
            ASSERT_EQ(w.window->currentPage(), Page::Tickets) << what;
            // The case of the refused list ends here: without a ticket to select there is nothing
            // to submit.
            if (c.page == Page::Tickets) {
                ASSERT_TRUE(waitUntil([&] { return !w.window->noTicketsFoundField->isHidden(); })) << what;
                EXPECT_TRUE(w.window->noTicketsFoundField->text().contains(c.text)) << w.window->noTicketsFoundField->text().toStdString();
                EXPECT_FALSE(w.window->noTicketsFoundField->text().contains("password")) << what;
                continue;
            }
            ASSERT_TRUE(waitUntil([&] { return w.window->ticketModel->rowCount() == 1; })) << what;
            w.window->setTicketSelected(0, true);
            w.window->nextButton->click();
            w.window->replyDescriptionTextView->setPlainText("More");
            w.window->occuredReplyPopUpButton->setCurrentIndex(1);
            emit w.window->occuredReplyPopUpButton->activated(1);
            // Without the attach box no upload comes before the reply, so the scripted PUT is what
            // decides the result.
            w.window->attachFileReplyCheckBox->setChecked(false);
        } else {
            ASSERT_EQ(w.window->currentPage(), Page::Submit) << what;
            w.fillNewTicket();
        }
        submitAndWait(w);
        EXPECT_EQ(w.resultTitle(), QStringLiteral("Error!")) << what << " " << w.resultText().toStdString();
        EXPECT_TRUE(w.resultText().contains(QString::fromUtf8(c.text))) << what << " " << w.resultText().toStdString();
        // The error title alone would not exclude a text that claims success as well, so both
        // success phrases are ruled out.
        EXPECT_FALSE(w.resultText().contains("has been created")) << what;
        EXPECT_FALSE(w.resultText().contains("has been updated")) << what;
    }
}

// The password is the right one here. Only the status tells this apart from a refused sign-in, and
// blaming the password would send the user looking in the wrong place.
TEST(ContactSupportFlow, ADeskErrorOnTheTicketListSaysTheDeskCouldNotBeReachedNotThatThePasswordIsWrong)
{
    Wizard w;
    w.desk.addUser({0, "Ann", "ann@studio.test", true, 0, "pw", 0});
    w.desk.script("GET", "/api/v2/requests.json", Reply::answer(503, "{}"));
    w.window->passwordField->setText("pw");
    lookUp(w, contactsupport::kRowUpdateTicket, QStringLiteral("ann@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return !w.delayed.empty(); }));
    w.runDelayed();
    ASSERT_TRUE(waitUntil([&] { return !w.window->noTicketsFoundField->isHidden(); }));
    const QString text = w.window->noTicketsFoundField->text();
    EXPECT_FALSE(text.contains("The password does not match")) << text.toStdString();
    EXPECT_TRUE(text.contains("We could not connect to the Plenwick Support Desk.")) << text.toStdString();
    EXPECT_TRUE(text.contains("Error Code:503")) << text.toStdString();
}

// The window keeps the user on the contact page until the desk reports the address as confirmed,
// and has to remember that the mail has gone out. Each Continue asks again, but the number of
// mails stays at one throughout.
TEST(ContactSupportFlow, AnUnverifiedUserOfANewTicketIsMailedOnceToldToCheckAndGoesOnOnceVerified)
{
    Wizard w;
    w.desk.addUser({0, "Ann", "ann@studio.test", false, 0, "pw", 0});
    lookUp(w, contactsupport::kRowNewTicket, QStringLiteral("ann@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return w.window->emailStatusLabel->text().contains("to confirm your address"); }))
        << w.window->emailStatusLabel->text().toStdString();
    EXPECT_EQ(w.desk.verificationMails().size(), 1u);
    EXPECT_EQ(w.window->currentPage(), Page::Contact);
    EXPECT_TRUE(w.window->nextButton->isEnabled());

    // Continue before confirming: no second e-mail, the same page says so.
    w.window->nextButton->click();
    // This wording differs from the first message, so the wait cannot be met by the text that was
    // already there.
    ASSERT_TRUE(waitUntil([&] { return w.window->emailStatusLabel->text().contains("is not confirmed yet"); }));
    EXPECT_EQ(w.desk.verificationMails().size(), 1u);
    EXPECT_EQ(w.window->currentPage(), Page::Contact);
    EXPECT_TRUE(w.window->nextButton->isEnabled());

    // Confirmed at the desk: Continue leads to the description page.
    w.desk.confirmEmail("ann@studio.test");
    // The confirmation happened at the desk alone and the window was not told. It learns of it by
    // this press.
    w.window->nextButton->click();
    ASSERT_TRUE(waitUntil([&] { return !w.delayed.empty(); }));
    w.runDelayed();
    EXPECT_EQ(w.window->currentPage(), Page::Submit);
    EXPECT_EQ(w.desk.verificationMails().size(), 1u);
}

TEST(ContactSupportFlow, QuotesBackslashesAndControlCharactersInTheFormGiveValidJSONTheDeskReadsAsSent)
{
    Wizard w;
    // The address itself holds a quote, an apostrophe and a backslash, so the lookup has to cope
    // with them before a form is even shown.
    lookUp(w, contactsupport::kRowNewTicket, QStringLiteral("new\"o'k\\@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return w.window->emailStatusLabel->text().contains("create a new account"); }));
    w.window->nextButton->click();
    ASSERT_EQ(w.window->currentPage(), Page::Submit);
    w.fillNewTicket(QStringLiteral("reseller"));
    // The control characters are added as QChar because a hex escape in a literal takes in all hex
    // digits that follow: "\x1Fend" would swallow the e. The backslash at the end matters as well,
    // since unescaped it would cancel the closing quote of the JSON string.
    const QString odd = QString("\"q\" back\\slash tab\tbell") + QChar(7) + "cr\r" + QChar(0x1F) + "end\\";
    w.window->yourNameField->setText(QStringLiteral("Ann ") + odd);
    w.window->yourCompanyField->setText(QStringLiteral("Co ") + odd);
    w.window->endUserCompanyField->setText(QStringLiteral("End ") + odd);
    w.window->titleField->setText(QStringLiteral("Subject ") + odd);
    submitAndWait(w);
    ASSERT_EQ(w.resultTitle(), QStringLiteral("Thank you!")) << w.resultText().toStdString();
    const Profiler& p = w.window->profiler();
    // What the form gives, with its tabs and line breaks: quotes as apostrophes, no backslash.
    auto typed = [](QString t) { return t.replace("\\t", "\t").replace("\\n", "\n").toStdString(); };
    // The profiler keeps tabs and line breaks as two characters, a backslash and a letter. The
    // helper above turns them back, so the expected values are what the desk should hold after
    // reading the JSON.
    const auto users = w.desk.users();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].name, typed(p.yourName()));
    EXPECT_EQ(users[0].email, p.email().toStdString());
    const auto tickets = w.desk.tickets();
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].subject, typed(p.title()));
    // parse() throws on invalid JSON, which fails the test, so this line is itself the check that
    // the body was escaped correctly.
    const nlohmann::json body = nlohmann::json::parse(tickets[0].requestBody);
    std::map<long, std::string> fields;
    // The fields are gathered by id, so their order in the request does not matter. A value that
    // is not a string throws here.
    for (const auto& f : body["request"]["custom_fields"])
        fields[f["id"].get<long>()] = f["value"].get<std::string>();
    EXPECT_EQ(fields[465067], typed(p.yourCompany()));
    EXPECT_EQ(fields[265394], typed(p.endUserCompany()));
}

TEST(ContactSupportFlow, ATooLargeGatheringNamesBothZipsWhichTestWholeAndTheBundleListsWhatWasSetAside)
{
    WizardOptions options;
    // Lowering the bound lets a small file be too large, so this test needs no file of many
    // megabytes.
    options.adjust = [](ContactSupportWindowController::Services& services) { services.bundle.sizeBound = 20000; };
    Wizard w(options);
    const QString big = w.folder + "/big.log";
    {
        // The braces around this close the file, and so write out its 60000 bytes, three times the
        // bound, before the gathering reads it.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(60000, 'x'));
    }
    w.host.files = {big};
    w.open();
    w.choose(contactsupport::kRowGatherLogs);
    w.window->nextButton->click();
    w.fillGatherLogs();
    submitAndWait(w);
    EXPECT_EQ(w.resultTitle(), QStringLiteral("You're almost done!"));
    const QString zip = w.window->zippedSupportFolderPath();
    // Dropping the four characters of ".zip" and adding the suffix turns "/b/C.zip" into
    // "/b/C_TooLarge.zip". The second zip is thus expected beside the first under a matching name.
    const QString tooLarge = zip.chopped(4) + "_TooLarge.zip";
    const QString text = w.resultText();
    // Both paths must stand on lines of their own, one right after the other, with the main zip
    // first.
    EXPECT_TRUE(text.contains(zip + "\n" + tooLarge)) << text.toStdString();
    EXPECT_TRUE(text.contains("too big")) << text.toStdString();
    EXPECT_EQ(unzipTest(zip), 0);
    EXPECT_EQ(unzipTest(tooLarge), 0);
    // The main zip's Customer Infos names what was set aside and where.
    FILE* p = ::popen(("unzip -p '" + zip.toStdString() + "' '*/Customer Infos.plist'").c_str(), "r");
    std::string infos;
    char buf[4096];
    std::size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        infos.append(buf, n);
    if (p)
        ::pclose(p);
    EXPECT_NE(infos.find("<key>filesSetAside</key>"), std::string::npos) << infos;
    const QStringList moved = w.window->bundleWriter().lastResult().movedEntries;
    // An empty list would make the loop below pass without checking a thing.
    ASSERT_FALSE(moved.isEmpty());
    for (const QString& name : moved)
        EXPECT_NE(infos.find("<string>" + name.toStdString() + "</string>"), std::string::npos) << infos;
    EXPECT_NE(infos.find(QFileInfo(tooLarge).fileName().toStdString()), std::string::npos) << infos;
}

// The zip step is replaced by one that always refuses, so the failure does not depend on the state
// of the disk. The reason it gives must reach the user in brackets inside a full sentence, not as
// the bare error.
TEST(ContactSupportFlow, AGatheringThatCannotBeZippedSaysSoInASentence)
{
    WizardOptions options;
    options.adjust = [](ContactSupportWindowController::Services& services) {
        services.bundle.zipFolder = [](const std::string&, const std::string&, const std::string&, const platform::zip::Progress&) {
            platform::zip::Result refused;
            refused.ok = false;
            refused.error = "no folder /gone";
            return refused;
        };
    };
    Wizard w(options);
    w.open();
    w.choose(contactsupport::kRowGatherLogs);
    w.window->nextButton->click();
    w.fillGatherLogs();
    submitAndWait(w);
    EXPECT_EQ(w.resultTitle(), QStringLiteral("Error!"));
    const QString text = w.resultText();
    EXPECT_TRUE(text.startsWith("We could not gather the support files.\n\nThe support files could not be compressed into "))
        << text.toStdString();
    EXPECT_TRUE(text.contains("(no folder /gone)")) << text.toStdString();
}
