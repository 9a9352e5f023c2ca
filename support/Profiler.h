#pragma once
// The data model of one support request and the collector of what goes into its support bundle:
// what the customer enters in the support window, the application's name and version, the
// machine's model name and its system profile (both from the `system_profiler` helper), and the
// copies of the involved playlists, the host's support files, the preferences file, the Actions
// folder, crash reports and system logs into a bundle folder. Its texts go to the help-desk
// client in a JSON-safe form. One Profiler belongs to each support window, its delegate; every
// call is made on the main thread (the copies also run on the bundle writer's worker thread
// through the plain functions of BundleGathering.h).
#include "platform/plist/Value.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The Profiler's delegate: every callback but applicationInfo() is optional, and does nothing
// unless the delegate overrides it. The delegate is not owned.
class ProfilerDelegate_Protocol {
public:
    virtual ~ProfilerDelegate_Protocol() = default;
    virtual void systemProfileRetrieved() {}
    virtual void supportFolderZipped() {}
    virtual void ticketListingRetrieved() {}  // declared for the window; never sent
    virtual void deviceModelNameRetrieved() {}
    // "bundleName", "bundleVersion", "macOSVersionString", "contactSupportVersion".
    virtual QVariantMap applicationInfo() const = 0;
};

class Profiler : public QObject {
    Q_OBJECT

public:
    using Log = std::function<void(const QString& line)>;
    using CommandHandler = void (Profiler::*)(const QByteArray& output);

    explicit Profiler(ProfilerDelegate_Protocol* delegate, QObject* parent = nullptr);
    ~Profiler() override;

    // ---- form accessors ----
    QString yourName() const;  // JSON-safe, "" when none
    void setYourName(const QString& name) { _yourName = name; }
    QString yourCompany() const;
    void setYourCompany(const QString& company) { _yourCompany = company; }
    QString email() const;
    void setEmail(const QString& email);  // stored without any blank
    QString title() const;
    void setTitle(const QString& title) { _title = title; }
    QString endUserCompany() const;
    void setEndUserCompany(const QString& company) { _endUserCompany = company; }
    QString problemDescription() const { return _problemDescription.isNull() ? QString("") : _problemDescription; }
    void setProblemDescription(const QString& text) { _problemDescription = text; }
    QString requesterType() const { return _requesterType.isNull() ? QString("") : _requesterType; }
    void setRequesterType(const QString& type) { _requesterType = type; }
    // The date, or 1970-01-01 00:00 UTC when none is set.
    QDateTime occuredDate() const;
    bool hasOccuredDate() const { return _occuredDate.has_value(); }
    void setOccuredDate(std::optional<QDateTime> date) { _occuredDate = std::move(date); }
    bool agree() const { return _agree; }
    void setAgree(bool agree) { _agree = agree; }
    bool alreadySearchedInDB() const { return _alreadySearchedInDB; }
    void setAlreadySearchedInDB(bool searched) { _alreadySearchedInDB = searched; }
    QStringList& playlistsInvolved() { return _playlistsInvolved; }
    const QStringList& playlistsInvolved() const { return _playlistsInvolved; }
    void setPaylistInvolved(const QStringList& paths) { _playlistsInvolved = paths; }
    const QStringList& supportFilesPath() const { return _supportFilesPath; }
    void setSupportFilesPath(const QStringList& paths) { _supportFilesPath = paths; }
    const std::optional<platform::plist::Array>& xmlSystemProfile() const { return _xmlSystemProfile; }
    void setXmlSystemProfile(std::optional<platform::plist::Array> profile) { _xmlSystemProfile = std::move(profile); }
    const std::optional<QString>& xmlSystemProfileForOS105() const { return _xmlSystemProfileForOS105; }
    QString applicationName() const { return _applicationName; }
    void setApplicationName(const QString& name) { _applicationName = name; }
    QString version() const { return _version; }
    void setVersion(const QString& version) { _version = version; }
    const std::optional<QString>& deviceModelName() const { return _deviceModelName; }
    void setDeviceModelName(std::optional<QString> name) { _deviceModelName = std::move(name); }
    ProfilerDelegate_Protocol* delegate() const { return _delegate; }
    void setDelegate(ProfilerDelegate_Protocol* delegate) { _delegate = delegate; }

    // ---- gathering ----
    // Runs "system_profiler SPHardwareDataType"; the model name follows on the main loop.
    void getDeviceModelName();
    // Runs "system_profiler -xml -detailLevel full"; the profile follows on the main loop.
    void gatherXmlSystemProfileThread();
    // Copies into the bundle folder (see BundleGathering.h for the rules).
    void copyPlaylistsInvolvedFilesAtPath(const QString& bundle) const;
    void copySupportFilesAtPath(const QString& bundle) const;
    void copyPreferencesFilesAtPath(const QString& bundle) const;
    void copyActionsFolderToPath(const QString& bundle) const;
    void copyCrashLogToPath(const QString& bundle) const;
    void copySystemLogsToPath(const QString& bundle) const;

    // Runs the command with "/bin/sh -c" (tabs made blanks) in `directory` (none: ours), its
    // standard output read to the end; `handler` runs once with it on the main loop. The
    // programs' helper folder comes first on the child's PATH.
    void sendCommand(const QString& command, const QString& directory = {}, CommandHandler handler = nullptr);

    // The completion handlers of the commands.
    void deviceModelNameRetrieved(const QByteArray& output);
    void systemProfilerRetrieved(const QByteArray& output);

    // Quotes made apostrophes, backslashes removed, tab and line feed as the two characters
    // backslash-t and backslash-n.
    static QString makeStringComplientForJsonFormat(const QString& text);
    // The characters after the first `key` up to `endChar` (not included), the end of the text
    // or the 100000th character; none without the key.
    static std::optional<QString> stringBetween(const QString& key, const QString& text, QChar endChar);

    // ---- places (the defaults are the programs' own) ----
    // The folder of the `system_profiler` helper: the programs' private helper folder
    // ("../libexec/corvane" from the program's folder), else the build tree's.
    static QString defaultHelperFolder();
    void setHelperFolder(const QString& folder) { _helperFolder = folder; }
    // "Temp profiler.plist" in the user's cache folder ("Plenwick Media"), 0600, removed once read.
    static QString defaultTemporaryProfilePath();
    void setTemporaryProfilePath(const QString& path) { _temporaryProfilePath = path; }
    void setPreferencesFilePath(const QString& path) { _preferencesFilePath = path; }
    QString preferencesFilePath() const { return _preferencesFilePath; }
    void setActionsFolderPath(const QString& path) { _actionsFolderPath = path; }
    QString actionsFolderPath() const { return _actionsFolderPath; }
    void setLog(Log log) { _log = std::move(log); }
    void log(const QString& line) const;

    QString macOSVersionString() const;

private:
    QString gatherApplicationName() const;
    QString gatherVersion() const;

    std::optional<platform::plist::Array> _xmlSystemProfile;
    std::optional<QString> _xmlSystemProfileForOS105;
    QString _applicationName;
    QString _version;
    QString _yourName;
    QString _yourCompany;
    QString _email;
    QString _title;
    QString _problemDescription;
    QString _requesterType;
    QString _endUserCompany;
    bool _agree = false;
    bool _alreadySearchedInDB = false;
    std::optional<QDateTime> _occuredDate;
    QStringList _playlistsInvolved;
    QStringList _supportFilesPath;
    std::optional<QString> _deviceModelName = QStringLiteral("unknown_device");
    ProfilerDelegate_Protocol* _delegate = nullptr;

    QString _helperFolder;
    QString _temporaryProfilePath;
    QString _preferencesFilePath;
    QString _actionsFolderPath;
    Log _log;
};
