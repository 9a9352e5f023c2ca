#pragma once
// The support library's client of the help desk (REST API v2). It finds the person asking for
// support among the desk's users, creates or verifies that user, reads the options of three
// custom ticket fields, lists the person's open tickets, uploads the support bundle and creates
// a ticket or comments on one. Request bodies come from fixed text templates; answers are read
// by scanning their text for fixed keys.
//
// Everything runs on the main thread. One request is in flight at a time; a request started
// meanwhile waits in a queue and goes out, in order, once the one before it has ended.
//
// Authorisation: requests in the agent's name carry "Basic" and the agent e-mail, "/" and the API
// credential; the new ticket carries the person's e-mail the same way; the person's own ticket
// list and comments carry the person's e-mail and desk password ("<e-mail>:<password>"), held in
// memory only. The credential comes from the keyring and is never logged or shown.
#include "CryptoHelper.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTextStream;

namespace platform::defaults {
class Defaults;
}
namespace platform::http {
class Transfer;
class Transport;
}
namespace platform::keyring {
class Store;
}

// What the client tells its delegate. Every callback but applicationInfo() is optional: its
// default does nothing. A text argument that is null stands for "none" (no id, no token).
class ZendeskControllerDelegate_Protocol {
public:
    virtual ~ZendeskControllerDelegate_Protocol() = default;

    virtual void userHasBeenVerified() {}
    virtual void newUserCreated() {}
    virtual void userInfoRetrieved() {}
    virtual void zendeskTicketSentSuccessFullyWithTicketUniqueID(const QString& /*ticketID*/) {}
    virtual void zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const QString& /*ticketID*/) {}
    virtual void ticketListingRetrieved() {}
    virtual void filesUploadedWithToken(const QString& /*token*/) {}
    virtual void zendeskConnectionDidFail() {}
    virtual void ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& /*fieldID*/) {}
    virtual void creationTicketCanceled() {} // declared for the window; the client never sends it
    virtual void userInfoRetrievedFailed() {}
    virtual void creationTicketFailedErrorDescription(const QString& /*message*/) {}
    virtual void updateTicketFailedErrorDescription(const QString& /*message*/) {}
    // The application information: "bundleName", "bundleVersion", "macOSVersionString" are read.
    virtual QVariantMap applicationInfo() = 0;
};

class ZendeskController : public QObject {
    Q_OBJECT
public:
    // Where the desk is and in whose name the client speaks.
    struct Desk {
        QString address;    // scheme and host, no final "/"
        QString agentEmail;
        QString credential; // the API credential, decoded; never logged
        int transferTimeoutMilliseconds = 120000; // for the client's own network transport
    };

    // The delegate is not owned and must outlive the client (or be replaced first).
    explicit ZendeskController(ZendeskControllerDelegate_Protocol* delegate, QObject* parent = nullptr);
    ~ZendeskController() override;

    // ---- set-up by the window (none is owned) ----
    void setDesk(const Desk& desk) { mDesk = desk; }
    const Desk& desk() const { return mDesk; }
    // The transport requests go through; by default one over the network of the client's own.
    void setTransport(platform::http::Transport* transport);
    // Where the client's diagnostic lines go (standard error when empty). A desk that cannot be
    // reached is told there, in one line, and to the delegate; the client shows no alert.
    void setLog(std::function<void(const QString&)> log) { mLog = std::move(log); }
    // The person's desk password for their own ticket list and comments (in memory only).
    void setUserPassword(const QString& email, const QString& password);

    // ---- accessors ----
    const QList<QVariantMap>& relatedTickets() const { return _relatedTickets; }
    void setRelatedTickets(const QList<QVariantMap>& tickets) { _relatedTickets = tickets; }
    QString organizationID() const { return _organizationID; }
    void setOrganizationID(const QString& organizationID) { _organizationID = organizationID; }
    const QMap<QString, QList<QVariantMap>>& ticketFieldsInfoDict() const { return _ticketFieldsInfoDict; }
    void setTicketFieldsInfoDict(const QMap<QString, QList<QVariantMap>>& fields) { _ticketFieldsInfoDict = fields; }
    ZendeskControllerDelegate_Protocol* delegate() const { return _delegate; }
    void setDelegate(ZendeskControllerDelegate_Protocol* delegate) { _delegate = delegate; }
    int zendeskUserState() const { return _zendeskUserState; } // 0 verified, 1 unverified, 2 unknown
    QString zendeskUserID() const { return _zendeskUserID; }     // null: none
    QString zendeskFieldTagForDeviceModelName() const { return _zendeskFieldTagForDeviceModelName; }
    // What went wrong with the last request (the status text, a missing token, an unreadable
    // file); empty when it went well. Never holds a credential.
    QString lastErrorDescription() const { return mLastErrorDescription; }
    // The HTTP status of the last answer (0 when none came).
    int lastStatus() const { return mStatus; }
    bool isRequestInFlight() const { return _zendeskConnection != nullptr; }
    int queuedRequestCount() const { return static_cast<int>(mQueue.size()); }

    // ---- requests ----
    void getTicketFieldsInfoWithID(const QString& fieldID);
    void getUserInfoWithZendeskEmail(const QString& email);
    void createUserWithEmail(const QString& email, const QString& loginName);
    // Has the desk mail the user at `email` (the user found last) to confirm the address; ends
    // with userHasBeenVerified().
    void verifyUserWithEmail(const QString& email);
    void getListingRequestsWithEmail(const QString& email);
    void getListingRequestsWithCurrentOrganization();
    void getListingRequestsWithCcd();
    void uploadFilesAtPath(const QString& path);
    bool createZendeskTicketWithUploadToken(const QString& token, const QString& name, const QString& email,
                                            const QString& title, const QString& description,
                                            const QString& compagny, const QString& endUserCompagny);
    void updateZendeskTicketWithUploadToken(const QString& token, const QString& ticketUniqueID,
                                            const QString& comment, const QString& email);
    void getIdentitiesWithUserUniqueID(const QString& userID);
    void requestUserVerificationWithUserUniqueID(const QString& userID, const QString& identities);
    // Cancels the request in flight (no callback follows for it) and every queued one.
    void cancelZendeskConnection();

    // Starts (or queues) a request for the handler recorded last, authorised as the agent when
    // `authorizationEmail` is the agent e-mail and as the person of that e-mail otherwise.
    void startRequestWithURL(const QString& url, const QByteArray& method, const QString& authorizationEmail,
                             const QList<QPair<QByteArray, QByteArray>>* headers, const QByteArray* body);

    // ---- texts ----
    // The text after the first `key` up to `endChar`, the end of the text, or position 100000
    // (that character included, logged "avoid infinite loop"); null when `key` is absent.
    static QString valueForCurlKey(const QString& key, const QString& string, QChar endChar);
    // Double quotes become single quotes, tabs and line feeds their JSON escapes, and a backslash
    // not followed by "n" or "t" becomes "|"; a null text gives the empty text.
    static QString encodeStringForPost(const QString& text);
    // Percent-escapes, in UTF-8, the characters that may not stand in a URL.
    static QString escapeString(const QString& text);
    // `value` as the text of a JSON string of a body, which the desk reads back as given: the
    // escapes the forms above leave ("\n", "\t") stay; every other backslash, double quote and
    // control character gets its JSON escape.
    static QString jsonBodyValue(const QString& value);

    QString zendeskFieldTagForApplicationName(const QString& name) const;
    QString zendeskFieldTagForOSVersion() const;
    void setZendeskFieldTagForDeviceModelName(const QString& modelName);
    QString gatherApplicationName() const;
    QString gatherVersion() const;
    // Reads a user answer: user id, state and organisation.
    void retrieveInfoFromUserResponse(const QString& response);

    // ---- the authorisation codec ----
    // Base64 without any line feed; the empty text for empty data.
    static QString reloadAllTicketWithString(const QByteArray& data);
    // `text` in `encoding`, then reloadAllTicketWithString().
    static QString setUsersTag(const QString& text, CryptoHelper::StringEncoding encoding);
    // Decodes like CryptoHelper::base64DecodeString, but gives nothing for a null text and drops
    // the last decoded byte (empty data when nothing decodes).
    static std::optional<QByteArray> setTagsWithString(const QString& text);
    // setTagsWithString(), read as UTF-8; null when it gives nothing.
    static QString reloadTicketWithString(const QString& text);

    // ---- set-up of a program ----
    // Whether the command line asks to configure the help desk ("--configure-help-desk").
    static bool isConfigureCommand(int argc, char** argv);
    // `--configure-help-desk ADDRESS AGENT-EMAIL [--encoded]`: stores the address and e-mail in the
    // program's preferences and the credential, read from `input` (the first line; with
    // --encoded, in its stored Base64 form), in the keyring. Prints nothing secret; answers the
    // exit status (0 done, 1 refused or failed, 2 a wrong command line).
    static int configureHelpDesk(const QStringList& arguments, const QString& programIdentifier,
                                 QTextStream& input, QTextStream& output, QTextStream& errors,
                                 platform::defaults::Defaults& defaults, platform::keyring::Store& store);
    // The whole command for a program's main(): its own application object, the standard
    // streams, the program's preferences and the desktop keyring.
    static int runConfigureCommand(int argc, char** argv, const QString& programIdentifier);

    // Reads the desk of the program from its preferences and the keyring; `done` gets the desk
    // (credential empty) and a reason when it cannot be used.
    static void loadDesk(const platform::defaults::Defaults& defaults, const QString& programIdentifier,
                         platform::keyring::Store& store,
                         std::function<void(const Desk& desk, const QString& problem)> done);

private:
    enum class Handler {
        None,
        TicketFields,
        UserSearch,
        NewUser,
        ListingRequests,
        ListingOrganization,
        ListingCcd,
        FilesUploaded,
        TicketSent,
        TicketUpdated,
        Identities,
        RequestVerification,
    };
    enum class Authorization { AsEmailWithCredential, AsSignedInUser };
    struct Pending {
        Handler handler;
        QString url;
        QByteArray method;
        QByteArray authorization; // the header value; empty: none
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QString bodyFile;
    };

    void start(Handler handler, const QString& path, const QByteArray& method, const QString& email,
               Authorization authorization, const QList<QPair<QByteArray, QByteArray>>& headers = {},
               const QByteArray& body = {}, const QString& bodyFile = {});
    void enqueue(Pending pending);
    void launch(Pending pending);
    void startNextQueued();
    void responseReceived(platform::http::Transfer* transfer, int status, const QString& reason);
    void dataReceived(platform::http::Transfer* transfer, const QByteArray& chunk);
    void loadingFinished(platform::http::Transfer* transfer);
    void connectionFailed(platform::http::Transfer* transfer, const QString& error);
    // A status outside 2xx, or an answer that is not the desk's: `description` (the "Error Code"
    // text when empty) and the failure callback of the request.
    void refuseStatus(int status, const QString& reason, const QString& description = {});
    void noteMissingTicketID(const QString& ticketID);
    void logLine(const QString& line) const;
    void lostConnection();
    void endTransfer();
    QString apiURL(const QString& path) const;
    QByteArray basicAuthorization(const QString& email) const;
    void callHandler(Handler handler, const QString& text);

    // the response handlers
    void getTicketFieldsInfoWithIDRetrieved(const QString& response);
    void userInfoRetrieved(const QString& response);
    void newUserCreated(const QString& response);
    void listingRequestsRetrieved(const QString& response);
    void listingTicketsWithOrganizationIDRetrieved(const QString& response);
    void getListingRequestsWithCcdRetrieved(const QString& response);
    void filesUploaded(const QString& response);
    void ticketSent(const QString& response);
    void ticketUpdated(const QString& response);
    void getIdentitiesWithUserUniqueIDRetrieved(const QString& response);
    void requestUserVerificationWithUserUniqueIDRetrieved(const QString& response);
    void appendTicketsFromResponse(const QString& response);
    void removeDuplicateTickets();
    QString failureMessage(bool update) const;

    QList<QVariantMap> _relatedTickets;
    QString _zendeskUserID;
    int _zendeskUserState = 2;
    platform::http::Transfer* _zendeskConnection = nullptr;
    Handler _nextSelectorAfterResponse = Handler::None;
    QByteArray _lastResponseString; // the bytes collected so far, decoded once at the end
    QString _organizationID = QStringLiteral("null");
    QString _zendeskFieldTagForDeviceModelName = QStringLiteral("unknown_device");
    QMap<QString, QList<QVariantMap>> _ticketFieldsInfoDict;
    ZendeskControllerDelegate_Protocol* _delegate = nullptr;

    Desk mDesk;
    std::unique_ptr<platform::http::Transport> mOwnTransport;
    platform::http::Transport* mTransport = nullptr;
    std::function<void(const QString&)> mLog;
    QString mUserEmail, mUserPassword;
    std::deque<Pending> mQueue;
    int mStatus = 0;                 // the status of the request in flight
    bool mStatusRefused = false;     // its status was outside 2xx
    bool mVerifyingForUser = false;  // the identity chain was started by verifyUserWithEmail()
    quint64 mCancellations = 0;      // counts cancelZendeskConnection() calls
    QString mLastErrorDescription;
};
