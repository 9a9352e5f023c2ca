// The HTTP layer without a network: addresses, reason phrases, the scripted transport.
#include <gtest/gtest.h>

#include "HttpTestKit.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform::http;
using namespace httptest;

TEST(HttpAddresses, HttpsAnywhereHttpOnlyToLoopback)
{
    struct Case { const char* url; bool allowed; };
    // Loopback helps only plain HTTP: the ftp address has a loopback host and is refused for its
    // scheme. The file address and the last entry are refused earlier, because they have no host.
    const Case cases[] = {
        {"https://desk.example.com/api", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://localhost/x", true},
        {"http://[::1]:80/x", true},
        {"http://desk.example.com/x", false},
        {"http://10.0.0.1/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
    };
    for (const Case& c : cases) {
        // A new string for each case, since an allowed address does not clear what an earlier
        // refusal wrote.
        QString why;
        EXPECT_EQ(addressAllowed(QUrl(QString::fromLatin1(c.url)), &why), c.allowed) << c.url;
        EXPECT_EQ(why.isEmpty(), c.allowed) << c.url;
    }
}

TEST(HttpAddresses, RefusedAddressFailsAfterTheCallReturnsAndSendsNothing)
{
    NetworkTransport transport;
    // run() connects its receivers only after start() has returned, so a failure emitted during
    // the call would be missed and the text would stay empty.
    const Events events = run(transport, get("http://desk.example.com/api/v2/users.json"));
    EXPECT_EQ(events.status, -1);
    EXPECT_FALSE(events.finished);
    EXPECT_TRUE(events.failure.contains("refused")) << events.failure.toStdString();
}

TEST(HttpReasonPhrases, OwnTableAndClassFallback)
{
    EXPECT_EQ(reasonPhrase(404), "Not Found");
    EXPECT_EQ(reasonPhrase(422), "Unprocessable Content");
    EXPECT_EQ(reasonPhrase(500), "Internal Server Error");
    // Neither 499 nor 599 is in the table, so both take the phrase of their class.
    EXPECT_EQ(reasonPhrase(499), "Client Error");
    EXPECT_EQ(reasonPhrase(599), "Server Error");
}

TEST(HttpScripted, CancelSilencesTheTransferAndRequestsAreRecorded)
{
    app();
    ScriptedTransport transport;
    QObject owner;
    Request request = get("https://desk.example.com/a");
    request.headers = {{"X-One", "1"}};
    Transfer* transfer = transport.start(request, &owner);
    int events = 0;
    QObject::connect(transfer, &Transfer::responseReceived, [&] { ++events; });
    QObject::connect(transfer, &Transfer::finished, [&] { ++events; });
    // Signals reach the receivers directly, so the count is complete when answer() returns: one
    // response and one finish. The data chunk is not counted because nothing is connected to it.
    transport.last()->answer(200, "x");
    EXPECT_EQ(events, 2);
    transfer->cancel();
    // The whole answer is played again, but the blocked signals leave the count at 2.
    transport.last()->answer(200, "x");
    EXPECT_EQ(events, 2);
    EXPECT_TRUE(transport.last()->cancelled());
    // Cancelling does not remove the record, and playing an answer twice does not add one; only
    // start() does.
    ASSERT_EQ(transport.started().size(), 1u);
    EXPECT_EQ(transport.lastRequest().headers.value(0).second, "1");
}
