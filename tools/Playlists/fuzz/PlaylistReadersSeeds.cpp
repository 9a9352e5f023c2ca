// Writes the seed corpus of fuzz_playlist_readers: the playlist kinds the tools program reads,
// made by Python's plistlib from their key tables (XML and binary), and XML playlists with
// nested, repeated and unknown elements.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// Writes the XML playlists directly and leaves the property lists to a short Python script that it
// writes, runs and removes. The corpus folder must already exist, since neither part creates it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1];
    // The first text covers most item elements, an item inside a group and a path that does not
    // exist. The second declares its own entity and mixes it with a predefined and a numeric
    // reference. The third has no XML declaration and keeps its rectangle and sizes in attributes.
    const char* xml[] = {
        "<?xml version=\"1.0\"?><playlist><playlistItem><uniqueID>A</uniqueID><mediaFilePath>/tmp</mediaFilePath>"
        "<fileLastModificationDate>2020-01-02 03:04:05</fileLastModificationDate><playbackMode>loop</playbackMode>"
        "<inPointInSeconds>1</inPointInSeconds><outPointInSeconds>9</outPointInSeconds><durationInSeconds>8"
        "</durationInSeconds><MIDINote channel=\"1\" note=\"60\"/><actions><action name=\"a\" time=\"1\"/><action/>"
        "</actions><validationStatus>valid</validationStatus><thumbnailData>SUkqAA==</thumbnailData>"
        "<metadata><k>v</k></metadata><availableAudioLanguages><language>eng</language></availableAudioLanguages>"
        "</playlistItem><group><playlistItem/></group><playlistItem><mediaFilePath>/nowhere</mediaFilePath>"
        "</playlistItem></playlist>",
        "<!DOCTYPE x [<!ENTITY e \"text\">]><x><playlistItem><displayName>&e;&amp;&#65;</displayName></playlistItem></x>",
        ("<playlist><playlistItem><displayRect x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>"
         "<mediaFileDisplaySize width=\"720\" height=\"576\"/><resizeMode>panAndScan</resizeMode></playlistItem>"),
    };
    int i = 0;
    // Each temporary stream closes at the end of its statement, giving seed-0.xpls to seed-2.xpls;
    // binary mode keeps the bytes as written.
    for (const char* s : xml) std::ofstream(corpus + "/seed-" + std::to_string(i++) + ".xpls", std::ios::binary) << s;

    // Three lists, each dumped as XML and as binary, make six files. The first skips Clip 2 to
    // leave a gap in the numbering, the second carries two markers at once, and the third has a
    // text where a clip dictionary belongs.
    const std::string script =
        "import datetime, plistlib, sys\n"
        "o = sys.argv[1]\n"
        "d = datetime.datetime(2020, 1, 2, 3, 4, 5)\n"
        "k = {'File Path': '/tmp', 'File Name': 'k', 'Last Modification Date': d, 'File Duration': 10.0,\n"
        "     'In Point': 1.0, 'Out Point': 9.0, 'Duration': 8.0, 'Playback Mode': 4, 'Volume': 0.5,\n"
        "     'Horizontal Size': 320, 'Vertical Size': 240, 'MIDI Channel': 5, 'MIDI Note': 60,\n"
        "     'Actions': [{'Action Name': 'x', 'Action Time': 1.0, 'Action Parameter': ''}],\n"
        "     'Metadata': {'k': 'v'}, 'Languages': [0, 1], 'Thumbnail': b'II*\\x00'}\n"
        "s = {'clipInfoAbsolutePathToMediaItem': '/tmp', 'clipInfoLastModificationDate': d,\n"
        "     'clipInfoDurationInSeconds': 7.0, 'clipInfoAttributes': {'Clip End Behaviour': 'Loop', 'Overlay Logo': 'None'},\n"
        "     'clipInfoMetadata': {'a': 'b'}, 'clipInfoDisplayVideoSizeWidth': 3, 'clipInfoDisplayVideoSizeHeight': 4}\n"
        "b = {'File Path': '/nowhere', 'Duration': 3.0, 'Out Point': 0.0, 'Volume': 1.0}\n"
        "lists = {\n"
        "  'kiro': {'Document Settings': {'MIDI Channel for Button 0': 0}, 'Clip 0': k, 'Clip 1': k, 'Clip 3': k},\n"
        "  'sava': {'Document Settings': {'NodeAUniqueID': 'n', 'MIDI Channel for Button 0': 0}, 'Clip 0': s},\n"
        "  'brel': {'Document Settings': {'PlayerName': 'p'}, 'Clip 0': b, 'Clip 1': 'text'},\n"
        "}\n"
        "for name, value in lists.items():\n"
        "    open(o + '/' + name + '.xml', 'wb').write(plistlib.dumps(value, sort_keys=False))\n"
        "    open(o + '/' + name + '.bin', 'wb').write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=False))\n";
    const std::string scriptPath = corpus + "/.seeds.py";
    // The temporary stream is closed by the end of this statement, so the script is complete on
    // disk before Python opens it.
    std::ofstream(scriptPath) << script;
    // The quotes let the folder name hold spaces. A failure, such as Python not being installed,
    // is only reported: the XML seeds are already written and the exit status stays 0.
    if (std::system(("python3 '" + scriptPath + "' '" + corpus + "'").c_str()) != 0)
        std::fprintf(stderr, "seeds: python3 plistlib failed\n");
    // Removed after a failed run too, so that the script does not stay in the corpus as an input.
    std::remove(scriptPath.c_str());
    return 0;
}
