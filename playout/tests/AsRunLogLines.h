#pragma once
// The lines of the daily as-run logs that a test wrote into `folder`, in order: yesterday's
// file, then today's. A test that runs across midnight writes its lines into two files.
#include <QFile>
#include <QString>
#include <QStringList>

#include <ctime>

#include "AsRunLog.h"

namespace playouttest {

inline QStringList asRunLogLines(const QString& folder) {
    const std::time_t now = std::time(nullptr);
    const QString yesterday = playout::AsRunLog::logFilePath(folder, now - 24 * 60 * 60);
    const QString today = playout::AsRunLog::logFilePath(folder, now);
    QStringList lines;
    for (const QString& path : yesterday == today ? QStringList{today} : QStringList{yesterday, today}) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    return lines;
}

}  // namespace playouttest
