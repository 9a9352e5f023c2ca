#pragma once
// The programs' preferences: a registration domain (the values a program registers at start)
// under a persistent domain (what the user set), per program identifier. A key reads from the
// persistent domain first, then from the registration domain.
//
// The persistent domain lives in "$XDG_CONFIG_HOME/Plenwick Media/<identifier>.plist" (XDG's
// default ~/.config), an XML property list, replaced atomically: a short while after a change,
// at once by synchronize(), and when the object is destroyed. A damaged file is moved aside
// under a dated name, named in one diagnostic line, and the registered values apply.
//
// Threads: every read may come from any thread and only copies a pointer under a lock that a
// writer holds as briefly; writes may come from any thread too. The changed() signal and the
// per-key observers are called on the thread the object lives in (the main thread), once for
// each change of the value a key reads as.
#include "platform/plist/Value.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTimer;

namespace platform::defaults {

class Defaults : public QObject {
    Q_OBJECT

public:
    // The file of `identifier` under the XDG configuration folder. The identifier is a program's
    // reverse-domain name; one with a '/' or that is empty, "." or ".." is refused
    // (std::invalid_argument).
    explicit Defaults(const QString& identifier, QObject* parent = nullptr);
    // The same with an explicit file (tests and run profiles).
    Defaults(const QString& identifier, const QString& filePath, QObject* parent = nullptr);
    ~Defaults() override;  // writes pending changes

    // The process-wide instance: bound once to the program's identifier (binding again to the
    // same identifier returns it; to another throws std::logic_error). standard() before
    // bindStandard() throws std::logic_error. It is written when the application quits and at
    // process exit.
    static Defaults& bindStandard(const QString& identifier);
    static Defaults& standard();
    static bool hasStandard();

    QString identifier() const { return identifier_; }
    QString filePath() const { return filePath_; }
    static QString filePathFor(const QString& identifier);

    // Adds the entries to the registration domain (later registrations replace earlier values
    // of the same key, in their place).
    void registerDefaults(const plist::Dictionary& defaults);

    // ---- reads, from any thread ----
    std::optional<plist::Value> object(const QString& key) const;
    // The value as a QVariant (see platform/plist/QtValue.h), invalid when the key has none.
    QVariant value(const QString& key) const;
    // The stored type, so that a caller can refuse a value of the wrong kind.
    std::optional<plist::Type> type(const QString& key) const;
    bool contains(const QString& key) const { return type(key).has_value(); }
    // Coercing getters: numbers read as each other and a boolean as 0 or 1 (see Value); a
    // missing key reads as empty, zero or false. string() gives a number's text, as the
    // platform's string getter did, and an empty string for the other types.
    QString string(const QString& key) const;
    std::int64_t integer(const QString& key) const;
    double real(const QString& key) const;
    bool boolean(const QString& key) const;
    plist::Array array(const QString& key) const;            // empty unless an array
    plist::Dictionary dictionary(const QString& key) const;  // empty unless a dictionary
    // Both domains merged, registered keys first in their order, then the persistent ones.
    plist::Dictionary snapshot() const;
    // The persistent domain alone.
    plist::Dictionary persistentDomain() const;

    // ---- writes, from any thread ----
    // Stores the user's value. A value that the file could not hold (see plist::whyNotWritable)
    // is refused with a diagnostic line and false, and nothing changes.
    bool set(const QString& key, plist::Value value);
    // The QVariant's property-list form; false (nothing changed) when it has none.
    bool setValue(const QString& key, const QVariant& value);
    // Removes the user's value; the key reads as its registered value again.
    void remove(const QString& key);
    // Writes the persistent domain now when it has unwritten changes; false when writing failed
    // (the reason is in the diagnostic line).
    bool synchronize();

    // How long after a change the file is written (default 200 ms); on the object's thread.
    void setWriteDelay(int milliseconds);

    // ---- observers ----
    // Calls `callback` on the main thread after each change of what `key` reads as, as long as
    // `context` lives (or until removeObserver). Returns a token for removeObserver.
    using ObserverToken = std::uint64_t;
    ObserverToken observe(const QString& key, QObject* context, std::function<void()> callback);
    void removeObserver(ObserverToken token);

signals:
    // After each change of any key's value, once per set, remove or registration that changed
    // something; `keys` are the keys whose values changed.
    void changed(const QStringList& keys);

private slots:
    void drainFromOtherThreads();

private:
    struct Domains {
        std::shared_ptr<const plist::Dictionary> registered;
        std::shared_ptr<const plist::Dictionary> persistent;
        const plist::Value* find(const std::string& key) const;
    };
    struct Observer {
        ObserverToken token;
        QString key;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> callback;
    };

    Domains domains() const;
    // Installs `next` and answers the keys of `touched` whose values differ from `before`.
    QStringList publish(Domains next, const std::vector<std::string>& touched, const Domains& before);
    void announce(const QStringList& keys);
    void deliver(const QStringList& keys);
    template <typename Fill>
    void postToOwnThread(Fill fill);
    void scheduleWrite();
    void load();
    bool writeFile(const plist::Dictionary& persistent);

    QString identifier_;
    QString filePath_;

    mutable std::mutex snapshotMutex_;  // held only to copy or swap the two pointers
    Domains domains_;

    std::mutex writerMutex_;  // orders writers among themselves
    std::mutex fileMutex_;    // one file write at a time
    std::uint64_t generation_ = 0;          // bumped by each change of the persistent domain (writerMutex_)
    std::uint64_t writtenGeneration_ = 0;   // the generation last written (fileMutex_)

    std::mutex observersMutex_;
    std::vector<Observer> observers_;
    ObserverToken nextToken_ = 1;

    // Announcements and write requests from other threads, for the object's thread.
    std::mutex pendingMutex_;
    std::vector<QStringList> pendingAnnouncements_;
    bool writeRequested_ = false;
    bool drainPosted_ = false;

    QTimer* writeTimer_ = nullptr;  // on the object's thread only
};

}  // namespace platform::defaults
