// The help-desk client's response handlers: what each answer of the desk tells, read into the
// client's users, fields and tickets, and passed on to its delegate.
#include "ZendeskController.h"

#include <QRegularExpression>
#include <QSet>

// ---------------------------------------------------------------------------------------------
// Response handlers

void ZendeskController::getTicketFieldsInfoWithIDRetrieved(const QString& response)
{
    // The id is the number right after an address ending in ".json": from
    // `246855.json","id":246855,` it reads "246855".
    const QString fieldID = valueForCurlKey(QStringLiteral(".json\",\"id\":"), response, QLatin1Char(','));
    QList<QVariantMap> options;
    // The split cuts through the key "name", so each option's piece starts with the rest of it.
    // `{"name":"A","value":"a"}` leaves `me":"A","value":"a"}`, giving name "A" and value "a". A
    // piece lacking either key adds no option.
    for (const QString& piece : response.split(QStringLiteral("{\"na"))) {
        const QString name = valueForCurlKey(QStringLiteral("me\":\""), piece, QLatin1Char('"'));
        const QString value = valueForCurlKey(QStringLiteral("value\":\""), piece, QLatin1Char('"'));
        if (!name.isNull() && !value.isNull())
            options.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}});
    }
    // Without an id there is no key to store the options under, so they are dropped and the
    // delegate is not told.
    if (fieldID.isNull())
        return;
    // Replaces the options held for this field, so fetching it again does not add them twice.
    _ticketFieldsInfoDict.insert(fieldID, options);
    if (_delegate)
        _delegate->ticketFieldsInfoRetrievedWithFieldUniqueID(fieldID);
}

void ZendeskController::retrieveInfoFromUserResponse(const QString& response)
{
    // A user record carries its own address ending in ".json". An answer without one names no
    // user, so the id becomes null and the state unknown.
    const QStringList pieces = response.split(QStringLiteral(".json"));
    if (pieces.size() < 2) {
        _zendeskUserID = QString();
        _zendeskUserState = 2;
        return;
    }
    // The id lies between the last "users/" and the first ".json": an address ending in
    // "users/42.json" gives "42".
    _zendeskUserID = pieces.first().split(QStringLiteral("users/")).last();
    if (response.contains(QStringLiteral("verified\":true")))
        _zendeskUserState = 0;
    else if (response.contains(QStringLiteral("verified\":false")))
        _zendeskUserState = 1;
    else
        _zendeskUserState = 2;
    // A JSON null arrives here as the text "null", the same mark the field starts with, and
    // listingRequestsRetrieved() takes it as no organisation. If the key is absent, the earlier
    // value stays.
    QString organization = valueForCurlKey(QStringLiteral("organization_id\":"), response, QLatin1Char(','));
    if (!organization.isNull()) {
        // The last key of its object is followed by the object's end rather than a comma.
        const qsizetype end = organization.indexOf(QRegularExpression(QStringLiteral("[}\\]]")));
        // For `"organization_id":7}],"count":1` the scan stops at the comma with "7}]", and the
        // cut leaves "7".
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
    // Each ticket gets a piece of its own, so a key missing from one ticket is not filled from the
    // next. The text before the first ticket normally has no status and is skipped.
    for (const QString& piece : response.split(QStringLiteral("{\"url\":\""))) {
        const QString status = valueForCurlKey(QStringLiteral("\"status\":\""), piece, QLatin1Char('"'));
        if (status.isNull() || status == QLatin1String("solved") || status == QLatin1String("closed"))
            continue;
        const QString subject = valueForCurlKey(QStringLiteral("\"subject\":\""), piece, QLatin1Char('"'));
        const QString ticketID = valueForCurlKey(QStringLiteral("json\",\"id\":"), piece, QLatin1Char(','));
        // 246855 is the custom field in which createZendeskTicketWithUploadToken() puts the
        // application tag. The key includes the opening quote, so a ticket whose field is null
        // does not match and is left out.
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
    // The first record of each id wins and the order is kept: ids 5, 7, 5 become 5, 7.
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
    // First step of the listing chain: own tickets, then the organisation's, then those the person
    // is copied on. The delegate hears once, at whichever step ends the chain.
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
    // The chain goes on even when this answer added nothing.
    appendTicketsFromResponse(response);
    getListingRequestsWithCcd();
}

void ZendeskController::getListingRequestsWithCcdRetrieved(const QString& response)
{
    appendTicketsFromResponse(response);
    // The three lists can overlap, so duplicates are removed only after the last has been added
    // and before the delegate reads the result. The person's own list came first, so its records
    // are the ones kept.
    removeDuplicateTickets();
    if (_delegate)
        _delegate->ticketListingRetrieved();
}

void ZendeskController::filesUploaded(const QString& response)
{
    const QString token = valueForCurlKey(QStringLiteral("\"token\":\""), response, QLatin1Char('"'));
    // After a refused status the reason is already recorded, and this more general text must not
    // replace it.
    if (token.isEmpty() && !mStatusRefused) {
        mLastErrorDescription = QStringLiteral("The support desk's answer to the upload holds no token.");
        logLine(mLastErrorDescription);
    }
    // An empty token is passed on as null, the delegate's sign for none.
    if (_delegate)
        _delegate->filesUploadedWithToken(token.isEmpty() ? QString() : token);
}

void ZendeskController::ticketSent(const QString& response)
{
    // The id runs up to the dot: "/api/v2/requests/35.json" gives "35".
    const QString ticketID = valueForCurlKey(QStringLiteral("/api/v2/requests/"), response, QLatin1Char('.'));
    // Noted before the callback, so a delegate that receives no id can already read the reason
    // from lastErrorDescription().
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
    // A refused request has its own error text, so only an accepted answer without an id is
    // reported here.
    if (!ticketID.isEmpty() || mStatusRefused)
        return;
    mLastErrorDescription = QStringLiteral("The support desk's answer names no ticket.");
    logLine(mLastErrorDescription);
}

void ZendeskController::getIdentitiesWithUserUniqueIDRetrieved(const QString& response)
{
    // Takes the first identity address in the answer: "/identities/9.json" gives "9". Both this
    // and the user id are needed to build the next request.
    const QString identity = valueForCurlKey(QStringLiteral("/identities/"), response, QLatin1Char('.'));
    const QString userID = valueForCurlKey(QStringLiteral("\"user_id\":"), response, QLatin1Char(','));
    if (!identity.isEmpty() && !userID.isEmpty()) {
        requestUserVerificationWithUserUniqueID(userID, identity);
        return;
    }
    // An error already recorded for this request is more precise and is kept.
    if (mLastErrorDescription.isEmpty())
        mLastErrorDescription = QStringLiteral("The support desk's answer names no identity to verify.");
    logLine(mLastErrorDescription);
    // No verification request is sent, so its handler is called directly. This resets the flag and
    // gives the delegate its callback; lastErrorDescription() then tells why nothing was
    // requested.
    requestUserVerificationWithUserUniqueIDRetrieved(QString());
}

void ZendeskController::requestUserVerificationWithUserUniqueIDRetrieved(const QString& /*response*/)
{
    // The flag is copied and cleared before the delegate is called, since the callback may start
    // another verification that sets it again. Clearing also happens without a delegate, so the
    // next chain starts fresh.
    const bool forUser = mVerifyingForUser;
    mVerifyingForUser = false;
    if (!_delegate)
        return;
    if (forUser)
        _delegate->userHasBeenVerified();
    else
        _delegate->newUserCreated();
}
