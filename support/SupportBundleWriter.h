#pragma once
// The support bundle writer of the support window: a folder holding the application and
// customer information, the system profile and the gathered files, zipped into a file beside
// it. Entries that would make the bundle too large are set aside in a second folder, zipped on
// their own and named in the ticket's description. The window calls it with its action; the
// host's answers are asked on the main thread, the copies, the export and the zip files are
// made on one worker thread, and the result returns to the main thread, where the bundle folder
// is removed once its zip file is written.
#include "BundleGathering.h"
#include "platform/plist/Value.h"
#include "platform/zip/Zip.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class Profiler;
class QSocketNotifier;

namespace platform::defaults {
class Defaults;
}
namespace platform::keyring {
class Store;
}

// The host's answers (the window's delegate).
class SupportBundleHost {
public:
    virtual ~SupportBundleHost() = default;
    // A new application-information dictionary, or none to keep the one the window has.
    virtual std::optional<QVariantMap> applicationInformationForSupport() = 0;
    virtual bool showInvolvedPlaylistsView() = 0;
    virtual QStringList supportFilePathsWithDate(const QDateTime& date) = 0;
};

// The zendesk actions the bundle is for.
enum SupportBundleAction { kUpdateWithAttachment = 0, kNewTicket = 1, kGatherLogs = 2, kUpdateWithoutAttachment = 4 };

struct SupportBundleResult {
    bool ok = false;
    QString error;                        // why no zip file was made
    int action = kGatherLogs;
    QString folderPath;                   // the bundle folder (removed once zipped)
    QString zippedSupportFolderPath;      // "<folder>.zip"
    bool supportFolderWasTooLarge = false;
    QString tooLargeFolderPath;           // "<folder>_TooLarge", kept
    QString tooLargeZipPath;              // "<folder>_TooLarge.zip"
    QStringList movedEntries;             // names set aside, in the order moved
};

// Where the writer finds what it gathers, and its size bound.
struct SupportBundleSettings {
    qint64 sizeBound = 70'000'000;  // the bundle's size in bytes above which entries are set aside
    QString machineInfoPath = QStringLiteral("/etc/machine-info");
    std::function<QString()> hostName;  // empty: gethostname()
    BundleGathering::SystemLogSources systemLogs;
    QString coredumpctl = QStringLiteral("coredumpctl");
    QString crashPrefix;  // the program's file name in crash records; empty: this program's
    // The help-desk credential to keep out of the bundle, read from the keyring when set.
    platform::keyring::Store* keyring = nullptr;
    QString keyringService;
    QString keyringAccount;
    // How a folder is zipped (the zip layer's zipFolder when empty).
    std::function<platform::zip::Result(const std::string& parent, const std::string& name, const std::string& zipPath,
                                        const platform::zip::Progress& progress)>
        zipFolder;
};

class SupportBundleWriter : public QObject {
    Q_OBJECT

public:
    using Settings = SupportBundleSettings;
    // The preferences that override the settings: the size bound and the journal's byte limit.
    static const QString kSizeBoundKey;         // "Support Bundle Size Bound"
    static const QString kSystemLogLimitKey;    // "Support Bundle System Log Limit"
    static void applyDefaults(Settings& settings, const platform::defaults::Defaults& defaults);

    using Log = std::function<void(const QString& line)>;

    SupportBundleWriter(Profiler& profiler, SupportBundleHost& host, QVariantMap& applicationInfo,
                        Settings settings = {}, QObject* parent = nullptr);
    ~SupportBundleWriter() override;  // waits for a bundle being written

    // The session's desk password and any other secret to keep out of the bundle.
    void setSessionSecrets(QList<QByteArray> secrets) { _sessionSecrets = std::move(secrets); }

    // Writes a bundle in `parentFolder`, for `action`; `replyDate` is the update's occurred date
    // (action 0). supportFolderZipped() follows on the main loop, once per call, also when no
    // bundle could be made. False (and nothing follows) while a bundle is being written.
    bool createSupportFolderAtPath(const QString& parentFolder, int action, std::optional<QDateTime> replyDate = {});
    bool isBusy() const { return _busy; }
    const SupportBundleResult& lastResult() const { return _result; }

    // ---- naming ----
    // "%@-%@-%@-%li" of the application's name, the computer's name, the date ("%Y%m%d-%H%M",
    // local time) and the index, without blanks, apostrophes, "/", NUL or control characters.
    static QString folderName(const QString& bundleName, const QString& computerName, const QDateTime& date, int index);
    // The first index 0..99 whose folder, zip file and both too-large forms are all absent;
    // none when all 100 are taken.
    static std::optional<QString> chooseFolderPath(const QString& parentFolder, const QString& bundleName,
                                                   const QString& computerName, const QDateTime& date);
    // The pretty host name of the machine-info file, else the host name; only the host name for
    // the "10.5" form.
    QString computerName(bool hostNameOnly) const;

    // ---- the bundle's files, each written atomically; an error text or none ----
    // "ApplicationName", "Version" and, when given, "OperatingSystem" (the system's own name).
    static std::optional<QString> saveApplicationInfosToFileAtPath(const QString& bundle, const QString& name, const QString& version,
                                                                   const QString& system = {});
    static std::optional<QString> saveXmlSystemProfilerFileAtPath(const QString& bundle, const std::optional<QString>& rawText,
                                                                  const std::optional<platform::plist::Array>& profile);
    static std::optional<QString> saveCustomerInfosToFileAtPath(const QString& bundle, const platform::plist::Dictionary& infos);
    // The "Customer Infos.plist" dictionary of the Profiler's getters.
    static platform::plist::Dictionary customerInfos(const Profiler& profiler, const QString& contactSupportVersion);

    // Adds to the "Customer Infos.plist" dictionary the names set aside ("filesSetAside") and the
    // name of the zip file that holds them ("filesSetAsideZip").
    static void addSetAsideEntries(platform::plist::Dictionary& infos, const QStringList& moved, const QString& tooLargeZipPath);

    // ---- setting entries aside ----
    // Moves entries into `tooLargeFolder` as the size rule says; the names moved, in order.
    static QStringList checkSupportFolderSizeBeforeZip(const QString& folder, const QString& tooLargeFolder, qint64 bound,
                                                       bool* wasTooLarge);
    // The text appended to the description, line breaks as the two characters backslash-n.
    static QString tooLargeWarning(const QStringList& moved, const QString& tooLargeZipPath);

    // ---- the gather-logs result page ----
    static QString gatherLogsResultTitle();
    static QString gatherLogsResultText(const SupportBundleResult& result, const QString& deskAddress);

    // ---- measures ----
    static qint64 fileSizeAtPath(const QString& path);                         // 0 when unreadable
    static std::optional<QDateTime> creationDateAtPath(const QString& path);   // birth time, else modification time
    static qint64 folderSizeAtPath(const QString& path);                       // every entry below, folders too

    // Replaces every occurrence of each secret in the text files below `folder` by "********".
    static void filterSecrets(const QString& folder, const QList<QByteArray>& secrets);

    void setLog(Log log) { _log = std::move(log); }

signals:
    void progress(double fraction);
    void supportFolderZipped(const SupportBundleResult& result);

private:
    struct Job;
    void startWorker(std::shared_ptr<Job> job);
    void finish(std::shared_ptr<Job> job);
    void log(const QString& line) const;
    // The worker's reports, handed to the main thread under a lock and a wake-up of its loop.
    void report(double fraction, bool done);
    void takeReports();

    Profiler& _profiler;
    SupportBundleHost& _host;
    QVariantMap& _applicationInfo;
    Settings _settings;
    QList<QByteArray> _sessionSecrets;
    Log _log;
    bool _busy = false;
    SupportBundleResult _result;
    std::thread _worker;
    std::shared_ptr<Job> _job;  // the bundle being written (main thread)
    int _wakeFd = -1;
    QSocketNotifier* _wakeNotifier = nullptr;
    std::mutex _reportLock;
    std::optional<double> _pendingProgress;  // _reportLock
    bool _pendingDone = false;               // _reportLock
};

Q_DECLARE_METATYPE(SupportBundleResult)
