#pragma once
// HTTP requests of the programs on the main thread. A Transport starts a request and hands back
// its Transfer, which reports what happens through its signals, in this order: one response
// (the status and our own reason phrase), any number of data chunks, then finished; or, instead
// of all of these or after the response and some data, failed. A reply that carries an HTTP
// status, whatever it is, is a response; only transport errors (no connection, TLS refused,
// dropped connection, timeout) fail.
//
// The network transport verifies TLS peers and never ignores a certificate error; it speaks
// plain HTTP only to loopback hosts and refuses every other address that is not HTTPS; it keeps
// no cookies and no cache, and follows redirects only to the same origin.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace platform::http {

struct Request {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers; // in the order given
    QByteArray body;
    QString bodyFile; // when not empty, the body is streamed from this file (body is then unused)
};

class Transfer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Ends the transfer: no signal follows, not even one already queued.
    virtual void cancel() = 0;

signals:
    void responseReceived(int status, const QString& reason);
    void dataReceived(const QByteArray& chunk);
    void uploadProgress(qint64 sent, qint64 total);
    void finished();
    void failed(const QString& error);
};

class Transport {
public:
    virtual ~Transport() = default;
    // Starts `request`; the transfer belongs to `parent` (delete it with deleteLater once it has
    // finished, failed or been cancelled). Never null: a request that cannot start fails later,
    // after the call has returned.
    virtual Transfer* start(const Request& request, QObject* parent) = 0;
};

struct NetworkOptions {
    int transferTimeoutMilliseconds = 120000; // no byte for this long ends the transfer in failure
    QList<QSslCertificate> extraCaCertificates; // trusted besides the system's (a private desk, tests)
};

class NetworkTransport : public Transport {
public:
    explicit NetworkTransport(NetworkOptions options = {});
    ~NetworkTransport() override;
    Transfer* start(const Request& request, QObject* parent) override;

private:
    NetworkOptions mOptions;
    std::unique_ptr<QNetworkAccessManager> mManager;
};

// The reason phrase of an HTTP status ("Not Found"); a status we do not know gives the phrase
// of its class ("Client Error" for 4xx...).
QString reasonPhrase(int status);

// Whether the transport may send a request to `url`: HTTPS anywhere, HTTP to loopback hosts
// only. `why` gets the reason of a refusal.
bool addressAllowed(const QUrl& url, QString* why = nullptr);

// A transport for tests: it records every request and lets the test play each transfer's events
// with the chunk boundaries it wants.
class ScriptedTransfer : public Transfer {
    Q_OBJECT
public:
    using Transfer::Transfer;
    void cancel() override;
    bool cancelled() const { return mCancelled; }

    void respond(int status);
    void deliver(const QByteArray& chunk);
    void finish();
    void fail(const QString& error = QStringLiteral("The connection was lost"));
    // respond(status), then `body` in pieces of `chunkSize` bytes (all at once for 0), then finish().
    void answer(int status, const QByteArray& body, int chunkSize = 0);

private:
    bool mCancelled = false;
};

class ScriptedTransport : public Transport {
public:
    struct Started {
        Request request;
        QPointer<ScriptedTransfer> transfer;
    };
    Transfer* start(const Request& request, QObject* parent) override;

    const std::vector<Started>& started() const { return mStarted; }
    ScriptedTransfer* last() const { return mStarted.empty() ? nullptr : mStarted.back().transfer.data(); }
    const Request& lastRequest() const { return mStarted.back().request; }
    void clear() { mStarted.clear(); }

private:
    std::vector<Started> mStarted;
};

} // namespace platform::http
