#pragma once
// The application base that every program carrying the support window derives from: the
// program's shell (identity, the one quit path), the contact-support window made once at launch
// with the application's information and this object as its host, the support menu actions, and
// the system's version as the help desk is told it. What differs between the programs is given
// to the constructor (ApplicationBase::Variant).
#include "SupportHost.h"
#include "platform/appbase/ProgramShell.h"

#include <QDate>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace support {

// What a program gives its application base. `Host` is the program's own application class, the
// one the support window is handed as its host.
template <class Host>
struct SupportServicesOf {
    // Makes the controller over the application's information with the application as its host
    // (it answers applicationInformationForSupport(), supportFilePathsWithDate() and
    // showInvolvedPlaylistsView()). Empty: no support window, and Contact Support is disabled.
    std::function<std::unique_ptr<ContactSupportController>(const ApplicationInformation&, Host&)>
        makeContactSupportController;
    // The help desk's address (the help-desk client's setting, "https://host"); empty: no
    // knowledge base, and Search Knowledge Base is disabled.
    std::function<QString()> helpDeskAddress;
    // Opens a page in the user's browser (QDesktopServices, no shell, when empty).
    std::function<bool(const QUrl&)> openUrl;
    // The system's identification files, first found first (the os-release pair when empty).
    QStringList osReleasePaths;
};

class ApplicationBase : public QObject {
    Q_OBJECT
public:
    // The programs' differences.
    struct Variant {
        // The support library's version as this program states it ("contactSupportVersion").
        const char* contactSupportVersion = "";
        // Whether Contact Support makes the support window when launching made none.
        bool makesSupportWindowOnDemand = false;
    };
    using SupportServices = SupportServicesOf<ApplicationBase>;

    ~ApplicationBase() override;

    platform::appbase::ProgramShell& shell() { return mShell; }

    // Called once the event loop runs; makes the contact-support controller when there is none.
    // A subclass calls it first from its own.
    virtual void finishLaunching();

    // The application's information for a support request: "bundleName", "bundleVersion",
    // "macOSVersionString" (the system's tag), "operatingSystemName" (its PRETTY_NAME) and
    // "contactSupportVersion", in that order; a missing value is "".
    virtual ApplicationInformation applicationInformationForSupport() const;
    QString applicationBundleName() const;
    QString applicationBundleVersionString() const;

    // The host's hooks of the support window; the base has no extra files and no view of the
    // playlists involved.
    virtual QStringList supportFilePathsWithDate(const QDate& date) const;
    virtual bool showInvolvedPlaylistsView() const;

    // "<ID>.<VERSION_ID>" of the first of the files that can be read ("/etc/os-release", then
    // "/usr/lib/os-release"), the help desk's system tag ("debian.12"); empty when none can.
    static QString macOSVersionString(const QStringList& osReleasePaths = {});
    // PRETTY_NAME of the same file, the system's own name; empty when none can, or it names none.
    static QString operatingSystemName(const QStringList& osReleasePaths = {});
    // The os-release value of `key` in `text` (quotes and escapes removed); empty when absent.
    static QString osReleaseValue(const QString& text, const QString& key);
    // The help desk's knowledge base: https://<desk host>/forums.
    static QUrl knowledgeBaseUrl(const QString& helpDeskAddress);

    ContactSupportController* contactSupportController() const { return mContactSupportController.get(); }
    bool canContactSupport() const { return bool(mSupport.makeContactSupportController); }
    // Whether a help-desk address is set (the knowledge base is on that desk).
    bool canSearchKnowledgeBase() const;

public slots:
    // Shows the contact-support window; without one, a diagnostic line.
    void contactSupport();
    // Opens the knowledge base in the browser; without a desk address, a diagnostic line.
    void searchKnowledgeBase();
    // The one way to quit: the quit menu item, Ctrl+Q, SIGTERM and SIGINT all end here.
    void terminate() { mShell.terminate(); }

protected:
    ApplicationBase(const platform::appbase::ProgramIdentity& identity, Variant variant, QObject* parent);

    // A program's setSupportServices(): its factory is handed the program's own class as host.
    template <class Host>
    void setSupportServicesOf(Host& host, SupportServicesOf<Host> services)
    {
        SupportServices own{{}, std::move(services.helpDeskAddress), std::move(services.openUrl),
                            std::move(services.osReleasePaths)};
        if (services.makeContactSupportController) {
            own.makeContactSupportController = [make = std::move(services.makeContactSupportController),
                                                &host](const ApplicationInformation& information, ApplicationBase&) {
                return make(information, host);
            };
        }
        mSupport = std::move(own);
    }

private:
    void makeContactSupportController();

    platform::appbase::ProgramShell mShell;
    Variant mVariant;
    SupportServices mSupport;
    std::unique_ptr<ContactSupportController> mContactSupportController;
};

}  // namespace support
