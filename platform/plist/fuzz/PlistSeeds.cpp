// Writes the seed corpus of fuzz_plist: an XML and a binary list of every type, made by
// Python's plistlib, and a few small hand-written XML lists.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1];
    // The integers include the largest signed and unsigned 64-bit values, one date lies before
    // 1970, and containers appear both nested and empty. Backslashes are doubled so that Python,
    // not C++, interprets the byte escapes. Unsorted keys keep the order written here in both
    // formats.
    const std::string script =
        "import datetime, plistlib, sys\n"
        "v = {'s': 'text <&>', 'i': -5, 'big': 2**63 - 1, 'u': 2**64 - 1, 'r': 0.5, 'b': True,\n"
        "     'd': datetime.datetime(2020, 5, 17, 12, 34, 56), 'old': datetime.datetime(1900, 1, 1),\n"
        "     'x': b'\\x00\\x01', 'a': [1, [2.5, {'k': False}], []], 'e': {}}\n"
        "open(sys.argv[1] + '/seed.xml', 'wb').write(plistlib.dumps(v, sort_keys=False))\n"
        "open(sys.argv[1] + '/seed.bin', 'wb').write(plistlib.dumps(v, fmt=plistlib.FMT_BINARY, sort_keys=False))\n";
    const std::string scriptPath = corpus + "/.seeds.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python opens it.
    std::ofstream(scriptPath) << script;
    // A failure is only reported: the small lists below are still written and the program returns
    // 0.
    if (std::system(("python3 '" + scriptPath + "' '" + corpus + "'").c_str()) != 0)
        std::fprintf(stderr, "seeds: python3 plistlib failed\n");
    std::remove(scriptPath.c_str());
    // These cover a repeated key, non-finite reals and character references, written by hand
    // without plistlib.
    const char* small[] = {
        "<plist><dict><key>a</key><integer>-1</integer><key>a</key><true/></dict></plist>",
        "<plist><array><real>nan</real><real>-infinity</real><date>2069-01-19T03:14:08Z</date></array></plist>",
        "<plist><string>&#x41;&lt;&#233;</string></plist>",
        "<plist><data>AAEC</data></plist>",
    };
    int i = 0;
    for (const char* s : small) std::ofstream(corpus + "/seed-small-" + std::to_string(i++) + ".xml") << s;
    return 0;
}
