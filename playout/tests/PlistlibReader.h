#pragma once
// What Python's plistlib reads from a property-list file: "type:key=type:value;..." for its
// top-level dictionary, or the name of the error it raised.
#include <cstdio>
#include <string>

#include <QString>

inline std::string readWithPlistlib(const QString& path) {
    const std::string command =
        "python3 -c \"import plistlib,sys\n"
        "try:\n"
        "  d=plistlib.load(open(sys.argv[1],'rb'))\n"
        "  print(type(d).__name__+':'+';'.join(k+'='+type(v).__name__+':'+str(v) for k,v in d.items()))\n"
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
