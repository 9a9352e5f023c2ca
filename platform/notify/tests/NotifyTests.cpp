// Named notifications: order, names and senders, owners that go away, posts from other threads.
#include "platform/notify/NotificationCenter.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using platform::notify::Notification;
using platform::notify::NotificationCenter;

// The observer with an empty name is registered between two named ones, which shows that it keeps
// its place in the order instead of running before or after them all.
TEST(NotificationCenter, CallsObserversOfTheNameInOrderOfRegistrationBeforePostReturns)
{
    NotificationCenter center;
    QObject first, second, every;
    std::vector<QString> calls;
    center.addObserver(&first, "Started", [&](const Notification& n) { calls.push_back("first " + n.name); });
    center.addObserver(&every, {}, [&](const Notification& n) { calls.push_back("every " + n.name); });
    center.addObserver(&second, "Started", [&](const Notification& n) {
        // The integer 4 in userInfo becomes the text "4", which also proves that the map reaches
        // the handler.
        calls.push_back("second " + n.userInfo.value("index").toString());
    });
    center.addObserver(&second, "Stopped", [&](const Notification& n) { calls.push_back("second " + n.name); });

    center.post("Started", nullptr, {{"index", 4}});
    // The "Stopped" observer of the same owner adds nothing here: names are matched per observer,
    // not per owner.
    EXPECT_EQ(calls, (std::vector<QString>{"first Started", "every Started", "second 4"}));
    calls.clear();
    center.post("Stopped");
    EXPECT_EQ(calls, (std::vector<QString>{"every Stopped", "second Stopped"}));
    calls.clear();
    center.post("Other");
    EXPECT_EQ(calls, (std::vector<QString>{"every Other"}));
}

// Both posts carry the observed name, so only the sender comparison can keep the count at 1.
TEST(NotificationCenter, AnObserverOfOneSenderIgnoresTheOthers)
{
    NotificationCenter center;
    QObject owner, sender, otherSender;
    int calls = 0;
    center.addObserver(&owner, "Changed", [&](const Notification& n) {
        EXPECT_EQ(n.object.data(), &sender);
        ++calls;
    }, &sender);
    center.post("Changed", &otherSender);
    center.post("Changed", &sender);
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, NoCallAfterTheOwnerIsGoneOrTheObserverRemoved)
{
    NotificationCenter center;
    auto owner = std::make_unique<QObject>();
    QObject kept;
    std::vector<QString> calls;
    center.addObserver(owner.get(), "Tick", [&](const Notification&) { calls.push_back("gone"); });
    center.addObserver(&kept, "Tick", [&](const Notification&) { calls.push_back("kept"); });
    center.addObserver(&kept, "Tock", [&](const Notification&) { calls.push_back("tock"); });
    // Destroying the owner clears the center's guarded pointer to it; no removeObserver() call is
    // needed.
    owner.reset();
    center.post("Tick");
    // Removes only the "Tick" observer of this owner. The second "Tick" then reaches nobody, while
    // "Tock" still arrives, giving "kept" and then "tock".
    center.removeObserver(&kept, "Tick");
    center.post("Tick");
    center.post("Tock");
    EXPECT_EQ(calls, (std::vector<QString>{"kept", "tock"}));
}

// The delivery's copy of the list still holds the second observer after the first removes it, so
// this depends on the removed flag being checked just before each call.
TEST(NotificationCenter, AnObserverRemovedByAnEarlierOneIsNotCalled)
{
    NotificationCenter center;
    QObject first, second;
    int secondCalls = 0;
    center.addObserver(&first, "Closed", [&](const Notification&) { center.removeObserver(&second); });
    center.addObserver(&second, "Closed", [&](const Notification&) { ++secondCalls; });
    center.post("Closed");
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, PostsFromWorkerThreadsAreDeliveredOnTheMainThreadInOrder)
{
    NotificationCenter center;
    QObject owner;
    QThread* mainThread = QThread::currentThread();
    // One list per worker, needing no lock because the handler is expected to run on this thread
    // alone.
    std::vector<int> seen[2];
    bool allOnMainThread = true;
    center.addObserver(&owner, "Progress", [&](const Notification& n) {
        allOnMainThread = allOnMainThread && QThread::currentThread() == mainThread;
        seen[n.userInfo.value("worker").toInt()].push_back(n.userInfo.value("step").toInt());
    });

    constexpr int kSteps = 200;
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 2; ++worker) {
        workers.emplace_back([&, worker] {
            for (int step = 0; step < kSteps; ++step)
                center.post("Progress", nullptr, {{"worker", worker}, {"step", step}});
        });
    }
    // After the joins all 400 posts are queued, and this thread has not yet run its event loop.
    for (auto& worker : workers)
        worker.join();
    // Nothing is delivered on the posting threads, nor before the main thread's event loop runs.
    EXPECT_TRUE(seen[0].empty() && seen[1].empty());
    // qWaitFor runs the event loop until all 2 * 200 steps have arrived, or gives up after ten
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen[0].size() + seen[1].size() == 2 * kSteps; }, 10000));
    EXPECT_TRUE(allOnMainThread);
    // The two workers may interleave in any way, so order is checked within each worker: its steps
    // must read 0 to 199 without a gap or repeat.
    for (const auto& steps : seen) {
        ASSERT_EQ(steps.size(), size_t(kSteps));
        for (int step = 0; step < kSteps; ++step)
            EXPECT_EQ(steps[step], step);
    }
}

TEST(NotificationCenter, AQueuedPostIsNotDeliveredToAnOwnerDestroyedMeanwhile)
{
    NotificationCenter center;
    auto owner = std::make_unique<QObject>();
    QObject witness;
    int ownerCalls = 0, witnessCalls = 0;
    center.addObserver(owner.get(), "Done", [&](const Notification&) { ++ownerCalls; });
    center.addObserver(&witness, "Done", [&](const Notification&) { ++witnessCalls; });
    // The join guarantees that the notification is queued before the owner is destroyed on the
    // next line, and delivery has to wait for the event loop.
    std::thread([&] { center.post("Done"); }).join();
    owner.reset();
    // The witness registered after the owner, so once it has been called the owner's turn in the
    // same delivery has passed and a zero count is conclusive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return witnessCalls == 1; }, 10000));
    EXPECT_EQ(ownerCalls, 0);
}

} // namespace
