#pragma once
// Root of every engine object: an intrusive, atomically changed reference count and a
// pointer-sized reference word. Objects are allocated zero-filled through the counting block
// allocator; a failed allocation throws OS_EngineError{-41}.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "OS_Types.h"

class cBasicClass {
public:
    cBasicClass() : fReferenceCount(1) {}
    virtual ~cBasicClass();

    cBasicClass(const cBasicClass&) = delete;
    cBasicClass& operator=(const cBasicClass&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    // Adds one holder and returns the object (null stays null).
    static cBasicClass* Attach(cBasicClass* object);
    // Drops one holder; the last one deletes the object. A null object is ignored.
    static void Detach(cBasicClass* object);

    // Typed forms of the two, for holders of derived classes.
    template <class T>
    static T* AttachAs(T* object) {
        Attach(object);
        return object;
    }

    int32_t GetReferenceCount() const { return fReferenceCount.load(std::memory_order_acquire); }

    // The reference word: an opaque pointer a subclass may keep there (data sources keep the
    // application's clip reference).
    void* GetReferenceWord() const { return fReferenceWord; }
    void SetReferenceWord(void* word) { fReferenceWord = word; }

private:
    std::atomic<int32_t> fReferenceCount;
    void* fReferenceWord = nullptr;
};

// Detaches the object and clears the holder's pointer.
template <class T>
inline void OS_DetachAndClear(T*& object) {
    T* held = object;
    object = nullptr;
    cBasicClass::Detach(held);
}
