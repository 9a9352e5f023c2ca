#pragma once
// Corvane Tools' variant of the maker's application base class: the program's shell (identity,
// the one quit path), the host side of the support client (the application's information, the
// support window made once at launch with this object as its host, the support menu actions).
#include "SupportHost.h"
#include "platform/appbase/ProgramShell.h"

#include <QDate>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace tools {

class PlenwickApplication;

// Makes the contact-support controller over the application's information with the application
// as its host (it answers applicationInformationForSupport(), supportFilePathsWithDate() and
// showInvolvedPlaylistsView()).
using ContactSupportFactory =
    std::function<std::unique_ptr<ContactSupportController>(const ApplicationInformation&, PlenwickApplication&)>;

class PlenwickApplication : public QObject {
    Q_OBJECT
public:
    struct SupportServices {
        // The support window; empty: none, and Contact Support is disabled.
        ContactSupportFactory makeContactSupportController;
        // The help desk's address (the help-desk client's setting); empty: no knowledge base,
        // and Search Knowledge Base is disabled.
        std::function<QString()> helpDeskAddress;
        // Opens a page in the user's browser (QDesktopServices, no shell, when empty).
        std::function<bool(const QUrl&)> openUrl;
        // The system's identification files, first found first (the os-release pair when empty).
        QStringList osReleasePaths;
    };

    explicit PlenwickApplication(const platform::appbase::ProgramIdentity& identity, QObject* parent = nullptr);
    ~PlenwickApplication() override;

    platform::appbase::ProgramShell& shell() { return mShell; }
    void setSupportServices(SupportServices services) { mSupport = std::move(services); }
    const SupportServices& supportServices() const { return mSupport; }

    // Called once the event loop runs; makes the contact-support controller when there is none.
    // A subclass calls it first from its own.
    virtual void finishLaunching();

    // "bundleName", "bundleVersion" (the build version), "macOSVersionString" (the system's tag,
    // "<ID>.<VERSION_ID>" of os-release), "operatingSystemName" (its PRETTY_NAME) and
    // "contactSupportVersion" ("1.0.2"), in that order; a missing value is "".
    ApplicationInformation applicationInformationForSupport() const;
    QString applicationBundleName() const;
    QString applicationBundleVersionString() const;
    QString macOSVersionString() const;

    // The host's hooks of the support window: no extra files in the base, and never the view of
    // the playlists involved.
    virtual QStringList supportFilePathsWithDate(const QDate& date) const;
    bool showInvolvedPlaylistsView() const { return false; }

    ContactSupportController* contactSupportController() const { return mContactSupportController.get(); }
    bool canContactSupport() const { return bool(mSupport.makeContactSupportController); }
    // Whether a help-desk address is set (the knowledge base is on that desk).
    bool canSearchKnowledgeBase() const;

public slots:
    // Shows the contact-support window.
    void contactSupport();
    // Opens https://<help desk>/forums in the user's browser.
    void searchKnowledgeBase();
    // The one way to quit: the quit menu item, Ctrl+Q, SIGTERM and SIGINT all end here.
    void terminate() { mShell.terminate(); }

private:
    platform::appbase::ProgramShell mShell;
    SupportServices mSupport;
    std::unique_ptr<ContactSupportController> mContactSupportController;
};

}  // namespace tools
