#include "ZendeskController.h"

#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/http/Http.h"
#include "platform/keyring/DeskSettings.h"
#include "platform/keyring/Keyring.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <initializer_list>

namespace {

constexpr int kScanLimit = 100000;

const QString kNoEmail = QStringLiteral("Error no email entered");

// Fills the "%@" (text) and "%i" (number, given as text) of `format` with `values` in order; a
// missing value leaves its place empty, "%%" is a percent sign.
QString fillFormat(const QString& format, std::initializer_list<QString> values)
{
    QString out;
    auto next = values.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar kind = format[i + 1];
            if (kind == QLatin1Char('@') || kind == QLatin1Char('i')) {
                if (next != values.end())
                    out += *next++;
                ++i;
                continue;
            }
            if (kind == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}


// A path segment or query value of a request address, escaped so that a text the desk or the
// user gave cannot change the address's structure.
QString component(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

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

ZendeskController::ZendeskController(ZendeskControllerDelegate_Protocol* delegate, QObject* parent)
    : QObject(parent), _delegate(delegate)
{
}

ZendeskController::~ZendeskController()
{
    mQueue.clear();
    endTransfer();
}

void ZendeskController::setTransport(platform::http::Transport* transport) { mTransport = transport; }

void ZendeskController::logLine(const QString& line) const
{
    if (mLog)
        mLog(line);
    else
        qWarning("%s", qPrintable(line));
}

void ZendeskController::setUserPassword(const QString& email, const QString& password)
{
    mUserEmail = email;
    mUserPassword = password;
}

// ---------------------------------------------------------------------------------------------
// Requests

void ZendeskController::getTicketFieldsInfoWithID(const QString& fieldID)
{
    start(Handler::TicketFields, fillFormat(QStringLiteral("ticket_fields/%@.json"), {component(fieldID)}), "GET",
          mDesk.agentEmail, Authorization::AsEmailWithCredential);
}

void ZendeskController::getUserInfoWithZendeskEmail(const QString& email)
{
    if (email.isEmpty())
        return logLine(kNoEmail);
    start(Handler::UserSearch, QStringLiteral("users/search.json?query=") + component(email), "GET",
          mDesk.agentEmail, Authorization::AsEmailWithCredential);
}

void ZendeskController::createUserWithEmail(const QString& email, const QString& loginName)
{
    if (email.isEmpty())
        return logLine(kNoEmail);
    // The desk mails the new user to confirm the address: the client never marks it verified.
    const QString body = fillFormat(QStringLiteral("{\"user\": {\"name\": \"%@\", \"email\": \"%@\"}}"),
                                    {jsonBodyValue(loginName), jsonBodyValue(email)});
    start(Handler::NewUser, QStringLiteral("users.json"), "POST", mDesk.agentEmail,
          Authorization::AsEmailWithCredential, {{"Content-Type", "application/json"}}, body.toUtf8());
}

void ZendeskController::verifyUserWithEmail(const QString& email)
{
    if (email.isEmpty())
        return logLine(kNoEmail);
    if (_zendeskUserID.isEmpty()) {
        mLastErrorDescription = QStringLiteral("No desk user to verify");
        logLine(mLastErrorDescription);
        return;
    }
    mVerifyingForUser = true;
    getIdentitiesWithUserUniqueID(_zendeskUserID);
}

void ZendeskController::getListingRequestsWithEmail(const QString& email)
{
    if (email.isEmpty()) {
        logLine(kNoEmail);
        if (_delegate)
            _delegate->ticketListingRetrieved();
        return;
    }
    _relatedTickets.clear();
    start(Handler::ListingRequests, QStringLiteral("requests.json"), "GET", email, Authorization::AsSignedInUser);
}

void ZendeskController::getListingRequestsWithCurrentOrganization()
{
    start(Handler::ListingOrganization,
          fillFormat(QStringLiteral("organizations/%@/tickets.json"), {component(_organizationID)}), "GET",
          mDesk.agentEmail, Authorization::AsEmailWithCredential);
}

void ZendeskController::getListingRequestsWithCcd()
{
    start(Handler::ListingCcd, fillFormat(QStringLiteral("users/%@/tickets/ccd.json"), {component(_zendeskUserID)}),
          "GET", mDesk.agentEmail, Authorization::AsEmailWithCredential);
}

void ZendeskController::uploadFilesAtPath(const QString& path)
{
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        // Nothing is sent: an empty upload would pass for the bundle.
        mLastErrorDescription = fillFormat(QStringLiteral("The file \"%@\" cannot be read."), {path});
        logLine(mLastErrorDescription);
        QPointer<ZendeskController> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->_delegate)
                self->_delegate->filesUploadedWithToken(QString());
        });
        return;
    }
    file.close();
    start(Handler::FilesUploaded, QStringLiteral("uploads.json?filename=") + component(info.fileName()), "POST",
          mDesk.agentEmail, Authorization::AsEmailWithCredential, {{"Content-Type", "application/binary"}}, {},
          path);
}

bool ZendeskController::createZendeskTicketWithUploadToken(const QString& token, const QString& /*name*/,
                                                           const QString& email, const QString& title,
                                                           const QString& description, const QString& compagny,
                                                           const QString& endUserCompagny)
{
    auto field = [](const char* id, const QString& value) {
        return fillFormat(QStringLiteral("{\"id\": %i, \"value\": \"%@\"}"), {QString::fromLatin1(id), jsonBodyValue(value)});
    };
    const QString dash = QStringLiteral("-");
    const QStringList fields = {
        field("246855", zendeskFieldTagForApplicationName(gatherApplicationName())),
        field("465067", compagny.isEmpty() ? dash : compagny),
        field("254783", zendeskFieldTagForOSVersion()),
        field("246856", gatherVersion()),
        field("265394", endUserCompagny.isEmpty() ? dash : endUserCompagny),
        field("263331", _zendeskFieldTagForDeviceModelName),
        field("246871", QStringLiteral("unknown_video_device")),
        field("263141", QStringLiteral("end-user")),
        field("20566173", QStringLiteral("unknow_saleschannel")),
    };
    QString comment = fillFormat(QStringLiteral("\"comment\": {\"body\": \"%@\""),
                                 {jsonBodyValue(encodeStringForPost(description))});
    if (!token.isEmpty())
        comment += fillFormat(QStringLiteral(", \"uploads\": \"%@\""), {jsonBodyValue(token)});
    comment += QLatin1Char('}');
    const QString body = QStringLiteral("{\"request\": {")
                         + fillFormat(QStringLiteral("\"subject\": \"%@\""), {jsonBodyValue(title)})
                         + QStringLiteral(" , \"custom_fields\": [") + fields.join(QLatin1Char(','))
                         + QStringLiteral("] , ") + comment + QStringLiteral("}}");
    start(Handler::TicketSent, QStringLiteral("requests.json"), "POST", email, Authorization::AsEmailWithCredential,
          {{"Content-Type", "application/json"}}, body.toUtf8());
    return true;
}

void ZendeskController::updateZendeskTicketWithUploadToken(const QString& token, const QString& ticketUniqueID,
                                                           const QString& comment, const QString& email)
{
    QString body = fillFormat(QStringLiteral("{\"request\": {\"comment\": {\"body\":\"%@\""),
                              {jsonBodyValue(encodeStringForPost(comment))});
    if (!token.isEmpty())
        body += fillFormat(QStringLiteral(", \"uploads\":\"%@\""), {jsonBodyValue(token)});
    body += QStringLiteral("}}}");
    start(Handler::TicketUpdated, fillFormat(QStringLiteral("requests/%@.json"), {component(ticketUniqueID)}), "PUT",
          email, Authorization::AsSignedInUser, {{"Content-Type", "application/json"}}, body.toUtf8());
}

void ZendeskController::getIdentitiesWithUserUniqueID(const QString& userID)
{
    start(Handler::Identities, fillFormat(QStringLiteral("users/%@/identities.json"), {component(userID)}), "GET",
          mDesk.agentEmail, Authorization::AsEmailWithCredential);
}

void ZendeskController::requestUserVerificationWithUserUniqueID(const QString& userID, const QString& identities)
{
    start(Handler::RequestVerification,
          fillFormat(QStringLiteral("users/%@/identities/%@/request_verification.json"),
                     {component(userID), component(identities)}),
          "PUT", mDesk.agentEmail, Authorization::AsEmailWithCredential);
}

void ZendeskController::cancelZendeskConnection()
{
    ++mCancellations;
    mQueue.clear();
    endTransfer();
    _lastResponseString.clear();
}

void ZendeskController::startRequestWithURL(const QString& url, const QByteArray& method,
                                            const QString& authorizationEmail,
                                            const QList<QPair<QByteArray, QByteArray>>* headers,
                                            const QByteArray* body)
{
    Pending pending;
    pending.handler = _nextSelectorAfterResponse;
    pending.url = url;
    pending.method = method.isEmpty() ? QByteArray("GET") : method;
    pending.authorization = basicAuthorization(authorizationEmail);
    if (headers)
        pending.headers = *headers;
    if (body)
        pending.body = *body;
    enqueue(std::move(pending));
}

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

// ---------------------------------------------------------------------------------------------
// Response handlers

void ZendeskController::getTicketFieldsInfoWithIDRetrieved(const QString& response)
{
    const QString fieldID = valueForCurlKey(QStringLiteral(".json\",\"id\":"), response, QLatin1Char(','));
    QList<QVariantMap> options;
    for (const QString& piece : response.split(QStringLiteral("{\"na"))) {
        const QString name = valueForCurlKey(QStringLiteral("me\":\""), piece, QLatin1Char('"'));
        const QString value = valueForCurlKey(QStringLiteral("value\":\""), piece, QLatin1Char('"'));
        if (!name.isNull() && !value.isNull())
            options.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}});
    }
    if (fieldID.isNull())
        return;
    _ticketFieldsInfoDict.insert(fieldID, options);
    if (_delegate)
        _delegate->ticketFieldsInfoRetrievedWithFieldUniqueID(fieldID);
}

void ZendeskController::retrieveInfoFromUserResponse(const QString& response)
{
    const QStringList pieces = response.split(QStringLiteral(".json"));
    if (pieces.size() < 2) {
        _zendeskUserID = QString();
        _zendeskUserState = 2;
        return;
    }
    _zendeskUserID = pieces.first().split(QStringLiteral("users/")).last();
    if (response.contains(QStringLiteral("verified\":true")))
        _zendeskUserState = 0;
    else if (response.contains(QStringLiteral("verified\":false")))
        _zendeskUserState = 1;
    else
        _zendeskUserState = 2;
    QString organization = valueForCurlKey(QStringLiteral("organization_id\":"), response, QLatin1Char(','));
    if (!organization.isNull()) {
        // The last key of its object is followed by the object's end rather than a comma.
        const qsizetype end = organization.indexOf(QRegularExpression(QStringLiteral("[}\\]]")));
        if (end >= 0)
            organization.truncate(end);
        organization = organization.trimmed();
        if (!organization.isEmpty())
            _organizationID = organization;
    }
}

void ZendeskController::userInfoRetrieved(const QString& response)
{
    retrieveInfoFromUserResponse(response);
    if (_delegate)
        _delegate->userInfoRetrieved();
}

void ZendeskController::newUserCreated(const QString& response)
{
    retrieveInfoFromUserResponse(response);
    if (_delegate)
        _delegate->newUserCreated();
}

void ZendeskController::appendTicketsFromResponse(const QString& response)
{
    for (const QString& piece : response.split(QStringLiteral("{\"url\":\""))) {
        const QString status = valueForCurlKey(QStringLiteral("\"status\":\""), piece, QLatin1Char('"'));
        if (status.isNull() || status == QLatin1String("solved") || status == QLatin1String("closed"))
            continue;
        const QString subject = valueForCurlKey(QStringLiteral("\"subject\":\""), piece, QLatin1Char('"'));
        const QString ticketID = valueForCurlKey(QStringLiteral("json\",\"id\":"), piece, QLatin1Char(','));
        const QString tag = valueForCurlKey(QStringLiteral("id\":246855,\"value\":\""), piece, QLatin1Char('"'));
        if (subject.isNull() || ticketID.isNull() || tag.isNull())
            continue; // a record never holds a missing value
        _relatedTickets.append(QVariantMap{{QStringLiteral("subject"), subject},
                                           {QStringLiteral("selected"), false},
                                           {QStringLiteral("ticketID"), ticketID},
                                           {QStringLiteral("zendeskApplicationTag"), tag}});
    }
}

void ZendeskController::removeDuplicateTickets()
{
    QSet<QString> seen;
    QList<QVariantMap> unique;
    for (const QVariantMap& ticket : std::as_const(_relatedTickets)) {
        const QString id = ticket.value(QStringLiteral("ticketID")).toString();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        unique.append(ticket);
    }
    _relatedTickets = unique;
}

void ZendeskController::listingRequestsRetrieved(const QString& response)
{
    appendTicketsFromResponse(response);
    // The organisation's and the copied lists are the agent's view: only for a person whose own
    // list the desk gave.
    if (mStatusRefused || _organizationID == QLatin1String("null")) {
        if (_delegate)
            _delegate->ticketListingRetrieved();
        return;
    }
    getListingRequestsWithCurrentOrganization();
}

void ZendeskController::listingTicketsWithOrganizationIDRetrieved(const QString& response)
{
    appendTicketsFromResponse(response);
    getListingRequestsWithCcd();
}

void ZendeskController::getListingRequestsWithCcdRetrieved(const QString& response)
{
    appendTicketsFromResponse(response);
    removeDuplicateTickets();
    if (_delegate)
        _delegate->ticketListingRetrieved();
}

void ZendeskController::filesUploaded(const QString& response)
{
    const QString token = valueForCurlKey(QStringLiteral("\"token\":\""), response, QLatin1Char('"'));
    if (token.isEmpty() && !mStatusRefused) {
        mLastErrorDescription = QStringLiteral("The support desk's answer to the upload holds no token.");
        logLine(mLastErrorDescription);
    }
    if (_delegate)
        _delegate->filesUploadedWithToken(token.isEmpty() ? QString() : token);
}

void ZendeskController::ticketSent(const QString& response)
{
    const QString ticketID = valueForCurlKey(QStringLiteral("/api/v2/requests/"), response, QLatin1Char('.'));
    noteMissingTicketID(ticketID);
    if (_delegate)
        _delegate->zendeskTicketSentSuccessFullyWithTicketUniqueID(ticketID);
}

void ZendeskController::ticketUpdated(const QString& response)
{
    const QString ticketID = valueForCurlKey(QStringLiteral("/api/v2/requests/"), response, QLatin1Char('.'));
    noteMissingTicketID(ticketID);
    if (_delegate)
        _delegate->zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(ticketID);
}

void ZendeskController::noteMissingTicketID(const QString& ticketID)
{
    if (!ticketID.isEmpty() || mStatusRefused)
        return;
    mLastErrorDescription = QStringLiteral("The support desk's answer names no ticket.");
    logLine(mLastErrorDescription);
}

void ZendeskController::getIdentitiesWithUserUniqueIDRetrieved(const QString& response)
{
    const QString identity = valueForCurlKey(QStringLiteral("/identities/"), response, QLatin1Char('.'));
    const QString userID = valueForCurlKey(QStringLiteral("\"user_id\":"), response, QLatin1Char(','));
    if (!identity.isEmpty() && !userID.isEmpty()) {
        requestUserVerificationWithUserUniqueID(userID, identity);
        return;
    }
    if (mLastErrorDescription.isEmpty())
        mLastErrorDescription = QStringLiteral("The support desk's answer names no identity to verify.");
    logLine(mLastErrorDescription);
    requestUserVerificationWithUserUniqueIDRetrieved(QString());
}

void ZendeskController::requestUserVerificationWithUserUniqueIDRetrieved(const QString& /*response*/)
{
    const bool forUser = mVerifyingForUser;
    mVerifyingForUser = false;
    if (!_delegate)
        return;
    if (forUser)
        _delegate->userHasBeenVerified();
    else
        _delegate->newUserCreated();
}

// ---------------------------------------------------------------------------------------------
// Texts

QString ZendeskController::valueForCurlKey(const QString& key, const QString& string, QChar endChar)
{
    const qsizetype found = string.indexOf(key);
    if (found < 0)
        return QString();
    QString value = QLatin1String(""); // found: never null, even when empty
    for (qsizetype position = found + key.size(); position < string.size(); ++position) {
        const QChar c = string[position];
        if (c == endChar)
            return value;
        value += c;
        if (position >= kScanLimit) {
            qWarning("avoid infinite loop");
            return value;
        }
    }
    return value;
}

QString ZendeskController::encodeStringForPost(const QString& text)
{
    if (text.isNull())
        return QLatin1String("");
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QLatin1Char('\''));
    escaped.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    QString out;
    out.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped[i];
        if (c == QLatin1Char('\\') && i + 1 < escaped.size() && escaped[i + 1] != QLatin1Char('n')
            && escaped[i + 1] != QLatin1Char('t'))
            out += QLatin1Char('|');
        else
            out += c;
    }
    return out;
}

QString ZendeskController::escapeString(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!#$&'()*+,/:;=?@~"));
}

QString ZendeskController::jsonBodyValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\')) {
            // "\n" and "\t" are the line breaks and tabs the forms above have already escaped.
            const bool escape = i + 1 < value.size() && (value[i + 1] == QLatin1Char('n') || value[i + 1] == QLatin1Char('t'));
            if (escape) {
                out += c;
                out += value[++i];
            } else {
                out += QStringLiteral("\\\\");
            }
        } else if (c == QLatin1Char('"')) {
            out += QStringLiteral("\\\"");
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            switch (c.unicode()) {
            case '\n': out += QStringLiteral("\\n"); break;
            case '\t': out += QStringLiteral("\\t"); break;
            case '\r': out += QStringLiteral("\\r"); break;
            default: out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')); break;
            }
        } else {
            out += c;
        }
    }
    return out;
}

QString ZendeskController::zendeskFieldTagForApplicationName(const QString& name) const
{
    for (const QVariantMap& option : _ticketFieldsInfoDict.value(QStringLiteral("246855"))) {
        if (option.value(QStringLiteral("name")).toString() == name)
            return option.value(QStringLiteral("value")).toString();
    }
    return QStringLiteral("unknown_application");
}

QString ZendeskController::zendeskFieldTagForOSVersion() const
{
    const QVariantMap info = _delegate ? _delegate->applicationInfo() : QVariantMap();
    const QStringList parts = info.value(QStringLiteral("macOSVersionString")).toString().split(QLatin1Char('.'));
    if (parts.size() < 2)
        return QStringLiteral("unknown_os");
    return fillFormat(QStringLiteral("%@.%@"), {parts.at(0), parts.at(1)});
}

void ZendeskController::setZendeskFieldTagForDeviceModelName(const QString& modelName)
{
    const QString tag = modelName.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
    for (const QVariantMap& option : _ticketFieldsInfoDict.value(QStringLiteral("263331"))) {
        if (option.value(QStringLiteral("value")).toString() == tag) {
            _zendeskFieldTagForDeviceModelName = tag;
            return;
        }
    }
    _zendeskFieldTagForDeviceModelName = QStringLiteral("unknown_device");
}

QString ZendeskController::gatherApplicationName() const
{
    return _delegate ? _delegate->applicationInfo().value(QStringLiteral("bundleName")).toString() : QString();
}

QString ZendeskController::gatherVersion() const
{
    return _delegate ? _delegate->applicationInfo().value(QStringLiteral("bundleVersion")).toString() : QString();
}

// ---------------------------------------------------------------------------------------------
// The authorisation codec

// Base64 of the bytes with no line feed at all: the authorization header's form.
QString ZendeskController::reloadAllTicketWithString(const QByteArray& data)
{
    return CryptoHelper::base64EncodeData(data).remove(QLatin1Char('\n'));
}

// The text in the given encoding, encoded without line feeds.
QString ZendeskController::setUsersTag(const QString& text, CryptoHelper::StringEncoding encoding)
{
    return CryptoHelper::base64EncodeString(text, encoding).remove(QLatin1Char('\n'));
}

// Decodes stored Base64 text; nothing for a null text or bad text; the last decoded byte (the
// terminator the stored form carries) is dropped.
std::optional<QByteArray> ZendeskController::setTagsWithString(const QString& text)
{
    if (text.isNull())
        return std::nullopt;
    std::optional<QByteArray> decoded = CryptoHelper::base64DecodeString(text);
    if (!decoded)
        return std::nullopt;
    if (!decoded->isEmpty())
        decoded->chop(1);
    return decoded;
}

// The stored Base64 form of a text read back as UTF-8 text; null when it does not decode.
QString ZendeskController::reloadTicketWithString(const QString& text)
{
    const std::optional<QByteArray> bytes = setTagsWithString(text);
    if (!bytes)
        return QString();
    return bytes->isEmpty() ? QLatin1String("") : QString::fromUtf8(*bytes);
}

// ---------------------------------------------------------------------------------------------
// Set-up of a program

bool ZendeskController::isConfigureCommand(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--configure-help-desk") == 0)
            return true;
    }
    return false;
}

int ZendeskController::configureHelpDesk(const QStringList& arguments, const QString& programIdentifier,
                                         QTextStream& input, QTextStream& output, QTextStream& errors,
                                         platform::defaults::Defaults& defaults, platform::keyring::Store& store)
{
    using platform::keyring::DeskSettings;
    const QString usage = QStringLiteral("usage: --configure-help-desk ADDRESS AGENT-EMAIL [--encoded]\n"
                                         "The API credential is read from standard input.\n");
    QStringList positional;
    bool encoded = false;
    bool seenCommand = false;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--configure-help-desk"))
            seenCommand = true;
        else if (argument == QLatin1String("--encoded"))
            encoded = true;
        else if (seenCommand)
            positional.append(argument);
    }
    if (!seenCommand || positional.size() != 2) {
        errors << usage;
        errors.flush();
        return 2;
    }
    const QUrl url(positional.at(0), QUrl::StrictMode);
    QString why;
    if (!platform::http::addressAllowed(url, &why) || !(url.path().isEmpty() || url.path() == QLatin1String("/"))
        || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        errors << "The help desk was not configured: the address must be the desk's scheme and host only"
               << (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')) << ".\n";
        errors.flush();
        return 1;
    }
    const QString address = url.adjusted(QUrl::RemovePath).toString(QUrl::FullyEncoded);
    const QString email = positional.at(1).trimmed();
    if (email.isEmpty() || !email.contains(QLatin1Char('@')) || email.contains(QRegularExpression(QStringLiteral("\\s")))) {
        errors << "The help desk was not configured: \"" << email << "\" is not an e-mail address.\n";
        errors.flush();
        return 1;
    }
    QString credential = input.readLine().trimmed();
    if (encoded && !credential.isEmpty()) {
        credential = reloadTicketWithString(credential);
        if (credential.isNull()) {
            errors << "The help desk was not configured: the credential read is not valid Base64 text.\n";
            errors.flush();
            return 1;
        }
    }
    if (credential.isEmpty()) {
        errors << "The help desk was not configured: no credential was read from standard input.\n";
        errors.flush();
        return 1;
    }
    const platform::keyring::Result stored = platform::keyring::waitFor([&](platform::keyring::Callback done) {
        store.write(DeskSettings::keyringService(programIdentifier), email, credential.toUtf8(), done);
    });
    credential.fill(QLatin1Char(' '));
    if (!stored.ok()) {
        errors << "The help desk was not configured: the keyring cannot hold the credential (" << stored.reason
               << ").\n";
        errors.flush();
        return 1;
    }
    defaults.set(DeskSettings::kAddressKey, address.toStdString());
    defaults.set(DeskSettings::kAgentEmailKey, email.toStdString());
    if (!defaults.synchronize()) {
        errors << "The help desk was not configured: the preferences could not be written.\n";
        errors.flush();
        return 1;
    }
    output << "Help desk configured: " << address << " as " << email << "\n";
    output.flush();
    return 0;
}

int ZendeskController::runConfigureCommand(int argc, char** argv, const QString& programIdentifier)
{
    QCoreApplication application(argc, argv);
    platform::defaults::Defaults& defaults = platform::defaults::Defaults::bindStandard(programIdentifier);
    platform::keyring::DeskSettings::registerDefaults(defaults);
    platform::keyring::KeychainStore store;
    QTextStream input(stdin);
    QTextStream output(stdout);
    QTextStream errors(stderr);
    return configureHelpDesk(QCoreApplication::arguments(), programIdentifier, input, output, errors, defaults,
                             store);
}

void ZendeskController::loadDesk(const platform::defaults::Defaults& defaults, const QString& programIdentifier,
                                 platform::keyring::Store& store,
                                 std::function<void(const Desk& desk, const QString& problem)> done)
{
    using platform::keyring::DeskSettings;
    Desk desk;
    desk.address = DeskSettings::address(defaults);
    desk.agentEmail = DeskSettings::agentEmail(defaults);
    desk.transferTimeoutMilliseconds = DeskSettings::transferTimeoutMilliseconds(defaults);
    if (desk.address.isEmpty() || desk.agentEmail.isEmpty()) {
        QTimer::singleShot(0, [desk, done = std::move(done)] { done(desk, QStringLiteral("No help desk is configured.")); });
        return;
    }
    store.read(DeskSettings::keyringService(programIdentifier), desk.agentEmail,
               [desk, done = std::move(done)](const platform::keyring::Result& result) mutable {
                   if (!result.ok()) {
                       done(desk, result.status == platform::keyring::Status::NotFound
                                      ? QStringLiteral("The help desk's credential is not in the keyring.")
                                      : result.reason);
                       return;
                   }
                   desk.credential = QString::fromUtf8(result.secret);
                   done(desk, QString());
               });
}
