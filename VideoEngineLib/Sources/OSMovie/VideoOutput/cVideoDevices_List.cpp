/*
 * Matches the display modes of the video output drivers against a list of registered standards and
 * keeps a device object for each match. The standards come first: building walks every driver's
 * mode list, decodes size, refresh rate and pixel formats from its atoms, and offers each
 * combination to all standards registered by then. Lookups then go from a standard's name and
 * pixel format to the standard, and from there to the devices that were made for it. Both lists
 * are static and so shared by all callers, and releasing empties both, so a new build needs the
 * standards registered again.
 */
#include "cVideoDevices_List.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "OS_Debug.h"
#include "cDevice_VideoOutput.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "platform/videoout/ModeAtoms.h"
#include "platform/videoout/VideoOut.h"

namespace vo = platform::videoout;

// Head of a chain linked through the standards themselves, newest first. The chain holds one
// reference to each standard, given up in Release.
cOS_VideoOutputOptionInfo* cVideoDevices_List::gVideoStandards = nullptr;
int32_t cVideoDevices_List::gVideoStandardsCount = 0;
// Null until Build has run. A non-null array means built, even when it holds no device.
cDevice_VideoOutput** cVideoDevices_List::gDevices = nullptr;
int32_t cVideoDevices_List::gDeviceCount = 0;
// Capacity of gDevices, fixed by Build; the array does not grow afterwards.
int32_t cVideoDevices_List::gDeviceAllocationCount = 0;

namespace {

// Reads four bytes, most significant first, whatever the host's byte order: 00 00 07 80 gives
// 1920. There is no bounds check here, so the caller makes sure that at + 4 bytes exist.
std::uint32_t readU32(std::span<const std::uint8_t> d, std::size_t at) {
    return (static_cast<std::uint32_t>(d[at]) << 24) | (static_cast<std::uint32_t>(d[at + 1]) << 16) |
           (static_cast<std::uint32_t>(d[at + 2]) << 8) | static_cast<std::uint32_t>(d[at + 3]);
}

// The card's name as a handle of one length byte and the characters.
OS_Handle newNameHandle(const std::string& name) {
    // The length has to fit in one unsigned byte, so a longer name is cut to 255 characters. No
    // terminating zero is added, so readers must go by the length byte.
    const std::size_t n = std::min<std::size_t>(name.size(), 255);
    OS_Handle h = OS_Handle_AllocateClear(static_cast<int32_t>(n + 1));
    if (h == nullptr) return nullptr;
    (*h)[0] = static_cast<char>(static_cast<unsigned char>(n));
    std::memcpy(*h + 1, name.data(), n);
    return h;
}

// The cards' own log lines (never from the output thread) go to the engine's debug log.
void forwardToDebugLog(void*, const char* line) { OS_Debug_Log("%s\n", line); }

}  // namespace

// Creates a standard and hands it to the list. If the list refuses it, for instance as a
// duplicate, the reference is still held here and is dropped; after success it belongs to the
// list.
int32_t cVideoDevices_List::RegisterStandardCode(const char* name, OS_Video_PixelFormat pixelFormat, int32_t code) {
    cOS_VideoOutputOptionInfo* standard = cOS_VideoOutputOptionInfo::NewForStandardCode(name, pixelFormat, code);
    if (standard == nullptr) return kVideoStandardError;
    const int32_t status = AddVideoOutputOption(standard);
    if (status != 0) cBasicClass::Detach(standard);
    return status;
}

// Takes over the caller's reference only when it returns 0; on an error the caller still owns the
// standard. Standards have to be added before Build, because devices are made only for those in
// the chain at that time.
int32_t cVideoDevices_List::AddVideoOutputOption(cOS_VideoOutputOptionInfo* standard) {
    if (standard == nullptr) return kVideoStandardError;
    for (cOS_VideoOutputOptionInfo* s = gVideoStandards; s != nullptr; s = s->getNext())
        if (s->isEqualTo(standard)) return kVideoStandardError;
    // Insertion at the head makes the searches below meet the latest registered standard first.
    standard->setNext(gVideoStandards);
    gVideoStandards = standard;
    ++gVideoStandardsCount;
    return 0;
}

cOS_VideoOutputOptionInfo* cVideoDevices_List::FindVideoStandardByName(const char* name,
                                                                        OS_Video_PixelFormat pixelFormat) {
    for (cOS_VideoOutputOptionInfo* s = gVideoStandards; s != nullptr; s = s->getNext())
        if (s->isEqualReference(name, pixelFormat)) return s;
    return nullptr;
}

// Size and pixel format must be equal, while the standard itself decides which refresh rates it
// accepts. If several standards fit, the one registered last is returned.
cOS_VideoOutputOptionInfo* cVideoDevices_List::isSupported_OutputVideoStandard(OS_Video_PixelFormat pixelFormat,
                                                                                OS_Video_RefreshRate refresh,
                                                                                int32_t width, int32_t height) {
    for (cOS_VideoOutputOptionInfo* s = gVideoStandards; s != nullptr; s = s->getNext())
        if (s->getPixelFormat() == pixelFormat && s->getWidth() == width && s->getHeight() == height &&
            s->acceptsRefresh(refresh))
            return s;
    return nullptr;
}

// The index counts from 0 over all devices, unlike the number taken by getDeviceName. The list
// keeps its reference, so the pointer should not be used after Release without one of its own.
cDevice_VideoOutput* cVideoDevices_List::getDevice(int32_t index) {
    return gDevices != nullptr && index >= 0 && index < gDeviceCount ? gDevices[index] : nullptr;
}

// Without standards there is nothing to match, which is an error. A second call returns 0 at once
// and does not look for new cards or standards; that takes a Release and a new registration first.
int32_t cVideoDevices_List::Build() {
    if (gVideoStandards == nullptr) return kVideoStandardError;
    if (gDevices != nullptr) return 0;

    vo::Registry& registry = vo::Registry::shared();
    vo::Registry::setLogSink(forwardToDebugLog, nullptr);
    const int32_t components = static_cast<int32_t>(registry.count());
    // Room for 20 devices per standard and driver: 10 standards and 2 drivers give 400 slots. This
    // is an estimate, not a limit set by the drivers, so CheckAndNewQTOutputComponent checks it
    // before each insertion.
    gDeviceAllocationCount = 20 * gVideoStandardsCount * components;
    gDevices = new cDevice_VideoOutput*[gDeviceAllocationCount > 0 ? gDeviceAllocationCount : 1]();
    gDeviceCount = 0;
    if (components == 0) return 0;

    int32_t status = 0;
    for (int32_t c = 0; c < components; ++c) {
        const std::shared_ptr<vo::Driver> driver = registry.driverAt(static_cast<std::size_t>(c));
        if (!driver) continue;
        const vo::DriverIdentity& identity = driver->identity();
        OS_Handle nameHandle = newNameHandle(identity.name);
        OS_Debug_Log("Video Out component name: %s\n", identity.name.c_str());

        std::vector<std::uint8_t> list;
        status = vo::toInt(driver->displayModeList(&list));
        vo::AtomReader atoms(list);
        // A driver whose list cannot be used is skipped and the others are still read. An empty
        // list with a good status is no error; one that has bytes but does not parse is turned
        // into modeListFailed.
        if (status != 0 || list.empty() || !atoms.valid()) {
            if (status == 0 && !list.empty()) status = vo::toInt(vo::Status::modeListFailed);
            OS_Handle_Free(nameHandle);
            continue;
        }

        const vo::AtomRef root = atoms.root();
        const int modes = atoms.childCountOfType(root, vo::kAtomDisplayMode);
        OS_Debug_Log("   Modes count: %d\n", modes);
        // Counts only display mode atoms, from 1, and includes modes that match no standard. The
        // devices therefore carry the mode's position among the driver's modes, not among the
        // listed ones.
        int32_t modeNumber = 0;
        for (int visit = 1; visit <= modes; ++visit) {
            const vo::AtomRef mode = atoms.childAt(root, visit);
            if (atoms.type(mode) != vo::kAtomDisplayMode) continue;
            ++modeNumber;

            int32_t width = 0, height = 0;
            // The size check guards both reads. A mode with missing or short dimensions stays at 0
            // by 0 and so matches no standard of a real size.
            if (auto d = atoms.data(atoms.findChildById(mode, vo::kAtomDimensions, 1)); d.size() >= 8) {
                width = static_cast<int32_t>(readU32(d, 0));
                height = static_cast<int32_t>(readU32(d, 4));
            }
            OS_Video_RefreshRate refresh = 0;
            if (auto d = atoms.data(atoms.findChildById(mode, vo::kAtomRefresh, 1)); d.size() >= 4) {
                // The rate is a signed 16.16 fixed-point number in hertz and is stored in
                // thousandths: 1638400 / 65536 = 25.0, which becomes 25000.
                const float hertz = static_cast<float>(static_cast<int32_t>(readU32(d, 0))) / 65536.0f;
                refresh = static_cast<OS_Video_RefreshRate>(hertz * 1000.0f);
            }
            std::uint32_t pixelType = 0;
            if (auto d = atoms.data(atoms.findChildById(mode, vo::kAtomPixelType, 1)); d.size() >= 4)
                pixelType = readU32(d, 0);
            const bool desktop = pixelType == vo::kPixelDesktop;
            std::string name;
            if (auto d = atoms.data(atoms.findChildById(mode, vo::kAtomName, 1)); !d.empty())
                name.assign(reinterpret_cast<const char*>(d.data()), d.size());
            // These four characters have no terminating zero; the precision in '%.4s' keeps the
            // log call from reading past them.
            const char pixl[4] = {static_cast<char>(pixelType >> 24), static_cast<char>(pixelType >> 16),
                                  static_cast<char>(pixelType >> 8), static_cast<char>(pixelType)};
            OS_Debug_Log("      Video Out Mode name: %s width: %d, height: %d, refresh rate:%d output PixelType: '%.4s'\n",
                         name.c_str(), static_cast<int>(width), static_cast<int>(height), static_cast<int>(refresh),
                         pixl);

            // Export entries are numbered from 1 and the first one not found ends the loop. An
            // entry with too little data is passed over without ending it.
            for (int e = 1;; ++e) {
                const vo::AtomRef deco = atoms.findChild(mode, vo::kAtomExport, e);
                if (!deco) break;
                auto d = atoms.data(atoms.findChildById(deco, vo::kAtomExportType, 1));
                if (d.size() < 4) continue;
                const std::uint32_t exportType = readU32(d, 0);
                const char dety[4] = {static_cast<char>(exportType >> 24), static_cast<char>(exportType >> 16),
                                      static_cast<char>(exportType >> 8), static_cast<char>(exportType)};
                OS_Debug_Log("         Export type: '%.4s'\n", dety);
                const auto offer = [&](OS_Video_PixelFormat format) {
                    CheckAndNewQTOutputComponent(nameHandle, name.data(), static_cast<int32_t>(name.size()),
                                                 identity.subtype, modeNumber, width, height, format, refresh);
                };
                // A desktop mode is offered in both formats whatever its export type says. Other
                // modes are offered only in the format of the export entry, and an unknown type
                // adds nothing.
                if (desktop) {
                    offer(kOS_Video_PixelFormat_ARGB);
                    offer(kOS_Video_PixelFormat_2vuy);
                } else if (exportType == vo::kPixel2vuy) {
                    offer(kOS_Video_PixelFormat_2vuy);
                } else if (exportType == vo::kPixelARGB) {
                    offer(kOS_Video_PixelFormat_ARGB);
                }
            }
        }
        OS_Handle_Free(nameHandle);
    }
    return status;
}

// Adds one device for every standard that fits, so a mode accepted by two standards is listed
// twice, once under each. This lets the lookups select devices by their standard alone.
void cVideoDevices_List::CheckAndNewQTOutputComponent(OS_Handle componentName, const char* modeName,
                                                      int32_t modeNameLength, uint32_t componentSubtype,
                                                      int32_t displayModeNumber, int32_t width, int32_t height,
                                                      OS_Video_PixelFormat pixelFormat, OS_Video_RefreshRate refresh) {
    for (cOS_VideoOutputOptionInfo* s = gVideoStandards; s != nullptr; s = s->getNext()) {
        if (s->getPixelFormat() != pixelFormat || s->getWidth() != width || s->getHeight() != height ||
            !s->acceptsRefresh(refresh))
            continue;
        // The remaining standards would meet the same full array, so the search ends here instead
        // of logging the error for each.
        if (gDevices == nullptr || gDeviceCount >= gDeviceAllocationCount) {
            OS_Debug_Error("cVideoDevices_List::CheckAndNewQTOutputComponent: the device list is full (%d devices); "
                           "mode %.*s is not listed for the remaining standards",
                           static_cast<int>(gDeviceCount), static_cast<int>(modeNameLength), modeName);
            return;
        }
        gDevices[gDeviceCount++] =
            new cDevice_VideoOutput(s, componentName, modeName, modeNameLength, componentSubtype, displayModeNumber,
                                    static_cast<int16_t>(width), static_cast<int16_t>(height), refresh, pixelFormat);
    }
}

// Devices go before the standards they were made with.
int32_t cVideoDevices_List::Release() {
    if (gDevices != nullptr) {
        for (int32_t i = 0; i < gDeviceCount; ++i) cBasicClass::Detach(gDevices[i]);
        delete[] gDevices;
    }
    gDevices = nullptr;
    gDeviceCount = 0;
    gDeviceAllocationCount = 0;
    cOS_VideoOutputOptionInfo* s = gVideoStandards;
    gVideoStandards = nullptr;
    while (s != nullptr) {
        // The link is read before Detach, which may destroy the standard. Clearing it keeps a
        // standard that is still referenced elsewhere from pointing into the dissolved chain.
        cOS_VideoOutputOptionInfo* next = s->getNext();
        s->setNext(nullptr);
        cBasicClass::Detach(s);
        s = next;
    }
    gVideoStandardsCount = 0;
    return 0;
}

// Here n counts from 1 and only over the devices of the given standard. With devices of standards
// A, B, A, asking for number 2 of A passes over B and yields the third entry.
int32_t cVideoDevices_List::getDeviceName(int32_t n, const char* standardName, char* componentName, char* modeName,
                                          OS_Video_PixelFormat pixelFormat, int32_t capacity) {
    cOS_VideoOutputOptionInfo* standard = FindVideoStandardByName(standardName, pixelFormat);
    if (standard == nullptr) return kVideoDeviceNotFoundError;
    auto notFound = [&] {
        // Leaves an empty component name, provided there is a buffer with room for the zero.
        if (componentName != nullptr && capacity > 0) componentName[0] = '\0';
        return static_cast<int32_t>(kVideoDeviceNotFoundError);
    };
    if (gDevices == nullptr) {
        OS_Debug_Break("cVideoDevices_List::getDeviceName list is NULL, forgot to call build");
        return notFound();
    }
    if (n < 1 || n > gDeviceCount) return notFound();
    int32_t seen = 0;
    for (int32_t i = 0; i < gDeviceCount; ++i) {
        if (gDevices[i]->getStandard() != standard) continue;
        if (++seen == n) return gDevices[i]->getName(componentName, modeName, capacity);
    }
    return notFound();
}

cDevice_VideoOutput* cVideoDevices_List::FindDeviceByName(const char* standardName, const char* componentName,
                                                          const char* modeName, OS_Video_PixelFormat pixelFormat) {
    if (gDevices == nullptr) {
        OS_Debug_Error("cVideoDevices_List::FindDeviceByName list is NULL, forgot to call build");
        return nullptr;
    }
    cOS_VideoOutputOptionInfo* standard = FindVideoStandardByName(standardName, pixelFormat);
    if (standard == nullptr) return nullptr;
    for (int32_t i = 0; i < gDeviceCount; ++i) {
        cDevice_VideoOutput* d = gDevices[i];
        // Standards are compared by pointer, which works because devices are created with the very
        // objects of the chain and the chain refuses duplicates.
        if (d->getStandard() == standard && d->isEqual(componentName, modeName, pixelFormat)) {
            d->LogToDebugger();
            return d;
        }
    }
    return nullptr;
}
