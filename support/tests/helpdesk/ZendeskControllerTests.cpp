// The help-desk client against a scripted transport: each test plays the desk's side by hand.
#include "RecordingDelegate.h"
#include "SupportHost.h"
#include "ZendeskController.h"

#include "platform/alerts/Alert.h"
#include "platform/http/Http.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <cstdlib>

#include <ostream>

// Must stay in the global namespace, where QString lives, because GoogleTest finds it by
// argument-dependent lookup. A null string prints like an empty one, so tests that care about the
// difference compare isNull() as well.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using platform::http::ScriptedTransport;
using json = nlohmann::json;

namespace {

// Builds the application object on the first call and returns the same one afterwards, since Qt
// allows a single instance per process.
QCoreApplication& app()
{
    // QCoreApplication keeps a reference to argc and the argv pointer, so these are static and
    // live as long as it does.
    static int argc = 1;
    static char name[] = "support_helpdesk_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// Gives a test a fresh client, delegate and transport. A test calls a client method, checks
// request(), then calls answer() and looks at what the delegate recorded.
class ZendeskScripted : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        client.setDesk({QStringLiteral("https://desk.example.com"), QStringLiteral("agent@example.com"),
                        QStringLiteral("token:abc"), 120000});
        client.setTransport(&transport);
        client.setLog([this](const QString& line) { logLines.append(line); });
    }

    // This is the request started last, answered or not. When an answer makes the client send the
    // next request of a chain, it already refers to that new one.
    const platform::http::Request& request() const { return transport.lastRequest(); }
    QString path() const { return request().url.path(QUrl::FullyEncoded); }
    // Returns the first match whatever its case, or a null array when the header is absent, which
    // compares equal to an empty one.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : request().headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    static QByteArray basic(const QByteArray& pair) { return "Basic " + pair.toBase64(); }
    // Answers the request in flight.
    void answer(int status, const QByteArray& body, int chunkSize = 0)
    {
        // A fatal assertion leaves just this helper, not the test that called it; it also needs a
        // function returning void.
        ASSERT_NE(transport.last(), nullptr);
        // The client handles the answer during this call, so callbacks are recorded, and a
        // following request may have started, by the time it returns.
        transport.last()->answer(status, body, chunkSize);
    }

    // The order of these members matters: they are destroyed in reverse, so the client goes first
    // while the delegate, the transport and the log list it refers to still exist.
    RecordingDelegate delegate;
    ScriptedTransport transport;
    QStringList logLines;
    ZendeskController client{&delegate};
};

// A verified user 501 in organisation 77. Tests use it to give the client both ids, which later
// appear in the paths of the listing requests.
const QByteArray kUserAnswer =
    R"({"users":[{"id":501,"url":"https://desk.example.com/api/v2/users/501.json","name":"Ann","email":"ann@x.com","verified":true,"organization_id":77,"role":"end-user"}],"count":1})";

// A ticket of a list answer; a null tag stands for an application field without a value.
QByteArray ticketPiece(const char* kind, int id, const char* status, const char* subject, const char* tag = "corvane_video")
{
    // The id is written twice, in the address and as a number, as in ".../requests/1.json" and
    // "id":1.
    QByteArray piece = QByteArray(R"({"url":"https://desk.example.com/api/v2/)") + kind + "/" + QByteArray::number(id)
                       + R"(.json","id":)" + QByteArray::number(id) + ",";
    // A null status leaves the key out altogether, which is a different case from a status the
    // listing does not accept.
    if (status)
        piece += QByteArray(R"("status":")") + status + "\",";
    // The tag gets its quotes here, so a null one becomes the JSON word null and not the string
    // "null". Subject and tag go in unescaped and must hold no quote or backslash.
    piece += QByteArray(R"("subject":")") + subject + R"(","custom_fields":[{"id":246855,"value":)"
             + (tag ? QByteArray("\"") + tag + "\"" : QByteArray("null")) + "}]}";
    return piece;
}

// Wraps the pieces in an answer under the given key, "requests" for a person's own list and
// "tickets" for the agent's lists.
QByteArray list(const char* key, std::initializer_list<QByteArray> pieces)
{
    QByteArray out = QByteArray("{\"") + key + "\":[";
    bool first = true;
    for (const QByteArray& piece : pieces) {
        if (!first)
            out += ',';
        out += piece;
        first = false;
    }
    return out + "],\"next_page\":null}";
}

} // namespace

// Checks the plain text scan that takes the characters between a key and an end character, without
// parsing JSON.
TEST(ZendeskTexts, ValueScanTable)
{
    app();
    struct Case {
        QString key, text;
        QChar end;
        QString expected; // null: nil
    };
    // A missing key gives null and the first of two equal keys wins, so the third row yields "abc"
    // and not "def". A JSON null is returned as the text "null", and the last row shows that
    // characters outside ASCII survive in key and value.
    const Case cases[] = {
        {"\"token\":\"", "{\"id\":1}", '"', QString()},
        {"\"token\":\"", "{\"token\":\"\"}", '"', ""},
        {"\"token\":\"", "{\"token\":\"abc\",\"token\":\"def\"}", '"', "abc"},
        {"organization_id\":", "{\"organization_id\":null", ',', "null"},
        {"é=", "xé=ü€,rest", ',', "ü€"},
    };
    for (const Case& c : cases) {
        const QString value = ZendeskController::valueForCurlKey(c.key, c.text, c.end);
        // QString treats null and empty as equal, so the comparison below could not tell a missing
        // key from an empty value.
        EXPECT_EQ(value.isNull(), c.expected.isNull()) << c.text.toStdString();
        EXPECT_EQ(value, c.expected) << c.text.toStdString();
    }

    // A value still open at position 100000 ends with that character (UTF-16 positions).
    QString longText = QStringLiteral("é\"k\":") + QString(100500, QLatin1Char('a'));
    // The leading é takes position 0 and the key positions 1 to 4, so the value runs from 5 to
    // 100000 inclusive: 99996 characters. Counting é as two UTF-8 bytes would give one fewer.
    const QString cut = ZendeskController::valueForCurlKey(QStringLiteral("\"k\":"), longText, QLatin1Char(','));
    EXPECT_EQ(cut.size(), 100001 - 5);
    // Ending exactly before the limit gives the value whole.
    QString fits = QStringLiteral("\"k\":") + QString(99990, QLatin1Char('b')) + QLatin1Char(',');
    // The key fills positions 0 to 3 and the value 4 to 99993, so the comma at 99994 is met before
    // the limit.
    EXPECT_EQ(ZendeskController::valueForCurlKey(QStringLiteral("\"k\":"), fits, QLatin1Char(',')).size(), 99990);
}

// Covers the rewriting of a typed description for a JSON string, and the percent-encoding of
// addresses.
TEST(ZendeskTexts, EncodingForPostAndEscaping)
{
    EXPECT_EQ(ZendeskController::encodeStringForPost(QString()), "");
    // A null input must come back as an empty string that is not null.
    EXPECT_FALSE(ZendeskController::encodeStringForPost(QString()).isNull());
    // Double quotes turn into single ones, and a real tab or line break becomes a backslash and a
    // letter. The backslash at the very end is kept.
    EXPECT_EQ(ZendeskController::encodeStringForPost("say \"hi\"\tnow\nend\\"), "say 'hi'\\tnow\\nend\\");
    // A typed backslash before n or t passes through, while the one before b becomes a bar.
    EXPECT_EQ(ZendeskController::encodeStringForPost("a\\b \\n \\t"), "a|b \\n \\t");
    // The space and the two UTF-8 bytes of é are encoded, but the characters that structure an
    // address (slash, question mark, equals sign) are left alone.
    EXPECT_EQ(ZendeskController::escapeString("a b/é?x=1"), "a%20b/%C3%A9?x=1");
}

// The method names say little about their work here: reloadAllTicketWithString and setUsersTag
// encode to Base64, while setTagsWithString and reloadTicketWithString decode a stored credential,
// to bytes and to text.
TEST(ZendeskCodec, VariantsFollowTheStoredFormAndCoreutils)
{
    app();
    EXPECT_EQ(ZendeskController::reloadAllTicketWithString({}), "");
    // A zero byte is data and does not end the input: one such byte gives two letters and two
    // padding signs.
    EXPECT_EQ(ZendeskController::reloadAllTicketWithString(QByteArray(1, '\0')), "AA==");
    // 49 bytes are sixteen groups of three and one byte over, so the result has 68 characters and
    // ends in padding.
    QByteArray long49(49, 'x');
    QProcess base64;
    // Width 0 turns off line wrapping and the final line break, so the output can be compared as
    // it is.
    base64.start(QStringLiteral("base64"), {QStringLiteral("-w"), QStringLiteral("0")});
    ASSERT_TRUE(base64.waitForStarted(10000));
    base64.write(long49);
    // The command reads until its input ends; without this it would go on waiting and the test
    // would run into the timeout below.
    base64.closeWriteChannel();
    ASSERT_TRUE(base64.waitForFinished(10000));
    EXPECT_EQ(ZendeskController::reloadAllTicketWithString(long49).toLatin1(), base64.readAllStandardOutput());
    EXPECT_EQ(ZendeskController::setUsersTag("agent@x.com/token:abc", CryptoHelper::StringEncoding::UTF8),
              QString::fromLatin1(QByteArray("agent@x.com/token:abc").toBase64()));

    // The stored form carries one byte more than the credential; it is dropped.
    EXPECT_EQ(ZendeskController::setTagsWithString("QUJD").value(), "AB");
    // Padding in the middle is skipped and the bits are joined across it: four times Q is 41 04 10
    // in hexadecimal, and dropping the last byte leaves 41 04.
    EXPECT_EQ(ZendeskController::setTagsWithString("QQ==QQ==").value(), QByteArray("\x41\x04", 2));
    // Null input, a single character (six bits, less than a byte) and a character outside the
    // alphabet give no value at all, as opposed to an empty one.
    EXPECT_FALSE(ZendeskController::setTagsWithString(QString()).has_value());
    EXPECT_FALSE(ZendeskController::setTagsWithString("Q").has_value());
    EXPECT_FALSE(ZendeskController::setTagsWithString("QU*D").has_value());
    EXPECT_EQ(ZendeskController::setTagsWithString("").value(), "");
    // The line break plays the extra byte that gets dropped; the é before it takes two bytes and
    // must come through whole.
    const QString stored = QString::fromLatin1(QByteArray("token:é\n").toBase64());
    EXPECT_EQ(ZendeskController::reloadTicketWithString(stored), QStringLiteral("token:é"));
    // The text variant reports undecodable input as a null string.
    EXPECT_TRUE(ZendeskController::reloadTicketWithString("!!").isNull());
}

// Runs several search answers through one client and checks what it keeps of the user: id, state
// and organisation.
TEST_F(ZendeskScripted, UserAnswersTable)
{
    struct Case {
        QByteArray body;
        QString userID;
        int state;
        QString organization;
    };
    // State 0 means verified, 1 not verified, 2 no user or no word on it. The rows for users 9, 10
    // and 11 have no "id" key, so the id comes from the address. In the fourth row a nested true
    // gives state 0 although the user's own value is false.
    const Case cases[] = {
        {R"({"users":[],"count":0})", QString(), 2, "null"},
        {kUserAnswer, "501", 0, "77"},
        {R"({"users":[{"url":"https://d/api/v2/users/9.json","verified":false,"organization_id":null,"x":1}]})", "9", 1, "null"},
        {R"({"users":[{"url":"https://d/api/v2/users/9.json","verified":false,"other":{"verified":true},"organization_id":5,"x":1}]})", "9", 0, "5"},
        {R"({"users":[{"url":"https://d/api/v2/users/10.json","verified":true,"organization_id":42}]})", "10", 0, "42"},
        {R"({"users":[{"url":"https://d/api/v2/users/11.json","organization_id":43}]})", "11", 2, "43"},
    };
    for (const Case& c : cases) {
        // Puts the organisation back to the word for none, because an answer without a user leaves
        // the old value and one row could otherwise colour the next.
        client.setOrganizationID(QStringLiteral("null"));
        client.getUserInfoWithZendeskEmail(QStringLiteral("ann@x.com"));
        answer(200, c.body);
        EXPECT_EQ(client.zendeskUserID(), c.userID) << c.body.toStdString();
        EXPECT_EQ(client.zendeskUserID().isNull(), c.userID.isNull()) << c.body.toStdString();
        EXPECT_EQ(client.zendeskUserState(), c.state) << c.body.toStdString();
        EXPECT_EQ(client.organizationID(), c.organization) << c.body.toStdString();
    }
    // No user in the answer leaves the organisation found before.
    client.getUserInfoWithZendeskEmail(QStringLiteral("nobody@x.com"));
    answer(200, R"({"users":[],"count":0})");
    // 43 comes from the last row of the table; the empty answer did not touch it.
    EXPECT_EQ(client.organizationID(), "43");
    // Six rows and the search above make seven: finding nobody is also reported as retrieved.
    EXPECT_EQ(delegate.calls.count("userInfoRetrieved"), 7);
}

// Checks address, authorisation and body of the search and creation requests, and that a null
// e-mail stops them before anything goes out.
TEST_F(ZendeskScripted, SearchAndCreateUserRequests)
{
    client.getUserInfoWithZendeskEmail(QStringLiteral("a+b@x.com"));
    EXPECT_EQ(request().method, "GET");
    // The plus has to be sent as %2B, since a bare one in a query is commonly read as a space and
    // would search for another address.
    EXPECT_EQ(request().url.toString(QUrl::FullyEncoded), "https://desk.example.com/api/v2/users/search.json?query=a%2Bb%40x.com");
    EXPECT_EQ(header("Authorization"), basic("agent@example.com/token:abc"));
    answer(200, R"({"users":[]})");

    client.createUserWithEmail(QStringLiteral("new@x.com"), QStringLiteral("New Person"));
    EXPECT_EQ(request().method, "POST");
    EXPECT_EQ(path(), "/api/v2/users.json");
    EXPECT_EQ(header("Content-Type"), "application/json");
    // Parsing the body keeps the test independent of key order and spacing.
    const json body = json::parse(request().body.toStdString());
    EXPECT_EQ(body["user"]["name"], "New Person");
    EXPECT_EQ(body["user"]["email"], "new@x.com");
    EXPECT_FALSE(body["user"].contains("verified")) << "the client never vouches for an address";
    answer(201, R"({"user":{"id":9,"url":"https://d/api/v2/users/9.json","verified":false,"organization_id":null,"r":1}})");
    EXPECT_EQ(client.zendeskUserID(), "9");
    // The creation answer is read like a search answer: "verified":false gives state 1.
    EXPECT_EQ(client.zendeskUserState(), 1);

    // No e-mail: nothing is sent.
    const size_t sent = transport.started().size();
    // The unchanged transfer count shows that nothing was sent, and the list at the end shows that
    // these three calls raise no callback either.
    client.getUserInfoWithZendeskEmail(QString());
    client.createUserWithEmail(QString(), QStringLiteral("x"));
    client.verifyUserWithEmail(QString());
    EXPECT_EQ(transport.started().size(), sent);
    EXPECT_EQ(delegate.calls, QStringList({"userInfoRetrieved", "newUserCreated"}));
}

// Two requests follow one another, the list of identities and then the request for a verification
// mail, and the delegate hears about the pair once.
TEST_F(ZendeskScripted, VerificationRunsTheIdentityChainAndEndsWithUserHasBeenVerified)
{
    // The search has to come first: verification is called with an e-mail, but its path uses the
    // user id 501 kept from this answer.
    client.getUserInfoWithZendeskEmail(QStringLiteral("ann@x.com"));
    answer(200, R"({"users":[{"id":501,"url":"https://d/api/v2/users/501.json","verified":false,"organization_id":null,"r":1}]})");
    client.verifyUserWithEmail(QStringLiteral("ann@x.com"));
    EXPECT_EQ(request().method, "GET");
    EXPECT_EQ(path(), "/api/v2/users/501/identities.json");
    // The identity id 888 is taken from this answer, and the PUT is started while it is being
    // handled.
    answer(200, R"({"identities":[{"url":"https://d/api/v2/users/501/identities/888.json","id":888,"user_id":501,"type":"email"}]})");
    EXPECT_EQ(request().method, "PUT");
    EXPECT_EQ(path(), "/api/v2/users/501/identities/888/request_verification.json");
    EXPECT_EQ(header("Authorization"), basic("agent@example.com/token:abc"));
    // An empty body under 200 counts as success for this step.
    answer(200, "");
    EXPECT_EQ(delegate.calls, QStringList({"userInfoRetrieved", "userHasBeenVerified"}));

    // Started by itself, the chain ends as the creation of a user does.
    client.getIdentitiesWithUserUniqueID(QStringLiteral("501"));
    answer(200, R"({"identities":[{"url":"https://d/api/v2/users/501/identities/888.json","id":888,"user_id":501,"t":1}]})");
    answer(200, "");
    EXPECT_EQ(delegate.calls.last(), "newUserCreated");
    // Looks back over the five requests of this test: none of their bodies may claim that an
    // address is verified.
    for (const auto& started : transport.started())
        EXPECT_FALSE(started.request.body.contains("verified"));
}

// Follows the listing through its three sources, the merging of duplicates, a refusal and a
// missing e-mail.
TEST_F(ZendeskScripted, ListingChain)
{
    // The colon in the password is deliberate: Basic authorisation splits at the first colon, so
    // the rest belongs to the password and must be sent unchanged.
    client.setUserPassword(QStringLiteral("ann@x.com"), QStringLiteral("pw:1"));
    // Organisation "null": one request, own open tickets only.
    client.getListingRequestsWithEmail(QStringLiteral("ann@x.com"));
    EXPECT_EQ(path(), "/api/v2/requests.json");
    EXPECT_EQ(header("Authorization"), basic("ann@x.com:pw:1"));
    // Tickets 1 (open) and 5 (pending) stay. Solved, closed and the one without a status are left
    // out; ticket 6 goes too, having both status hold and no application value.
    answer(200, list("requests", {ticketPiece("requests", 1, "open", "First"), ticketPiece("requests", 2, "solved", "Done"),
                                  ticketPiece("requests", 3, "closed", "Gone"), ticketPiece("requests", 4, nullptr, "No status"),
                                  ticketPiece("requests", 5, "pending", "Waiting"), ticketPiece("requests", 6, "hold", "Held", nullptr)}));
    // With the organisation still "null" the chain must stop after the person's own list.
    ASSERT_EQ(transport.started().size(), 1u);
    // Stops the test here if the size is wrong, because the indexed reads below would go out of
    // range.
    ASSERT_EQ(client.relatedTickets().size(), 2);
    EXPECT_EQ(client.relatedTickets()[0].value("ticketID"), "1");
    EXPECT_EQ(client.relatedTickets()[0].value("subject"), "First");
    EXPECT_EQ(client.relatedTickets()[0].value("zendeskApplicationTag"), "corvane_video");
    EXPECT_EQ(client.relatedTickets()[0].value("selected"), false);
    EXPECT_EQ(client.relatedTickets()[1].value("ticketID"), "5");
    EXPECT_EQ(delegate.calls, QStringList({"ticketListingRetrieved"}));

    // With an organisation: own, organisation's and copied lists; three copies leave the first.
    client.getUserInfoWithZendeskEmail(QStringLiteral("ann@x.com"));
    // Gives the client organisation 77 and user 501, which the second and third request put into
    // their paths.
    answer(200, kUserAnswer);
    client.getListingRequestsWithEmail(QStringLiteral("ann@x.com"));
    answer(200, list("requests", {ticketPiece("requests", 7, "open", "Mine")}));
    EXPECT_EQ(path(), "/api/v2/organizations/77/tickets.json");
    EXPECT_EQ(header("Authorization"), basic("agent@example.com/token:abc"));
    // The agent's authorisation is used from here on, while the first list went out under the
    // person's own. Status new is accepted as well.
    answer(200, list("tickets", {ticketPiece("tickets", 8, "new", "Colleague"), ticketPiece("tickets", 7, "open", "Mine again")}));
    EXPECT_EQ(path(), "/api/v2/users/501/tickets/ccd.json");
    // Ticket 7 is now in all three lists.
    answer(200, list("tickets", {ticketPiece("tickets", 7, "open", "Mine thrice"), ticketPiece("tickets", 9, "open", "Copied")}));
    QStringList ids, subjects;
    for (const QVariantMap& t : client.relatedTickets()) {
        ids << t.value("ticketID").toString();
        subjects << t.value("subject").toString();
    }
    EXPECT_EQ(ids, QStringList({"7", "8", "9"}));
    // The copy met first wins, so ticket 7 keeps the subject "Mine" from the person's own list,
    // and the order is that of arrival.
    EXPECT_EQ(subjects, QStringList({"Mine", "Colleague", "Copied"}));
    EXPECT_EQ(delegate.calls.last(), "ticketListingRetrieved");

    // A refused own list ends the chain: the agent's lists are not fetched for that person.
    const size_t before = transport.started().size();
    client.getListingRequestsWithEmail(QStringLiteral("ann@x.com"));
    // The three tickets found before must be gone as well, so that a refusal does not leave an old
    // list on show.
    answer(401, R"({"error":"Couldn't authenticate you"})");
    EXPECT_EQ(transport.started().size(), before + 1);
    EXPECT_TRUE(client.relatedTickets().isEmpty());
    EXPECT_EQ(delegate.calls.last(), "ticketListingRetrieved");

    // No e-mail: nothing sent, the listing ends at once.
    delegate.calls.clear();
    client.getListingRequestsWithEmail(QString());
    // The count is still the one after the refused request, and the callback arrives without an
    // answer from the transport.
    EXPECT_EQ(transport.started().size(), before + 1);
    EXPECT_EQ(delegate.calls, QStringList({"ticketListingRetrieved"}));
}

// Fetches the options of two fields, then turns names into tags by way of what was stored.
TEST_F(ZendeskScripted, FieldOptionsAndTagLookups)
{
    client.getTicketFieldsInfoWithID(QStringLiteral("246855"));
    EXPECT_EQ(path(), "/api/v2/ticket_fields/246855.json");
    // Two options share the name "Corvane Video" with different values, to show that a lookup
    // takes the first.
    answer(200, R"({"ticket_field":{"url":"https://d/api/v2/ticket_fields/246855.json","id":246855,"type":"tagger","custom_field_options":[{"name":"Corvane Tools","value":"corvane_tools"},{"name":"Corvane Video","value":"corvane_video"},{"name":"Corvane Video","value":"second"}]}})");
    client.getTicketFieldsInfoWithID(QStringLiteral("263331"));
    answer(200, R"({"ticket_field":{"url":"https://d/api/v2/ticket_fields/263331.json","id":263331,"custom_field_options":[{"name":"Mac Pro","value":"mac_pro"}]}})");
    // An answer without the field's id stores nothing.
    client.getTicketFieldsInfoWithID(QStringLiteral("1"));
    // This answer raises no callback, as the list below shows.
    answer(404, R"({"error":"RecordNotFound"})");
    EXPECT_EQ(delegate.calls, QStringList({"ticketFieldsInfoRetrievedWithFieldUniqueID(246855)",
                                           "ticketFieldsInfoRetrievedWithFieldUniqueID(263331)"}));
    EXPECT_EQ(client.ticketFieldsInfoDict().value("246855").size(), 3);

    EXPECT_EQ(client.zendeskFieldTagForApplicationName("Corvane Video"), "corvane_video");
    // A name that matches no option gives a fixed fallback tag, not an empty one.
    EXPECT_EQ(client.zendeskFieldTagForApplicationName("Other"), "unknown_application");
    // The first two parts of "6.1.0-13-amd64" form the tag; the rest is cut off.
    EXPECT_EQ(client.zendeskFieldTagForOSVersion(), "6.1");
    // The client asks the delegate anew, so the change takes effect at once. A version without a
    // second part gives the fallback.
    delegate.info["macOSVersionString"] = "6";
    EXPECT_EQ(client.zendeskFieldTagForOSVersion(), "unknown_os");
    // The setter takes a display name and the getter returns the tag, looked up in the options of
    // field 263331 fetched above.
    client.setZendeskFieldTagForDeviceModelName("Mac Pro");
    EXPECT_EQ(client.zendeskFieldTagForDeviceModelName(), "mac_pro");
    client.setZendeskFieldTagForDeviceModelName("Mac Mini");
    // An unknown name replaces the tag of the earlier one; "mac_pro" does not linger.
    EXPECT_EQ(client.zendeskFieldTagForDeviceModelName(), "unknown_device");
}

// Sends the same descriptions through a new ticket and an update, and reads them back with a real
// JSON parser.
TEST_F(ZendeskScripted, BodiesAreValidJSONForEveryDescription)
{
    struct Case {
        QString typed;
        std::string sent; // the body text after decoding
    };
    // Double quotes arrive as single ones and an inner backslash as a bar. Typed backslash-n
    // travels unchanged and so decodes to a line break. The row with a zero byte needs the
    // explicit length 4, or the string would end after "a".
    const Case cases[] = {
        {"say \"hi\"", "say 'hi'"},
        {"a\tb", "a\tb"},
        {"a\nb", "a\nb"},
        {"a\r\nb", "a\r\nb"},
        {QString("a") + QChar(0) + "b" + QChar(0x1F), std::string("a\0b\x1F", 4)},
        {"typed \\n here", "typed \n here"},
        {"path C:\\dir\\", "path C:|dir\\"},
        {"été – 日本 🎬", "été – 日本 🎬"},
    };
    for (const Case& c : cases) {
        client.createZendeskTicketWithUploadToken(QStringLiteral("tok1"), QStringLiteral("unused"), QStringLiteral("ann@x.com"),
                                                  QStringLiteral("Title"), c.typed, QString(), QStringLiteral("End"));
        json body;
        // A control character or a quote left unescaped would make the parser throw; the body is
        // printed to show where.
        ASSERT_NO_THROW(body = json::parse(request().body.toStdString())) << request().body.toStdString();
        EXPECT_EQ(body["request"]["comment"]["body"].get<std::string>(), c.sent) << c.typed.toStdString();
        answer(201, R"({"request":{"url":"https://d/api/v2/requests/31.json","id":31}})");

        // An update is authorised with the person's own password, so it is set before the call.
        client.setUserPassword(QStringLiteral("ann@x.com"), QStringLiteral("pw"));
        client.updateZendeskTicketWithUploadToken(QString(), QStringLiteral("31"), c.typed, QStringLiteral("ann@x.com"));
        ASSERT_NO_THROW(body = json::parse(request().body.toStdString())) << request().body.toStdString();
        EXPECT_EQ(body["request"]["comment"]["body"].get<std::string>(), c.sent);
        // A null upload token leaves the key out and does not send an empty one.
        EXPECT_FALSE(body["request"]["comment"].contains("uploads"));
        answer(200, R"({"request":{"url":"https://d/api/v2/requests/31.json","id":31}})");
    }
    // Eight descriptions, each sent once as a ticket and once as an update.
    EXPECT_EQ(delegate.calls.count("zendeskTicketSentSuccessFullyWithTicketUniqueID(31)"), 8);
    EXPECT_EQ(delegate.calls.count("zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(31)"), 8);
}

// Checks a whole new ticket with its custom fields, then how an update differs in method, path and
// authorisation.
TEST_F(ZendeskScripted, NewTicketBodyAndAuthorisation)
{
    // Just this field's options are fetched, so the application gets a true tag while the device
    // field below falls back.
    client.getTicketFieldsInfoWithID(QStringLiteral("246855"));
    answer(200, R"({"ticket_field":{"url":"https://d/api/v2/ticket_fields/246855.json","id":246855,"custom_field_options":[{"name":"Corvane Video","value":"corvane_video"}]}})");
    EXPECT_TRUE(client.createZendeskTicketWithUploadToken(QStringLiteral("tok9"), QStringLiteral("Ann"), QStringLiteral("ann@x.com"),
                                                          QStringLiteral("It stops"), QStringLiteral("desc"), QString(), QString()));
    EXPECT_EQ(request().method, "POST");
    EXPECT_EQ(path(), "/api/v2/requests.json");
    // The requester's e-mail is joined to the desk credential by a slash; neither the agent's
    // address nor a password appears.
    EXPECT_EQ(header("Authorization"), basic("ann@x.com/token:abc"));
    const json body = json::parse(request().body.toStdString());
    EXPECT_EQ(body["request"]["subject"], "It stops");
    EXPECT_EQ(body["request"]["comment"]["uploads"], "tok9");
    // Pairs in a vector keep the order of the fields, so the comparison below checks that too.
    std::vector<std::pair<long, std::string>> fields;
    for (const json& f : body["request"]["custom_fields"])
        fields.emplace_back(f["id"].get<long>(), f["value"].get<std::string>());
    // The two dashes replace the null name and ending passed above. 6.1 and 3.2.1 come from the
    // delegate's application info, and the "unknown" values are fallbacks for tags that were not
    // found.
    const std::vector<std::pair<long, std::string>> expected = {
        {246855, "corvane_video"}, {465067, "-"}, {254783, "6.1"}, {246856, "3.2.1"}, {265394, "-"},
        {263331, "unknown_device"}, {246871, "unknown_video_device"}, {263141, "end-user"}, {20566173, "unknow_saleschannel"}};
    EXPECT_EQ(fields, expected);
    answer(201, R"({"request":{"url":"https://d/api/v2/requests/77.json","id":77}})");
    EXPECT_EQ(delegate.calls.last(), "zendeskTicketSentSuccessFullyWithTicketUniqueID(77)");

    // Updating is the signed-in person's act; without their password no Authorization goes out.
    client.updateZendeskTicketWithUploadToken(QStringLiteral("tok2"), QStringLiteral("77"), QStringLiteral("more"), QStringLiteral("ann@x.com"));
    EXPECT_EQ(request().method, "PUT");
    EXPECT_EQ(path(), "/api/v2/requests/77.json");
    // No password was set in this test, and the request goes out all the same, without the header.
    EXPECT_EQ(header("Authorization"), "");
    EXPECT_EQ(json::parse(request().body.toStdString())["request"]["comment"]["uploads"], "tok2");
    answer(401, "{}");
    // A refused update still ends in the update callback, with nil where the ticket id would be.
    EXPECT_EQ(delegate.calls.last(), "zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(nil)");
}

// Shows that the body is gathered as bytes and decoded when complete, and how a very short body is
// read.
TEST_F(ZendeskScripted, ResponseBytesAreKeptAcrossChunks)
{
    // Pieces of one byte, a character split between two of them.
    client.getListingRequestsWithEmail(QStringLiteral("ann@x.com"));
    // With pieces of one byte the two bytes of é and the three of € arrive apart; decoding piece
    // by piece would spoil them.
    answer(200, list("requests", {ticketPiece("requests", 1, "open", "Caf\xc3\xa9 \xe2\x82\xac")}), 1);
    ASSERT_EQ(client.relatedTickets().size(), 1);
    EXPECT_EQ(client.relatedTickets()[0].value("subject").toString(), QStringLiteral("Café €"));

    // A body of under two bytes in all reads as empty.
    client.uploadFilesAtPath(QCoreApplication::applicationFilePath());
    answer(201, "{");
    EXPECT_EQ(delegate.calls.last(), "filesUploadedWithToken(nil)");
}

// Walks through failed answers for the search, the creation, the update and the upload, checking
// which callbacks follow and which error text is kept.
TEST_F(ZendeskScripted, FailureRouting)
{
    // 404 to the search: the failure, then the answer read as no user.
    client.getUserInfoWithZendeskEmail(QStringLiteral("ann@x.com"));
    // The body names a complete user on purpose: under a 404 it must not be taken, so the state
    // stays 2.
    answer(404, kUserAnswer);
    EXPECT_EQ(delegate.calls, QStringList({"userInfoRetrievedFailed", "userInfoRetrieved"}));
    EXPECT_EQ(client.zendeskUserState(), 2);
    // The text for a 4xx status has a space after the colon and the one for a 5xx has none; the
    // comparisons rely on that.
    EXPECT_EQ(client.lastErrorDescription(), "Error Code: 404 Not Found");

    // 500 to the search: the desk cannot be used; not "no such user".
    delegate.calls.clear();
    client.getUserInfoWithZendeskEmail(QStringLiteral("ann@x.com"));
    answer(500, "<html>oops</html>");
    // A 5xx ends in the connection failure alone; userInfoRetrieved must not follow, or the caller
    // would go on to create a user who may exist.
    EXPECT_EQ(delegate.calls, QStringList({"zendeskConnectionDidFail"}));
    // No alert (nothing of the client may hold up its program): the line, and the delegate.
    EXPECT_EQ(logLines.filter("We could not connect to the Plenwick Support Desk").size(), 1) << logLines.join('|').toStdString();
    EXPECT_EQ(client.lastErrorDescription(), "Error Code:500 Internal Server Error");

    // A page under a 200 is no answer either.
    delegate.calls.clear();
    client.getUserInfoWithZendeskEmail(QStringLiteral("ann@x.com"));
    // The status alone does not decide: a web page where JSON is expected counts as no connection
    // to the desk.
    answer(200, "<html>captive portal</html>");
    EXPECT_EQ(delegate.calls, QStringList({"zendeskConnectionDidFail"}));

    // 500 to the creation, the delegate not cancelling: the failure, then the success with nil.
    auto create = [&] {
        client.createZendeskTicketWithUploadToken(QString(), QString(), QStringLiteral("ann@x.com"), QStringLiteral("T"),
                                                  QStringLiteral("D"), QStringLiteral("C"), QStringLiteral("E"));
    };
    delegate.calls.clear();
    create();
    // The body holds a ticket address, but under a 500 it is ignored and the id is nil.
    answer(500, R"({"request":{"url":"https://d/api/v2/requests/5.json"}})");
    EXPECT_EQ(delegate.calls, QStringList({"creationTicketFailedErrorDescription",
                                           "zendeskTicketSentSuccessFullyWithTicketUniqueID(nil)"}));
    // A 5xx advises sending the logs by e-mail, while the 422 further down points to the desk's
    // own address.
    EXPECT_EQ(delegate.lastMessage, "We could not create your support ticket.\n\nError Code:500 Internal Server Error\n\n"
                                    "Please try again later or choose \"Gather Logs\" and send us the logs by email.");

    // 422, the delegate cancelling in its failure callback: nothing follows.
    delegate.calls.clear();
    // Cancelling inside the failure callback drops the callback with nil that would otherwise
    // follow, so the caller hears of the failure once.
    delegate.reactions["creationTicketFailedErrorDescription"] = [&] { client.cancelZendeskConnection(); };
    create();
    answer(422, R"({"error":"RecordInvalid"})");
    EXPECT_EQ(delegate.calls, QStringList({"creationTicketFailedErrorDescription"}));
    EXPECT_EQ(delegate.lastMessage, "We could not create your support ticket.\n\nError Code: 422 Unprocessable Content\n\n"
                                    "Please try again or manually create a ticket on our support desk.\nhttps://desk.example.com.");
    // Without this the failures below would still cancel and their second callback would be
    // missing.
    delegate.reactions.clear();

    // The update's failure texts.
    delegate.calls.clear();
    client.updateZendeskTicketWithUploadToken(QString(), QStringLiteral("5"), QStringLiteral("c"), QStringLiteral("ann@x.com"));
    answer(503, "");
    EXPECT_EQ(delegate.calls, QStringList({"updateTicketFailedErrorDescription", "zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(nil)"}));
    // Just the beginning is compared: the update has its own first sentence, followed by the
    // status text.
    EXPECT_TRUE(delegate.lastMessage.startsWith("We could not update your support ticket.\n\nError Code:503 Service Unavailable\n\n"));

    // A refused creation of a user leaves no user, with the reason kept.
    delegate.calls.clear();
    client.createUserWithEmail(QStringLiteral("ann@x.com"), QStringLiteral("Ann"));
    // The refused answer carries a verified user. The callback still comes, but the id has to stay
    // null, which is how the caller can tell.
    answer(422, R"({"user":{"url":"https://d/api/v2/users/9.json","verified":true}})");
    EXPECT_EQ(delegate.calls, QStringList({"newUserCreated"}));
    EXPECT_TRUE(client.zendeskUserID().isNull());
    EXPECT_EQ(client.lastErrorDescription(), "Error Code: 422 Unprocessable Content");

    // Uploads: refused, answered without a token, and a file that cannot be read.
    const QString file = QCoreApplication::applicationFilePath();
    delegate.calls.clear();
    client.uploadFilesAtPath(file);
    // The request names the file by path and does not carry its bytes in the body.
    EXPECT_EQ(request().bodyFile, file);
    EXPECT_EQ(header("Content-Type"), "application/binary");
    // The token in a refused answer must not be passed on.
    answer(413, R"({"upload":{"token":"t1"}})");
    client.uploadFilesAtPath(file);
    answer(201, R"({"upload":{"attachment":{}}})");
    // A 201 without a token is a failure as well and leaves a reason behind.
    EXPECT_FALSE(client.lastErrorDescription().isEmpty());
    const size_t sent = transport.started().size();
    client.uploadFilesAtPath(QStringLiteral("/nonexistent/bundle.zip"));
    EXPECT_EQ(transport.started().size(), sent);
    // Runs events that are already posted, so the third callback is recorded even if the client
    // defers it to the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.calls, QStringList({"filesUploadedWithToken(nil)", "filesUploadedWithToken(nil)", "filesUploadedWithToken(nil)"}));
    EXPECT_TRUE(client.lastErrorDescription().contains("/nonexistent/bundle.zip"));

    // A lost connection.
    delegate.calls.clear();
    client.getTicketFieldsInfoWithID(QStringLiteral("1"));
    // Status and the first part of the body arrive before the connection breaks; the fragment must
    // not be read as an answer.
    transport.last()->respond(200);
    transport.last()->deliver("{\"ticket_field\":");
    transport.last()->fail();
    EXPECT_EQ(delegate.calls, QStringList({"zendeskConnectionDidFail"}));
    // The failed request has to give up its place, or later ones would wait behind it for good.
    EXPECT_FALSE(client.isRequestInFlight());

    // The credential is in no error text or log line.
    for (const QString& line : logLines)
        EXPECT_FALSE(line.contains("token:abc"));
    EXPECT_FALSE(client.lastErrorDescription().contains("token:abc"));
}

// Checks that requests go out one at a time in the order of the calls, and that cancelling empties
// both the running place and the queue.
TEST_F(ZendeskScripted, RequestsQueueInOrderAndCancelLeavesNoStrayCallback)
{
    client.getTicketFieldsInfoWithID(QStringLiteral("246855"));
    client.getTicketFieldsInfoWithID(QStringLiteral("254783"));
    client.getUserInfoWithZendeskEmail(QStringLiteral("ann@x.com"));
    // Three calls, but one transfer: the other two wait until the one before has been answered.
    ASSERT_EQ(transport.started().size(), 1u);
    EXPECT_EQ(client.queuedRequestCount(), 2);
    answer(200, R"({"ticket_field":{"url":"https://d/api/v2/ticket_fields/246855.json","id":246855,"type":"tagger"}})");
    ASSERT_EQ(transport.started().size(), 2u);
    EXPECT_EQ(path(), "/api/v2/ticket_fields/254783.json");
    answer(200, R"({"ticket_field":{"url":"https://d/api/v2/ticket_fields/254783.json","id":254783,"type":"tagger"}})");
    EXPECT_EQ(path(), "/api/v2/users/search.json");
    answer(200, kUserAnswer);
    EXPECT_EQ(delegate.calls, QStringList({"ticketFieldsInfoRetrievedWithFieldUniqueID(246855)",
                                           "ticketFieldsInfoRetrievedWithFieldUniqueID(254783)", "userInfoRetrieved"}));

    // Cancel with one in flight and one queued: neither calls back, late events are ignored.
    delegate.calls.clear();
    client.getTicketFieldsInfoWithID(QStringLiteral("263331"));
    // Kept so that the test can send events to this transfer after the client has dropped it.
    platform::http::ScriptedTransfer* inFlight = transport.last();
    client.getUserInfoWithZendeskEmail(QStringLiteral("ann@x.com"));
    client.cancelZendeskConnection();
    EXPECT_TRUE(inFlight->cancelled());
    // A complete, valid answer after the cancel, then a failure: neither may reach the delegate.
    inFlight->answer(200, R"({"ticket_field":{"url":"https://d/api/v2/ticket_fields/263331.json","id":263331,"type":"tagger"}})");
    inFlight->fail();
    QCoreApplication::processEvents();
    EXPECT_TRUE(delegate.calls.isEmpty());
    // Three finished transfers and the cancelled one make four, so the queued search was dropped
    // without being started.
    EXPECT_EQ(transport.started().size(), 4u);
    EXPECT_FALSE(client.isRequestInFlight());
    EXPECT_EQ(client.queuedRequestCount(), 0);

    // A request started from a callback goes out after the one that called back has ended.
    delegate.reactions["userInfoRetrieved"] = [&] { client.getListingRequestsWithEmail(QStringLiteral("ann@x.com")); };
    client.getUserInfoWithZendeskEmail(QStringLiteral("ann@x.com"));
    answer(200, R"({"users":[]})");
    EXPECT_EQ(path(), "/api/v2/requests.json");
    EXPECT_TRUE(client.isRequestInFlight());
}

// Unlike the description, these values must reach the desk unchanged: double quotes stay double
// and backslashes stay backslashes.
TEST_F(ZendeskScripted, SubjectNamesEmailAndFieldValuesReadBackAsGiven)
{
    // The values combine quotes, single and doubled backslashes, one at the very end, control
    // characters with a zero among them, and a character outside the basic plane.
    const QString values[] = {
        QStringLiteral("say \"hi\""),
        QStringLiteral("C:\\dir\\"),
        QStringLiteral("a\\b\\\\c"),
        QString("bell") + QChar(7) + "nul" + QChar(0) + "cr\r" + QChar(0x1F),
        QStringLiteral("\"\\\""),
        QStringLiteral("été 🎬"),
    };
    for (const QString& v : values) {
        // The same value goes in as subject, name and ending, so one request checks three places
        // in the body.
        client.createZendeskTicketWithUploadToken(QString(), QString(), QStringLiteral("ann@x.com"), v, QStringLiteral("d"), v,
                                                  QStringLiteral("End ") + v);
        json body;
        ASSERT_NO_THROW(body = json::parse(request().body.toStdString())) << request().body.toStdString();
        EXPECT_EQ(body["request"]["subject"].get<std::string>(), v.toStdString());
        // A map by field id is enough here, since two fields are looked up and their order does
        // not matter.
        std::map<long, std::string> fields;
        for (const json& f : body["request"]["custom_fields"])
            fields[f["id"].get<long>()] = f["value"].get<std::string>();
        EXPECT_EQ(fields[465067], v.toStdString());
        EXPECT_EQ(fields[265394], ("End " + v).toStdString());
        answer(201, R"({"request":{"url":"https://d/api/v2/requests/3.json","id":3}})");

        // The value is put in the middle of the address to check that the e-mail is escaped like
        // the name.
        client.createUserWithEmail(QStringLiteral("x") + v + QStringLiteral("@y.com"), v);
        ASSERT_NO_THROW(body = json::parse(request().body.toStdString())) << request().body.toStdString();
        EXPECT_EQ(body["user"]["name"].get<std::string>(), v.toStdString());
        EXPECT_EQ(body["user"]["email"].get<std::string>(), ("x" + v + "@y.com").toStdString());
        answer(201, R"({"user":{"url":"https://d/api/v2/users/9.json","id":9,"verified":false}})");
    }
}

// Separates answers that are failures by their kind from good JSON that simply names no ticket.
TEST_F(ZendeskScripted, RedirectsPagesAndAnswersWithoutATicketAreFailures)
{
    auto create = [&] {
        client.createZendeskTicketWithUploadToken(QString(), QString(), QStringLiteral("ann@x.com"), QStringLiteral("T"),
                                                  QStringLiteral("D"), QString(), QString());
    };
    auto update = [&] {
        client.updateZendeskTicketWithUploadToken(QString(), QStringLiteral("5"), QStringLiteral("c"), QStringLiteral("ann@x.com"));
    };
    struct Case {
        bool update;
        int status;
        QByteArray body;
        QString firstCall;   // the failure callback, or the success one with nil
        QString errorPart;   // in the error text
    };
    // Redirections and a web page go to the failure callback. JSON under a success status but
    // without a ticket address goes to the success callback with nil, and the reason is in
    // lastErrorDescription().
    const Case cases[] = {
        {false, 302, "", "creationTicketFailedErrorDescription", "redirection (Error Code:302 Found)"},
        {true, 301, "", "updateTicketFailedErrorDescription", "redirection (Error Code:301 Moved Permanently)"},
        {false, 200, "<html>portal</html>", "creationTicketFailedErrorDescription", "answered with a web page (status 200 OK)"},
        {false, 201, "{}", "zendeskTicketSentSuccessFullyWithTicketUniqueID(nil)", "names no ticket"},
        {true, 200, R"({"request":{}})", "zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(nil)", "names no ticket"},
    };
    for (const Case& c : cases) {
        delegate.calls.clear();
        // Cancelling in the failure callback holds back the one with nil, so a row expects exactly
        // one call whichever way it fails.
        delegate.reactions["creationTicketFailedErrorDescription"] = [&] { client.cancelZendeskConnection(); };
        delegate.reactions["updateTicketFailedErrorDescription"] = [&] { client.cancelZendeskConnection(); };
        c.update ? update() : create();
        answer(c.status, c.body);
        EXPECT_EQ(delegate.calls, QStringList({c.firstCall})) << c.status;
        EXPECT_TRUE(client.lastErrorDescription().contains(c.errorPart)) << client.lastErrorDescription().toStdString();
        // Both failure names contain "Failed". The success callback sets no message, so for those
        // rows lastMessage would still be that of an earlier row.
        if (c.firstCall.contains("Failed")) {
            EXPECT_TRUE(delegate.lastMessage.contains(c.errorPart)) << delegate.lastMessage.toStdString();
        }
    }

    // A redirection of the search: the desk cannot be used, which is not "no such user".
    delegate.calls.clear();
    client.getUserInfoWithZendeskEmail(QStringLiteral("ann@x.com"));
    answer(302, "");
    // Reported like a 500 or a web page, without userInfoRetrieved after it.
    EXPECT_EQ(delegate.calls, QStringList({"zendeskConnectionDidFail"}));
}

// Writes small os-release files and follows the system tag from the file through the delegate's
// info to the client's field value.
TEST_F(ZendeskScripted, TheSystemTagOfDebianUbuntuAndFedoraComesFromIdAndVersionId)
{
    struct Case {
        const char* osRelease;
        const char* tag;
    };
    // Quotes around a value are optional and the order of the lines varies. ID has to match as a
    // whole key, since the Ubuntu row also has ID_LIKE=debian. Version 24.04 ends up as
    // "ubuntu.24", because the client keeps two parts.
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n"
         "VERSION_CODENAME=bookworm\nID=debian\n",
         "debian.12"},
        {"PRETTY_NAME=\"Ubuntu 24.04.1 LTS\"\nNAME=\"Ubuntu\"\nVERSION_ID=\"24.04\"\nVERSION=\"24.04.1 LTS (Noble Numbat)\"\n"
         "ID=ubuntu\nID_LIKE=debian\n",
         "ubuntu.24"},
        {"NAME=\"Fedora Linux\"\nVERSION=\"40 (Workstation Edition)\"\nID=fedora\nVERSION_ID=40\n"
         "PRETTY_NAME=\"Fedora Linux 40 (Workstation Edition)\"\n",
         "fedora.40"},
        // A rolling release names no version: no tag to give.
        {"PRETTY_NAME=\"Debian GNU/Linux trixie/sid\"\nID=debian\n", "unknown_os"},
    };
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const QString dir = QDir::tempPath() + "/zendesk-os-release-" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    for (const Case& c : cases) {
        QFile file(dir + "/os-release");
        // The same file is used for the next row, so it is emptied first; otherwise the tail of a
        // longer text would stay behind.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.osRelease);
        // Closing writes out the buffered text before the functions below open the file by name.
        file.close();
        // The tag takes the place of the version string in the delegate's info, which is where the
        // client looks for it.
        delegate.info["macOSVersionString"] = support::systemVersionTag({file.fileName()});
        EXPECT_EQ(client.zendeskFieldTagForOSVersion(), c.tag) << c.osRelease;
        // The system's own name stays for the bundle.
        EXPECT_EQ(support::systemVersionString({file.fileName()}), support::osReleaseValue(c.osRelease, "PRETTY_NAME"));
    }
    QDir(dir).removeRecursively();
}
