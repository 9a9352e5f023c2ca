/*
 * Builds the support window for a host program and lists the playout files that go with a support
 * request. The program's hooks are wrapped in a delegate, the desk settings are read from its
 * preferences, and the window is created from both. The desk is then loaded through the keyring
 * store and handed to the window in a callback. The returned controller owns the store, the
 * delegate and the window.
 */
#include "SupportWindowFactory.h"

#include "ContactSupportWindowController.h"
#include "platform/defaults/Defaults.h"
#include "platform/keyring/DeskSettings.h"
#include "platform/keyring/Keyring.h"

#include <QFileInfo>
#include <QPointer>

namespace {

// The map sorts by key, so the pairs lose their order, and a later pair replaces an earlier one
// with the same key.
QVariantMap toMap(const ApplicationInformation& information)
{
    QVariantMap map;
    for (const auto& [key, value] : information)
        map.insert(key, value);
    return map;
}

// Any hook may be left empty. The delegate then answers false, an empty list or no dictionary,
// because calling an empty std::function throws.
class HookedDelegate : public ContactSupportWindowController_Delegate {
public:
    explicit HookedDelegate(SupportWindowHooks hooks) : mHooks(std::move(hooks)) {}
    bool showInvolvedPlaylistsView() override { return mHooks.showInvolvedPlaylistsView && mHooks.showInvolvedPlaylistsView(); }
    QStringList supportFilePathsWithDate(const QDateTime& date) override
    {
        return mHooks.supportFilePathsWithDate ? mHooks.supportFilePathsWithDate(date) : QStringList();
    }
    std::optional<QVariantMap> applicationInformationForSupport() override
    {
        if (!mHooks.applicationInformationForSupport)
            return std::nullopt;
        return toMap(mHooks.applicationInformationForSupport());
    }

private:
    SupportWindowHooks mHooks;
};

class HostedSupportWindow : public ContactSupportController {
public:
    // The hooks are copied into the delegate, not moved, because the body still calls
    // hooks.pathPrefix afterwards.
    HostedSupportWindow(const ApplicationInformation& information, SupportWindowHooks hooks,
                        const QString& programIdentifier, platform::defaults::Defaults& defaults)
        : mDelegate(hooks)
    {
        using platform::keyring::DeskSettings;
        ContactSupportWindowController::Services services;
        services.desk.address = DeskSettings::address(defaults);
        services.desk.agentEmail = DeskSettings::agentEmail(defaults);
        services.pathPrefix = hooks.pathPrefix ? hooks.pathPrefix() : QString();
        // The agent's credential is kept out of the bundle.
        services.bundle.keyring = &mStore;
        services.bundle.keyringService = DeskSettings::keyringService(programIdentifier);
        // Needs agentEmail from above, so that line must stay before this one.
        services.bundle.keyringAccount = services.desk.agentEmail;
        SupportBundleWriter::applyDefaults(services.bundle, defaults);
        mWindow = std::make_unique<ContactSupportWindowController>(toMap(information), &mDelegate, std::move(services));
        // The callback holds a guarded pointer, which turns null when the window is destroyed, so
        // a late answer is dropped.
        QPointer<ContactSupportWindowController> window(mWindow.get());
        ZendeskController::loadDesk(defaults, programIdentifier, mStore,
                                    [window](const ZendeskController::Desk& desk, const QString& problem) {
                                        if (window)
                                            window->setDesk(desk, problem.isEmpty());
                                    });
    }
    void showWindow() override { mWindow->showWindow(); }

private:
    // The order of these members matters: they are destroyed in reverse, so the window goes first,
    // while the store and delegate whose addresses it was given still exist.
    platform::keyring::KeychainStore mStore;
    HookedDelegate mDelegate;
    std::unique_ptr<ContactSupportWindowController> mWindow;
};

}  // namespace

std::unique_ptr<ContactSupportController> makeContactSupportWindow(const ApplicationInformation& information,
                                                                   SupportWindowHooks hooks,
                                                                   const QString& programIdentifier,
                                                                   platform::defaults::Defaults& defaults)
{
    return std::make_unique<HostedSupportWindow>(information, std::move(hooks), programIdentifier, defaults);
}

QStringList playoutSupportFiles(const QString& scheduleFile, const QString& engineLogFolder, const QDate& date)
{
    QStringList files;
    if (!scheduleFile.isEmpty() && QFileInfo(scheduleFile).isFile())
        files << scheduleFile;
    // An invalid date would give an empty day string, so the logs are skipped and only the
    // schedule file can be returned.
    if (!engineLogFolder.isEmpty() && date.isValid()) {
        const QString day = date.toString(QStringLiteral("yyyy-MM-dd"));
        // The log file comes before the error file, and each is added only if it exists as a
        // regular file.
        for (const char* prefix : {"Kiro_LOG_", "Kiro_ERR_"}) {
            const QString path = engineLogFolder + QLatin1Char('/') + QLatin1String(prefix) + day + QStringLiteral(".log");
            if (QFileInfo(path).isFile())
                files << path;
        }
    }
    return files;
}
