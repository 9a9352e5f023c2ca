// The help-desk client: its set-up as an object and the requests it makes, each queued behind the
// one in flight.
#include "ZendeskController.h"

#include "ZendeskFormat.h"
#include "platform/http/Http.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {

// This line is logged when a request that needs an e-mail address gets an empty one. The methods
// that check for it return before start(), so nothing is queued.
const QString kNoEmail = QStringLiteral("Error no email entered");

// A path segment or query value of a request address, escaped so that a text the desk or the
// user gave cannot change the address's structure.
QString component(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

} // namespace

// The delegate is only stored here. The desk address, agent e-mail and credential come later
// through setDesk(), and have to be there before the first request is made.
ZendeskController::ZendeskController(ZendeskControllerDelegate_Protocol* delegate, QObject* parent)
    : QObject(parent), _delegate(delegate)
{
}

ZendeskController::~ZendeskController()
{
    // The queue is emptied before the transfer is ended, so no waiting request is left that could
    // go out while the object is being destroyed.
    mQueue.clear();
    endTransfer();
}

void ZendeskController::setTransport(platform::http::Transport* transport) { mTransport = transport; }

void ZendeskController::logLine(const QString& line) const
{
    // The fallback passes the text as an argument of "%s" rather than as the format, because a
    // line may itself hold percent signs, for instance from an escaped address.
    if (mLog)
        mLog(line);
    else
        qWarning("%s", qPrintable(line));
}

void ZendeskController::setUserPassword(const QString& email, const QString& password)
{
    // E-mail and password are replaced together, so a new password never stands beside the
    // previous person's address.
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
    // Escaping matters for addresses with a plus sign: "a+b" goes out as "a%2Bb", where a bare "+"
    // in a query may be read as a space.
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
    // The answer goes to newUserCreated(), which reads the new user's id, state and organisation
    // just as a search answer is read.
    start(Handler::NewUser, QStringLiteral("users.json"), "POST", mDesk.agentEmail,
          Authorization::AsEmailWithCredential, {{"Content-Type", "application/json"}}, body.toUtf8());
}

void ZendeskController::verifyUserWithEmail(const QString& email)
{
    if (email.isEmpty())
        return logLine(kNoEmail);
    // The desk knows the user by id, so a search or a creation must have filled _zendeskUserID
    // first. Without one, the reason is kept for lastErrorDescription() and no callback follows.
    if (_zendeskUserID.isEmpty()) {
        mLastErrorDescription = QStringLiteral("No desk user to verify");
        logLine(mLastErrorDescription);
        return;
    }
    // Set before the chain starts and read at its end: identities are fetched, then a verification
    // is requested, and the flag decides whether the delegate hears userHasBeenVerified() or
    // newUserCreated().
    mVerifyingForUser = true;
    getIdentitiesWithUserUniqueID(_zendeskUserID);
}

void ZendeskController::getListingRequestsWithEmail(const QString& email)
{
    // Unlike the other e-mail checks, this one still calls the delegate, directly from within this
    // call, so a caller waiting for the listing is released. The tickets already held stay as they
    // are.
    if (email.isEmpty()) {
        logLine(kNoEmail);
        if (_delegate)
            _delegate->ticketListingRetrieved();
        return;
    }
    // Cleared once here, because the handlers of the up to three listing requests that follow only
    // append to the list.
    _relatedTickets.clear();
    start(Handler::ListingRequests, QStringLiteral("requests.json"), "GET", email, Authorization::AsSignedInUser);
}

void ZendeskController::getListingRequestsWithCurrentOrganization()
{
    // Needs a real organisation id. _organizationID holds the text "null" until a user answer
    // supplies one, and listingRequestsRetrieved() checks for that before calling here.
    start(Handler::ListingOrganization,
          fillFormat(QStringLiteral("organizations/%@/tickets.json"), {component(_organizationID)}), "GET",
          mDesk.agentEmail, Authorization::AsEmailWithCredential);
}

void ZendeskController::getListingRequestsWithCcd()
{
    // Third and last step of a full listing; it asks for the tickets on which the user found last
    // is copied.
    start(Handler::ListingCcd, fillFormat(QStringLiteral("users/%@/tickets/ccd.json"), {component(_zendeskUserID)}),
          "GET", mDesk.agentEmail, Authorization::AsEmailWithCredential);
}

void ZendeskController::uploadFilesAtPath(const QString& path)
{
    const QFileInfo info(path);
    QFile file(path);
    // Opening the file proves that it can be read, which a check of its existence would not.
    // isFile() also turns away directories.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        // Nothing is sent: an empty upload would pass for the bundle.
        mLastErrorDescription = fillFormat(QStringLiteral("The file \"%@\" cannot be read."), {path});
        logLine(mLastErrorDescription);
        QPointer<ZendeskController> self(this);
        // The callback waits for the next turn of the event loop, so the delegate is never called
        // from inside uploadFilesAtPath(). The delegate is looked up at that moment, so one
        // replaced meanwhile is respected.
        QTimer::singleShot(0, this, [self] {
            if (self && self->_delegate)
                self->_delegate->filesUploadedWithToken(QString());
        });
        return;
    }
    // The contents are not read here. The request carries the path as its body file and an empty
    // body, so the file must stay in place while the request waits in the queue.
    file.close();
    // Only the last part of the path reaches the desk: "/tmp/a b.zip" is sent as
    // "filename=a%20b.zip".
    start(Handler::FilesUploaded, QStringLiteral("uploads.json?filename=") + component(info.fileName()), "POST",
          mDesk.agentEmail, Authorization::AsEmailWithCredential, {{"Content-Type", "application/binary"}}, {},
          path);
}

bool ZendeskController::createZendeskTicketWithUploadToken(const QString& token, const QString& /*name*/,
                                                           const QString& email, const QString& title,
                                                           const QString& description, const QString& compagny,
                                                           const QString& endUserCompagny)
{
    // Builds one custom field object. The id goes in as a bare number and the value as an escaped
    // string, so quotes in a company name cannot end the JSON string early.
    auto field = [](const char* id, const QString& value) {
        return fillFormat(QStringLiteral("{\"id\": %i, \"value\": \"%@\"}"), {QString::fromLatin1(id), jsonBodyValue(value)});
    };
    // Stands in for an empty company name, so both company fields always carry some text.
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
    // The comment object is left open here so that the upload token can be added inside it; its
    // brace is closed after the token check. encodeStringForPost() runs first because
    // jsonBodyValue() keeps the "\n" and "\t" escapes it produces.
    QString comment = fillFormat(QStringLiteral("\"comment\": {\"body\": \"%@\""),
                                 {jsonBodyValue(encodeStringForPost(description))});
    if (!token.isEmpty())
        comment += fillFormat(QStringLiteral(", \"uploads\": \"%@\""), {jsonBodyValue(token)});
    comment += QLatin1Char('}');
    const QString body = QStringLiteral("{\"request\": {")
                         + fillFormat(QStringLiteral("\"subject\": \"%@\""), {jsonBodyValue(title)})
                         + QStringLiteral(" , \"custom_fields\": [") + fields.join(QLatin1Char(','))
                         + QStringLiteral("] , ") + comment + QStringLiteral("}}");
    // Signed with the person's e-mail and the API credential, so a ticket can be created without
    // the person's desk password.
    start(Handler::TicketSent, QStringLiteral("requests.json"), "POST", email, Authorization::AsEmailWithCredential,
          {{"Content-Type", "application/json"}}, body.toUtf8());
    // True means only that the request was handed over. Its outcome reaches the delegate later,
    // through the ticketSent() handler or a failure callback.
    return true;
}

void ZendeskController::updateZendeskTicketWithUploadToken(const QString& token, const QString& ticketUniqueID,
                                                           const QString& comment, const QString& email)
{
    QString body = fillFormat(QStringLiteral("{\"request\": {\"comment\": {\"body\":\"%@\""),
                              {jsonBodyValue(encodeStringForPost(comment))});
    if (!token.isEmpty())
        body += fillFormat(QStringLiteral(", \"uploads\":\"%@\""), {jsonBodyValue(token)});
    // Closes, from the inside out, the comment, the request and the whole body. The optional
    // uploads entry has to be added before this.
    body += QStringLiteral("}}}");
    start(Handler::TicketUpdated, fillFormat(QStringLiteral("requests/%@.json"), {component(ticketUniqueID)}), "PUT",
          email, Authorization::AsSignedInUser, {{"Content-Type", "application/json"}}, body.toUtf8());
}

void ZendeskController::getIdentitiesWithUserUniqueID(const QString& userID)
{
    // First half of the verification chain. Its handler takes an identity from the answer and
    // passes it to requestUserVerificationWithUserUniqueID().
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
    // Waiting requests are dropped before the running one is ended, so none of them can take its
    // place.
    mQueue.clear();
    endTransfer();
    // Bytes already collected from the cancelled answer are discarded, so they cannot be mixed
    // into the next one.
    _lastResponseString.clear();
}

void ZendeskController::startRequestWithURL(const QString& url, const QByteArray& method,
                                            const QString& authorizationEmail,
                                            const QList<QPair<QByteArray, QByteArray>>* headers,
                                            const QByteArray* body)
{
    Pending pending;
    // The handler is copied into the request now, so recording another one while this request
    // waits does not redirect its answer.
    pending.handler = _nextSelectorAfterResponse;
    pending.url = url;
    pending.method = method.isEmpty() ? QByteArray("GET") : method;
    // The header value is also fixed at this point; a later change of desk or password does not
    // alter a request already queued.
    pending.authorization = basicAuthorization(authorizationEmail);
    // Headers and body are optional and are copied, so the caller's objects need not outlive this
    // call.
    if (headers)
        pending.headers = *headers;
    if (body)
        pending.body = *body;
    enqueue(std::move(pending));
}
