#pragma once
// Named notifications. Observers are called on the main thread, in the order they registered;
// a notification posted on the main thread is delivered before post() returns, one posted on any
// other thread is queued and delivered by the main thread's event loop in the order of posting.
// An observer whose owner has been destroyed is never called again.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QSocketNotifier;

namespace platform::notify {

struct Notification {
    QString name;
    QPointer<QObject> object; // the sender, when it has one
    QVariantMap userInfo;
};

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification&)>;

    // Create on the main thread; its thread is the one observers are called on.
    explicit NotificationCenter(QObject* parent = nullptr);
    ~NotificationCenter() override;

    // The programs' center; first asked for on the main thread.
    static NotificationCenter& defaultCenter();

    // Main thread only. An empty name observes every notification; a non-null object only the
    // notifications it sent. The observer goes with its owner.
    void addObserver(QObject* owner, const QString& name, Handler handler, const QObject* object = nullptr);
    // Main thread only: removes the owner's observers (of one name, or all when name is empty).
    void removeObserver(QObject* owner, const QString& name = {});

    // Any thread.
    void post(const QString& name, QObject* object = nullptr, const QVariantMap& userInfo = {});

private:
    struct Observer {
        QPointer<QObject> owner;
        QString name;
        const QObject* object;
        Handler handler;
        bool removed = false;
    };

    void deliver(const Notification& notification);
    void deliverQueued();

    std::vector<std::shared_ptr<Observer>> mObservers;
    std::mutex mQueueLock;
    std::deque<Notification> mQueue;
    int mWakeFd = -1;
    QSocketNotifier* mWake = nullptr;
};

} // namespace platform::notify
