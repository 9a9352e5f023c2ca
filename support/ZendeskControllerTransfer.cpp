// The help-desk client's request in flight: the queue, one transfer at a time, its answer or
// failure, and the handler the answer goes to.
#include "ZendeskController.h"

#include "ZendeskFormat.h"
#include "platform/http/Http.h"

#include <QUrl>

namespace {

// Whether a 2xx body reads as the desk's JSON answer (an empty body is an empty answer).
bool readsAsAnswer(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        return c == QLatin1Char('{') || c == QLatin1Char('[');
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The request in flight

QString ZendeskController::apiURL(const QString& path) const { return mDesk.address + QStringLiteral("/api/v2/") + path; }

QByteArray ZendeskController::basicAuthorization(const QString& email) const
{
    const QString pair = fillFormat(QStringLiteral("%@/%@"), {email, mDesk.credential});
    return QByteArray("Basic ") + reloadAllTicketWithString(pair.toUtf8()).toLatin1();
}

void ZendeskController::start(Handler handler, const QString& path, const QByteArray& method, const QString& email,
                              Authorization authorization, const QList<QPair<QByteArray, QByteArray>>& headers,
                              const QByteArray& body, const QString& bodyFile)
{
    Pending pending;
    pending.handler = handler;
    pending.url = apiURL(path);
    pending.method = method;
    if (authorization == Authorization::AsEmailWithCredential) {
        pending.authorization = basicAuthorization(email);
    } else if (!mUserPassword.isEmpty() && email.compare(mUserEmail, Qt::CaseInsensitive) == 0) {
        // The standard form: the person's own e-mail and password.
        pending.authorization = QByteArray("Basic ") + (email + QLatin1Char(':') + mUserPassword).toUtf8().toBase64();
    }
    pending.headers = headers;
    pending.body = body;
    pending.bodyFile = bodyFile;
    enqueue(std::move(pending));
}

void ZendeskController::enqueue(Pending pending)
{
    if (_zendeskConnection || !mQueue.empty()) {
        mQueue.push_back(std::move(pending));
        return;
    }
    launch(std::move(pending));
}

void ZendeskController::startNextQueued()
{
    if (_zendeskConnection || mQueue.empty())
        return;
    Pending next = std::move(mQueue.front());
    mQueue.pop_front();
    launch(std::move(next));
}

void ZendeskController::launch(Pending pending)
{
    if (!mTransport) {
        platform::http::NetworkOptions options;
        options.transferTimeoutMilliseconds = mDesk.transferTimeoutMilliseconds;
        mOwnTransport = std::make_unique<platform::http::NetworkTransport>(options);
        mTransport = mOwnTransport.get();
    }
    platform::http::Request request;
    request.method = pending.method;
    request.url = QUrl(pending.url, QUrl::StrictMode);
    request.headers = pending.headers;
    if (!pending.authorization.isEmpty())
        request.headers.append({"Authorization", pending.authorization});
    request.body = pending.body;
    request.bodyFile = pending.bodyFile;

    _nextSelectorAfterResponse = pending.handler;
    _lastResponseString.clear();
    mStatus = 0;
    mStatusRefused = false;
    mLastErrorDescription.clear();

    platform::http::Transfer* transfer = mTransport->start(request, this);
    _zendeskConnection = transfer;
    using platform::http::Transfer;
    connect(transfer, &Transfer::responseReceived, this,
            [this, transfer](int status, const QString& reason) { responseReceived(transfer, status, reason); });
    connect(transfer, &Transfer::dataReceived, this,
            [this, transfer](const QByteArray& chunk) { dataReceived(transfer, chunk); });
    connect(transfer, &Transfer::finished, this, [this, transfer] { loadingFinished(transfer); });
    connect(transfer, &Transfer::failed, this,
            [this, transfer](const QString& error) { connectionFailed(transfer, error); });
}

void ZendeskController::endTransfer()
{
    if (!_zendeskConnection)
        return;
    platform::http::Transfer* transfer = _zendeskConnection;
    _zendeskConnection = nullptr;
    transfer->disconnect(this);
    transfer->cancel();
    transfer->deleteLater();
}

QString ZendeskController::failureMessage(bool update) const
{
    const bool clientError = mStatus >= 400 && mStatus <= 499;
    if (clientError) {
        const QString format = update ? QStringLiteral("We could not update your support ticket.\n\n%@\n\nPlease try again or manually create a ticket on our support desk.\n")
                                      : QStringLiteral("We could not create your support ticket.\n\n%@\n\nPlease try again or manually create a ticket on our support desk.\n");
        return fillFormat(format, {mLastErrorDescription}) + mDesk.address + QLatin1Char('.');
    }
    const QString format = update ? QStringLiteral("We could not update your support ticket.\n\n%@\n\nPlease try again later or choose \"Gather Logs\" and send us the logs by email.")
                                  : QStringLiteral("We could not create your support ticket.\n\n%@\n\nPlease try again later or choose \"Gather Logs\" and send us the logs by email.");
    return fillFormat(format, {mLastErrorDescription});
}

// A status that is not a 2xx answer: the error text, and the failure callback of the request. A
// user search answered neither 2xx nor 4xx ends here, on the lost-connection path.
void ZendeskController::refuseStatus(int status, const QString& reason, const QString& description)
{
    mStatusRefused = true;
    const bool clientError = status >= 400 && status <= 499;
    mLastErrorDescription = !description.isEmpty()
                                ? description
                                : fillFormat(clientError ? QStringLiteral("Error Code: %i %@") : QStringLiteral("Error Code:%i %@"),
                                             {QString::number(status), reason});
    logLine(mLastErrorDescription);
    switch (_nextSelectorAfterResponse) {
    case Handler::TicketSent:
        if (_delegate)
            _delegate->creationTicketFailedErrorDescription(failureMessage(false));
        break;
    case Handler::TicketUpdated:
        if (_delegate)
            _delegate->updateTicketFailedErrorDescription(failureMessage(true));
        break;
    case Handler::UserSearch:
        if (clientError) {
            if (_delegate)
                _delegate->userInfoRetrievedFailed();
        } else {
            // Neither an answer nor a refusal: the desk cannot be used, which is not "no such user".
            endTransfer();
            lostConnection();
        }
        break;
    default:
        break;
    }
}

void ZendeskController::responseReceived(platform::http::Transfer* transfer, int status, const QString& reason)
{
    if (transfer != _zendeskConnection)
        return;
    mStatus = status;
    if (status >= 200 && status <= 299)
        return;
    if (status >= 300 && status <= 399) {
        // A redirection (a portal's, a proxy's) is not the desk's answer: the request failed.
        refuseStatus(status, reason,
                     fillFormat(QStringLiteral("The support desk's address answered with a redirection (Error Code:%i %@) instead of the desk's answer."),
                                {QString::number(status), reason}));
        return;
    }
    refuseStatus(status, reason);
}

void ZendeskController::dataReceived(platform::http::Transfer* transfer, const QByteArray& chunk)
{
    if (transfer != _zendeskConnection)
        return;
    // Every byte is kept; the text is decoded once, at the end, so that no character split
    // between two chunks is lost.
    _lastResponseString.append(chunk);
}

void ZendeskController::loadingFinished(platform::http::Transfer* transfer)
{
    if (transfer != _zendeskConnection)
        return;
    const Handler handler = _nextSelectorAfterResponse;
    const QByteArray bytes = std::move(_lastResponseString);
    _lastResponseString.clear();
    endTransfer();

    QString text;
    if (!mStatusRefused && bytes.size() >= 2)
        text = QString::fromUtf8(bytes);
    if (!mStatusRefused && !readsAsAnswer(text)) {
        // A page in place of the desk's answer (a portal, a proxy's page): not an answer.
        const quint64 cancellations = mCancellations;
        refuseStatus(mStatus, platform::http::reasonPhrase(mStatus),
                     fillFormat(QStringLiteral("The support desk's address answered with a web page (status %i %@) instead of the desk's answer."),
                                {QString::number(mStatus), platform::http::reasonPhrase(mStatus)}));
        text.clear();
        if (cancellations != mCancellations || handler == Handler::UserSearch) {
            startNextQueued();
            return;
        }
    }
    if (handler == Handler::UserSearch && mStatusRefused && !(mStatus >= 400 && mStatus <= 499)) {
        lostConnection();
        return;
    }
    QPointer<ZendeskController> self(this);
    callHandler(handler, text);
    if (self)
        startNextQueued();
}

void ZendeskController::connectionFailed(platform::http::Transfer* transfer, const QString& error)
{
    if (transfer != _zendeskConnection)
        return;
    endTransfer();
    mLastErrorDescription = error;
    lostConnection();
}

// The desk cannot be used. No alert: a request may have been made at launch, with no one at the
// support window, and nothing here may hold up the program; the window shows the failure on its
// page when it is opened.
void ZendeskController::lostConnection()
{
    _lastResponseString.clear();
    mQueue.clear(); // the desk cannot be reached: what waits would fail the same way
    logLine(QStringLiteral("We could not connect to the Plenwick Support Desk (%1).").arg(mLastErrorDescription));
    if (_delegate)
        _delegate->zendeskConnectionDidFail();
}

void ZendeskController::callHandler(Handler handler, const QString& text)
{
    switch (handler) {
    case Handler::None: break;
    case Handler::TicketFields: getTicketFieldsInfoWithIDRetrieved(text); break;
    case Handler::UserSearch: userInfoRetrieved(text); break;
    case Handler::NewUser: newUserCreated(text); break;
    case Handler::ListingRequests: listingRequestsRetrieved(text); break;
    case Handler::ListingOrganization: listingTicketsWithOrganizationIDRetrieved(text); break;
    case Handler::ListingCcd: getListingRequestsWithCcdRetrieved(text); break;
    case Handler::FilesUploaded: filesUploaded(text); break;
    case Handler::TicketSent: ticketSent(text); break;
    case Handler::TicketUpdated: ticketUpdated(text); break;
    case Handler::Identities: getIdentitiesWithUserUniqueIDRetrieved(text); break;
    case Handler::RequestVerification: requestUserVerificationWithUserUniqueIDRetrieved(text); break;
    }
}
