/*
 * Serves two help commands, contacting support and opening the knowledge base, through callbacks
 * held in mSupport. The support controller is made by finishLaunching or, when there is none yet,
 * by contactSupport, and is then kept and shown again. Its factory receives the program's name,
 * version and system description gathered here. System details and the knowledge base address come
 * from functions in the support namespace, and a command that cannot go ahead writes a diagnostic
 * line and returns.
 */
#include "PlenwickApplication.h"

#include "platform/appbase/DiagnosticLog.h"

#include <QDesktopServices>

PlenwickApplication::PlenwickApplication(const platform::appbase::ProgramIdentity& identity, QObject* parent)
    : QObject(parent), mShell(identity)
{
}

PlenwickApplication::~PlenwickApplication() = default;

void PlenwickApplication::finishLaunching()
{
    // The factory is optional, and an existing controller is kept, so a repeated call does not
    // replace it.
    if (!mContactSupportController && mSupport.makeContactSupportController)
        mContactSupportController = mSupport.makeContactSupportController(applicationInformationForSupport(), *this);
}

ApplicationInformation PlenwickApplication::applicationInformationForSupport() const
{
    return {{QStringLiteral("bundleName"), applicationBundleName()},
            {QStringLiteral("bundleVersion"), applicationBundleVersionString()},
            {QStringLiteral("macOSVersionString"), macOSVersionString(mSupport.osReleasePaths)},
            {QStringLiteral("operatingSystemName"), operatingSystemName(mSupport.osReleasePaths)},
            {QStringLiteral("contactSupportVersion"), QStringLiteral("1.0.3")}};
}

QString PlenwickApplication::applicationBundleName() const
{
    const char* name = mShell.identity().name;
    // A null name gives a null QString, so the bundleName entry is still present in the support
    // information.
    return name ? QString::fromUtf8(name) : QString();
}

QString PlenwickApplication::applicationBundleVersionString() const
{
    const char* version = mShell.identity().version;
    return version ? QString::fromUtf8(version) : QString();
}

QStringList PlenwickApplication::supportFilePathsWithDate(const QDate&) const { return {}; }

bool PlenwickApplication::showInvolvedPlaylistsView() const { return false; }

QString PlenwickApplication::osReleaseValue(const QString& text, const QString& key)
{
    return support::osReleaseValue(text, key);
}

QString PlenwickApplication::macOSVersionString(const QStringList& osReleasePaths)
{
    return support::systemVersionTag(osReleasePaths);
}

QString PlenwickApplication::operatingSystemName(const QStringList& osReleasePaths)
{
    return support::systemVersionString(osReleasePaths);
}

QUrl PlenwickApplication::knowledgeBaseUrl(const QString& helpDeskAddress)
{
    return support::knowledgeBaseUrl(helpDeskAddress);
}

void PlenwickApplication::contactSupport()
{
    // The same creation step as in finishLaunching, for a controller that launching did not make.
    // A factory that returned null is tried again here.
    if (!mContactSupportController && mSupport.makeContactSupportController)
        mContactSupportController = mSupport.makeContactSupportController(applicationInformationForSupport(), *this);
    if (!mContactSupportController) {
        platform::appbase::diagnosticLog("contact support: this program has no support window");
        return;
    }
    mContactSupportController->showWindow();
}

void PlenwickApplication::searchKnowledgeBase()
{
    const QUrl page = knowledgeBaseUrl(mSupport.helpDeskAddress ? mSupport.helpDeskAddress() : QString());
    if (page.isEmpty()) {
        platform::appbase::diagnosticLog("knowledge base: no help desk address is set");
        return;
    }
    // A supplied openUrl replaces the desktop's handler, and its result decides whether the
    // failure is logged. The temporary UTF-8 bytes live until the logging call ends.
    if (!(mSupport.openUrl ? mSupport.openUrl(page) : QDesktopServices::openUrl(page)))
        platform::appbase::diagnosticLogf("knowledge base: %s could not be opened", page.toString().toUtf8().constData());
}
