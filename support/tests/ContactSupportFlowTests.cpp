// The support window's help-desk steps against the local help desk, over HTTP on 127.0.0.1.
#include "ContactSupportTestKit.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardItemModel>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace supportwindowtest;
using contactsupport::Page;
using fakedesk::Reply;

namespace {

bool anyRequest(const Wizard& w, const std::string& method, const std::string& pathPart)
{
    for (const auto& r : w.desk.requests())
        if (r.method == method && r.path.find(pathPart) != std::string::npos)
            return true;
    return false;
}

int unzipTest(const QString& zip)
{
    const std::string command = "unzip -tq '" + zip.toStdString() + "' >/dev/null 2>&1";
    return std::system(command.c_str());
}

// Up to the contact page's answer for `email` on `row`.
void lookUp(Wizard& w, int row, const QString& email)
{
    w.open();
    ASSERT_TRUE(waitUntil([&] { return w.window->connectedToZendesk(); }));
    w.choose(row);
    w.typeEmail(email);
    w.window->nextButton->click();
}

void submitAndWait(Wizard& w)
{
    w.window->nextButton->click();
    ASSERT_TRUE(waitUntil([&] { return w.onResultPage(); }, 60000)) << w.window->informationText().toStdString();
}

}  // namespace

TEST(ContactSupportFlow, AnUnknownEmailGetsAnAccountBundleUploadAndTicketThenTheOrdinaryText)
{
    Wizard w;
    lookUp(w, contactsupport::kRowNewTicket, QStringLiteral("new@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return w.window->emailStatusLabel->text().contains("create a new account"); }));
    EXPECT_TRUE(w.window->nextButton->isEnabled());
    w.window->nextButton->click();
    ASSERT_EQ(w.window->currentPage(), Page::Submit);
    EXPECT_EQ(w.window->nextButton->text(), QStringLiteral("Submit New Ticket"));
    EXPECT_EQ(w.window->nextButton->width(), 158);
    w.fillNewTicket(QStringLiteral("end-user"));
    w.window->titleField->setText(QStringLiteral("<a href=x>crash</a>"));
    submitAndWait(w);

    const auto users = w.desk.users();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].email, "new@studio.test");
    EXPECT_FALSE(users[0].verified);
    for (const auto& r : w.desk.requests())
        if (r.method == "POST" && r.path == "/api/v2/users.json") {
            EXPECT_EQ(r.body.find("verified"), std::string::npos);
        }
    ASSERT_EQ(w.desk.uploads().size(), 1u);
    const auto tickets = w.desk.tickets();
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].uploads.size(), 1u);
    // An end user: no company of their own, their company as the end user's.
    EXPECT_NE(tickets[0].requestBody.find("{\"id\": 465067, \"value\": \"-\"}"), std::string::npos);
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
    EXPECT_TRUE(w.resultText().startsWith("A new support ticket (#")) << w.resultText().toStdString();
}

TEST(ContactSupportFlow, ASubjectHoldingMarkupShowsAsText)
{
    Wizard w;
    const std::int64_t ann = w.desk.addUser({0, "Ann", "ann@studio.test", true, 0, "pw", 0});
    w.desk.addTicket({0, "<a href=x>crash</a>", "open", "corvane_video", "ann@studio.test", 0, {}, {}, {}, ""});
    (void)ann;
    w.window->passwordField->setText("pw");
    lookUp(w, contactsupport::kRowUpdateTicket, QStringLiteral("ann@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return !w.delayed.empty(); }));
    w.runDelayed();
    ASSERT_EQ(w.window->currentPage(), Page::Tickets);
    ASSERT_TRUE(waitUntil([&] { return w.window->ticketModel->rowCount() == 1; }));
    w.window->setTicketSelected(0, true);
    w.window->nextButton->click();
    ASSERT_EQ(w.window->currentPage(), Page::Update);
    EXPECT_TRUE(w.window->updatingTicketTitle->text().endsWith("<a href=x>crash</a>"));
    w.window->replyDescriptionTextView->setPlainText("Still there");
    w.window->occuredReplyPopUpButton->setCurrentIndex(1);
    emit w.window->occuredReplyPopUpButton->activated(1);
    w.window->attachFileReplyCheckBox->setChecked(false);
    submitAndWait(w);
    EXPECT_TRUE(w.resultText().contains("<a href=x>crash</a>"));
    EXPECT_FALSE(w.window->thankYouTextView->toHtml().contains("href=\"x\""));
    // Without the attach box: no bundle, the reply at once.
    EXPECT_TRUE(w.desk.uploads().empty());
    EXPECT_TRUE(QDir(w.folder + "/Desktop").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_EQ(w.desk.tickets()[0].comments.back(), "Still there");
}

TEST(ContactSupportFlow, AnUnverifiedUserIsMailedSignsInAndUpdatesWithTheBundle)
{
    Wizard w;
    const std::int64_t ann = w.desk.addUser({0, "Ann", "ann@studio.test", false, 0, "pw", 0});
    const std::int64_t ticket = w.desk.addTicket({0, "Stops", "open", "corvane_video", "ann@studio.test", 0, {}, {}, {}, ""});
    w.window->passwordField->setText("pw");
    lookUp(w, contactsupport::kRowUpdateTicket, QStringLiteral("ann@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return w.window->currentPage() == Page::Tickets; }));
    ASSERT_TRUE(waitUntil([&] { return w.window->ticketModel->rowCount() == 1; }));
    EXPECT_EQ(w.desk.verificationMails().size(), 1u);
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
    EXPECT_EQ(tickets[0].uploads.back(), w.desk.uploads()[0].token);
    EXPECT_TRUE(w.resultText().startsWith(QStringLiteral("Your ticket (#%1 - Stops) has been updated.").arg(ticket)));
}

TEST(ContactSupportFlow, AWrongPasswordListsNothingAndAsksForNoOtherList)
{
    Wizard w;
    w.desk.addUser({0, "Ann", "ann@studio.test", true, 5, "pw", 0});
    w.desk.addTicket({0, "Stops", "open", "corvane_video", "ann@studio.test", 5, {}, {}, {}, ""});
    w.window->passwordField->setText("wrong");
    lookUp(w, contactsupport::kRowUpdateTicket, QStringLiteral("ann@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return !w.delayed.empty(); }));
    w.runDelayed();
    ASSERT_TRUE(waitUntil([&] { return !w.window->noTicketsFoundField->isHidden(); }));
    EXPECT_TRUE(w.window->noTicketsFoundField->text().contains("The password does not match this email address."));
    EXPECT_TRUE(w.window->noTicketsFoundField->text().contains("/access/help\""));
    EXPECT_EQ(w.window->ticketModel->rowCount(), 0);
    EXPECT_FALSE(anyRequest(w, "GET", "/organizations/"));
    EXPECT_FALSE(anyRequest(w, "GET", "/ccd.json"));
}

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

TEST(ContactSupportFlow, AServerErrorToTheLookupFallsBackWithoutCallingTheEmailUnknown)
{
    Wizard w;
    w.desk.script("GET", "/api/v2/users/search.json", Reply::answer(503, "{}"));
    lookUp(w, contactsupport::kRowNewTicket, QStringLiteral("ann@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return w.window->contactRow() == contactsupport::kRowGatherLogs; }));
    EXPECT_FALSE(w.window->emailStatusLabel->text().contains("does not exist"));
}

TEST(ContactSupportFlow, ARefusedUploadOrAccountShowsErrorAndCreatesNoTicket)
{
    struct Case {
        const char* method;
        const char* path;
        bool knownUser;
    };
    const Case cases[] = {{"POST", "/api/v2/uploads.json", true}, {"POST", "/api/v2/users.json", false}};
    for (const Case& c : cases) {
        Wizard w;
        if (c.knownUser)
            w.desk.addUser({0, "Ann", "ann@studio.test", true, 0, "pw", 0});
        w.desk.script(c.method, c.path, Reply::answer(422, "{\"error\":\"RecordInvalid\"}"));
        lookUp(w, contactsupport::kRowNewTicket, QStringLiteral("ann@studio.test"));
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

TEST(ContactSupportFlow, GatherLogsNamesAZipThatExistsAndTestsWhole)
{
    Wizard w;
    w.open();
    w.choose(contactsupport::kRowGatherLogs);
    w.window->nextButton->click();
    ASSERT_EQ(w.window->currentPage(), Page::GatherLogs);
    w.window->occuredPopUpButton->setCurrentIndex(1);
    emit w.window->occuredPopUpButton->activated(1);
    submitAndWait(w);
    EXPECT_EQ(w.folderDialogStart, w.folder);
    EXPECT_EQ(w.resultTitle(), QStringLiteral("You're almost done!"));
    const QString zip = w.window->zippedSupportFolderPath();
    ASSERT_TRUE(zip.startsWith(w.chosenFolder + "/Corvane"));
    EXPECT_TRUE(w.resultText().contains(zip));
    EXPECT_TRUE(QFileInfo(zip).isFile());
    EXPECT_EQ(unzipTest(zip), 0);
    EXPECT_EQ(w.window->zendeskCurrentAction(), 2);
}

TEST(ContactSupportFlow, ATooLargeBundleNamesItsZipAndALaterUpdateWithoutAttachShowsTheOrdinaryText)
{
    Wizard w;
    w.desk.addUser({0, "Ann", "ann@studio.test", true, 0, "pw", 0});
    const std::int64_t ticket = w.desk.addTicket({0, "Stops", "open", "corvane_video", "ann@studio.test", 0, {}, {}, {}, ""});
    // A sparse support file above the bound.
    const QString big = w.folder + "/big.log";
    {
        const int fd = ::open(big.toLocal8Bit().constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 80'000'000), 0);
        ::close(fd);
    }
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
    const qsizetype at = text.indexOf("_TooLarge.zip");
    ASSERT_GT(at, 0) << text.toStdString();
    const QString tooLarge = text.mid(text.lastIndexOf('\n', at) + 1, at - text.lastIndexOf('\n', at) - 1) + "_TooLarge.zip";
    EXPECT_TRUE(QFileInfo(tooLarge).isFile()) << tooLarge.toStdString();

    // The update after it, without the attach box, is an ordinary one.
    w.window->previousButton->click();
    ASSERT_EQ(w.window->currentPage(), Page::Update);
    w.window->replyDescriptionTextView->setPlainText("One more thing");
    w.window->occuredReplyPopUpButton->setCurrentIndex(1);
    emit w.window->occuredReplyPopUpButton->activated(1);
    w.window->attachFileReplyCheckBox->setChecked(false);
    submitAndWait(w);
    EXPECT_EQ(w.resultTitle(), QStringLiteral("Thank you!"));
    EXPECT_TRUE(w.resultText().startsWith(QStringLiteral("Your ticket (#%1 - Stops)").arg(ticket)));
    QFile::remove(big);
}

TEST(ContactSupportFlow, ADelayedStepAfterThePageWasLeftChangesNothing)
{
    Wizard w;
    w.desk.addUser({0, "Ann", "ann@studio.test", true, 0, "pw", 0});
    lookUp(w, contactsupport::kRowNewTicket, QStringLiteral("ann@studio.test"));
    ASSERT_TRUE(waitUntil([&] { return !w.delayed.empty(); }));
    EXPECT_EQ(w.window->emailStatusLabel->text(), QStringLiteral("Email address is valid"));
    // The user goes to gather logs meanwhile.
    w.choose(contactsupport::kRowGatherLogs);
    w.window->nextButton->click();
    ASSERT_EQ(w.window->currentPage(), Page::GatherLogs);
    w.runDelayed();
    EXPECT_EQ(w.window->currentPage(), Page::GatherLogs);
    EXPECT_EQ(w.window->nextButton->text(), QStringLiteral("Gather Logs\u2026"));
}

TEST(ContactSupportFlow, TheToolsFormShowsNoPlaylistListAndItsBundleHasNone)
{
    Wizard w(true, false);
    w.window->profiler().playlistsInvolved().append(w.folder + "/left-over.vpls");
    QFile playlist(w.folder + "/left-over.vpls");
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    playlist.write("<plist/>");
    playlist.close();
    w.open();
    w.choose(contactsupport::kRowGatherLogs);
    w.window->nextButton->click();
    EXPECT_TRUE(w.window->playlistView->isHidden());
    w.window->occuredPopUpButton->setCurrentIndex(1);
    emit w.window->occuredPopUpButton->activated(1);
    submitAndWait(w);
    const QString zip = w.window->zippedSupportFolderPath();
    ASSERT_TRUE(QFileInfo(zip).isFile());
    std::string listing;
    FILE* p = ::popen(("unzip -l '" + zip.toStdString() + "'").c_str(), "r");
    char buf[4096];
    std::size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        listing.append(buf, n);
    if (p)
        ::pclose(p);
    EXPECT_NE(listing.find("Customer Infos.plist"), std::string::npos);
    EXPECT_EQ(listing.find("Playlists Involved"), std::string::npos);
}
