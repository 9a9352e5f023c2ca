/*
 * Builds the machine's profile by reading small text files and folder listings below a root folder
 * and turning them into property-list dictionaries. The helpers at the top read a bounded amount,
 * clean the text and look up keys; one function per data type uses them to make an array of items,
 * and fullProfile wraps each array in a dictionary. hardwareOverview prints a few fields of the
 * same hardware item as text. Whatever cannot be read is left out instead of being reported, so
 * the functions give shorter results on a sparse tree. No state is shared between calls.
 */
#include "platform/sysinfo/SystemInfo.h"

#include <QString>

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::sysinfo {
namespace {

namespace fs = std::filesystem;
using platform::plist::Array;
using platform::plist::Dictionary;
using platform::plist::Value;

// 1 MiB; a longer file is cut there, not refused.
constexpr std::size_t kMaxFileBytes = 1u << 20;

// The path must begin with a slash, because it is appended as it stands: root "/tmp/tree/" and
// "/proc/mounts" give "/tmp/tree/proc/mounts".
std::string under(const std::string& root, const std::string& path)
{
    if (root.empty() || root == "/")
        return path;
    std::string r = root;
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r + path;
}

// The file's bytes up to a bound; none when it cannot be read.
std::optional<std::string> readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Reads up to the bound instead of asking for the size, since files under /proc usually report
    // a size of 0. Coming up short is the normal case, and gcount tells how much arrived.
    std::string bytes(kMaxFileBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad())
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Valid UTF-8 without control characters other than tab and line feed: what a property list
// and every reader of it accept.
std::string clean(const std::string& bytes)
{
    // fromUtf8 puts the replacement character in place of invalid sequences, so the result can be
    // encoded again whatever the bytes were.
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Drops NUL and carriage return among others. Characters stored as two UTF-16 units pass
        // through whole, since both units lie far above this range.
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n'))
            continue;
        if (c.unicode() == 0x7f)
            continue;
        out.append(c);
    }
    return out.toStdString();
}

std::string trim(std::string s)
{
    const char* blanks = " \t\r\n";
    // Text made of blanks alone is emptied here, as find_first_not_of then gives npos; the second
    // search finds nothing either and erases from 0.
    s.erase(0, s.find_first_not_of(blanks));
    const auto last = s.find_last_not_of(blanks);
    s.erase(last == std::string::npos ? 0 : last + 1);
    return s;
}

// The file's first line, trimmed and cleaned; none when missing or empty.
std::optional<std::string> firstLine(const std::string& path)
{
    auto text = readText(path);
    if (!text)
        return std::nullopt;
    std::string line = text->substr(0, text->find('\n'));
    // Cleaned before trimming, so blanks that stood in front of a dropped control character are
    // trimmed as well.
    line = trim(clean(line));
    if (line.empty())
        return std::nullopt;
    return line;
}

// Leaves the key out for a missing or empty value, so a reader can take a present key as known.
// Cleaning text that is already clean changes nothing, so callers may pass raw or cleaned values.
void setIf(Dictionary& d, const std::string& key, const std::optional<std::string>& value)
{
    if (value && !value->empty())
        d.set(key, Value(clean(*value)));
}

// A folder that is missing or cannot be read gives no names. Sorting makes the profile's order
// repeatable.
std::vector<std::string> entryNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Wraps the items of one section; an empty array is kept, so the section still shows up with no
// items.
Dictionary dataType(const std::string& name, Array items)
{
    Dictionary d;
    d.set("_dataType", Value(name));
    d.set("_items", Value(std::move(items)));
    return d;
}

// "KEY=value" lines of os-release, quotes and backslash escapes removed.
std::optional<std::string> osReleaseValue(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The key must start the line and be followed by "=", so "NAME" does not match a
        // "PRETTY_NAME=" line. The first match wins.
        if (line.rfind(key + "=", 0) != 0)
            continue;
        std::string v = trim(line.substr(key.size() + 1));
        // Quotes are removed just as a matching pair around the value; the length check keeps a
        // lone quote from counting as both ends.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Skips the backslash and takes the next character literally, so \" becomes a plain
            // quote; a backslash at the very end is kept.
            if (v[i] == '\\' && i + 1 < v.size())
                ++i;
            out += v[i];
        }
        return out;
    }
    return std::nullopt;
}

Array software(const std::string& root)
{
    Dictionary item;
    auto release = readText(under(root, "/etc/os-release"));
    // The second location is tried when the first file cannot be read, not when it merely lacks a
    // key.
    if (!release)
        release = readText(under(root, "/usr/lib/os-release"));
    if (release) {
        setIf(item, "os_version", osReleaseValue(*release, "PRETTY_NAME"));
        setIf(item, "os_name", osReleaseValue(*release, "NAME"));
        setIf(item, "os_version_id", osReleaseValue(*release, "VERSION_ID"));
    }
    setIf(item, "kernel_name", firstLine(under(root, "/proc/sys/kernel/ostype")));
    setIf(item, "kernel_release", firstLine(under(root, "/proc/sys/kernel/osrelease")));
    setIf(item, "kernel_version", firstLine(under(root, "/proc/sys/kernel/version")));
    setIf(item, "machine", firstLine(under(root, "/proc/sys/kernel/arch")));
    // Checked before "_name" is set, which would otherwise make the item look filled on a tree
    // without any of these files.
    if (item.empty())
        return {};
    item.set("_name", Value("os_overview"));
    return {Value(std::move(item))};
}

// The value of the first "key<blanks>: value" line of a /proc file.
std::optional<std::string> procValue(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        // The whole key must match once its blanks are trimmed. "MemTotal:  16384 kB" looked up by
        // "MemTotal" gives "16384 kB", with the unit kept as text.
        if (colon == std::string::npos || trim(line.substr(0, colon)) != key)
            continue;
        return trim(line.substr(colon + 1));
    }
    return std::nullopt;
}

// Counts the lines with the given key; /proc/cpuinfo repeats its "processor" line for each logical
// processor.
int procCount(const std::string& text, const std::string& key)
{
    int count = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && trim(line.substr(0, colon)) == key)
            ++count;
    }
    return count;
}

Array hardware(const std::string& root)
{
    Dictionary item;
    setIf(item, "machine_model", modelName(root));
    if (auto cpu = readText(under(root, "/proc/cpuinfo"))) {
        auto type = procValue(*cpu, "model name");
        // Some ARM kernels write no "model name" but name the machine's chip under "Hardware".
        if (!type)
            type = procValue(*cpu, "Hardware");
        setIf(item, "cpu_type", type);
        if (int n = procCount(*cpu, "processor"); n > 0)
            item.set("number_processors", Value(n));
        // Taken from the first processor's block, as procValue stops at the first match.
        setIf(item, "cpu_cores_per_package", procValue(*cpu, "cpu cores"));
    }
    if (auto mem = readText(under(root, "/proc/meminfo"))) {
        setIf(item, "physical_memory", procValue(*mem, "MemTotal"));
        setIf(item, "swap_total", procValue(*mem, "SwapTotal"));
    }
    if (item.empty())
        return {};
    item.set("_name", Value("hardware_overview"));
    return {Value(std::move(item))};
}

Array pciDevices(const std::string& root)
{
    Array items;
    const std::string folder = under(root, "/sys/bus/pci/devices");
    for (const auto& name : entryNames(folder)) {
        const std::string dir = folder + "/" + name;
        Dictionary item;
        // The folder's name is the device's bus address, such as "0000:00:1f.3".
        item.set("_name", Value(clean(name)));
        setIf(item, "vendor_id", firstLine(dir + "/vendor"));
        setIf(item, "device_id", firstLine(dir + "/device"));
        setIf(item, "subsystem_vendor_id", firstLine(dir + "/subsystem_vendor"));
        setIf(item, "subsystem_device_id", firstLine(dir + "/subsystem_device"));
        setIf(item, "class", firstLine(dir + "/class"));
        std::error_code ec;
        // "driver" is a link to the driver's folder, and the last part of its target is the
        // driver's name. A device with no driver bound has no such link, and the key is left out.
        const auto driver = fs::read_symlink(dir + "/driver", ec);
        if (!ec)
            item.set("driver", Value(clean(driver.filename().string())));
        items.push_back(Value(std::move(item)));
    }
    return items;
}

Array usbDevices(const std::string& root)
{
    Array items;
    const std::string folder = under(root, "/sys/bus/usb/devices");
    for (const auto& name : entryNames(folder)) {
        const std::string dir = folder + "/" + name;
        auto vendor = firstLine(dir + "/idVendor");
        if (!vendor)
            continue;  // an interface, not a device
        Dictionary item;
        auto product = firstLine(dir + "/product");
        // Devices without a product text are named by their bus position, which comes from a
        // folder name and so still needs cleaning; firstLine has already cleaned its result.
        item.set("_name", Value(product ? *product : clean(name)));
        item.set("vendor_id", Value(*vendor));
        setIf(item, "product_id", firstLine(dir + "/idProduct"));
        setIf(item, "manufacturer", firstLine(dir + "/manufacturer"));
        setIf(item, "speed", firstLine(dir + "/speed"));
        items.push_back(Value(std::move(item)));
    }
    return items;
}

Array soundCards(const std::string& root)
{
    Array items;
    auto text = readText(under(root, "/proc/asound/cards"));
    if (!text)
        return items;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH"; the next line describes it further.
        const std::string t = trim(line);
        // Keeps lines that start with a card number; this passes over the descriptive second lines
        // and the notice shown when there are no cards.
        if (t.empty() || !std::isdigit(static_cast<unsigned char>(t[0])))
            continue;
        const auto bracket = t.find('[');
        const auto colon = t.find("]: ");
        if (bracket == std::string::npos || colon == std::string::npos)
            continue;
        Dictionary item;
        // For the line above this gives "HDA-Intel - HDA Intel PCH" as the name, "0" as the card
        // and "PCH" as the id; the 3 skips over "]: ".
        item.set("_name", Value(clean(trim(t.substr(colon + 3)))));
        item.set("card", Value(clean(trim(t.substr(0, bracket)))));
        item.set("id", Value(clean(trim(t.substr(bracket + 1, colon - bracket - 1)))));
        items.push_back(Value(std::move(item)));
    }
    return items;
}

Array screens(const std::string& root)
{
    Array items;
    const std::string folder = under(root, "/sys/class/drm");
    for (const auto& name : entryNames(folder)) {
        // Connectors are "cardN-<connector>"; the cards themselves carry no status.
        if (name.rfind("card", 0) != 0 || name.find('-') == std::string::npos)
            continue;
        const std::string dir = folder + "/" + name;
        auto status = firstLine(dir + "/status");
        if (!status)
            continue;
        Dictionary item;
        // Cut at the first dash, since connector names contain dashes themselves: "card0-HDMI-A-1"
        // becomes "HDMI-A-1".
        item.set("_name", Value(clean(name.substr(name.find('-') + 1))));
        item.set("status", Value(*status));
        // The first line of the mode list. A connector with nothing attached usually has an empty
        // list, and the key is then left out.
        setIf(item, "resolution", firstLine(dir + "/modes"));
        items.push_back(Value(std::move(item)));
    }
    return items;
}

// /proc/mounts writes blanks and a few others as octal escapes ("\040").
std::string unescapeMountField(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))
            && std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
            // Three octal digits make one byte: "\040" is 0 * 64 + 4 * 8 + 0 = 32, a blank. The
            // index then moves 3 on, and the loop adds the fourth step.
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

Array mounts(const std::string& root)
{
    Array items;
    auto text = readText(under(root, "/proc/mounts"));
    if (!text)
        return items;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, point, type;
        // The line is split while blanks inside names are still escaped; decoding first would
        // break "/media/My\040Disk" into two fields.
        if (!(fields >> device >> point >> type))
            continue;
        if (device.empty() || device[0] != '/')
            continue;  // kernel file systems
        point = unescapeMountField(point);
        Dictionary item;
        // The cleaned name is for display; statvfs below gets the uncleaned one, which has to
        // match the real folder byte for byte.
        item.set("_name", Value(clean(point)));
        item.set("device", Value(clean(unescapeMountField(device))));
        item.set("file_system", Value(clean(type)));
        struct statvfs st {};
        // Under a fixture root this measures the file system that holds the fixture's folder. If
        // the call fails, the mount is still listed, without its sizes.
        if (::statvfs(under(root, point).c_str(), &st) == 0) {
            // Counted in units of f_frsize and widened to 64 bits before multiplying: 1000 blocks
            // of 4096 bytes are 4096000 bytes.
            item.set("size_in_bytes", Value(static_cast<std::int64_t>(st.f_blocks) * static_cast<std::int64_t>(st.f_frsize)));
            // f_bavail is the space open to ordinary users, which leaves out blocks reserved for
            // the superuser.
            item.set("free_space_in_bytes", Value(static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize)));
        }
        items.push_back(Value(std::move(item)));
    }
    return items;
}

// Turns a list of pairs into items in the list's own order, with the second half stored under
// valueKey, such as "version" or "kind".
Array pairs(const std::vector<std::pair<std::string, std::string>>& list, const char* valueKey)
{
    Array items;
    for (const auto& [name, value] : list) {
        Dictionary item;
        item.set("_name", Value(clean(name)));
        item.set(valueKey, Value(clean(value)));
        items.push_back(Value(std::move(item)));
    }
    return items;
}

}  // namespace

std::optional<std::string> modelName(const std::string& root)
{
    auto vendor = firstLine(under(root, "/sys/class/dmi/id/sys_vendor"));
    auto product = firstLine(under(root, "/sys/class/dmi/id/product_name"));
    // One DMI field is enough for an answer; the device tree is consulted when both are missing or
    // blank.
    if (vendor || product) {
        if (vendor && product)
            return *vendor + " " + *product;
        return vendor ? *vendor : *product;
    }
    // The device tree's model ends with a NUL, which clean() drops.
    if (auto model = firstLine(under(root, "/proc/device-tree/model")))
        return model;
    return std::nullopt;
}

std::string hardwareOverview(const std::string& root)
{
    std::string out = "Hardware:\n\n    Hardware Overview:\n\n";
    const Array items = hardware(root);
    // Points into items, which must therefore live until the last line is written. It is null when
    // nothing is known, and the headings are then printed alone.
    const Dictionary* item = items.empty() ? nullptr : items.front().ifDictionary();
    // Appends one labelled line, or nothing when the key is missing or its value has no text form.
    auto line = [&](const char* label, const char* key) {
        if (!item)
            return;
        if (const Value* v = item->find(key)) {
            if (auto text = v->toString())
                out += std::string("      ") + label + ": " + *text + "\n";
        }
    };
    line("Model Name", "machine_model");
    line("Processor Name", "cpu_type");
    line("Total Number of Processors", "number_processors");
    line("Memory", "physical_memory");
    out += "\n";
    return out;
}

platform::plist::Array fullProfile(const Sources& sources)
{
    const std::string& root = sources.root;
    Array profile;
    // The first seven sections are read from the root folder, the last two come from the lists in
    // sources. The order is fixed, and each section is present even if its items are empty.
    profile.push_back(Value(dataType("SPSoftwareDataType", software(root))));
    profile.push_back(Value(dataType("SPHardwareDataType", hardware(root))));
    profile.push_back(Value(dataType("SPPCIDataType", pciDevices(root))));
    profile.push_back(Value(dataType("SPUSBDataType", usbDevices(root))));
    profile.push_back(Value(dataType("SPAudioDataType", soundCards(root))));
    profile.push_back(Value(dataType("SPDisplaysDataType", screens(root))));
    profile.push_back(Value(dataType("SPStorageDataType", mounts(root))));
    profile.push_back(Value(dataType("SPFrameworksDataType", pairs(sources.libraryVersions, "version"))));
    profile.push_back(Value(dataType("SPOutputDevicesDataType", pairs(sources.outputDevices, "kind"))));
    return profile;
}

}  // namespace platform::sysinfo
