#pragma once
// Secrets of the programs in the desktop keyring (the Secret Service over the session bus), one
// secret per service and account. Every operation is asynchronous: its callback runs later on
// the caller's thread (the main thread), never inside the call. There is no fallback to a file:
// without a keyring the operations fail with a reason.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <utility>

namespace platform::keyring {

enum class Status {
    Ok,
    NotFound,        // the keyring answered, but holds no secret for the service and account
    NoBackend,       // no keyring could be reached (no session bus, no Secret Service)
    Denied,          // the user or the keyring refused access
    Failed,          // anything else; see the reason
};

struct Result {
    Status status = Status::Failed;
    QString reason;    // for the log and the user; never holds the secret
    QByteArray secret; // the secret read (empty unless a read succeeded)
    bool ok() const { return status == Status::Ok; }
};

using Callback = std::function<void(const Result&)>;

class Store {
public:
    virtual ~Store() = default;
    virtual void read(const QString& service, const QString& account, Callback done) = 0;
    virtual void write(const QString& service, const QString& account, const QByteArray& secret,
                       Callback done) = 0;
    virtual void remove(const QString& service, const QString& account, Callback done) = 0;
};

// The desktop keyring through QtKeychain (which loads libsecret at run time).
class KeychainStore : public Store {
public:
    void read(const QString& service, const QString& account, Callback done) override;
    void write(const QString& service, const QString& account, const QByteArray& secret,
               Callback done) override;
    void remove(const QString& service, const QString& account, Callback done) override;
};

// Secrets in memory, for tests; `failWith` makes every later operation fail with that status.
class MemoryStore : public Store {
public:
    void read(const QString& service, const QString& account, Callback done) override;
    void write(const QString& service, const QString& account, const QByteArray& secret,
               Callback done) override;
    void remove(const QString& service, const QString& account, Callback done) override;

    void failWith(Status status) { mFailure = status; }
    bool contains(const QString& service, const QString& account) const
    {
        return mSecrets.count({service, account}) != 0;
    }

private:
    Result failure() const;
    std::map<std::pair<QString, QString>, QByteArray> mSecrets;
    Status mFailure = Status::Ok;
};

// Runs the operation and waits for its answer in a local event loop (command-line use).
Result waitFor(const std::function<void(Callback)>& operation);

} // namespace platform::keyring
