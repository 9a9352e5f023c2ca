/*
 * Lets a test use the asynchronous transport like a plain call: run() starts a request, turns the
 * Qt event loop until the transfer ends or the time is up, and returns what was reported.
 * LocalServer answers from its own thread meanwhile. Register handlers through server() before
 * start(), and call base() after it, when the port is known.
 */
#pragma once
// What the HTTP tests share: the application object, a transfer run to its end with what it
// reported, and a loopback server on a thread of its own.
#include <httplib.h>

#include "platform/http/Http.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <cstdlib>
#include <memory>
#include <thread>

namespace httptest {

using namespace platform::http;

inline QCoreApplication& app()
{
    // QCoreApplication keeps references to argc and argv, so they are static and live as long as
    // it does.
    static int argc = 1;
    static char name[] = "platform_http_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

inline QString testDir()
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

inline Events run(Transport& transport, const Request& request, int waitMs = 20000)
{
    app();
    // Parent of the transfer, which therefore ends with this call even when the deadline passes
    // first.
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
        // done() takes a null failure for no failure, so a null text is replaced here; otherwise
        // the loop would run on to its deadline.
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
        // Binding on the caller's thread makes the port known when start() returns; a client that
        // connects before the new thread accepts waits in the socket's queue.
        mPort = mServer->bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer->listen_after_bind(); });
    }
    void stop()
    {
        // Not joinable before start() or after an earlier stop(), so the destructor can call this
        // in any state.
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

inline Request get(const QString& url)
{
    Request request;
    request.url = QUrl(url);
    return request;
}

} // namespace httptest
