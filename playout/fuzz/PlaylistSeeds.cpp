// Writes the seed corpora of fuzz_playlist_file and fuzz_text_playlist: playlist files made by
// Python's plistlib (XML and binary, every settings key, clips with a gap in their numbers,
// booleans as integers, a root array, truncated bytes) and text lists with every line terminator
// and Mac Roman, UTF-8 and invalid UTF-8 lines. The target's name says which corpus.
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
    const std::string self = argv[0];
    if (self.find("text") != std::string::npos) {
        const char* lists[] = {
            "/a/one.mov\r/a/two.mov\n/a/three.mov\r\n/a/four.mov\r\n",
            "/a/caf\x8E.mov\n/a/caf\xC3\xA9.mov\n/a/\xC3(.mov",
            "\n\n\r\r\n",
            "relative/clip.mov",
        };
        int i = 0;
        for (const char* s : lists) std::ofstream(corpus + "/seed-" + std::to_string(i++) + ".txt", std::ios::binary) << s;
        return 0;
    }
    const std::string script =
        "import datetime, plistlib, sys\n"
        "o = sys.argv[1]\n"
        "s = {'Absolute Start Time': 36000.5, 'Loop': True, 'Chain': False, 'Cue': True, 'Timecode Start': False,\n"
        "     'Show Thumbnails': True, 'Left Counter Mode': 0, 'Right Counter Mode': 1, 'Window Origin X': 10.0,\n"
        "     'Window Origin Y': 20.0, 'Window Size Width': 640.0, 'Window Size Height': 480.0}\n"
        "for i in range(12):\n"
        "    s['MIDI Channel for Button %i' % i] = i\n"
        "    s['MIDI Note for Button %i' % i] = 60 + i\n"
        "c = {'File Path': 'a.mov', 'File Name': 'a.mov', 'Last Modification Date': datetime.datetime(2023, 1, 1),\n"
        "     'In Point': 1.0, 'Out Point': 9.0, 'Duration': 8.0, 'File Duration': 10.0, 'Playback Mode': 2,\n"
        "     'Actions': [{'Action Name': 'x', 'Action Time': 1.0, 'Action Parameter': ''}],\n"
        "     'Metadata': {'k': 'v'}, 'Languages': [0, 1], 'Thumbnail': b'II*\\x00'}\n"
        "full = {'Document Settings': s, 'Clip 0': c, 'Clip 1': {'File Name': 'b'}}\n"
        "open(o + '/full.xml', 'wb').write(plistlib.dumps(full, sort_keys=False))\n"
        "open(o + '/full.bin', 'wb').write(plistlib.dumps(full, fmt=plistlib.FMT_BINARY, sort_keys=False))\n"
        "open(o + '/gap.xml', 'wb').write(plistlib.dumps({'Clip 0': c, 'Clip 1': c, 'Clip 3': c}))\n"
        "open(o + '/ints.xml', 'wb').write(plistlib.dumps({'Document Settings': {'Loop': 1, 'Cue': 0}}))\n"
        "open(o + '/array.xml', 'wb').write(plistlib.dumps(['Clip 0']))\n"
        "b = plistlib.dumps(full)\n"
        "open(o + '/cut.xml', 'wb').write(b[:len(b) // 2])\n";
    const std::string scriptPath = corpus + "/.seeds.py";
    std::ofstream(scriptPath) << script;
    if (std::system(("python3 '" + scriptPath + "' '" + corpus + "'").c_str()) != 0)
        std::fprintf(stderr, "seeds: python3 plistlib failed\n");
    std::remove(scriptPath.c_str());
    return 0;
}
