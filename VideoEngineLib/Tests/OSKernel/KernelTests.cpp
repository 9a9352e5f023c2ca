// Engine kernel: objects, counting memory, owner-checked locks, semaphores, threads, host time.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "ThreadCount.h"
#include "OS_Kernel.h"
#include "platform/system/HostTime.h"

using enginetest::LogCapture;

namespace {

// Serves the reference-counting tests. The destructor reports through a counter that the test
// owns, so the result can still be read after the object is gone.
struct Counted : cBasicClass {
    explicit Counted(std::atomic<int>* destroyed) : fDestroyed(destroyed) {}
    ~Counted() override { fDestroyed->fetch_add(1); }
    std::atomic<int>* fDestroyed;
    int32_t fValue;  // left to the zero-filling allocator
};

}  // namespace

// Each row starts a fresh object at count 1, adds the attaches, then detaches one at a time. With
// 3 attaches the count is 4, so detaches one to three must leave the object alive and the fourth
// must delete it.
TEST(BasicClass, AttachDetachSequencesDeleteOnTheLastDetachOnly) {
    // attaches, then detaches in turn; the object must die exactly on the listed detach.
    struct Case {
        int attaches;
        // Equals attaches + 1, because creation itself counts as one reference.
        int dieOnDetach;  // 1-based
    };
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{3, 4}}) {
        std::atomic<int> destroyed{0};
        auto* object = new Counted(&destroyed);
        EXPECT_EQ(object->GetReferenceCount(), 1);
        EXPECT_EQ(object->fValue, 0) << "engine objects start zero-filled";
        for (int i = 0; i < c.attaches; ++i) EXPECT_EQ(cBasicClass::Attach(object), object);
        EXPECT_EQ(object->GetReferenceCount(), 1 + c.attaches);
        for (int d = 1; d <= c.dieOnDetach; ++d) {
            // Looked at before each detach, so a delete that comes too early is caught at the step
            // that caused it. Once the loop is over the object is gone and only the counter may be
            // read.
            EXPECT_EQ(destroyed.load(), 0) << "deleted before detach " << d;
            cBasicClass::Detach(object);
        }
        EXPECT_EQ(destroyed.load(), 1);
    }
    cBasicClass::Detach(nullptr);  // harmless
    EXPECT_EQ(cBasicClass::Attach(nullptr), nullptr);
}

// The creating reference is held until after the joins, so the object must survive all the
// traffic. The count goes from 1 up by 8 holders and back to 1, and a single lost update among the
// 160,000 attach and detach pairs would leave it off that value.
TEST(BasicClass, EightThreadsAttachingAndDetachingDestroyOnce) {
    std::atomic<int> destroyed{0};
    auto* object = new Counted(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Taken before the thread starts, so the reference exists by the time the body runs. The
        // body gives it back with its last Detach.
        cBasicClass::Attach(object);  // each thread's own holder
        threads.emplace_back([object] {
            for (int i = 0; i < 20000; ++i) {
                cBasicClass::Attach(object);
                cBasicClass::Detach(object);
            }
            cBasicClass::Detach(object);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(object->GetReferenceCount(), 1);
    cBasicClass::Detach(object);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(BasicClass, ReferenceWordHoldsAWholePointer) {
    std::atomic<int> destroyed{0};
    auto* object = new Counted(&destroyed);
    EXPECT_EQ(object->GetReferenceWord(), nullptr);
    // Needs more than 32 bits: cut to a 32-bit field it would come back as 0xbeef1230 and fail the
    // comparison. The address is only stored and compared here, never read through.
    void* high = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7fffdeadbeef1230ULL));
    object->SetReferenceWord(high);
    EXPECT_EQ(object->GetReferenceWord(), high);
    cBasicClass::Detach(object);
}

TEST(Memory, CountersFollowAllocateResizeFreeAndDetach) {
    // The counters are global and may already be non-zero when this test starts, so the checks
    // that follow are made relative to these readings.
    const int32_t live = gPointer_Count, total = gPointer_Total_Count;

    void* a = OS_Pointer_Allocate(100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(OS_Pointer_GetSize(a), 100);
    void* b = OS_Pointer_AllocateClear(64);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(gPointer_Count, live + 2);
    EXPECT_EQ(gPointer_Total_Count, total + 2);
    // The maximum is a high-water mark. An earlier peak may be above the present level, so only a
    // lower bound can be checked.
    EXPECT_GE(gPointer_Maximum_Count, live + 2);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char*>(b)[i], 0);

    // A resize that moves copies what the old block holds and frees it.
    std::memset(a, 0x5a, 100);
    // Growing from 100 bytes to 1 MiB. The old pointer must not be used after this, so the
    // contents are checked through the returned one.
    void* grown = OS_Pointer_Resize(a, 1 << 20);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(OS_Pointer_GetSize(grown), 1 << 20);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<unsigned char*>(grown)[i], 0x5a);
    // Still two live blocks: a resize must not change the number of live blocks, even if it takes
    // a new block and frees the old one.
    EXPECT_EQ(gPointer_Count, live + 2);

    // Shrinking stays in place and keeps the leading bytes.
    void* shrunk = OS_Pointer_Resize(grown, 10);
    EXPECT_EQ(shrunk, grown);
    EXPECT_EQ(OS_Pointer_GetSize(shrunk), 10);

    // Unlike the standard realloc, a null block is not turned into a new allocation.
    EXPECT_EQ(OS_Pointer_Resize(nullptr, 10), nullptr);
    OS_Pointer_Free(shrunk);
    OS_Pointer_Free(b);
    EXPECT_EQ(gPointer_Count, live);

    void* handed = OS_Block_AllocateClear(8);
    // Takes one off the live count without freeing anything, so the block still has to be released
    // by its new owner.
    OS_Pointer_Detach();  // handed to an owner outside the accounting
    EXPECT_EQ(gPointer_Count, live);
    // The pointer handed out lies 16 bytes past the start of the real heap block, so free needs
    // the address moved back. OS_Pointer_Free is not used, since the block has already left the
    // live count.
    std::free(static_cast<char*>(handed) - 16);
}

TEST(Memory, ResizeToASmallerBlockNeverReadsPastTheOldBlock) {
    // Growth from a tiny block to a big one must copy only the tiny block (ASan checks the read).
    void* tiny = OS_Pointer_Allocate(3);
    std::memcpy(tiny, "abc", 3);
    void* big = OS_Pointer_Resize(tiny, 4096);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(std::memcmp(big, "abc", 3), 0);
    OS_Pointer_Free(big);
}

// A handle is a pointer to the data pointer. The handle value stays the same across resizes while
// the data it leads to may move, so the contents are read again through *h after growing.
TEST(Memory, HandlesGrowOnlyAndAreCounted) {
    const int32_t live = gHandle_Count, total = gHandle_Total_Count;
    OS_Handle h = OS_Handle_AllocateClear(16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(gHandle_Count, live + 1);
    EXPECT_EQ(gHandle_Total_Count, total + 1);
    EXPECT_EQ(OS_Handle_GetSize(h), 16);
    char* data = OS_Handle_Lock(h);
    EXPECT_EQ(data, *h);
    std::memcpy(data, "0123456789abcdef", 16);
    OS_Handle_Unlock(h);

    EXPECT_EQ(OS_Handle_Resize(h, 8), h) << "a smaller size returns the same handle";
    // The size stays at 16 after asking for 8: a smaller request leaves the handle's size alone.
    EXPECT_EQ(OS_Handle_GetSize(h), 16);
    EXPECT_EQ(OS_Handle_Resize(h, 4096), h);
    EXPECT_EQ(OS_Handle_GetSize(h), 4096);
    EXPECT_EQ(std::memcmp(*h, "0123456789abcdef", 16), 0);
    OS_Handle_Free(h);
    EXPECT_EQ(gHandle_Count, live);
}

TEST(Memory, FailingAllocationIsReportedAndStillCounted) {
    LogCapture logs;
    // In a child whose address space is capped just above what it uses now.
    const int result = enginetest::RunInForkedChild([] {
        uint64_t virtualSize = 0, resident = 0;
        OS_Memory_RetrieveAppMemoryUsages(&virtualSize, &resident);
        if (virtualSize == 0) return 10;
        rlimit limit{};
        // Leaves 64 MiB of room above present use, enough for small allocations, while the 1 GiB
        // request below cannot fit.
        limit.rlim_cur = limit.rlim_max = virtualSize + (64u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 11;
        const int32_t live = gPointer_Count, total = gPointer_Total_Count;
        void* block = OS_Pointer_Allocate(1 << 30);
        if (block != nullptr) return 12;
        // Both counters go up by one even though the caller got null, so after a failed allocation
        // the live count includes a block that does not exist.
        if (gPointer_Count != live + 1 || gPointer_Total_Count != total + 1) return 13;
        return 0;
    });
    ASSERT_EQ(result, 0);
    // The line was logged inside the child, and the capture in the parent has to see it.
    EXPECT_EQ(logs.CountError("aPointer == NULL"), 1);
}

TEST(Memory, ReportAndCheckWriteTheirLines) {
    LogCapture logs;
    OS_Memory_Report();
    const std::string text = logs.DebugText();
    for (const char* line : {"OS_Memory_Report:", "-----------------", "  gSmallBlock_Count      : ",
                             "  gHandle_Count          : ", "  gHandle_Maximum_Count  : ",
                             "  gHandle_Total_Count    : ", "  gPointer_Count         : ",
                             "  gPointer_Maximum_Count : ", "  gPointer_Total_Count   : "})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // One held block makes the live pointer count non-zero, which gives the check something to
    // report.
    void* held = OS_Pointer_Allocate(1);
    OS_Memory_Check();
    OS_Pointer_Free(held);
    EXPECT_EQ(logs.CountError("SmallOS_CheckMemory (gPointer_Count        [ "), 1);
    // The handle line is expected only when handles are live at this moment, so the test holds
    // whatever ran before it.
    EXPECT_EQ(logs.CountError("gHandle_Count         ["), gHandle_Count != 0 ? 1 : 0);

    uint64_t virtualSize = 0, resident = 0;
    OS_Memory_RetrieveAppMemoryUsages(&virtualSize, &resident);
    EXPECT_GT(virtualSize, 0u);
    EXPECT_GT(resident, 0u);
    EXPECT_LE(resident, virtualSize);
}

TEST(Memory, StringRoutinesBehaveLikeTheStandardOnes) {
    char buffer[16];
    EXPECT_EQ(OS_Memory_memset(buffer, 'x', 4), buffer);
    // Copies three bytes so that the terminator comes along: four x's, then y, z and the zero,
    // which gives the length of 6 checked below.
    EXPECT_EQ(OS_Memory_memcpy(buffer + 4, "yz", 3), buffer + 4);
    EXPECT_STREQ(buffer, "xxxxyz");
    EXPECT_EQ(OS_Memory_strlen(buffer), 6u);
    EXPECT_EQ(OS_Memory_strchr(buffer, 'y'), buffer + 4);
    // Stricter than the C standard, which promises only the sign: the result has to be exactly -1,
    // 0 or 1. For strcmp only the sign is checked.
    EXPECT_EQ(OS_Memory_memcmp("abc", "abd", 3), -1);
    EXPECT_EQ(OS_Memory_memcmp("abz", "abc", 3), 1);
    EXPECT_EQ(OS_Memory_memcmp("abc", "abc", 3), 0);
    EXPECT_LT(OS_Memory_strcmp("a", "b"), 0);
    EXPECT_EQ(OS_Memory_Initialize(), 0);
    EXPECT_EQ(OS_Memory_Terminate(), 0);
}

TEST(SharedBuffer, AllocatesFreesAndClears) {
    const int32_t live = gPointer_Count;
    {
        cSharedBufferCleared buffer(32);
        ASSERT_EQ(buffer.GetSize(), 32u);
        for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(static_cast<unsigned char*>(buffer.GetData())[i], 0);
        // A zero size drops the block held so far and leaves the data pointer null.
        EXPECT_EQ(buffer.AllocateClear(0), 0u);
        EXPECT_EQ(buffer.GetData(), nullptr);
        EXPECT_EQ(buffer.Allocate(7), 7u);
        EXPECT_EQ(buffer.Allocate(9), 9u);  // the earlier block is freed
        // Of the blocks of 32, 7 and 9 bytes only the last is still live. The inner scope then
        // ends, and the destructor must free that one too.
        EXPECT_EQ(gPointer_Count, live + 1);
    }
    EXPECT_EQ(gPointer_Count, live);
}

// Each act misuses the lock once and must return with exactly one more matching log line. A misuse
// that blocked would hang the test instead of failing a check.
TEST(Mutex, MisuseIsLoggedAndNeverBlocks) {
    LogCapture logs;
    cOS_Semaphore lock("Probe Lock");

    struct Case {
        const char* what;
        std::function<void()> act;
        // Selects the log to search: the lock and unlock messages go to the debug log, the wait
        // messages to the error log.
        bool errorLog;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"relock by owner", [&] { ASSERT_TRUE(lock.Lock()); EXPECT_FALSE(lock.Lock()); lock.Unlock(); }, false,
         "cOS_Mutex::Lock: Probe Lock A thread is attempting to lock a Mutex it already owns"},
        {"unlock by a stranger",
         [&] {
             ASSERT_TRUE(lock.Lock());
             // Joined at once, so the foreign unlock is over before ownership is checked.
             std::thread([&] { lock.Unlock(); }).join();
             EXPECT_TRUE(lock.IsOwnedByCaller()) << "the stranger's unlock was ignored";
             lock.Unlock();
         },
         false, "cOS_Mutex::Unlock: Probe Lock A thread is attempting to unlock a Mutex it doesn't own"},
        {"unlock of a free lock", [&] { lock.Unlock(); }, false,
         "cOS_Mutex::Unlock: Probe Lock A thread is attempting to unlock a Mutex it doesn't own"},
        {"wait without the lock", [&] { lock.Wait(); }, true,
         "#### cOS_Semaphore::Wait: A thread has to have locked a guard before it can wait"},
        {"timed wait without the lock", [&] { EXPECT_FALSE(lock.WaitFor(1000000000ULL)); }, true,
         "#### cOS_Semaphore::WaitFor: A thread has to have locked a guard be for it can wait"},
    };
    for (const auto& c : cases) {
        // Compared as a difference because two rows expect the same text: the unlock of a free
        // lock finds one line from the stranger's row and must make it two.
        const int before = c.errorLog ? logs.CountError(c.line) : logs.CountDebug(c.line);
        c.act();
        const int after = c.errorLog ? logs.CountError(c.line) : logs.CountDebug(c.line);
        EXPECT_EQ(after, before + 1) << c.what;
    }
    EXPECT_FALSE(lock.IsOwnedByCaller());
}

// The return value says whether the caller holds the lock now, the flag whether this very call
// took it. An owner trying again gets true with a false flag, so one Unlock ends the hold.
TEST(Mutex, TryReportsWhetherItLocked) {
    cOS_Mutex lock("Try Lock");
    bool wasLocked = true;
    ASSERT_TRUE(lock.Try(&wasLocked));
    EXPECT_TRUE(wasLocked);
    EXPECT_TRUE(lock.Try(&wasLocked)) << "the owner already holds it";
    EXPECT_FALSE(wasLocked);
    std::thread([&] {
        // Starts as true, so a false afterwards proves that the failed call wrote it.
        bool other = true;
        EXPECT_FALSE(lock.Try(&other));
        EXPECT_FALSE(other);
    }).join();
    lock.Unlock();
}

// WaitFor returns true when the time ran out and false when it was woken. In both cases the caller
// owns the lock again on return.
TEST(Semaphore, WaitForTimesOutOrWakesOnASignal) {
    cOS_Semaphore semaphore("Wait Probe");
    using clock = std::chrono::steady_clock;

    ASSERT_TRUE(semaphore.Lock());
    auto start = clock::now();
    EXPECT_TRUE(semaphore.WaitFor(0)) << "nobody signalled";
    EXPECT_TRUE(semaphore.IsOwnedByCaller());

    start = clock::now();
    EXPECT_TRUE(semaphore.WaitFor(30000000ULL));
    EXPECT_GE(clock::now() - start, std::chrono::milliseconds(30));

    start = clock::now();
    EXPECT_TRUE(semaphore.WaitFor(1000000000ULL));
    EXPECT_GE(clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(semaphore.IsOwnedByCaller());

    // WaitUntil takes a point in time on the hostTimeNanos clock, not a duration.
    EXPECT_TRUE(semaphore.WaitUntil(platform::system::hostTimeNanos() - 1)) << "a deadline behind us";
    semaphore.Unlock();

    // A signal wakes the waiter before its bound; the predicate tells a real wake-up.
    bool ready = false;
    std::thread notifier([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Can succeed while the main thread waits, because waiting gives up the lock. If the
        // notifier gets the lock first, ready is already true and the main thread never waits.
        ASSERT_TRUE(semaphore.Lock());
        ready = true;
        semaphore.Notify();
        semaphore.Unlock();
    });
    ASSERT_TRUE(semaphore.Lock());
    bool timedOut = false;
    while (!ready && !timedOut) timedOut = semaphore.WaitFor(10000000000ULL);
    EXPECT_TRUE(ready);
    EXPECT_FALSE(timedOut);
    semaphore.Unlock();
    notifier.join();
}

// The audio decode thread sleeps on this until the render callback wakes it: a Wake lost between
// the waiter's check and its sleep would leave a hole in the sound until the safety bound.
TEST(WakeSignal, EveryWakeReachesTheWaiterWhenItComes) {
    cOS_WakeSignal signal;
    using clock = std::chrono::steady_clock;

    // Given before the wait, it is not lost: the wait returns at once, as woken.
    signal.Wake();
    // False means woken. Had the earlier Wake been forgotten, this would sleep for the full minute
    // and return true.
    EXPECT_FALSE(signal.Wait(60000000000ULL));
    // Consumed by that wait: the next waits return without a Wake until the bound has passed (a
    // wait may return early, on a signal, and says so).
    constexpr auto kSleep = std::chrono::milliseconds(30);
    auto start = clock::now();
    for (clock::duration left = kSleep; left > clock::duration::zero(); left = kSleep - (clock::now() - start))
        EXPECT_TRUE(signal.Wait(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count())));

    // Ping-pong: each Wake lands somewhere between the waiter's look at the work and its sleep,
    // or during the sleep. A lost one shows as a wait that sleeps on to its (long) bound (a wait
    // that a signal ends early is no fault: the waiter looks at the work again).
    constexpr int kRounds = 2000;
    // Ten seconds, with half of it as the mark of a lost wake: ordinary scheduling delay stays far
    // below five seconds, a slept-through bound lies above it.
    constexpr uint64_t kBound = 10000000000ULL;
    std::atomic<int> produced{0}, consumed{0};
    std::atomic<bool> quit{false};
    std::thread producer([&] {
        // The number is published before the Wake, so a woken waiter finds it. The producer then
        // holds back until that round is consumed, which keeps at most one round outstanding.
        for (int i = 1; i <= kRounds && !quit.load(); ++i) {
            produced.store(i, std::memory_order_release);
            signal.Wake();
            while (consumed.load(std::memory_order_acquire) < i && !quit.load()) std::this_thread::yield();
        }
    });
    int sleptThrough = 0;
    for (int seen = 0; seen < kRounds && sleptThrough == 0;) {
        // A Wake landing between this look and the Wait below is the case under test.
        if (produced.load(std::memory_order_acquire) == seen) {
            start = clock::now();
            signal.Wait(kBound);
            if (clock::now() - start >= std::chrono::nanoseconds(kBound / 2)) ++sleptThrough;
        }
        const int now = produced.load(std::memory_order_acquire);
        // Records the round and releases the producer. If a leftover Wake ended the wait with
        // nothing new, nothing is stored and the loop looks again.
        if (now != seen) consumed.store(seen = now, std::memory_order_release);
    }
    // After a slept-through wait the loop stops early. Without this flag the producer would spin
    // for a consumer that has left, and the join would hang.
    quit.store(true);
    producer.join();
    EXPECT_EQ(sleptThrough, 0) << "a wait slept on although a Wake had come";
}

namespace {
std::atomic<int> gRuns{0};
// Counts the run, then stays alive until the test opens the gate, so a test can act while the
// thread is certainly still running.
void* countingBody(void* parameter) {
    gRuns.fetch_add(1);
    auto* gate = static_cast<std::atomic<bool>*>(parameter);
    while (!gate->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return nullptr;
}
// The parameter only picks the exception: non-null gives the engine's own error type, null a
// standard one.
void* throwingBody(void* parameter) {
    if (parameter != nullptr) throw OS_EngineError{-41};
    throw std::runtime_error("broken body");
}
}  // namespace

TEST(Thread, StartedTwiceRunsOnceAndAgainAfterWaitToFinish) {
    std::atomic<bool> gate{false};
    gRuns = 0;
    cOS_Thread thread(&countingBody, &gate, 31, false);
    thread.Start();
    // The gate is still closed, so the first run cannot have finished and this call meets a
    // running thread.
    thread.Start();
    // Has to come before WaitToFinish, which would otherwise wait for a body that never leaves its
    // loop.
    gate = true;
    thread.WaitToFinish();
    EXPECT_EQ(gRuns.load(), 1);
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_FALSE(thread.HasThread());
    thread.Start();
    thread.WaitToFinish();
    EXPECT_EQ(gRuns.load(), 2);
    thread.WaitToFinish();  // nothing to join
}

// A clip's reader may be started by two engine threads at the same moment (the tracks sharing
// its source): one system thread, whoever wins, and the other start does nothing.
TEST(Thread, StartsFromTwoThreadsAtOnceCreateOneThread) {
    // The overlap of the two starts depends on timing, so it is tried many times.
    for (int round = 0; round < 300; ++round) {
        std::atomic<bool> gate{false};
        gRuns = 0;
        cOS_Thread thread(&countingBody, &gate, 31, false);
        // The two starters exist, and stay, for as long as the threads are counted.
        std::atomic<int> ready{0};
        std::atomic<int> done{0};
        std::atomic<bool> go{false};
        std::atomic<bool> leave{false};
        auto starter = [&] {
            ready.fetch_add(1);
            // Spins without yielding so that both starters reach Start as close together as
            // possible.
            while (!go.load()) {
            }
            thread.Start();
            done.fetch_add(1);
            while (!leave.load()) std::this_thread::yield();
        };
        std::thread a(starter);
        std::thread b(starter);
        while (ready.load() < 2) std::this_thread::yield();
        // Read once both starters are running, so they are in both readings. With the main thread
        // and two starters it goes from 3 to 4 for one created thread, and 5 would mean two.
        const int before = enginetest::ProcessThreadCount();
        go = true;
        while (done.load() < 2) std::this_thread::yield();
        // Every body waits at the gate: each thread the starts made is still there (a thread of
        // the round before that is still leaving can only make the count smaller).
        const int made = enginetest::ProcessThreadCount() - before;
        leave = true;
        a.join();
        b.join();
        gate = true;
        thread.WaitToFinish();
        // Placed after the joins because a failing ASSERT returns from the test, and destroying a
        // std::thread that is still joinable ends the process.
        ASSERT_LE(made, 1) << "round " << round;
        EXPECT_EQ(gRuns.load(), 1) << "round " << round;
        EXPECT_FALSE(thread.HasThread());
    }
}

// An exception leaving a thread's entry function would end the whole process, so the engine thread
// has to catch both kinds, count as finished and log what was thrown.
TEST(Thread, ABodyThatThrowsEndsAndIsReported) {
    LogCapture logs;
    int marker = 0;
    cOS_Thread engineCode(&throwingBody, &marker, 31, false);
    cOS_Thread other(&throwingBody, nullptr, 31, false);
    engineCode.Start();
    other.Start();
    engineCode.WaitToFinish();
    other.WaitToFinish();
    EXPECT_TRUE(engineCode.IsFinished());
    EXPECT_TRUE(other.IsFinished());
    EXPECT_EQ(logs.CountError("ended on engine error -41"), 1);
    EXPECT_EQ(logs.CountError("broken body"), 1);
}

// A request made before Start belongs to no run, so Start drops it and the new run does not begin
// with a stop pending.
TEST(Thread, StopRequestIsClearedByStart) {
    std::atomic<bool> gate{true};
    cOS_Thread thread(&countingBody, &gate, 31, false);
    thread.RequestStop();
    EXPECT_TRUE(thread.IsStopRequested());
    thread.Start();
    EXPECT_FALSE(thread.IsStopRequested());
    thread.WaitToFinish();
}

TEST(HostTime, ConvertsHostTicksAsNanoseconds) {
    OS_HostTimeBase::Initialize();
    EXPECT_TRUE(OS_HostTimeBase::sIsInited.load());
    // At 1e9 ticks per second a tick is one nanosecond, so nanosecond conversions keep the number
    // and 2,500,000,000 ticks make 2.5 seconds.
    EXPECT_DOUBLE_EQ(OS_HostTimeBase::sFrequency, 1e9);
    EXPECT_DOUBLE_EQ(OS_HostTimeBase::ConvertToNanos(1500), 1500.0);
    EXPECT_DOUBLE_EQ(OS_HostTimeBase::ConvertToSeconds(2500000000ULL), 2.5);
    EXPECT_EQ(OS_HostTimeBase::ConvertFromNanos(42.0), 42u);

    const uint64_t before = platform::system::hostTimeNanos();
    const uint64_t now = OS_HostTimeBase::GetTheCurrentTime();
    EXPECT_GE(now, before);

    // The replacement clock is shared by the whole process. It must be taken out again with
    // nullptr, or later readers would see time standing still at 7 seconds.
    OS_HostTimeBase::SetHostClock([]() -> uint64_t { return 7000000000ULL; });
    EXPECT_DOUBLE_EQ(OS_HostTimeBase::GetCurrentTimeInSeconds(), 7.0);
    OS_HostTimeBase::SetHostClock(nullptr);
    EXPECT_GE(OS_HostTimeBase::GetTheCurrentTime(), now);
}
