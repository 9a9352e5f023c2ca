/*
 * Takes engine objects from the counted block allocator and deletes them when the last holder
 * detaches. A new object already has one holder, its creator.
 */
#include "cBasicClass.h"

#include "OS_Memory.h"

cBasicClass::~cBasicClass() = default;

void* cBasicClass::operator new(std::size_t size) {
    if (size > static_cast<std::size_t>(INT32_MAX)) OS_ThrowEngineError(kOS_MemoryFullError);
    void* block = OS_Block_AllocateClear(static_cast<int32_t>(size));
    if (block == nullptr) OS_ThrowEngineError(kOS_MemoryFullError);
    return block;
}

void cBasicClass::operator delete(void* block) noexcept { OS_Block_Free(block); }

cBasicClass* cBasicClass::Attach(cBasicClass* object) {
    if (object != nullptr) object->fReferenceCount.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void cBasicClass::Detach(cBasicClass* object) {
    if (object == nullptr) return;
    // The holder whose decrement finds 1 was the last. Acquire-release order makes the other
    // holders' earlier writes visible before the destructor runs.
    if (object->fReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}
