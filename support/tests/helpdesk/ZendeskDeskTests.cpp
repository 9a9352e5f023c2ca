// The help-desk client over the network, against the local desk on 127.0.0.1 (HTTP and TLS).
#include "FakeHelpDesk.h"
#include "RecordingDelegate.h"
#include "ZendeskController.h"

#include "platform/http/Http.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdlib>
#include <ostream>

// Found by gtest through argument-dependent lookup, so it has to sit in the global namespace
// beside QString. Moved into the anonymous namespace below, it would no longer be found there, and
// failed comparisons would stop printing readable text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using fakedesk::FakeHelpDesk;
using fakedesk::Reply;
using json = nlohmann::json;

namespace {

// Built on the first call and shared by the tests in this program, since Qt allows one application
// object per process.
QCoreApplication& app()
{
    // QCoreApplication takes argc by reference and keeps using argv, so both must live as long as
    // the object itself. That is why they are static and not plain locals.
    static int argc = 1;
    static char name[] = "support_helpdesk_desk_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

QString testDir()
{
    const char* env = std::getenv("CORVANE_TEST_TMP");
    // The suffix binds to tempPath() alone, because + is evaluated before ?:. A directory given
    // through the environment is used exactly as it stands.
    QDir dir(env ? QString::fromUtf8(env) : QDir::tempPath() + "/support_helpdesk_desk_tests");
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath();
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Runs the event loop until `delegate` has recorded `count` calls (or 20 s went by).
void waitForCalls(RecordingDelegate& delegate, int count)
{
    QDeadlineTimer deadline(20000);
    // A timeout is not reported here: the loop simply ends and the caller's next expectation fails
    // on the recorded calls. The count is a total since the list was last cleared, so a caller
    // that does not clear must pass a running sum.
    while (delegate.calls.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// One client speaking to one local desk. The desk is declared first: it outlives the
// transport's connections.
struct DeskClient {
    // The desk's address is read once, here, so the tests start the desk before they build the
    // client.
    explicit DeskClient(FakeHelpDesk& desk, platform::http::NetworkOptions options = {})
        : transport(options)
    {
        app();
        client.setDesk({q(desk.address()), QString::fromLatin1(FakeHelpDesk::kAgentEmail),
                        QString::fromLatin1(FakeHelpDesk::kCredential), 120000});
        client.setTransport(&transport);
        // The lambda holds `this`, so a DeskClient must stay where it was built; a copy or move
        // would leave the log writing into the old object.
        client.setLog([this](const QString& line) { logLines.append(line); });
    }
    // Declaration order matters. Members are destroyed in reverse, so the client goes first, while
    // the delegate, the transport and the log list it points to still exist.
    RecordingDelegate delegate;
    platform::http::NetworkTransport transport;
    QStringList logLines;
    ZendeskController client{&delegate};
};

} // namespace

// Walks one client through a whole support session and then compares what the desk received with a
// table. Waiting after each step keeps the arrival order fixed, which the index-by-index
// comparison at the end depends on.
TEST(ZendeskDesk, EveryRowReachesTheLocalDeskAsTheDeskExpectsIt)
{
    FakeHelpDesk desk;
    desk.setStandardFields();
    // The plus sign in the address, and the colon, space and non-ASCII letter in the password, are
    // there to exercise query escaping and the encoding of the credentials.
    const std::int64_t ann = desk.addUser({0, "Ann", "a+b@x.com", false, 77, "pa:ss wörd", 0});
    desk.addTicket({0, "Own", "open", "corvane_video", "a+b@x.com", 77, {}, {}, {}, {}});
    desk.addTicket({0, "Colleague's", "pending", "corvane_tools", "c@x.com", 77, {}, {}, {}, {}});
    desk.addTicket({0, "Copied", "open", "corvane_video", "d@x.com", 0, {"a+b@x.com"}, {}, {}, {}});
    desk.addTicket({0, "Old", "solved", "corvane_video", "a+b@x.com", 77, {}, {}, {}, {}});
    desk.start();
    DeskClient c(desk);
    RecordingDelegate& delegate = c.delegate;
    ZendeskController& client = c.client;
    // Running total of delegate callbacks. The recorded calls are not cleared in this test, so the
    // closing size check also catches a step that called back more than once.
    int expected = 0;

    for (const char* field : {"246855", "254783", "263331"})
        client.getTicketFieldsInfoWithID(QString::fromLatin1(field));
    waitForCalls(delegate, expected += 3);
    EXPECT_EQ(client.zendeskFieldTagForApplicationName("Corvane Video"), "corvane_video");

    // The search must come before the steps below, which build their paths from its result: Ann's
    // ID goes into the identities and ccd paths, and 77 into the organization path.
    client.getUserInfoWithZendeskEmail(QStringLiteral("a+b@x.com"));
    waitForCalls(delegate, ++expected);
    EXPECT_EQ(client.zendeskUserID(), QString::number(ann));
    EXPECT_EQ(client.zendeskUserState(), 1);
    EXPECT_EQ(client.organizationID(), "77");

    // One callback for two requests: a GET for the user's identities, then a PUT that asks for
    // verification of the one found.
    client.verifyUserWithEmail(QStringLiteral("a+b@x.com"));
    waitForCalls(delegate, ++expected);
    EXPECT_EQ(delegate.calls.last(), "userHasBeenVerified");
    EXPECT_EQ(desk.verificationMails().size(), 1u);

    // Setting the password sends nothing and gives no callback, so the total grows by one for the
    // listing alone. That listing makes three requests: own requests, organization tickets and
    // copied tickets.
    client.setUserPassword(QStringLiteral("a+b@x.com"), QStringLiteral("pa:ss wörd"));
    client.getListingRequestsWithEmail(QStringLiteral("a+b@x.com"));
    waitForCalls(delegate, ++expected);
    QStringList subjects;
    for (const QVariantMap& ticket : client.relatedTickets())
        subjects << ticket.value("subject").toString();
    // The order follows the three requests. "Own" is Ann's and also belongs to organization 77,
    // yet must appear once; the solved "Old" must not appear.
    EXPECT_EQ(subjects, QStringList({"Own", "Colleague's", "Copied"}));

    // Space, &, #, + and % each have a meaning in a URL query, so a name sent unescaped would
    // reach the desk cut short or altered.
    const QString bundle = testDir() + "/Support a&b#1+%.zip";
    {
        // The inner scope closes the file, which flushes the 5000 bytes to disk before the upload
        // reads them.
        QFile file(bundle);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'z'));
    }
    client.uploadFilesAtPath(bundle);
    waitForCalls(delegate, ++expected);
    ASSERT_EQ(desk.uploads().size(), 1u);
    EXPECT_EQ(desk.uploads()[0].fileName, "Support a&b#1+%.zip");
    EXPECT_EQ(desk.uploads()[0].bytes, std::string(5000, 'z'));
    const QString token = q(desk.uploads()[0].token);
    EXPECT_EQ(delegate.calls.last(), "filesUploadedWithToken(" + token + ")");

    // The subject holds a backslash followed by the letter t, not a tab, and the description mixes
    // double quotes with both kinds of line ending. The checks below pin down how each arrives.
    client.createZendeskTicketWithUploadToken(token, QStringLiteral("Ann"), QStringLiteral("a+b@x.com"), QStringLiteral("It \\tstops"),
                                              QStringLiteral("Line one\nLine \"two\"\r\n"), QString(), QStringLiteral("End Co"));
    waitForCalls(delegate, ++expected);
    const std::int64_t created = desk.tickets().back().id;
    EXPECT_EQ(delegate.calls.last(), "zendeskTicketSentSuccessFullyWithTicketUniqueID(" + QString::number(created) + ")");
    // Double quotes arrive as single quotes, while \n and \r\n are kept as they were.
    EXPECT_EQ(desk.tickets().back().comments.at(0), "Line one\nLine 'two'\r\n");
    EXPECT_EQ(desk.tickets().back().uploads.at(0), token.toStdString());

    // An empty token makes this an update without an attachment.
    client.updateZendeskTicketWithUploadToken(QString(), QString::number(created), QStringLiteral("More"), QStringLiteral("a+b@x.com"));
    waitForCalls(delegate, ++expected);
    EXPECT_EQ(delegate.calls.last(), "zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(" + QString::number(created) + ")");
    EXPECT_EQ(desk.tickets().back().comments.back(), "More");

    client.createUserWithEmail(QStringLiteral("new@x.com"), QStringLiteral("New Person"));
    waitForCalls(delegate, ++expected);
    EXPECT_EQ(delegate.calls.last(), "newUserCreated");
    EXPECT_FALSE(client.zendeskUserID().isEmpty());
    EXPECT_FALSE(desk.users().back().verified) << "the client never vouches for an address";
    EXPECT_EQ(delegate.calls.size(), expected);

    // What came in, row by row.
    const auto requests = desk.requests();
    struct Row {
        std::string method, path, authorization, contentType;
    };
    // Three identities are told apart. The agent and the ticket's requester join address and
    // kCredential with a slash; a user signed in with a password joins the two with a colon. The
    // bytes c3 b6 are ö in UTF-8, the encoding the password must be sent in.
    const std::string agent = fakedesk::basicAuthorization(std::string(FakeHelpDesk::kAgentEmail) + "/" + FakeHelpDesk::kCredential);
    const std::string asUser = fakedesk::basicAuthorization(std::string("a+b@x.com/") + FakeHelpDesk::kCredential);
    const std::string signedIn = fakedesk::basicAuthorization("a+b@x.com:pa:ss w\xc3\xb6rd");
    const std::string a = std::to_string(ann);
    const std::string t = std::to_string(created);
    const std::string identity = std::to_string(desk.users().front().identity);
    // Listed in order of arrival. The checks after the loop pick requests 3, 9 and 10 by position,
    // so a row added or moved here means changing those indexes too.
    const std::vector<Row> rows = {
        {"GET", "/api/v2/ticket_fields/246855.json", agent, ""},
        {"GET", "/api/v2/ticket_fields/254783.json", agent, ""},
        {"GET", "/api/v2/ticket_fields/263331.json", agent, ""},
        {"GET", "/api/v2/users/search.json", agent, ""},
        {"GET", "/api/v2/users/" + a + "/identities.json", agent, ""},
        {"PUT", "/api/v2/users/" + a + "/identities/" + identity + "/request_verification.json", agent, ""},
        {"GET", "/api/v2/requests.json", signedIn, ""},
        {"GET", "/api/v2/organizations/77/tickets.json", agent, ""},
        {"GET", "/api/v2/users/" + a + "/tickets/ccd.json", agent, ""},
        {"POST", "/api/v2/uploads.json", agent, "application/binary"},
        {"POST", "/api/v2/requests.json", asUser, "application/json"},
        {"PUT", "/api/v2/requests/" + t + ".json", signedIn, "application/json"},
        {"POST", "/api/v2/users.json", agent, "application/json"},
    };
    // Has to stop the test on a mismatch, because the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(requests.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].method + " " + rows[i].path);
        EXPECT_EQ(requests[i].method, rows[i].method);
        EXPECT_EQ(requests[i].path, rows[i].path);
        EXPECT_EQ(requests[i].header("Authorization"), rows[i].authorization);
        EXPECT_EQ(requests[i].header("Content-Type"), rows[i].contentType);
        EXPECT_FALSE(requests[i].hasHeader("Cookie"));
        if (!requests[i].body.empty() && rows[i].contentType == "application/json") {
            EXPECT_TRUE(json::accept(requests[i].body)) << requests[i].body;
        }
    }
    EXPECT_EQ(requests[3].rawQuery, "query=a%2Bb%40x.com");
    EXPECT_EQ(requests[9].rawQuery, "filename=Support%20a%26b%231%2B%25.zip");
    // The ticket's fields, in their order.
    const json ticket = json::parse(requests[10].body);
    std::vector<long> ids;
    for (const json& field : ticket["request"]["custom_fields"])
        ids.push_back(field["id"].get<long>());
    EXPECT_EQ(ids, (std::vector<long>{246855, 465067, 254783, 246856, 265394, 263331, 246871, 263141, 20566173}));
    // The backslash and t given to the client come out of the JSON parser as one real tab, so the
    // client passes that sequence through without escaping the backslash.
    EXPECT_EQ(ticket["request"]["subject"], "It \tstops");
}

// Uses curl's -u option as an independent reference for the Basic header. The client's requests
// take positions 0 to 2 and curl's two runs positions 3 and 4, so the client's must have arrived
// before curl starts.
TEST(ZendeskDesk, AuthorizationIsTheOneCurlSendsForTheSamePair)
{
    FakeHelpDesk desk;
    desk.start();
    DeskClient c(desk);
    c.client.getTicketFieldsInfoWithID(QStringLiteral("1"));
    // Asked before a password is set, so that the same listing can be compared without and with
    // one.
    c.client.getListingRequestsWithEmail(QStringLiteral("x@y.com"));
    c.client.setUserPassword(QStringLiteral("x@y.com"), QStringLiteral("p@ss:wörd"));
    c.client.getListingRequestsWithEmail(QStringLiteral("x@y.com"));
    waitForCalls(c.delegate, 2);
    const std::string pairs[] = {std::string(FakeHelpDesk::kAgentEmail) + "/" + FakeHelpDesk::kCredential,
                                 "x@y.com:p@ss:w\xc3\xb6rd"};
    for (const std::string& pair : pairs) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {"-s", "-o", testDir() + "/curl.out", "-u", q(pair), q(desk.address() + "/home")});
        // Blocks without running this thread's event loop, so the desk has to answer independently
        // of it. The result is also false when curl cannot be started, which ends the test here.
        ASSERT_TRUE(curl.waitForFinished(20000));
    }
    const auto requests = desk.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].header("Authorization"), requests[3].header("Authorization"));
    EXPECT_FALSE(requests[1].hasHeader("Authorization")) << "no password known: no authorisation sent";
    EXPECT_EQ(requests[2].header("Authorization"), requests[4].header("Authorization"));
}

// Scripts one bad answer at a time and checks the exact list of callbacks it leads to, clearing
// the recorded calls between scenarios so that each count starts at zero.
TEST(ZendeskDesk, EachFailureEndsInItsFailurePath)
{
    FakeHelpDesk desk;
    desk.addUser({0, "Ann", "ann@x.com", true, 0, "pw", 0});
    desk.addTicket({0, "Own", "open", "corvane_video", "ann@x.com", 0, {}, {}, {}, {}});
    desk.start();
    DeskClient c(desk, platform::http::NetworkOptions{400, {}});
    RecordingDelegate& delegate = c.delegate;
    auto create = [&] {
        c.client.createZendeskTicketWithUploadToken(QString(), QString(), QStringLiteral("ann@x.com"), QStringLiteral("T"),
                                                    QStringLiteral("D"), QString(), QString());
    };

    desk.script("POST", "/api/v2/requests.json", Reply::htmlPage(500));
    create();
    waitForCalls(delegate, 2);
    // A failed creation reports twice: first the error text, then the "sent" callback with nil in
    // place of a ticket ID.
    EXPECT_EQ(delegate.calls, QStringList({"creationTicketFailedErrorDescription", "zendeskTicketSentSuccessFullyWithTicketUniqueID(nil)"}));
    EXPECT_TRUE(delegate.lastMessage.contains("Error Code:500 Internal Server Error"));

    delegate.calls.clear();
    desk.script("POST", "/api/v2/requests.json", Reply::htmlPage(403));
    // Cancels from inside the failure callback. The second callback seen after the 500 must then
    // stay away, leaving a single recorded call.
    delegate.reactions["creationTicketFailedErrorDescription"] = [&] { c.client.cancelZendeskConnection(); };
    create();
    waitForCalls(delegate, 1);
    // waitForCalls returns as soon as the first call is in; this extra pass gives an unwanted
    // second one the chance to show up.
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.calls, QStringList({"creationTicketFailedErrorDescription"}));
    // The two texts differ in spacing: "Error Code:500" has no space after the colon, "Error Code:
    // 403" has one.
    EXPECT_TRUE(delegate.lastMessage.contains("Error Code: 403 Forbidden"));
    // Left in place, the reaction would hold on to the cancel for any later creation failure in
    // this test.
    delegate.reactions.clear();

    struct Case {
        const char* what;
        Reply reply;
    };
    // The third case shows that a 200 status is not enough: a body that is not the expected JSON
    // must count as a failed connection as well.
    const Case cases[] = {
        {"dropped connection", Reply::drop()},
        {"no answer", Reply::noAnswer()},
        {"HTML under a 200", Reply::answer(200, "<html>Sign in to continue</html>", "text/html")},
        {"server error page", Reply::htmlPage(502)},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.what);
        delegate.calls.clear();
        desk.script("GET", "/api/v2/users/search.json", failure.reply);
        c.client.getUserInfoWithZendeskEmail(QStringLiteral("ann@x.com"));
        waitForCalls(delegate, 1);
        EXPECT_EQ(delegate.calls, QStringList({"zendeskConnectionDidFail"}));
    }
    desk.releaseWaits();
    // Each told in one line; no alert is put up by the client.
    EXPECT_EQ(c.logLines.filter("We could not connect to the Plenwick Support Desk").size(), 4) << c.logLines.join('|').toStdString();

    // Small paced pieces make up the same answer.
    delegate.calls.clear();
    c.client.setUserPassword(QStringLiteral("ann@x.com"), QStringLiteral("pw"));
    // The é is two bytes in UTF-8, so text decoded piece by piece would be damaged wherever a
    // boundary fell between them.
    std::string listing = "{\"requests\":[{\"url\":\"" + desk.address()
                          + "/api/v2/requests/5.json\",\"id\":5,\"status\":\"open\",\"subject\":\"Caf\xc3\xa9\",\"custom_fields\":[{\"id\":246855,\"value\":\"corvane_video\"}]}]}";
    desk.script("GET", "/api/v2/requests.json", Reply::paced(listing, 7));
    c.client.getListingRequestsWithEmail(QStringLiteral("ann@x.com"));
    waitForCalls(delegate, 1);
    // The scripted listing replaces the desk's own, so its single ticket is expected and not the
    // stored "Own". Stopping here on a mismatch also protects the index 0 below.
    ASSERT_EQ(c.client.relatedTickets().size(), 1);
    EXPECT_EQ(c.client.relatedTickets()[0].value("subject").toString(), QStringLiteral("Café"));
}

// Runs the same field request against desks with different certificates, where the outcome must
// depend on the certificate and the authorities the client was given.
TEST(ZendeskDesk, TlsWithTheTestAuthorityWorksAndABadPeerFails)
{
    fakedesk::TestCertificates certificates;
    ASSERT_TRUE(certificates.make((testDir() + "/certificates").toStdString())) << "the openssl command failed";
    platform::http::NetworkOptions trusting;
    trusting.extraCaCertificates = QSslCertificate::fromPath(q(certificates.caCertificate));
    // fromPath gives an empty list when nothing can be read; without this check the cases meant to
    // work would fail later for a misleading reason.
    ASSERT_EQ(trusting.extraCaCertificates.size(), 1);

    struct Case {
        const char* what;
        const fakedesk::TlsIdentity* identity;
        const char* host;
        bool works;
    };
    // The first two cases share one certificate, which therefore has to cover both the IP address
    // and the name localhost. The last two must fail, one for its issuer and one for its host
    // name.
    const Case cases[] = {
        {"the desk's certificate", &certificates.desk, "127.0.0.1", true},
        {"the desk's certificate by name", &certificates.desk, "localhost", true},
        {"a self-signed desk", &certificates.selfSigned, "127.0.0.1", false},
        {"another name's certificate", &certificates.wrongName, "127.0.0.1", false},
    };
    for (const Case& tls : cases) {
        SCOPED_TRACE(tls.what);
        // A new desk and client for each case, so no connection or TLS session from an earlier one
        // can influence the result.
        FakeHelpDesk desk(tls.identity);
        desk.setStandardFields();
        desk.start(tls.host);
        // A prefix test: rfind from position 0 can only match at the start. It makes sure TLS is
        // really in use, as a plain HTTP desk would let the working cases pass without proving
        // anything.
        ASSERT_EQ(desk.address().rfind("https://", 0), 0u);
        DeskClient c(desk, trusting);
        c.client.getTicketFieldsInfoWithID(QStringLiteral("246855"));
        waitForCalls(c.delegate, 1);
        EXPECT_EQ(c.delegate.calls, QStringList({tls.works ? QStringLiteral("ticketFieldsInfoRetrievedWithFieldUniqueID(246855)")
                                                           : QStringLiteral("zendeskConnectionDidFail")}));
    }
    // Without the test authority the desk's own certificate is refused too.
    FakeHelpDesk desk(&certificates.desk);
    desk.start();
    // Default options carry no extra authority, so this refusal shows that the successes above
    // came from extraCaCertificates and not from skipped verification.
    DeskClient c(desk);
    c.client.getTicketFieldsInfoWithID(QStringLiteral("246855"));
    waitForCalls(c.delegate, 1);
    EXPECT_EQ(c.delegate.calls, QStringList({"zendeskConnectionDidFail"}));
}
