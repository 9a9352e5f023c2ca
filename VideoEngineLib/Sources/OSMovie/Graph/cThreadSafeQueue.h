#pragma once
// The data-source queue of a track: a ring of engine objects, oldest first, guarded by its own
// owner-checked mutex. The queue holds one reference on each element. Callers lock it around
// every use; an element removed from the queue comes with the queue's reference, which the
// caller drops after unlocking (dropping it may delete the object).
#include <atomic>
#include <cstdint>

#include "OS_Memory.h"
#include "cBasicClass.h"
#include "cOS_Mutex.h"

constexpr int32_t kThreadSafeQueue_EmptyError = 33510;
constexpr int32_t kThreadSafeQueue_AllocationError = 33511;

template <class T>
class cThreadSafeQueue {
public:
    explicit cThreadSafeQueue(int32_t capacity) : fMutex("cThreadSafeQueue"), fCapacity(capacity > 0 ? capacity : 1) {
        fItems = static_cast<T*>(OS_Pointer_AllocateClear(static_cast<int32_t>(sizeof(T)) * fCapacity));
        if (fItems == nullptr) OS_ThrowEngineError(kThreadSafeQueue_AllocationError);
    }
    ~cThreadSafeQueue() {
        while (fCount.load() > 0) cBasicClass::Detach(RemoveHead());
        OS_Pointer_Free(fItems);
    }
    cThreadSafeQueue(const cThreadSafeQueue&) = delete;
    cThreadSafeQueue& operator=(const cThreadSafeQueue&) = delete;

    cOS_Mutex* GetMutex() { return &fMutex; }
    int32_t Capacity() const { return fCapacity; }
    int32_t Count() const { return fCount.load(std::memory_order_acquire); }
    int32_t FreeSlots() const { return fCapacity - Count(); }
    bool IsFull() const { return Count() >= fCapacity; }

    // Appends and attaches; false when the queue is full.
    bool Add(T item) {
        if (IsFull()) return false;
        fTail = (fTail + 1) % fCapacity;
        fItems[fTail] = item;
        cBasicClass::Attach(item);
        fCount.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }

    // The i-th element from the head; throws 33510 past the end.
    T GetAt(int32_t index) const {
        if (index < 0 || index >= Count()) OS_ThrowEngineError(kThreadSafeQueue_EmptyError);
        return fItems[(fHead + index) % fCapacity];
    }
    T Head() const { return GetAt(0); }

    // Removes the head; the caller receives the queue's reference. Throws 33510 when empty.
    T RemoveHead() {
        if (Count() == 0) OS_ThrowEngineError(kThreadSafeQueue_EmptyError);
        T item = fItems[fHead];
        fItems[fHead] = nullptr;
        fHead = (fHead + 1) % fCapacity;
        fCount.fetch_sub(1, std::memory_order_acq_rel);
        if (Count() == 0) {
            fHead = 0;
            fTail = -1;
        }
        return item;
    }

private:
    cOS_Mutex fMutex;
    int32_t fCapacity;
    T* fItems = nullptr;
    std::atomic<int32_t> fCount{0};
    int32_t fHead = 0;
    int32_t fTail = -1;
};
