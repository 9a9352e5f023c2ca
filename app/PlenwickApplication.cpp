#include "PlenwickApplication.h"

#include "platform/appbase/DiagnosticLog.h"

#include <QDesktopServices>
#include <QFile>

PlenwickApplication::PlenwickApplication(const platform::appbase::ProgramIdentity& identity, QObject* parent)
    : QObject(parent), mShell(identity)
{
}

PlenwickApplication::~PlenwickApplication() = default;

void PlenwickApplication::finishLaunching()
{
    if (!mContactSupportController && mSupport.makeContactSupportController)
        mContactSupportController = mSupport.makeContactSupportController(applicationInformationForSupport(), *this);
}

ApplicationInformation PlenwickApplication::applicationInformationForSupport() const
{
    return {{QStringLiteral("bundleName"), applicationBundleName()},
            {QStringLiteral("bundleVersion"), applicationBundleVersionString()},
            {QStringLiteral("macOSVersionString"), macOSVersionString(mSupport.osReleasePaths)},
            {QStringLiteral("contactSupportVersion"), QStringLiteral("1.0.3")}};
}

QString PlenwickApplication::applicationBundleName() const
{
    const char* name = mShell.identity().name;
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
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (!line.startsWith(key + QLatin1Char('=')))
            continue;
        const QString value = line.mid(key.size() + 1);
        if (value.isEmpty() || (value[0] != QLatin1Char('"') && value[0] != QLatin1Char('\'')))
            return value;
        // A quoted value: the quotes go, and a backslash keeps the character after it.
        const QChar quote = value[0];
        QString unquoted;
        for (qsizetype i = 1; i < value.size(); ++i) {
            if (value[i] == quote)
                break;
            if (value[i] == QLatin1Char('\\') && i + 1 < value.size())
                ++i;
            unquoted += value[i];
        }
        return unquoted;
    }
    return {};
}

QString PlenwickApplication::macOSVersionString(const QStringList& osReleasePaths)
{
    const QStringList paths = osReleasePaths.isEmpty()
                                  ? QStringList{QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")}
                                  : osReleasePaths;
    for (const QString& path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return osReleaseValue(QString::fromUtf8(file.read(64 * 1024)), QStringLiteral("PRETTY_NAME"));
    }
    return {};
}

QUrl PlenwickApplication::knowledgeBaseUrl(const QString& helpDeskAddress)
{
    const QUrl desk = QUrl::fromUserInput(helpDeskAddress.trimmed());
    if (!desk.isValid() || desk.host().isEmpty())
        return {};
    QUrl page;
    page.setScheme(QStringLiteral("https"));
    page.setHost(desk.host());
    if (desk.port() != -1)
        page.setPort(desk.port());
    page.setPath(QStringLiteral("/forums"));
    return page;
}

void PlenwickApplication::contactSupport()
{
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
    if (!(mSupport.openUrl ? mSupport.openUrl(page) : QDesktopServices::openUrl(page)))
        platform::appbase::diagnosticLogf("knowledge base: %s could not be opened", page.toString().toUtf8().constData());
}
