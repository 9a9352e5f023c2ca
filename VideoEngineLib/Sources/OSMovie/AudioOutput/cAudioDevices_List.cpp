/*
 * Turns the audio layer's device list into an array of reference-counted entries and shares each
 * device's stream among its users. Lookups build the array on first use, and a non-null array
 * marks it as built until Release. Each entry counts its users and its muted users; StartUsing,
 * EndUsing and Mute change these counts, and ApplyMute derives the device's mute from them. A
 * caller pairs StartUsing with EndUsing and passes the mute state it last reported, otherwise the
 * muted count no longer matches the real users.
 */
#include "cAudioDevices_List.h"

#include <cstring>
#include <new>

#include "OSMovie.h"
#include "OS_Debug.h"

namespace ao = platform::audioout;

cDevice_AudioOutput::cDevice_AudioOutput(const ao::DeviceInfo& info) : fInfo(info) {}

cDevice_AudioOutput::~cDevice_AudioOutput() {
    // getOutputDevice hands out shared ownership, so the stream can outlive this entry; the
    // listener is therefore switched off explicitly.
    if (fDevice) fDevice->setDropoutListener(false);
}

int32_t cDevice_AudioOutput::CountChannels() const { return fInfo.outputChannels > 0 ? fInfo.outputChannels : 0; }

void cDevice_AudioOutput::getName(char* buffer, int32_t size) const {
    if (buffer == nullptr || size <= 0) return;
    std::strncpy(buffer, fInfo.name.c_str(), static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
}

bool cDevice_AudioOutput::isEqual(const char* name) const {
    if (name == nullptr) return false;
    char own[512];
    getName(own, sizeof own);
    return std::strcmp(own, name) == 0;
}

void cDevice_AudioOutput::Dropout_PropertyListenerProc(const char* text) {
    if (text != nullptr) OS_Debug_Log("%s", text);
}

int32_t cDevice_AudioOutput::StartUsing(bool muted) {
    if (fUseCount == 0) {
        int error = 0;
        ao::setLogSink(&cDevice_AudioOutput::Dropout_PropertyListenerProc);
        fDevice = ao::OutputDevice::open(fInfo.name, &error);
        // The counts are still untouched here, so a failed open needs no EndUsing and the next
        // caller tries to open again.
        if (!fDevice) return error != 0 ? error : ao::kAudioOutOpenFailed;
        fDevice->setDropoutListener(true);
    }
    ++fUseCount;
    if (muted) ++fMutedUsers;
    // A new user can change the result: with one muted user the device is muted, and when an
    // unmuted one joins, 1 >= 2 fails and the mute is lifted.
    ApplyMute();
    return 0;
}

void cDevice_AudioOutput::EndUsing(bool muted) {
    if (fUseCount <= 0) return;
    --fUseCount;
    if (muted && fMutedUsers > 0) --fMutedUsers;
    if (fUseCount == 0) {
        fMutedUsers = 0;
        if (fDevice) {
            // The mute is cleared before the reference is dropped, because another holder may keep
            // the stream alive.
            fDevice->setMute(false);
            fDevice->setDropoutListener(false);
        }
        fDevice.reset();
    } else {
        ApplyMute();
    }
}

ao::MuteResult cDevice_AudioOutput::Mute(bool muted) {
    if (fUseCount <= 0) return {};
    if (muted) {
        if (fMutedUsers < fUseCount) ++fMutedUsers;
    } else if (fMutedUsers > 0) {
        --fMutedUsers;
    }
    return ApplyMute();
}

ao::MuteResult cDevice_AudioOutput::ApplyMute() {
    if (!fDevice) return {};
    // The use count is tested first because 0 >= 0 would otherwise mute a device without users.
    return fDevice->setMute(fUseCount > 0 && fMutedUsers >= fUseCount);
}

cDevice_AudioOutput** cAudioDevices_List::gDevices = nullptr;
int32_t cAudioDevices_List::gDeviceCount = 0;
int32_t cAudioDevices_List::gDeviceAllocationCount = 0;

int32_t cAudioDevices_List::Build() {
    if (gDevices != nullptr) return 0;
    const std::vector<ao::DeviceInfo> found = ao::listDevices();
    int32_t withOutputs = 0;
    for (const auto& d : found)
        if (d.outputChannels > 0) ++withOutputs;
    // With no output devices one slot is still allocated and the count stays 0, so later lookups
    // find a built, empty list and do not query the audio layer again.
    const int32_t allocation = withOutputs > 0 ? withOutputs : 1;
    gDevices = new (std::nothrow) cDevice_AudioOutput*[static_cast<size_t>(allocation)];
    if (gDevices == nullptr) {
        OS_Debug_Error("We run out of memory for Audio Devices");
        return kOS_Movie_MemoryFullError;
    }
    gDeviceAllocationCount = allocation;
    gDeviceCount = 0;
    for (const auto& d : found) {
        if (d.outputChannels <= 0) continue;
        if (gDeviceCount >= gDeviceAllocationCount) {
            OS_Debug_Error("We run out of memory for Audio Devices");
            return kOS_Movie_MemoryFullError;
        }
        gDevices[gDeviceCount++] = new cDevice_AudioOutput(d);
    }
    return 0;
}

void cAudioDevices_List::Release() {
    if (gDevices != nullptr) {
        // Gives up the list's own reference; a node that attached a device keeps that entry alive
        // until it detaches.
        for (int32_t i = 0; i < gDeviceCount; ++i) cBasicClass::Detach(gDevices[i]);
        delete[] gDevices;
    }
    gDevices = nullptr;
    gDeviceCount = 0;
    gDeviceAllocationCount = 0;
    ao::releaseDevices();
}

int32_t cAudioDevices_List::getDeviceName(int32_t index, char* buffer, int32_t size, int32_t* pairs) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (pairs != nullptr) *pairs = 0;
    if (gDevices == nullptr) {
        const int32_t status = Build();
        if (status != 0) return status;
    }
    if (index < 1 || index > gDeviceCount) return kOS_Audio_BadDeviceIndexError;
    cDevice_AudioOutput* device = gDevices[index - 1];
    device->getName(buffer, size);
    // An odd last channel is dropped: 5 channels give 2 pairs.
    if (pairs != nullptr) *pairs = device->CountChannels() / 2;
    return 0;
}

cDevice_AudioOutput* cAudioDevices_List::FindDeviceByName(const char* name) {
    if (name == nullptr) return nullptr;
    if (gDevices == nullptr && Build() != 0) return nullptr;
    for (int32_t i = 0; i < gDeviceCount; ++i)
        if (gDevices[i]->isEqual(name)) return gDevices[i];
    return nullptr;
}

cDevice_AudioOutput* cAudioDevices_List::FindDefaultDevice() {
    return FindDeviceByName(ao::defaultDevice().name.c_str());
}

int32_t cAudioDevices_List::getDeviceCount() {
    if (gDevices == nullptr) Build();
    return gDeviceCount;
}

cDevice_AudioOutput* cAudioDevices_List::getDevice(int32_t index) {
    if (gDevices == nullptr) Build();
    return index >= 1 && index <= gDeviceCount ? gDevices[index - 1] : nullptr;
}
