// The machine's profile on fixture trees, and the helper program as the support library runs it.
#include "platform/sysinfo/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
namespace si = platform::sysinfo;

namespace {

// The folder is named after the running test, so this works only inside a test body, where
// current_test_info() is not null. It is emptied on each call: leftovers of an earlier run go, but
// so would anything built after a previous call in the same test.
fs::path tempDir()
{
    const char* env = std::getenv("CORVANE_TEST_TMP");
    fs::path dir = env ? fs::path(env) : fs::temp_directory_path() / "platform_sysinfo_tests";
    dir /= ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Creates missing parent folders and writes the text byte for byte. The stream is a temporary,
// closed at the end of the statement, so the content is in the file before a helper process looks
// for it.
void put(const fs::path& root, const std::string& relative, const std::string& text)
{
    const fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A machine with a DMI table, or only a device tree, or neither; the rest alike.
enum class Model { dmi, deviceTree, none };

// Lays out the few /proc, /sys, /etc and /media entries that the tests expect results from.
// Private values (serials, machine id, network address) carry recognisable text that the privacy
// test searches for, so a changed value here needs the same change in that test's list.
fs::path fixtureTree(const fs::path& dir, Model model)
{
    const fs::path root = dir / "root";
    if (model == Model::dmi) {
        put(root, "sys/class/dmi/id/sys_vendor", "Acme Systems\n");
        put(root, "sys/class/dmi/id/product_name", "Playout 9000\n");
        put(root, "sys/class/dmi/id/product_serial", "SERIAL-CANARY-1234\n");
    } else if (model == Model::deviceTree) {
        // The 16 characters of the name are followed by an explicit NUL, since a plain literal
        // would lose it on conversion to std::string. The expected model name has no NUL, so the
        // reader has to drop it.
        put(root, "proc/device-tree/model", std::string("Tiny Board Rev 2", 16) + std::string(1, '\0'));
    }
    put(root, "etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    put(root, "etc/machine-id", "0123456789abcdefmachineidcanary\n");
    put(root, "proc/sys/kernel/ostype", "Linux\n");
    put(root, "proc/sys/kernel/osrelease", "6.1.0-test\n");
    // Two processor blocks make the expected count of 2; the Serial line is a private value and
    // must stay out of the profile.
    put(root, "proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU @ 3.00GHz\nSerial\t\t: cpuserialcanary\n\nprocessor\t: 1\nmodel name\t: Test CPU @ 3.00GHz\n");
    put(root, "proc/meminfo", "MemTotal:       16384000 kB\nSwapTotal:       2048000 kB\n");
    put(root, "sys/bus/pci/devices/0000:00:02.0/vendor", "0x8086\n");
    put(root, "sys/bus/pci/devices/0000:00:02.0/device", "0x1234\n");
    put(root, "sys/bus/pci/devices/0000:00:02.0/class", "0x030000\n");
    put(root, "sys/bus/usb/devices/1-1/idVendor", "046d\n");
    put(root, "sys/bus/usb/devices/1-1/idProduct", "c52b\n");
    put(root, "sys/bus/usb/devices/1-1/product", "USB Receiver\n");
    put(root, "sys/bus/usb/devices/1-1/serial", "usbserialcanary\n");
    // A card takes two lines here. The expected item name is the part of the first line after "]:
    // ", which is "HDA-Intel - HDA Intel PCH".
    put(root, "proc/asound/cards", " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n                      HDA Intel PCH at 0xf7f10000 irq 32\n");
    put(root, "sys/class/drm/card0-HDMI-A-1/status", "connected\n");
    // Of the two modes, the first is the one expected as the display's resolution.
    put(root, "sys/class/drm/card0-HDMI-A-1/modes", "1920x1080\n1280x720\n");
    put(root, "sys/class/net/eth0/address", "52:54:00:ca:fe:42\n");
    // The folder has to exist, because the storage item must report a size above 0 for it.
    fs::create_directories(root / "media/disk one");
    // The mount table writes a space as the octal escape \040, so the name must be decoded to
    // "/media/disk one" before the folder is found. The sysfs line must not become a storage item:
    // exactly one is expected.
    put(root, "proc/mounts", "sysfs /sys sysfs rw 0 0\n/dev/sda1 /media/disk\\040one ext4 rw 0 0\n");
    return root;
}

// Reads standard output to its end before pclose, so a child with much output never blocks on a
// full pipe. *status gets the raw wait status, not the exit code (an exit with 1 reads as 256), or
// -1 when the pipe could not be opened; compare it with 0 only.
std::string runCapture(const std::string& command, int* status)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    *status = ::pclose(p);
    return out;
}

}  // namespace

TEST(SystemInfo, ModelNameFromDmiThenDeviceTreeElseNone)
{
    const fs::path dir = tempDir();
    struct Case {
        Model model;
        const char* name;  // null: none
    } cases[] = {{Model::dmi, "Acme Systems Playout 9000"}, {Model::deviceTree, "Tiny Board Rev 2"}, {Model::none, nullptr}};
    int i = 0;
    for (const Case& c : cases) {
        // Each case gets its own numbered subfolder, so the DMI files of the first tree cannot
        // supply a name to the later ones.
        const fs::path root = fixtureTree(dir / std::to_string(i++), c.model);
        const auto name = si::modelName(root.string());
        const std::string overview = si::hardwareOverview(root.string());
        if (c.name) {
            ASSERT_TRUE(name.has_value());
            EXPECT_EQ(*name, c.name);
            // The trailing newline in the searched text proves that the name ends there, with
            // nothing appended.
            EXPECT_NE(overview.find(std::string("Model Name: ") + c.name + "\n"), std::string::npos) << overview;
        } else {
            EXPECT_FALSE(name.has_value());
            EXPECT_EQ(overview.find("Model Name: "), std::string::npos) << overview;
        }
    }
}

// The helper prints the hardware overview and the whole profile; Python's plistlib reads the
// profile back as an array of data types, and none of the machine's private values is in it.
TEST(SystemInfo, HelperPrintsProfileThatPlistlibReadsWithoutPrivateValues)
{
    const fs::path dir = tempDir();
    const fs::path root = fixtureTree(dir, Model::dmi);
    int status = 0;
    // The paths are in single quotes so that spaces in them survive the shell.
    const std::string hardware = runCapture(std::string("'") + SYSTEM_PROFILER + "' --root '" + root.string() + "' SPHardwareDataType", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(hardware.find("Model Name: Acme Systems Playout 9000\n"), std::string::npos) << hardware;

    const fs::path xml = dir / "profile.xml";
    // The variable is set for this one command, to show that the helper's environment does not
    // reach the profile. A failure ends the test here, as everything below reads the file written
    // by this run.
    ASSERT_EQ(std::system((std::string("SUPPORT_ENV_CANARY=envcanary42 '") + SYSTEM_PROFILER + "' --root '" + root.string()
                           + "' -xml -detailLevel full > '" + xml.string() + "'")
                              .c_str()),
              0);
    std::stringstream text;
    text << std::ifstream(xml).rdbuf();
    // The search covers the raw XML text rather than parsed fields, so a private value is caught
    // under whatever key it appears.
    for (const char* secret : {"envcanary42", "machineidcanary", "SERIAL-CANARY", "cpuserialcanary", "usbserialcanary", "52:54:00"})
        EXPECT_EQ(text.str().find(secret), std::string::npos) << secret;

    const fs::path script = dir / "check.py";
    // The script indexes the array by _dataType, so the order of the data types is free, but a
    // missing one raises KeyError. The last assertion wants the output devices type present with
    // an empty list, not left out.
    put(dir, "check.py",
        "import plistlib, sys\n"
        "p = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "assert isinstance(p, list), type(p)\n"
        "types = {d['_dataType']: d['_items'] for d in p}\n"
        "assert all(isinstance(v, list) for v in types.values())\n"
        "sw = types['SPSoftwareDataType'][0]\n"
        "assert sw['os_version'] == 'Debian GNU/Linux 12 (bookworm)', sw\n"
        "assert sw['kernel_release'] == '6.1.0-test', sw\n"
        "hw = types['SPHardwareDataType'][0]\n"
        "assert hw['machine_model'] == 'Acme Systems Playout 9000', hw\n"
        "assert hw['number_processors'] == 2 and hw['cpu_type'] == 'Test CPU @ 3.00GHz', hw\n"
        "assert hw['physical_memory'] == '16384000 kB', hw\n"
        "assert types['SPPCIDataType'][0]['vendor_id'] == '0x8086'\n"
        "assert types['SPUSBDataType'][0]['_name'] == 'USB Receiver'\n"
        "assert types['SPAudioDataType'][0]['_name'] == 'HDA-Intel - HDA Intel PCH'\n"
        "assert types['SPDisplaysDataType'][0] == {'_name': 'HDMI-A-1', 'status': 'connected', 'resolution': '1920x1080'}\n"
        "st = types['SPStorageDataType']\n"
        "assert len(st) == 1 and st[0]['_name'] == '/media/disk one' and st[0]['size_in_bytes'] > 0, st\n"
        "assert types['SPOutputDevicesDataType'] == []\n");
    // A failed Python assert exits non-zero and prints the offending dictionary to stderr.
    EXPECT_EQ(std::system(("python3 '" + script.string() + "' '" + xml.string() + "'").c_str()), 0);
}

TEST(SystemInfo, HelperRefusesUnknownArguments)
{
    // No argument at all, a data type that is not accepted, and -xml combined with a single data
    // type: each must end with a non-zero status.
    for (const char* args : {"", "SPNetworkDataType", "-xml SPHardwareDataType"}) {
        int status = 0;
        runCapture(std::string("'") + SYSTEM_PROFILER + "' " + args + " 2>&1", &status);
        EXPECT_NE(status, 0) << args;
    }
}
