#pragma once
// What the support bundle tells about the machine: the model name and a profile of the system,
// read from a fixed list of files below a root folder ("/" on a real machine, a fixture tree in
// tests): /etc/os-release, /proc/sys/kernel, /proc/cpuinfo, /proc/meminfo, the PCI and USB
// devices under /sys/bus, /proc/asound/cards, the screens under /sys/class/drm, /proc/mounts with
// the free space of each mounted disk. It never reads the environment, the machine identifier,
// serial numbers or network addresses.
#include "platform/plist/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::sysinfo {

struct Sources {
    std::string root = "/";
    // Versions of the libraries the programs use, name -> version, in their order.
    std::vector<std::pair<std::string, std::string>> libraryVersions;
    // The engine's output devices, name -> kind ("video", "audio"), in their order.
    std::vector<std::pair<std::string, std::string>> outputDevices;
};

// "<sys_vendor> <product_name>" of the DMI table, else the device tree's model, else none.
std::optional<std::string> modelName(const std::string& root);

// The hardware overview as text, one "Key: value" line each; the model's line, "Model Name: ",
// only when the model is known.
std::string hardwareOverview(const std::string& root);

// The whole profile: an array of one dictionary per data type, each with "_dataType" and
// "_items" (an array of dictionaries). Missing files leave their items out.
platform::plist::Array fullProfile(const Sources& sources);

}  // namespace platform::sysinfo
