/*
 * Answers the application's support questions: it describes the program and the system to a
 * support window, and opens the help desk's knowledge base page. The identity given at
 * construction supplies name and version; the mSupport services supply the rest, and a service
 * left unset leads to a log line or a default. finishLaunching() has to run before
 * contactSupport() has a window to show.
 */
#include "PlenwickApplication.h"

#include "platform/appbase/DiagnosticLog.h"

#include <QDesktopServices>

namespace tools {

PlenwickApplication::PlenwickApplication(const platform::appbase::ProgramIdentity& identity, QObject* parent)
    : QObject(parent), mShell(identity)
{
}

PlenwickApplication::~PlenwickApplication() = default;

void PlenwickApplication::finishLaunching()
{
    // A call that finds a controller leaves it alone. Without a factory the pointer stays null,
    // which contactSupport() answers with a log line.
    if (!mContactSupportController && mSupport.makeContactSupportController)
        mContactSupportController = mSupport.makeContactSupportController(applicationInformationForSupport(), *this);
}

ApplicationInformation PlenwickApplication::applicationInformationForSupport() const
{
    return {{QStringLiteral("bundleName"), applicationBundleName()},
            {QStringLiteral("bundleVersion"), applicationBundleVersionString()},
            {QStringLiteral("macOSVersionString"), macOSVersionString()},
            {QStringLiteral("operatingSystemName"), support::systemVersionString(mSupport.osReleasePaths)},
            {QStringLiteral("contactSupportVersion"), QStringLiteral("1.0.2")}};
}

QString PlenwickApplication::applicationBundleName() const
{
    const char* name = mShell.identity().name;
    // A null name becomes an empty string, so the "bundleName" key is still present in the support
    // information.
    return name ? QString::fromUtf8(name) : QString();
}

QString PlenwickApplication::applicationBundleVersionString() const
{
    const char* version = mShell.identity().version;
    return version ? QString::fromUtf8(version) : QString();
}

QString PlenwickApplication::macOSVersionString() const { return support::systemVersionTag(mSupport.osReleasePaths); }

QStringList PlenwickApplication::supportFilePathsWithDate(const QDate&) const { return {}; }

bool PlenwickApplication::canSearchKnowledgeBase() const
{
    return mSupport.helpDeskAddress && !support::knowledgeBaseUrl(mSupport.helpDeskAddress()).isEmpty();
}

void PlenwickApplication::contactSupport()
{
    if (!mContactSupportController) {
        platform::appbase::diagnosticLog("contact support: this program has no support window");
        return;
    }
    mContactSupportController->showWindow();
}

void PlenwickApplication::searchKnowledgeBase()
{
    // An unset address service counts as an empty address, so both cases meet the same isEmpty()
    // test below.
    const QUrl page = support::knowledgeBaseUrl(mSupport.helpDeskAddress ? mSupport.helpDeskAddress() : QString());
    if (page.isEmpty()) {
        platform::appbase::diagnosticLog("knowledge base: no help desk address is set");
        return;
    }
    // An openUrl service replaces the desktop opener; whichever runs, a false result is only
    // logged.
    if (!(mSupport.openUrl ? mSupport.openUrl(page) : QDesktopServices::openUrl(page)))
        platform::appbase::diagnosticLogf("knowledge base: %s could not be opened", page.toString().toUtf8().constData());
}

}  // namespace tools
