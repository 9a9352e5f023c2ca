// The engine's layering, read from its sources' #include lines: which folders may not include
// which, so that no two folders include one another through a base or an interface; graph nodes
// know the movie reader only by its interfaces; the log switches are the kernel's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct SourceFile {
    std::string path;    // relative to the engine's Sources/ folder
    std::string folder;  // its folder, relative to Sources/OSMovie (or Sources/ outside it)
    std::string name;
    std::string text;
    std::vector<std::string> includes;  // the file names of its quoted includes
};

std::string FolderOf(const fs::path& relative) {
    const fs::path folder = relative.parent_path();
    const fs::path movie = "OSMovie";
    auto it = folder.begin();
    if (it != folder.end() && *it == movie) return fs::relative(folder, movie).generic_string();
    return folder.generic_string();
}

// Every source of the engine, with what it includes.
class EngineSources {
public:
    EngineSources() {
        const fs::path root = fs::path(CORVANE_SOURCE_DIR) / "VideoEngineLib" / "Sources";
        const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".c")) continue;
            SourceFile file;
            const fs::path relative = fs::relative(entry.path(), root);
            file.path = relative.generic_string();
            file.folder = FolderOf(relative);
            file.name = relative.filename().string();
            std::ifstream in(entry.path());
            std::ostringstream text;
            text << in.rdbuf();
            file.text = text.str();
            std::istringstream lines(file.text);
            std::string line;
            std::smatch match;
            while (std::getline(lines, line))
                if (std::regex_search(line, match, include)) file.includes.push_back(fs::path(match[1].str()).filename().string());
            if (extension == ".h") folderOfHeader[file.name] = file.folder;
            files.push_back(std::move(file));
        }
    }

    // The engine folder of an included file name; empty for a header from elsewhere.
    std::string FolderOfHeader(const std::string& name) const {
        auto it = folderOfHeader.find(name);
        return it != folderOfHeader.end() ? it->second : std::string();
    }
    bool HasFolder(const std::string& folder) const {
        return std::any_of(files.begin(), files.end(), [&](const SourceFile& f) { return f.folder == folder; });
    }

    std::vector<SourceFile> files;

private:
    std::map<std::string, std::string> folderOfHeader;
};

const EngineSources& Sources() {
    static const EngineSources sources;
    return sources;
}

}  // namespace

// Each row: a folder and the folders it must not include from. The bases and interfaces two
// folders share live below both (Shared/, or beside the graph nodes), so the lower one never
// reaches up.
TEST(EngineStructure, NoFolderIncludesFromTheFoldersAboveIt) {
    struct Rule {
        const char* folder;
        std::vector<std::string> above;
    };
    const std::vector<std::string> everyMovieFolder = {
        "SourcesOSMovie", "Graph",     "AudioOutput", "AudioTrack", "ClosedCaptionTrack", "DataSource",
        "DecompressionContext", "LogoTrack", "Memory", "VideoOutput", "VideoTrack", "Shared"};
    const std::vector<std::string> sharedUsers = {"AudioOutput", "AudioTrack", "ClosedCaptionTrack",
                                                  "DecompressionContext", "LogoTrack", "VideoOutput", "VideoTrack"};
    std::vector<std::string> aboveMemory = everyMovieFolder;
    aboveMemory.erase(std::find(aboveMemory.begin(), aboveMemory.end(), "Memory"));
    // The graph bases (nodes, play states, the track's queue, the clip record, the caption source's
    // interface) stand on the kernel alone: the engine object and everything else build on them.
    std::vector<std::string> aboveGraph = everyMovieFolder;
    aboveGraph.erase(std::find(aboveGraph.begin(), aboveGraph.end(), "Graph"));
    aboveGraph.push_back("OSImage/SourcesOSImage");
    std::vector<std::string> aboveKernel = everyMovieFolder;
    aboveKernel.push_back("OSImage/SourcesOSImage");
    const Rule rules[] = {
        {"OSKernel/SourcesOSKernel", aboveKernel},
        {"OSImage/SourcesOSImage", everyMovieFolder},
        {"Memory", aboveMemory},
        {"Graph", aboveGraph},
        {"Shared", sharedUsers},
        {"ClosedCaptionTrack", {"VideoOutput"}},
        {"VideoOutput", {"VideoTrack"}},
        {"AudioTrack", {"AudioOutput"}},
        {"DecompressionContext", {"VideoOutput", "VideoTrack", "LogoTrack"}},
        {"LogoTrack", {"VideoOutput", "VideoTrack"}},
        {"VideoTrack", {"VideoOutput"}},
    };
    const EngineSources& sources = Sources();
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.folder);
        ASSERT_TRUE(sources.HasFolder(rule.folder)) << "the rule names a folder the engine does not have";
        for (const std::string& above : rule.above)
            ASSERT_TRUE(sources.HasFolder(above)) << above << ": the rule names a folder the engine does not have";
        for (const SourceFile& file : sources.files) {
            if (file.folder != rule.folder) continue;
            for (const std::string& included : file.includes) {
                const std::string from = sources.FolderOfHeader(included);
                EXPECT_TRUE(std::find(rule.above.begin(), rule.above.end(), from) == rule.above.end())
                    << file.path << " includes " << included << " from " << from;
            }
        }
    }
}

// No graph node includes the movie reader, and nothing outside the readers' folder casts to it:
// nodes and tracks find what they need of a clip through the data source and its interfaces
// (the tracks that make movie readers name the class only to create one).
TEST(EngineStructure, NodesKnowTheMovieReaderOnlyByItsInterfaces) {
    const std::regex cast(R"(_cast\s*<\s*(const\s+)?cOSMovieDataSource\b)");
    int nodes = 0;
    for (const SourceFile& file : Sources().files) {
        if (file.name.rfind("cNode_", 0) == 0) {
            ++nodes;
            for (const std::string& included : file.includes)
                EXPECT_NE(included, "cOSMovieDataSource.h") << file.path;
        }
        if (file.folder != "DataSource") {
            EXPECT_FALSE(std::regex_search(file.text, cast)) << file.path << " casts to the movie reader";
        }
    }
    EXPECT_GE(nodes, 10) << "the scan found the engine's graph nodes";
}

// The log switches and the progress-log helpers are declared once, by the kernel's log header:
// the memory folder, the tracks, the synchroniser and the readers find them there, not in a
// header of process-wide values of the engine object's folder.
TEST(EngineStructure, TheLogSwitchesAreTheKernels) {
    const std::regex declaration(R"(extern\s+std::atomic<bool>\s+gLog_|#\s*define\s+OS_ProgressLog)");
    std::set<std::string> declaring;
    for (const SourceFile& file : Sources().files)
        if (std::regex_search(file.text, declaration)) declaring.insert(file.path);
    EXPECT_EQ(declaring, std::set<std::string>{"OSKernel/SourcesOSKernel/OS_Debug.h"});
}
