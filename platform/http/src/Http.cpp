/*
 * Turns the events of Qt's network replies into the Transfer signals, and offers a scripted
 * counterpart that emits the same signals on demand. NetworkTransport::start() checks the address,
 * then lets a NetworkTransfer send the request and follow its one reply: readyRead becomes the
 * response and data, and the reply's end becomes finished or failed. A receiver may cancel from
 * inside a signal, so the code looks at its own state again after emitting. A request that cannot
 * start reports through a zero timer, which leaves the caller time to connect.
 */
#include "platform/http/Http.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <map>

namespace platform::http {

QString reasonPhrase(int status)
{
    static const std::map<int, const char*> phrases = {
        {100, "Continue"}, {101, "Switching Protocols"},
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"},
        {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
        {413, "Content Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {421, "Misdirected Request"},
        {422, "Unprocessable Content"}, {423, "Locked"}, {425, "Too Early"},
        {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
        {507, "Insufficient Storage"}, {511, "Network Authentication Required"},
    };
    if (auto found = phrases.find(status); found != phrases.end())
        return QString::fromLatin1(found->second);
    // Codes outside the table go by their hundreds: 499 / 100 is 4, "Client Error", while 600 or 0
    // ends as "Unknown Status".
    switch (status / 100) {
    case 1: return QStringLiteral("Informational");
    case 2: return QStringLiteral("Success");
    case 3: return QStringLiteral("Redirection");
    case 4: return QStringLiteral("Client Error");
    case 5: return QStringLiteral("Server Error");
    default: return QStringLiteral("Unknown Status");
    }
}

bool addressAllowed(const QUrl& url, QString* why)
{
    // Writes the reason only when refusing; for an allowed address the caller's string stays as it
    // was.
    auto refuse = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    // toDisplayString leaves out a password given in the address, which matters because start()
    // passes this text on to the log and to the receiver.
    if (!url.isValid() || url.host().isEmpty())
        return refuse(QStringLiteral("The address \"%1\" is not a valid web address").arg(url.toDisplayString()));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme == QLatin1String("http")) {
        const QString host = url.host();
        QHostAddress address;
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
            || (address.setAddress(host) && address.isLoopback()))
            return true;
        return refuse(QStringLiteral("The address \"%1\" is refused: only HTTPS is used beyond this computer")
                          .arg(url.toDisplayString()));
    }
    return refuse(QStringLiteral("The address \"%1\" is refused: only HTTPS is used").arg(url.toDisplayString()));
}

namespace {

// A network error that leaves no usable answer, even when a status arrived before it: the
// connection's own errors (refused, closed, timed out, TLS) and the proxy's. Qt reports the
// HTTP statuses 4xx and 5xx as content, protocol and server errors: those are answers.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // Relies on how Qt groups its error values: 0 is no error, 1 to 99 are connection errors, 101
    // to 199 proxy errors, and content errors start above 200. RemoteHostClosedError (2) is
    // therefore a failure, ContentNotFoundError (203) an answer.
    const int code = static_cast<int>(error);
    return code >= 1 && code <= 199;
}

class NetworkTransfer : public Transfer {
public:
    NetworkTransfer(QObject* parent) : Transfer(parent) {}
    // The reply is the manager's child, not this object's, so without this the request would run
    // on after its transfer is gone.
    ~NetworkTransfer() override { dropReply(); }

    void begin(QNetworkAccessManager& manager, const Request& request, const NetworkOptions& options)
    {
        QNetworkRequest networkRequest(request.url);
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::SameOriginRedirectPolicy);
        networkRequest.setTransferTimeout(options.transferTimeoutMilliseconds);
        // A copy of the default configuration: the extra certificates join the system's for this
        // request only.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!options.extraCaCertificates.isEmpty())
            tls.addCaCertificates(options.extraCaCertificates);
        networkRequest.setSslConfiguration(tls);
        // setRawHeader replaces an earlier value, so a name given twice goes out with its last
        // value.
        for (const auto& [name, value] : request.headers)
            networkRequest.setRawHeader(name, value);

        if (!request.bodyFile.isEmpty()) {
            mFile = std::make_unique<QFile>(request.bodyFile);
            if (!mFile->open(QIODevice::ReadOnly)) {
                // mReply stays null on this path, so a later cancel() or destruction finds nothing
                // to abort, and the queued failure is the only signal to come.
                failLater(QStringLiteral("The file \"%1\" cannot be read: %2").arg(request.bodyFile, mFile->errorString()));
                return;
            }
            networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, mFile->size());
            mReply = manager.sendCustomRequest(networkRequest, request.method, mFile.get());
        } else if (!request.body.isEmpty() || request.method == "POST" || request.method == "PUT"
                   || request.method == "PATCH") {
            // A body, even an empty one, goes with its length.
            mReply = manager.sendCustomRequest(networkRequest, request.method, request.body);
        } else if (request.method == "GET") {
            mReply = manager.get(networkRequest);
        } else if (request.method == "HEAD") {
            mReply = manager.head(networkRequest);
        } else {
            mReply = manager.sendCustomRequest(networkRequest, request.method, QByteArray());
        }
        // Connecting after the request was sent loses nothing, because the reply reports from the
        // event loop, which runs again only after start() has returned.
        QNetworkReply* reply = mReply;
        connect(reply, &QNetworkReply::readyRead, this, [this] { readAvailable(); });
        // Qt ends an upload with a (0, 0) report, which says nothing of the upload.
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (total > 0)
                emit uploadProgress(sent, total);
        });
        connect(reply, &QNetworkReply::finished, this, [this] { replyFinished(); });
    }

    void failLater(const QString& error)
    {
        qWarning("%s", qPrintable(error));
        // Fires on the next pass of the event loop. With this object as the timer's context,
        // deleting the transfer drops the call; after cancel() it still runs, but the blocked
        // signals keep it silent.
        QTimer::singleShot(0, this, [this, error] { emit failed(error); });
    }

    void cancel() override
    {
        blockSignals(true); // nothing already queued reaches anyone
        dropReply();
    }

private:
    // Lets go of the reply from either cancel() or the destructor; a second call finds mReply null
    // and does nothing. The pointer is cleared and the connections are cut before abort(), because
    // abort() makes the reply emit finished, which would otherwise enter replyFinished() and
    // report a failure for a transfer its owner has ended.
    void dropReply()
    {
        if (!mReply)
            return;
        QNetworkReply* reply = mReply;
        mReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }

    // Emits the response at most once, as soon as the reply has a status; false means that there
    // is none. The receiver may cancel during the emit, so even after true mReply can be null.
    bool reportResponse()
    {
        if (mResponded)
            return true;
        const QVariant status = mReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return false;
        mResponded = true;
        const int code = status.toInt();
        emit responseReceived(code, reasonPhrase(code));
        return true;
    }

    void readAvailable()
    {
        if (!reportResponse() || !mReply) // a receiver may have cancelled the transfer
            return;
        const QByteArray chunk = mReply->readAll();
        if (!chunk.isEmpty())
            emit dataReceived(chunk);
    }

    // Decides how the transfer ends. A 404 is no transport error and ends in finished; a
    // connection that drops after a 200 ends in failed, although the response was already
    // reported.
    void replyFinished()
    {
        QPointer<NetworkTransfer> alive(this);
        const QNetworkReply::NetworkError error = mReply->error();
        // A reply without a body, such as a 204, may never have signalled readyRead, so the
        // response is reported here if it was not before; readAvailable() then takes any bytes
        // still unread.
        if (!isTransportError(error) && reportResponse()) {
            readAvailable();
            // A data receiver may have deleted or cancelled the transfer. alive is tested first
            // because mReply is a member and cannot be read once the object is gone.
            if (alive && mReply) {
                mReply->disconnect(this);
                mReply->deleteLater();
                mReply = nullptr;
                emit finished();
            }
            return;
        }
        // The text is copied and the reply released before the signal, so a receiver that cancels
        // or deletes the transfer finds nothing left to abort.
        const QString text = mReply->errorString();
        mReply->disconnect(this);
        mReply->deleteLater();
        mReply = nullptr;
        emit failed(text);
    }

    QPointer<QNetworkReply> mReply; // the manager's child: gone with it
    // Qt reads the upload from this file while it sends, so the file has to outlive the reply's
    // use of it; the destructor drops the reply before the members are destroyed.
    std::unique_ptr<QFile> mFile;
    bool mResponded = false;
};

} // namespace

NetworkTransport::NetworkTransport(NetworkOptions options)
    : mOptions(std::move(options)), mManager(std::make_unique<QNetworkAccessManager>())
{
    mManager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // NetworkTransfer schedules the deletion of its reply itself, after it has read the last data
    // and the error text.
    mManager->setAutoDeleteReplies(false);
}

// Defined here because the header only declares QNetworkAccessManager, and unique_ptr needs the
// full type to delete it.
NetworkTransport::~NetworkTransport() = default;

Transfer* NetworkTransport::start(const Request& request, QObject* parent)
{
    auto* transfer = new NetworkTransfer(parent);
    QString why;
    if (!addressAllowed(request.url, &why)) {
        transfer->failLater(why);
        return transfer;
    }
    transfer->begin(*mManager, request, mOptions);
    return transfer;
}

void ScriptedTransfer::cancel()
{
    mCancelled = true;
    // The playing methods may still be called after this; their signals simply reach nobody.
    blockSignals(true);
}

void ScriptedTransfer::respond(int status) { emit responseReceived(status, reasonPhrase(status)); }
void ScriptedTransfer::deliver(const QByteArray& chunk) { emit dataReceived(chunk); }
void ScriptedTransfer::finish() { emit finished(); }
void ScriptedTransfer::fail(const QString& error) { emit failed(error); }

void ScriptedTransfer::answer(int status, const QByteArray& body, int chunkSize)
{
    QPointer<ScriptedTransfer> alive(this);
    respond(status);
    // The step is at least 1, also for an empty body, which then gives no chunk at all. Five bytes
    // with a chunkSize of 2 arrive as 2, 2 and 1, since mid() stops at the end.
    const qsizetype step = chunkSize > 0 ? chunkSize : std::max<qsizetype>(body.size(), 1);
    for (qsizetype at = 0; alive && at < body.size(); at += step)
        deliver(body.mid(at, step));
    if (alive)
        finish();
}

Transfer* ScriptedTransport::start(const Request& request, QObject* parent)
{
    auto* transfer = new ScriptedTransfer(parent);
    // Keeps a copy of the request but only a weak pointer to the transfer, so the record stays
    // readable after the parent has deleted the transfer.
    mStarted.push_back({request, transfer});
    return transfer;
}

} // namespace platform::http
