// The network transport against loopback servers.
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

TEST(HttpNetwork, AnyStatusIsAResponseWithItsBodyAndNoCookieOrCacheIsKept)
{
    LocalServer local;
    // The handler runs on a thread of the server while the test reads the list on its own, so both
    // take this lock.
    std::mutex mutex;
    std::vector<std::string> cookies;
    local.server().Get("/status/(\\d+)", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cookies.push_back(req.get_header_value("Cookie"));
        }
        res.status = std::stoi(req.matches[1]);
        // Path=/ makes the cookie apply to the later requests too, so a transport that kept it
        // would send it back from the second request on.
        res.set_header("Set-Cookie", "session=abc; Path=/");
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content("<html>page " + std::string(req.matches[1]) + "</html>", "text/html");
    });
    local.start();
    NetworkTransport transport;
    // Qt reports the 4xx and 5xx replies as errors; the transfer still has to finish and hand over
    // their bodies.
    for (int status : {200, 404, 422, 500, 503}) {
        const Events events = run(transport, get(local.base() + "/status/" + QString::number(status)));
        EXPECT_TRUE(events.finished) << status << " " << events.failure.toStdString();
        EXPECT_EQ(events.status, status);
        EXPECT_EQ(events.reason, reasonPhrase(status));
        EXPECT_EQ(events.body, QByteArray("<html>page ") + QByteArray::number(status) + "</html>");
    }
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(cookies.size(), 5u) << "each request reached the server: nothing came from a cache";
    for (const std::string& cookie : cookies)
        EXPECT_EQ(cookie, "");
}

TEST(HttpNetwork, RedirectsAreFollowedOnlyWithinTheOrigin)
{
    LocalServer other;
    other.server().Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("elsewhere", "text/plain");
    });
    other.start();
    LocalServer local;
    local.server().Get("/same", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target"); });
    local.server().Get("/target", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("target", "text/plain");
    });
    const std::string away = (other.base() + "/elsewhere").toStdString();
    local.server().Get("/away", [away](const httplib::Request&, httplib::Response& res) { res.set_redirect(away); });
    local.start();

    NetworkTransport transport;
    Events same = run(transport, get(local.base() + "/same"));
    EXPECT_TRUE(same.finished);
    EXPECT_EQ(same.status, 200);
    EXPECT_EQ(same.body, "target");

    Events away_ = run(transport, get(local.base() + "/away"));
    EXPECT_NE(away_.body, "elsewhere");
    // Either ending is accepted, the redirect's own status or a failure, as long as the other
    // server's page is not what arrives.
    EXPECT_TRUE(away_.status != 200 || !away_.failure.isNull()) << "a redirect to another origin is not followed";
}

TEST(HttpNetwork, DroppedConnectionAndSilenceEndInFailure)
{
    LocalServer local;
    std::atomic<bool> release{false};
    local.server().Get("/drop", [](const httplib::Request&, httplib::Response& res) {
        // Announces more than it sends, then the connection closes.
        res.set_content_provider(1000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
            // The first call writes 11 of the announced 1000 bytes. The second returns false,
            // which makes the server give up, leaving the client 989 bytes short.
            if (offset == 0) {
                sink.write("{\"partial\":", 11);
                return true;
            }
            return false;
        });
    });
    local.server().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        // Waits up to 200 times 10 ms, about 2 seconds, far beyond the 300 ms timeout used below.
        // Setting release ends the wait early, so stopping the server is not held up by this
        // handler.
        for (int i = 0; i < 200 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content("late", "text/plain");
    });
    local.start();

    NetworkTransport transport;
    const Events dropped = run(transport, get(local.base() + "/drop"));
    // The status may have been reported before the connection closed; a body cut short must still
    // not count as finished.
    EXPECT_FALSE(dropped.finished);
    EXPECT_FALSE(dropped.failure.isNull());

    NetworkTransport impatient(NetworkOptions{300, {}});
    const Events silent = run(impatient, get(local.base() + "/silent"));
    release = true;
    EXPECT_FALSE(silent.finished);
    EXPECT_FALSE(silent.failure.isNull());
    // The timeout struck before any header came, so the status keeps its starting value.
    EXPECT_EQ(silent.status, -1);

    // Counts on nothing listening on port 1, so that the connection itself fails and no server is
    // involved.
    const Events closed = run(transport, get(QStringLiteral("http://127.0.0.1:1/nothing")));
    EXPECT_FALSE(closed.failure.isNull());
}

TEST(HttpNetwork, UploadIsStreamedFromTheFileWithProgress)
{
    const QString path = testDir() + "/upload.bin";
    QByteArray content;
    // The low byte of i * 7 runs through all 256 values before it repeats, so zeros and line
    // breaks occur, and a changed byte or a lost piece shows in the comparison.
    for (int i = 0; i < 300000; ++i)
        content.append(static_cast<char>(i * 7));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    LocalServer local;
    std::mutex mutex;
    std::string received, method, contentType;
    local.server().Post("/up", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        received = req.body;
        method = req.method;
        contentType = req.get_header_value("Content-Type");
        res.status = 201;
        res.set_content("{}", "application/json");
    });
    local.start();
    NetworkTransport transport;
    Request request = get(local.base() + "/up");
    request.method = "POST";
    request.headers = {{"Content-Type", "application/binary"}};
    request.bodyFile = path;
    const Events events = run(transport, request);
    EXPECT_TRUE(events.finished);
    EXPECT_EQ(events.status, 201);
    // Qt's closing (0, 0) report would set lastSent back to 0 if the transfer passed it on, so
    // this checks that filter as well as the full count.
    EXPECT_EQ(events.lastSent, content.size());
    // Held to the end of the test. The second run can go ahead under it because its request never
    // reaches the handler, which would wait for this same lock.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(method, "POST");
    EXPECT_EQ(contentType, "application/binary");
    // Compared as a plain condition, since EXPECT_EQ would print both 300000-byte strings on a
    // mismatch.
    EXPECT_TRUE(received == content.toStdString());

    // Opening the file fails before anything is sent, and the failure still arrives through the
    // event loop like any other.
    request.bodyFile = testDir() + "/no such file";
    const Events missing = run(transport, request);
    EXPECT_FALSE(missing.failure.isNull());
    EXPECT_FALSE(missing.finished);
}
