// Preferences: two domains behind an immutable pair of pointers that readers copy and writers
// replace, and the persistent domain's file, replaced atomically.
#include "platform/defaults/Defaults.h"

#include "platform/defaults/FileHelpers.h"

#include "platform/plist/QtValue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::defaults {

using plist::Dictionary;
using plist::Value;

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// The identifier becomes a file name in filePathFor(): a separator would put the file in another
// folder, and a NUL would end the path early once it reaches the C calls.
void checkIdentifier(const QString& identifier) {
    if (identifier.isEmpty() || identifier == "." || identifier == ".." || identifier.contains('/') ||
        identifier.contains(QChar('\0')))
        throw std::invalid_argument("a preferences identifier must be a plain name: \"" + utf8(identifier) + "\"");
}

// Serializes bindStandard() only; standard() and hasStandard() read the atomic pointer and take no
// lock.
std::mutex gStandardMutex;
std::unique_ptr<Defaults> gStandardOwner;
std::atomic<Defaults*> gStandard{nullptr};

}  // namespace

// A persistent value hides the registered one even when their types differ. The result points into
// one of the two dictionaries, so a caller must keep its copy of Domains alive while it uses the
// pointer.
const Value* Defaults::Domains::find(const std::string& key) const {
    if (const Value* v = persistent->find(key)) return v;
    return registered->find(key);
}

QString Defaults::filePathFor(const QString& identifier) {
    checkIdentifier(identifier);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Plenwick Media/" +
           identifier + ".plist";
}

Defaults::Defaults(const QString& identifier, QObject* parent)
    : Defaults(identifier, filePathFor(identifier), parent) {}

Defaults::Defaults(const QString& identifier, const QString& filePath, QObject* parent)
    : QObject(parent), identifier_(identifier), filePath_(filePath) {
    checkIdentifier(identifier);
    // find() and the readers dereference both pointers unchecked, so neither may ever be null,
    // even when no file is loaded.
    domains_.registered = std::make_shared<const Dictionary>();
    domains_.persistent = std::make_shared<const Dictionary>();
    writeTimer_ = new QTimer(this);
    writeTimer_->setSingleShot(true);
    writeTimer_->setInterval(200);
    connect(writeTimer_, &QTimer::timeout, this, [this] { synchronize(); });
    // Loading leaves generation_ at 0, equal to writtenGeneration_, so values just read from the
    // file do not count as unwritten changes.
    load();
}

Defaults::~Defaults() {
    writeTimer_->stop();
    synchronize();
}

Defaults& Defaults::bindStandard(const QString& identifier) {
    // Held through the construction, so that two threads binding at the same time end up with one
    // object.
    std::lock_guard lock(gStandardMutex);
    if (gStandardOwner) {
        if (gStandardOwner->identifier() != identifier)
            throw std::logic_error("the standard preferences are bound to \"" + utf8(gStandardOwner->identifier()) +
                                   "\", not \"" + utf8(identifier) + "\"");
        return *gStandardOwner;
    }
    gStandardOwner = std::make_unique<Defaults>(identifier);
    if (auto* app = QCoreApplication::instance()) {
        Defaults* d = gStandardOwner.get();
        // With no application object at this moment no quit hook is made, and the write left is
        // the one in the destructor when gStandardOwner goes at process exit.
        connect(app, &QCoreApplication::aboutToQuit, d, [d] {
            d->writeTimer_->stop();
            d->synchronize();
        });
    }
    // The release store pairs with the acquire load in standard(): a thread that sees the pointer
    // also sees the finished object.
    gStandard.store(gStandardOwner.get(), std::memory_order_release);
    return *gStandardOwner;
}

Defaults& Defaults::standard() {
    Defaults* d = gStandard.load(std::memory_order_acquire);
    if (!d) throw std::logic_error("the standard preferences are read before bindStandard()");
    return *d;
}

bool Defaults::hasStandard() { return gStandard.load(std::memory_order_acquire) != nullptr; }

// ---- reads ---------------------------------------------------------------------------------

Defaults::Domains Defaults::domains() const {
    // Both pointers are copied under one lock, so a reader never combines domains from two
    // different changes. The copy also keeps its dictionaries alive while writers publish newer
    // ones.
    std::lock_guard lock(snapshotMutex_);
    return domains_;
}

std::optional<Value> Defaults::object(const QString& key) const {
    const Domains d = domains();
    if (const Value* v = d.find(utf8(key))) return *v;
    return std::nullopt;
}

QVariant Defaults::value(const QString& key) const {
    const Domains d = domains();
    const Value* v = d.find(utf8(key));
    return v ? plist::toQVariant(*v) : QVariant();
}

std::optional<plist::Type> Defaults::type(const QString& key) const {
    const Domains d = domains();
    const Value* v = d.find(utf8(key));
    if (!v) return std::nullopt;
    return v->type();
}

QString Defaults::string(const QString& key) const {
    const Domains d = domains();
    const Value* v = d.find(utf8(key));
    if (!v) return {};
    const auto s = v->toString();
    // A type without a text form gives an empty optional here, which reads the same as a missing
    // key.
    return s ? plist::toQString(*s) : QString();
}

std::int64_t Defaults::integer(const QString& key) const {
    const Domains d = domains();
    const Value* v = d.find(utf8(key));
    return v ? v->toInteger() : 0;
}

double Defaults::real(const QString& key) const {
    const Domains d = domains();
    const Value* v = d.find(utf8(key));
    return v ? v->toReal() : 0.0;
}

bool Defaults::boolean(const QString& key) const {
    const Domains d = domains();
    const Value* v = d.find(utf8(key));
    return v ? v->toBoolean() : false;
}

plist::Array Defaults::array(const QString& key) const {
    const Domains d = domains();
    const Value* v = d.find(utf8(key));
    return v && v->ifArray() ? *v->ifArray() : plist::Array();
}

Dictionary Defaults::dictionary(const QString& key) const {
    const Domains d = domains();
    const Value* v = d.find(utf8(key));
    return v && v->ifDictionary() ? *v->ifDictionary() : Dictionary();
}

Dictionary Defaults::snapshot() const {
    const Domains d = domains();
    // Starting from the registered domain fixes the order: registered {A: 1, B: 2} with persistent
    // {B: 5, C: 7} gives {A: 1, B: 5, C: 7}.
    Dictionary merged = *d.registered;
    for (std::size_t i = 0; i < d.persistent->size(); ++i) merged.set(d.persistent->keyAt(i), d.persistent->valueAt(i));
    return merged;
}

Dictionary Defaults::persistentDomain() const { return *domains().persistent; }

// ---- writes --------------------------------------------------------------------------------

QStringList Defaults::publish(Domains next, const std::vector<std::string>& touched, const Domains& before) {
    {
        // The caller holds writerMutex_ from its domains() call up to here; otherwise another
        // writer could publish in between and its change would be overwritten by `next`.
        std::lock_guard lock(snapshotMutex_);
        domains_ = next;
    }
    QStringList changedKeys;
    for (const std::string& key : touched) {
        const Value* a = before.find(key);
        const Value* b = next.find(key);
        // Compares what the key reads as, across both domains. If -13 is registered and the user
        // stores -13, the persistent domain has changed but the key is not listed.
        if ((a == nullptr) != (b == nullptr) || (a && !(*a == *b))) changedKeys.append(plist::toQString(key));
    }
    return changedKeys;
}

void Defaults::registerDefaults(const Dictionary& defaults) {
    QStringList changedKeys;
    {
        std::lock_guard writer(writerMutex_);
        const Domains before = domains();
        // A published dictionary is never altered, since readers may be using it without a lock;
        // each change works on a copy and swaps the pointer.
        auto registered = std::make_shared<Dictionary>(*before.registered);
        for (std::size_t i = 0; i < defaults.size(); ++i) registered->set(defaults.keyAt(i), defaults.valueAt(i));
        // generation_ stays as it is and no write is scheduled, because registered values are not
        // part of the file.
        changedKeys = publish(Domains{registered, before.persistent}, defaults.keys(), before);
    }
    // Observers are called with no lock held: they may read and write preferences themselves.
    announce(changedKeys);
}

bool Defaults::set(const QString& qkey, Value value) {
    const std::string key = utf8(qkey);
    // One value the file cannot hold would keep every later change from being saved.
    Dictionary probe;
    // The value is checked inside a one-entry dictionary so that the check is given the key as
    // well.
    probe.set(key, value);
    if (const auto problem = plist::whyNotWritable(Value(std::move(probe)))) {
        qWarning("Preferences of %s: the value for \"%s\" is refused: %s", qPrintable(identifier_), qPrintable(qkey),
                 problem->c_str());
        return false;
    }
    QStringList changedKeys;
    {
        std::lock_guard writer(writerMutex_);
        const Domains before = domains();
        // Compared with the persistent value alone: a value equal to the registered one is still
        // stored and so outlasts a later registration. A value already stored needs neither a
        // write nor an announcement.
        if (const Value* stored = before.persistent->find(key); stored && *stored == value) return true;
        auto persistent = std::make_shared<Dictionary>(*before.persistent);
        persistent->set(key, std::move(value));
        // Bumped under the same lock as the swap, so that synchronize() reads a generation and a
        // dictionary that belong together.
        ++generation_;
        changedKeys = publish(Domains{before.registered, persistent}, {key}, before);
    }
    // Scheduled even when changedKeys is empty, because the file's content differs although the
    // key reads as before.
    scheduleWrite();
    announce(changedKeys);
    return true;
}

// False can come from either step: the conversion throws for a QVariant with no property-list
// form, or set() refuses the converted value.
bool Defaults::setValue(const QString& key, const QVariant& value) {
    Value converted;
    try {
        converted = plist::fromQVariant(value);
    } catch (const plist::Error&) {
        return false;
    }
    return set(key, std::move(converted));
}

void Defaults::remove(const QString& qkey) {
    const std::string key = utf8(qkey);
    QStringList changedKeys;
    {
        std::lock_guard writer(writerMutex_);
        const Domains before = domains();
        // A key that has only a registered value ends here, with no write and no announcement.
        if (!before.persistent->contains(key)) return;
        auto persistent = std::make_shared<Dictionary>(*before.persistent);
        persistent->remove(key);
        ++generation_;
        changedKeys = publish(Domains{before.registered, persistent}, {key}, before);
    }
    scheduleWrite();
    announce(changedKeys);
}

void Defaults::announce(const QStringList& keys) {
    if (keys.isEmpty()) return;
    // On the object's own thread the observers run before set(), remove() or registerDefaults()
    // returns; from another thread the caller returns first and they run when the event loop gets
    // to them.
    if (QThread::currentThread() == thread()) {
        deliver(keys);
        return;
    }
    postToOwnThread([&] { pendingAnnouncements_.push_back(keys); });
}

// Work for the object's thread from another one goes through our own queue under our own lock:
// the posted call carries no data, so all that crosses threads is ordered by that lock.
template <typename Fill>
void Defaults::postToOwnThread(Fill fill) {
    bool post = false;
    {
        // `fill` runs under pendingMutex_ and before this function returns, which is why callers
        // may capture their locals by reference.
        std::lock_guard lock(pendingMutex_);
        fill();
        // One queued call serves everything added until it runs: three set() calls from a worker
        // before the event loop turns leave up to three announcements and one write request for a
        // single drain.
        post = !drainPosted_;
        drainPosted_ = true;
    }
    if (post) QMetaObject::invokeMethod(this, "drainFromOtherThreads", Qt::QueuedConnection);
}

void Defaults::drainFromOtherThreads() {
    std::vector<QStringList> announcements;
    bool startWrite = false;
    {
        std::lock_guard lock(pendingMutex_);
        announcements.swap(pendingAnnouncements_);
        startWrite = writeRequested_;
        writeRequested_ = false;
        // Cleared under the lock that empties the queue. An entry added later finds it false and
        // posts a new call, so none is left waiting without a drain.
        drainPosted_ = false;
    }
    if (startWrite && !writeTimer_->isActive()) writeTimer_->start();
    // Delivered after the lock is released, since a callback may itself lead to more work being
    // posted.
    for (const QStringList& keys : announcements) deliver(keys);
}

void Defaults::deliver(const QStringList& keys) {
    // The signal goes out before the per-key observers, which then follow in the order of `keys`
    // and, within a key, in the order they were added.
    emit changed(keys);
    for (const QString& key : keys) {
        // The callbacks are copied out because they run without the lock and may call observe() or
        // removeObserver(), which change observers_.
        std::vector<std::pair<ObserverToken, std::function<void()>>> calls;
        {
            std::lock_guard lock(observersMutex_);
            // A null `context` alone is ambiguous: hasContext tells an observer registered without
            // one from an observer whose context has been destroyed.
            for (const Observer& o : observers_)
                if (o.key == key && (!o.hasContext || o.context)) calls.emplace_back(o.token, o.callback);
        }
        for (auto& [token, callback] : calls) {
            bool stillObserving = false;
            {
                // An observer removed by an earlier callback of this change is not called.
                std::lock_guard lock(observersMutex_);
                for (const Observer& o : observers_)
                    if (o.token == token && (!o.hasContext || o.context)) stillObserving = true;
            }
            // An observer added for this same key by one of these callbacks is not in `calls` and
            // first hears of the next change.
            if (stillObserving) callback();
        }
    }
}

Defaults::ObserverToken Defaults::observe(const QString& key, QObject* context, std::function<void()> callback) {
    std::lock_guard lock(observersMutex_);
    // Tokens count up from 1 and are not reused after a removal, so an old token cannot remove a
    // newer observer.
    const ObserverToken token = nextToken_++;
    observers_.push_back(Observer{token, key, QPointer<QObject>(context), context != nullptr, std::move(callback)});
    return token;
}

void Defaults::removeObserver(ObserverToken token) {
    std::lock_guard lock(observersMutex_);
    std::erase_if(observers_, [token](const Observer& o) { return o.token == token; });
}

void Defaults::setWriteDelay(int milliseconds) { writeTimer_->setInterval(milliseconds); }

void Defaults::scheduleWrite() {
    // Without an event loop nothing would fire the timer: synchronize() and destruction write.
    if (!QCoreApplication::instance()) return;
    if (QThread::currentThread() == thread()) {
        // A running timer is not restarted, so the first unwritten change sets the time: with 200
        // ms, changes at 0, 100 and 190 ms are written together at about 200 ms. Restarting would
        // let a steady stream of changes put the write off indefinitely.
        if (!writeTimer_->isActive()) writeTimer_->start();
        return;
    }
    // A QTimer may be started only from its own thread, so the request travels as a flag and
    // drainFromOtherThreads() starts it.
    postToOwnThread([this] { writeRequested_ = true; });
}

// ---- the file ------------------------------------------------------------------------------

bool Defaults::synchronize() {
    // Held for the whole write, so an older dictionary cannot replace a newer one on disk. The
    // lock order is fileMutex_, writerMutex_, snapshotMutex_; taking fileMutex_ while holding
    // either of the others could deadlock.
    std::lock_guard file(fileMutex_);
    std::shared_ptr<const Dictionary> persistent;
    std::uint64_t generation = 0;
    {
        // Writers wait only while the generation and the pointer are copied, not for the disk.
        std::lock_guard writer(writerMutex_);
        generation = generation_;
        persistent = domains().persistent;
    }
    // One write covers all changes so far: with generation 5 and 3 written, it saves changes 4 and
    // 5 together.
    if (generation == writtenGeneration_) return true;
    if (!writeFile(*persistent)) return false;
    // Records the generation copied above, not the current one: a change made during the write
    // stays pending. After a failure this line is not reached, so the next call tries again.
    writtenGeneration_ = generation;
    return true;
}

bool Defaults::writeFile(const Dictionary& persistent) {
    std::string xml;
    try {
        // Converted before the disk is touched, so a failure here leaves the existing file as it
        // was.
        xml = plist::toXml(Value(persistent));
    } catch (const plist::Error& e) {
        qWarning("Preferences of %s not saved: %s", qPrintable(identifier_), e.what());
        return false;
    }
    const QFileInfo info(filePath_);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning("Preferences of %s not saved: cannot create the folder \"%s\"", qPrintable(identifier_),
                 qPrintable(folder));
        return false;
    }
    // A temporary file beside the real one, flushed to the disk before it replaces it, and the
    // folder flushed after: a crash at any point leaves the old file or the new one, whole.
    QByteArray temp = QFile::encodeName(folder + "/." + info.fileName() + ".XXXXXX");
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        qWarning("Preferences of %s not saved: cannot create a file in \"%s\": %s", qPrintable(identifier_),
                 qPrintable(folder), qPrintable(errnoText(errno)));
        return false;
    }
    const bool written = writeAll(fd, xml) && ::fsync(fd) == 0;
    // Saved at once because close() may overwrite errno.
    const int writeErrno = errno;
    ::close(fd);
    const QByteArray target = QFile::encodeName(filePath_);
    // An incomplete temporary file is never renamed over the real one; when either step fails the
    // temporary is deleted and the old file stays.
    if (!written || ::rename(temp.constData(), target.constData()) != 0) {
        const int e = written ? errno : writeErrno;
        ::unlink(temp.constData());
        qWarning("Preferences of %s not saved to \"%s\": %s", qPrintable(identifier_), qPrintable(filePath_),
                 qPrintable(errnoText(e)));
        return false;
    }
    // The rename is a change to the folder, so it needs its own flush. By now the new file is in
    // place, and failing to open the folder does not turn the save into a failure.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void Defaults::load() {
    const QByteArray path = QFile::encodeName(filePath_);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return;  // no file yet: nothing stored
    // An unreadable file is not treated as damaged: it keeps its name, and the persistent domain
    // stays empty.
    if (::access(path.constData(), R_OK) != 0) {
        qWarning("Preferences of %s: cannot read \"%s\" (%s); the registered values apply", qPrintable(identifier_),
                 qPrintable(filePath_), qPrintable(errnoText(errno)));
        return;
    }
    QString reason;
    try {
        Value stored = plist::readFile(path.toStdString());
        // A well-formed list with another type at its root falls through to the same handling as a
        // parse error, with its own reason.
        if (Dictionary* d = stored.ifDictionary()) {
            std::lock_guard lock(snapshotMutex_);
            domains_.persistent = std::make_shared<const Dictionary>(std::move(*d));
            return;
        }
        reason = QString("it holds a %1, not a dictionary").arg(plist::typeName(stored.type()));
    } catch (const plist::Error& e) {
        reason = QString::fromStdString(e.what());
    }
    // Damaged: kept under a dated name for the user, out of the way of the next write.
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    QString aside = filePath_ + ".damaged-" + stamp;
    // A second damaged file within the same second gets "-2" after the stamp, then "-3", so an
    // earlier one is not overwritten by the rename.
    for (int n = 2; QFileInfo::exists(aside); ++n) aside = filePath_ + ".damaged-" + stamp + "-" + QString::number(n);
    if (::rename(path.constData(), QFile::encodeName(aside).constData()) == 0)
        qWarning("Preferences of %s: \"%s\" is damaged (%s); moved aside to \"%s\"; the registered values apply",
                 qPrintable(identifier_), qPrintable(filePath_), qPrintable(reason), qPrintable(aside));
    else
        qWarning("Preferences of %s: \"%s\" is damaged (%s) and could not be moved aside (%s); the registered "
                 "values apply",
                 qPrintable(identifier_), qPrintable(filePath_), qPrintable(reason), qPrintable(errnoText(errno)));
}

}  // namespace platform::defaults
