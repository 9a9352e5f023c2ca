// The video output node's captions: the card's driver asks for each frame's caption record as it
// shows the frame, and the end of a playout waits until the card has asked for every frame shown.
#include "cNode_VideoOutput.h"

#include <cstring>

#include "OS_Debug.h"
#include "cClosedCaptionPacket.h"
#include "cNode_VideoOutputLoop.h"
#include "platform/videoout/VideoOut.h"

namespace vo = platform::videoout;

namespace {
// How long the end of a playout waits for the card to take the last caption records.
constexpr double kCaptionTakeFrames = 8;
}  // namespace

void cNode_VideoOutput::CaptionCallback(void* reference, int64_t slot, vo::CaptionRecord* record) {
    try {
        auto* node = static_cast<cNode_VideoOutput*>(reference);
        if (record == nullptr) return;
        if (slot == vo::kBlackSlot) {
            // Black before the first frame: no record goes with it, whatever the output thread is
            // doing meanwhile (it may be fetching the first frame and starting the clip).
            record->use = 0;
            if (node != nullptr && node->fCaptionSource != nullptr &&
                node->fFramesOutput.load(std::memory_order_acquire) == 0)
                node->fCaptionSource->NoteBlackSlot();
            return;
        }
        // A slot after the playout's last frame, once the card has asked for every frame shown (the
        // stop picture): no record of the clip goes with it.
        if (node != nullptr && node->fPictureEnded.load() &&
            node->fCaptionQuestions.load(std::memory_order_acquire) >=
                node->fFramesOutput.load(std::memory_order_acquire)) {
            record->use = 0;
            return;
        }
        // Counted once answered: the end of a playout waits for the answers to every frame shown.
        struct Answered {
            cNode_VideoOutput* node;
            ~Answered() {
                if (node != nullptr) node->fCaptionQuestions.fetch_add(1, std::memory_order_acq_rel);
            }
        } answered{node};
        CCParams* params = node != nullptr && node->fCaptionSource != nullptr
                               ? node->fCaptionSource->GetClosedCaptionFrame()
                               : nullptr;
        if (params == nullptr) {
            // No record for this frame (a caption track that starts late, or a gap): later
            // frames may still have theirs.
            record->use = 0;
            return;
        }
        static_assert(sizeof(vo::CaptionRecord) == sizeof(CCParams), "caption record layouts");
        record->use = params->bUseCC;
        record->type = params->ccType;
        record->dataSize = params->ccDataSize;
        std::memcpy(record->data, params->data, sizeof record->data);
        if (gLog_Progress_On.load(std::memory_order_relaxed)) {
            char type[5];
            for (int i = 0; i < 4; ++i) type[i] = static_cast<char>((params->ccType >> (24 - 8 * i)) & 0xff);
            type[4] = 0;
            OS_Debug_LogRealTime(
                "cNode_VideoOutput::GetClosedCaption get closed caption bUseCC = %d ccType : '%.4s' ccDataSize = %d .\n",
                params->bUseCC, type, params->ccDataSize);
        }
        node->fCaptionSource->ReleaseClosedCaptionFrame(params);
    } catch (...) {
        if (record != nullptr) record->use = 0;
    }
}

bool cNode_VideoOutput::isFinished() {
    if (!cNode_Video::isFinished()) return false;
    // A card asks for a frame's caption record when it shows the frame, which may be after the
    // loop has ended: the end waits until the card has asked for every frame shown, whatever the
    // answers were (or for a few frames, from a card that stopped asking).
    if (!fPictureEnded.load() || !isSetup() || fCaptionNode == nullptr || !fCaptionNode->isOutputSupported() ||
        fCaptionQuestions.load(std::memory_order_acquire) >= fFramesOutput.load(std::memory_order_acquire))
        return true;
    const double now = Now();
    double seen = fPictureEndSeen.load();
    if (seen == 0) {
        fPictureEndSeen.store(now);
        seen = now;
    }
    const double frame = fClockScale != 0.0 ? fFrameDuration / fClockScale : 0.04;
    return now - seen >= kCaptionTakeFrames * frame * fHostPerClockSecond;
}
