#pragma once
// What Python's plistlib reads from a property-list file: "type:key=type:value;..." for its
// top-level dictionary, or the name of the error it raised.
#include <cstdio>
#include <string>

#include <QString>

// Runs a Python expression over `p`, the property list plistlib loads from `path`, and answers
// what it prints, or the name of the error it raised.
inline std::string printWithPlistlib(const std::string& expression, const QString& path) {
    const std::string command =
        "python3 -c \"import plistlib,sys\n"
        "try:\n"
        "  p=plistlib.load(open(sys.argv[1],'rb'))\n"
        "  print(" + expression + ")\n"
        "except Exception as e:\n"
        "  print(type(e).__name__)\" '" +
        path.toStdString() + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[1024];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

inline std::string readWithPlistlib(const QString& path) {
    return printWithPlistlib("type(p).__name__+':'+';'.join(k+'='+type(v).__name__+':'+str(v) for k,v in p.items())", path);
}
