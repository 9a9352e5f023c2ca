#include <gtest/gtest.h>

#include <httplib.h>

#include "platform/http/Http.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace platform::http;

namespace {

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "platform_http_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

QString testDir()
{
    const char* env = std::getenv("CORVANE_TEST_TMP");
    QDir dir(env ? QString::fromUtf8(env) : QDir::tempPath() + "/platform_http_tests");
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath();
}

// What a transfer reported, in order.
struct Events {
    int status = -1;
    QString reason;
    QByteArray body;
    int chunks = 0;
    bool finished = false;
    QString failure;
    qint64 lastSent = 0;
    bool done() const { return finished || !failure.isNull(); }
};

Events run(Transport& transport, const Request& request, int waitMs = 20000)
{
    app();
    QObject owner;
    Events events;
    Transfer* transfer = transport.start(request, &owner);
    QObject::connect(transfer, &Transfer::responseReceived, [&](int status, const QString& reason) {
        events.status = status;
        events.reason = reason;
    });
    QObject::connect(transfer, &Transfer::dataReceived, [&](const QByteArray& chunk) {
        events.body += chunk;
        ++events.chunks;
    });
    QObject::connect(transfer, &Transfer::uploadProgress, [&](qint64 sent, qint64) { events.lastSent = sent; });
    QObject::connect(transfer, &Transfer::finished, [&] { events.finished = true; });
    QObject::connect(transfer, &Transfer::failed, [&](const QString& error) {
        events.failure = error.isNull() ? QStringLiteral("") : error;
    });
    QDeadlineTimer deadline(waitMs);
    while (!events.done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return events;
}

// A loopback server on its own thread.
class LocalServer {
public:
    explicit LocalServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : mServer(std::move(server))
    {
    }
    ~LocalServer() { stop(); }
    httplib::Server& server() { return *mServer; }
    void start()
    {
        mPort = mServer->bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer->listen_after_bind(); });
    }
    void stop()
    {
        if (mThread.joinable()) {
            mServer->stop();
            mThread.join();
        }
    }
    QString base(const char* scheme = "http", const char* host = "127.0.0.1") const
    {
        return QStringLiteral("%1://%2:%3").arg(QString::fromLatin1(scheme), QString::fromLatin1(host)).arg(mPort);
    }

private:
    std::unique_ptr<httplib::Server> mServer;
    std::thread mThread;
    int mPort = 0;
};

Request get(const QString& url)
{
    Request request;
    request.url = QUrl(url);
    return request;
}

} // namespace

TEST(HttpAddresses, HttpsAnywhereHttpOnlyToLoopback)
{
    struct Case { const char* url; bool allowed; };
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
        QString why;
        EXPECT_EQ(addressAllowed(QUrl(QString::fromLatin1(c.url)), &why), c.allowed) << c.url;
        EXPECT_EQ(why.isEmpty(), c.allowed) << c.url;
    }
}

TEST(HttpAddresses, RefusedAddressFailsAfterTheCallReturnsAndSendsNothing)
{
    NetworkTransport transport;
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
    EXPECT_EQ(reasonPhrase(499), "Client Error");
    EXPECT_EQ(reasonPhrase(599), "Server Error");
}

TEST(HttpNetwork, AnyStatusIsAResponseWithItsBodyAndNoCookieOrCacheIsKept)
{
    LocalServer local;
    std::mutex mutex;
    std::vector<std::string> cookies;
    local.server().Get("/status/(\\d+)", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cookies.push_back(req.get_header_value("Cookie"));
        }
        res.status = std::stoi(req.matches[1]);
        res.set_header("Set-Cookie", "session=abc; Path=/");
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content("<html>page " + std::string(req.matches[1]) + "</html>", "text/html");
    });
    local.start();
    NetworkTransport transport;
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
    EXPECT_TRUE(away_.status != 200 || !away_.failure.isNull()) << "a redirect to another origin is not followed";
}

TEST(HttpNetwork, DroppedConnectionAndSilenceEndInFailure)
{
    LocalServer local;
    std::atomic<bool> release{false};
    local.server().Get("/drop", [](const httplib::Request&, httplib::Response& res) {
        // Announces more than it sends, then the connection closes.
        res.set_content_provider(1000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write("{\"partial\":", 11);
                return true;
            }
            return false;
        });
    });
    local.server().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 200 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content("late", "text/plain");
    });
    local.start();

    NetworkTransport transport;
    const Events dropped = run(transport, get(local.base() + "/drop"));
    EXPECT_FALSE(dropped.finished);
    EXPECT_FALSE(dropped.failure.isNull());

    NetworkTransport impatient(NetworkOptions{300, {}});
    const Events silent = run(impatient, get(local.base() + "/silent"));
    release = true;
    EXPECT_FALSE(silent.finished);
    EXPECT_FALSE(silent.failure.isNull());
    EXPECT_EQ(silent.status, -1);

    const Events closed = run(transport, get(QStringLiteral("http://127.0.0.1:1/nothing")));
    EXPECT_FALSE(closed.failure.isNull());
}

TEST(HttpNetwork, UploadIsStreamedFromTheFileWithProgress)
{
    const QString path = testDir() + "/upload.bin";
    QByteArray content;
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
    EXPECT_EQ(events.lastSent, content.size());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(method, "POST");
    EXPECT_EQ(contentType, "application/binary");
    EXPECT_TRUE(received == content.toStdString());

    request.bodyFile = testDir() + "/no such file";
    const Events missing = run(transport, request);
    EXPECT_FALSE(missing.failure.isNull());
    EXPECT_FALSE(missing.finished);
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
    transport.last()->answer(200, "x");
    EXPECT_EQ(events, 2);
    transfer->cancel();
    transport.last()->answer(200, "x");
    EXPECT_EQ(events, 2);
    EXPECT_TRUE(transport.last()->cancelled());
    ASSERT_EQ(transport.started().size(), 1u);
    EXPECT_EQ(transport.lastRequest().headers.value(0).second, "1");
}
