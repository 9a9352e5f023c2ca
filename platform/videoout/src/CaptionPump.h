#pragma once
// The caption hook of a card: the installed callback, asked once per frame slot from a thread
// of the card (never from the output thread).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/videoout/VideoOut.h"

namespace platform::videoout {

class CaptionHook {
public:
    void setCallback(CaptionCallback callback, void* reference) {
        std::lock_guard lock(mutex_);
        callback_ = callback;
        reference_ = reference;
    }
    bool installed() const {
        std::lock_guard lock(mutex_);
        return callback_ != nullptr;
    }
    // Asks the callback for the slot's record; false (and use = 0) when none is installed.
    bool ask(std::int64_t slot, CaptionRecord* record) const {
        *record = CaptionRecord{};
        std::lock_guard lock(mutex_);
        if (!callback_) return false;
        callback_(reference_, slot, record);
        return true;
    }

private:
    mutable std::mutex mutex_;
    CaptionCallback callback_ = nullptr;
    void* reference_ = nullptr;
};

// Asks the hook at each slot's host time (slot 0, 1, 2 ...) until stopped; the records are
// discarded.
class CaptionPump : public CaptionHook {
public:
    ~CaptionPump() { stop(); }

    // slotTime(k): host nanoseconds at which slot k begins.
    void start(std::function<std::uint64_t(std::int64_t)> slotTime) {
        stop();
        stopping_ = false;
        thread_ = std::thread([this, slotTime = std::move(slotTime)] { run(slotTime); });
    }

    void stop() {
        {
            std::lock_guard lock(waitMutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    std::uint64_t asked() const { return asked_.load(std::memory_order_relaxed); }

private:
    void run(const std::function<std::uint64_t(std::int64_t)>& slotTime) {
        for (std::int64_t slot = 0;; ++slot) {
            const auto due = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(slotTime(slot)));
            {
                std::unique_lock lock(waitMutex_);
                if (wake_.wait_until(lock, due, [this] { return stopping_; })) return;
            }
            CaptionRecord record;
            if (ask(slot, &record)) asked_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    std::mutex waitMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
    std::atomic<std::uint64_t> asked_{0};
};

}  // namespace platform::videoout
