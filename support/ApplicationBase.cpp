/*
 * Collects what a support request says about the program and the system, and runs the two support
 * menu actions. Launching and contactSupport() both get the window through
 * makeContactSupportController(), which needs the factory that setSupportServicesOf() puts into
 * mSupport, so the services have to be set before finishLaunching() for a window made at launch.
 * The system's version and name are read from the os-release files by free functions of this
 * namespace.
 */
#include "ApplicationBase.h"

#include "platform/appbase/DiagnosticLog.h"

#include <QDesktopServices>

namespace support {

ApplicationBase::ApplicationBase(const platform::appbase::ProgramIdentity& identity, Variant variant, QObject* parent)
    : QObject(parent), mShell(identity), mVariant(variant)
{
}

ApplicationBase::~ApplicationBase() = default;

void ApplicationBase::makeContactSupportController()
{
    // An existing controller is kept, so a repeated call does not replace the window, and an empty
    // factory leaves the pointer null. The information is taken at this moment through the virtual
    // function, so a subclass's override counts.
    if (!mContactSupportController && mSupport.makeContactSupportController)
        mContactSupportController = mSupport.makeContactSupportController(applicationInformationForSupport(), *this);
}

void ApplicationBase::finishLaunching() { makeContactSupportController(); }

ApplicationInformation ApplicationBase::applicationInformationForSupport() const
{
    return {{QStringLiteral("bundleName"), applicationBundleName()},
            {QStringLiteral("bundleVersion"), applicationBundleVersionString()},
            {QStringLiteral("macOSVersionString"), macOSVersionString(mSupport.osReleasePaths)},
            {QStringLiteral("operatingSystemName"), operatingSystemName(mSupport.osReleasePaths)},
            {QStringLiteral("contactSupportVersion"), QString::fromUtf8(mVariant.contactSupportVersion)}};
}

QString ApplicationBase::applicationBundleName() const
{
    const char* name = mShell.identity().name;
    return name ? QString::fromUtf8(name) : QString();
}

QString ApplicationBase::applicationBundleVersionString() const
{
    const char* version = mShell.identity().version;
    return version ? QString::fromUtf8(version) : QString();
}

QStringList ApplicationBase::supportFilePathsWithDate(const QDate&) const { return {}; }

bool ApplicationBase::showInvolvedPlaylistsView() const { return false; }

QString ApplicationBase::macOSVersionString(const QStringList& osReleasePaths)
{
    return systemVersionTag(osReleasePaths);
}

QString ApplicationBase::operatingSystemName(const QStringList& osReleasePaths)
{
    return systemVersionString(osReleasePaths);
}

QString ApplicationBase::osReleaseValue(const QString& text, const QString& key)
{
    // The qualified name picks the free function; unqualified, the name would find this member
    // first and call itself without end.
    return support::osReleaseValue(text, key);
}

QUrl ApplicationBase::knowledgeBaseUrl(const QString& helpDeskAddress)
{
    return support::knowledgeBaseUrl(helpDeskAddress);
}

bool ApplicationBase::canSearchKnowledgeBase() const
{
    // Building the URL here too makes an address that gives no page count as unset, just as in
    // searchKnowledgeBase().
    return mSupport.helpDeskAddress && !knowledgeBaseUrl(mSupport.helpDeskAddress()).isEmpty();
}

void ApplicationBase::contactSupport()
{
    // Only a variant that asks for it tries again here, which helps when the services were set
    // after launch.
    if (mVariant.makesSupportWindowOnDemand)
        makeContactSupportController();
    if (!mContactSupportController) {
        platform::appbase::diagnosticLog("contact support: this program has no support window");
        return;
    }
    mContactSupportController->showWindow();
}

void ApplicationBase::searchKnowledgeBase()
{
    const QUrl page = knowledgeBaseUrl(mSupport.helpDeskAddress ? mSupport.helpDeskAddress() : QString());
    if (page.isEmpty()) {
        platform::appbase::diagnosticLog("knowledge base: no help desk address is set");
        return;
    }
    if (!(mSupport.openUrl ? mSupport.openUrl(page) : QDesktopServices::openUrl(page)))
        platform::appbase::diagnosticLogf("knowledge base: %s could not be opened", page.toString().toUtf8().constData());
}

}  // namespace support
