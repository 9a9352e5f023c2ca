#pragma once
// The process's one PortAudio session, shared by the audio outputs and the audio inputs
// (platform/audioin). PortAudio lists its devices when it is initialised and cannot list them
// again while a stream is open, so the session counts the open streams of both layers and is
// re-initialised only when none is open. Every PortAudio call is made with the session's lock held.
#include <mutex>

namespace platform::audioout::portaudio {

std::mutex& sessionMutex();
// Initialises PortAudio (quietly) unless it is; false when it cannot be. Lock held.
bool ensureSession();
// A stream of either layer was opened or closed. Lock held.
void streamOpened();
void streamClosed();
int openStreams();
// Re-initialises PortAudio so that it lists the devices again, when no stream is open; false (and
// nothing changed) while one is. Lock held.
bool refreshSession();
// Ends the session when no stream is open. Lock held.
void releaseSession();

}  // namespace platform::audioout::portaudio
