/*
 * Calls observers on the center's own thread, whichever thread a notification comes from. post()
 * on that thread goes straight to deliver(); from another it queues the notification and writes to
 * an eventfd, whose notifier runs deliverQueued(), which passes the batch to the same deliver().
 * The observer list has no lock, so adding, removing and delivering must stay on the center's
 * thread.
 */
#include "platform/notify/NotificationCenter.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::notify {

NotificationCenter::NotificationCenter(QObject* parent) : QObject(parent)
{
    // Posts from other threads wake the main thread through an eventfd: the queue itself is
    // guarded by a plain mutex, so nothing of a notification crosses threads inside Qt.
    mWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Q_ASSERT(mWakeFd >= 0);
    mWake = new QSocketNotifier(mWakeFd, QSocketNotifier::Read, this);
    connect(mWake, &QSocketNotifier::activated, this, &NotificationCenter::deliverQueued);
}

NotificationCenter::~NotificationCenter()
{
    // Deleted by hand because child objects go only after this body, when the descriptor it
    // watches would already be closed.
    delete mWake;
    ::close(mWakeFd);
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* center = new NotificationCenter(QCoreApplication::instance());
    return *center;
}

void NotificationCenter::addObserver(QObject* owner, const QString& name, Handler handler, const QObject* object)
{
    Q_ASSERT(QThread::currentThread() == thread());
    mObservers.push_back(std::make_shared<Observer>(Observer{owner, name, object, std::move(handler)}));
}

void NotificationCenter::removeObserver(QObject* owner, const QString& name)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Mark before erasing: a delivery in progress loops over its own copy of the list and sees
    // only the flag.
    for (auto& observer : mObservers) {
        if (observer->owner == owner && (name.isEmpty() || observer->name == name))
            observer->removed = true;
    }
    std::erase_if(mObservers, [](const auto& observer) { return observer->removed; });
}

void NotificationCenter::post(const QString& name, QObject* object, const QVariantMap& userInfo)
{
    Notification notification{name, object, userInfo};
    if (QThread::currentThread() == thread()) {
        deliver(notification);
        return;
    }
    {
        std::lock_guard lock(mQueueLock);
        mQueue.push_back(std::move(notification));
    }
    // Written after the push, so a wake-up always finds its notification queued.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(mWakeFd, &one, sizeof one);
}

void NotificationCenter::deliverQueued()
{
    uint64_t count;
    // Reading resets the counter, so three posts may share one wake-up. It comes before the swap:
    // a post landing in between at worst causes a wake-up with an empty batch, while the reverse
    // order could clear the wake-up of a notification still queued.
    [[maybe_unused]] ssize_t got = ::read(mWakeFd, &count, sizeof count);
    std::deque<Notification> batch;
    {
        // The lock is released before handlers run, so posting threads never wait for them.
        std::lock_guard lock(mQueueLock);
        batch.swap(mQueue);
    }
    for (const Notification& notification : batch)
        deliver(notification);
}

void NotificationCenter::deliver(const Notification& notification)
{
    // Observers added while this one is delivered wait for the next; removed ones are skipped.
    std::vector<std::shared_ptr<Observer>> observers = mObservers;
    bool ownerGone = false;
    for (const auto& observer : observers) {
        if (observer->removed)
            continue;
        if (!observer->owner) {
            observer->removed = ownerGone = true;
            continue;
        }
        if (!observer->name.isEmpty() && observer->name != notification.name)
            continue;
        // A sender destroyed while its notification was queued reads as null here, so observers
        // tied to a sender skip it.
        if (observer->object && observer->object != notification.object.data())
            continue;
        observer->handler(notification);
    }
    if (ownerGone)
        std::erase_if(mObservers, [](const auto& observer) { return observer->removed; });
}

} // namespace platform::notify
