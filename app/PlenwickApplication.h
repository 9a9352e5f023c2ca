#pragma once
// The maker's application base class of Corvane Video: the program's shell (identity, the one
// quit path), the contact-support window made once at launch with the application's information
// and this object as its host, the support menu actions and the version of the system it runs on.
#include "SupportHost.h"
#include "platform/appbase/ProgramShell.h"

#include <QDate>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class PlenwickApplication;

// Makes the controller over the application's information with the application as its host (the
// host answers applicationInformationForSupport(), supportFilePathsWithDate() and
// showInvolvedPlaylistsView()). The support window fills it; empty: no support window.
using ContactSupportFactory =
    std::function<std::unique_ptr<ContactSupportController>(const ApplicationInformation&, PlenwickApplication&)>;

class PlenwickApplication : public QObject {
    Q_OBJECT
public:
    struct SupportServices {
        ContactSupportFactory makeContactSupportController;
        // The help desk's address (the help-desk client's setting, "https://host"); empty when none.
        std::function<QString()> helpDeskAddress;
        // Opens the page in the user's browser (QDesktopServices when empty).
        std::function<bool(const QUrl&)> openUrl;
        // The system's identification files, first found first (the os-release pair when empty).
        QStringList osReleasePaths;
    };

    explicit PlenwickApplication(const platform::appbase::ProgramIdentity& identity, QObject* parent = nullptr);
    ~PlenwickApplication() override;

    platform::appbase::ProgramShell& shell() { return mShell; }
    void setSupportServices(SupportServices services) { mSupport = std::move(services); }

    // Called once the event loop runs; makes the contact-support controller when there is none. A
    // subclass calls it first from its own.
    virtual void finishLaunching();

    // The application's information for a support request: "bundleName", "bundleVersion",
    // "macOSVersionString", "operatingSystemName" and "contactSupportVersion", in that order; a
    // missing value is "".
    virtual ApplicationInformation applicationInformationForSupport() const;
    QString applicationBundleName() const;
    QString applicationBundleVersionString() const;

    // The host's hooks of the support window; the base has no extra files and no playlists view.
    virtual QStringList supportFilePathsWithDate(const QDate& date) const;
    virtual bool showInvolvedPlaylistsView() const;

    // "<ID>.<VERSION_ID>" of the first of the files that can be read ("/etc/os-release", then
    // "/usr/lib/os-release"), the help desk's system tag ("debian.12"); empty when none can.
    static QString macOSVersionString(const QStringList& osReleasePaths = {});
    // PRETTY_NAME of the same file, the system's own name; empty when none can, or it names none.
    static QString operatingSystemName(const QStringList& osReleasePaths = {});
    // The os-release value of `key` in `text` (quotes and escapes removed); empty when absent.
    static QString osReleaseValue(const QString& text, const QString& key);

    ContactSupportController* contactSupportController() const { return mContactSupportController.get(); }

    // The help desk's knowledge base: https://<desk host>/forums.
    static QUrl knowledgeBaseUrl(const QString& helpDeskAddress);

public slots:
    // Shows the contact-support window; without one, a diagnostic line.
    void contactSupport();
    // Opens the knowledge base in the browser; without a desk address, a diagnostic line.
    void searchKnowledgeBase();
    // The one way to quit: the quit menu item, Ctrl+Q, SIGTERM and SIGINT all end here.
    void terminate() { mShell.terminate(); }

private:
    platform::appbase::ProgramShell mShell;
    SupportServices mSupport;
    std::unique_ptr<ContactSupportController> mContactSupportController;
};
