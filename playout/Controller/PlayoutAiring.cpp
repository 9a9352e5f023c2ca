/*
 * Keeps a process-wide table of live airings, keyed by serial number, and turns the engine's
 * opaque clip references back into airings. An airing enters the table with no holds, gains them
 * through hold and leaves when release brings its count to zero. One mutex guards the serial
 * counter, the table and the hold counts. Calls into the clip and the controller are made after
 * that mutex is let go.
 */
#include "PlayoutAiring.h"

#include <map>
#include <mutex>
#include <utility>

#include "CVideoPlayer.h"

namespace playout {

namespace {

struct Registry {
    std::mutex lock;
    uint64_t lastSerial = 0;
    std::map<uint64_t, PlayoutAiringPtr> live;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every static that may release at exit
    return *r;
}

// The reference is a number in pointer form: it is compared, never dereferenced, so a stale one
// merely finds nothing.
uint64_t serialOf(OS_Movie_ClipReference reference) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(reference));
}

}  // namespace

PlayoutAiring::PlayoutAiring(PlayoutClipPtr item, CVideoPlayer* player, double inPoint, double outPoint,
                             double offset, uint64_t serial)
    : item(std::move(item)), player(player), inPoint(inPoint), outPoint(outPoint), offset(offset), _serial(serial) {}

PlayoutAiringPtr PlayoutAiring::begin(PlayoutClipPtr item, CVideoPlayer* player, double inPoint, double outPoint,
                                      double offset) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Counting up before use makes the first serial 1. Serial 0 would turn into a null reference,
    // which find and release take as no airing.
    const uint64_t serial = ++r.lastSerial;
    auto airing = std::make_shared<PlayoutAiring>(std::move(item), player, inPoint, outPoint, offset, serial);
    r.live.emplace(serial, airing);
    return airing;
}

PlayoutAiringPtr PlayoutAiring::find(OS_Movie_ClipReference reference) {
    if (reference == nullptr) return nullptr;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const auto found = r.live.find(serialOf(reference));
    return found != r.live.end() ? found->second : nullptr;
}

PlayoutAiringPtr PlayoutAiring::release(OS_Movie_ClipReference reference) {
    if (reference == nullptr) return nullptr;
    PlayoutAiringPtr airing, ended;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        const auto found = r.live.find(serialOf(reference));
        if (found == r.live.end()) return nullptr;
        airing = found->second;
        // With two holds, the first release leaves 1 and the entry stays; the second leaves 0 and
        // erases it. An airing that was never held drops to -1 and is erased at once.
        if (--airing->_holds <= 0) {
            ended = std::move(found->second);
            r.live.erase(found);
        }
    }
    // Outside the lock: the clip and the controller are other objects' code.
    if (airing->item != nullptr) {
        airing->item->decrementLockedCount();
        if (airing->player != nullptr) airing->player->signalItemNeedRedisplay(airing->item);
    }
    return airing;
}

size_t PlayoutAiring::liveCount() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    return r.live.size();
}

void PlayoutAiring::hold(int tracks) {
    {
        std::lock_guard guard(registry().lock);
        _holds += tracks;
    }
    if (item != nullptr)
        for (int i = 0; i < tracks; ++i) item->incrementLockedCount();
}

OS_Movie_ClipReference PlayoutAiring::reference() const {
    return reinterpret_cast<OS_Movie_ClipReference>(static_cast<uintptr_t>(_serial));
}

}  // namespace playout
