/*
 * Acts as the client's owner in tests and turns its callbacks into text that a test can compare as
 * one list. A callback override hands its name, and its argument if it has one, to note(), which
 * appends the text and then calls react() to run the function registered under the bare name.
 * Recording comes first, so calls that a reaction sets off land after the callback that caused
 * them.
 */
#pragma once
// A delegate of the help-desk client for tests: it records every callback in order, as
// "name" or "name(argument)" with "nil" for a null argument, and can react to one.
#include "ZendeskController.h"

#include <QStringList>

#include <functional>
#include <map>

class RecordingDelegate : public ZendeskControllerDelegate_Protocol {
public:
    QStringList calls;
    // A test may change these values between calls; applicationInfo() hands out the current map
    // and leaves no entry in calls.
    QVariantMap info{{QStringLiteral("bundleName"), QStringLiteral("Corvane Video")},
                     {QStringLiteral("bundleVersion"), QStringLiteral("3.2.1")},
                     {QStringLiteral("macOSVersionString"), QStringLiteral("6.1.0-13-amd64")}};
    // Runs after the callback of that name is recorded.
    std::map<QString, std::function<void()>> reactions;

    void userHasBeenVerified() override { note(QStringLiteral("userHasBeenVerified")); }
    void newUserCreated() override { note(QStringLiteral("newUserCreated")); }
    void userInfoRetrieved() override { note(QStringLiteral("userInfoRetrieved")); }
    void zendeskTicketSentSuccessFullyWithTicketUniqueID(const QString& id) override
    {
        note(QStringLiteral("zendeskTicketSentSuccessFullyWithTicketUniqueID"), id);
    }
    void zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const QString& id) override
    {
        note(QStringLiteral("zendeskTicketUpdatedSuccessFullyWithTicketUniqueID"), id);
    }
    void ticketListingRetrieved() override { note(QStringLiteral("ticketListingRetrieved")); }
    void filesUploadedWithToken(const QString& token) override { note(QStringLiteral("filesUploadedWithToken"), token); }
    void zendeskConnectionDidFail() override { note(QStringLiteral("zendeskConnectionDidFail")); }
    void ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& id) override
    {
        note(QStringLiteral("ticketFieldsInfoRetrievedWithFieldUniqueID"), id);
    }
    void userInfoRetrievedFailed() override { note(QStringLiteral("userInfoRetrievedFailed")); }
    void creationTicketFailedErrorDescription(const QString& message) override
    {
        // The text is stored before note() so that a reaction can already read it, and it stays
        // out of calls to keep the compared lists short.
        lastMessage = message;
        note(QStringLiteral("creationTicketFailedErrorDescription"));
    }
    void updateTicketFailedErrorDescription(const QString& message) override
    {
        lastMessage = message;
        note(QStringLiteral("updateTicketFailedErrorDescription"));
    }
    QVariantMap applicationInfo() override { return info; }

    QString lastMessage;

private:
    void note(const QString& name, const QString& argument)
    {
        // A null argument is written as "name(nil)", while an empty one that is not null gives
        // "name()".
        calls.append(name + QLatin1Char('(') + (argument.isNull() ? QStringLiteral("nil") : argument) + QLatin1Char(')'));
        react(name);
    }
    void note(const QString& name)
    {
        calls.append(name);
        react(name);
    }
    void react(const QString& name)
    {
        // The lookup uses the bare name, without the argument. The reaction runs inside the
        // client's own callback, so it must not replace or erase its own entry while running.
        auto found = reactions.find(name);
        if (found != reactions.end())
            found->second();
    }
};
