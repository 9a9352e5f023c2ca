#pragma once
// What the program tests share: the playout program's identity and a home of its own for each
// program started in a test (its preferences, caches, data and log folders), removed afterwards.
#include "platform/appbase/ProgramShell.h"

#include <QFile>
#include <QTemporaryDir>

namespace app_test {

constexpr platform::appbase::ProgramIdentity kVideo{"Corvane Video", "com.plenwickmedia.CorvaneVideo3", 3, "0.1.0"};

class TemporaryHome {
public:
    TemporaryHome()
    {
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            qputenv(variable, QFile::encodeName(mFolder.filePath(QString::fromLatin1(variable))));
        qunsetenv("XDG_DOCUMENTS_DIR");
    }
    QString filePath(const QString& name) const { return mFolder.filePath(name); }

private:
    QTemporaryDir mFolder;
};

} // namespace app_test
