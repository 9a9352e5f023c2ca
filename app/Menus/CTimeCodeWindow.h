#pragma once
// The floating timecode window: a tool window on top of the others whose field shows the
// timecode source's time of day (seconds since midnight) through the program's timecode
// formatter. While shown, one 0.04 s timer reads the source; while hidden there is none. The
// field changes only when the time does (a value that is not a number always counts as new).
// Qt's timers run inside a modal dialog's loop too, so the time keeps running under an alert.
#include "LaterServices.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

class CTimeCodeWindow final : public QWidget, public TimecodeWindowService {
    Q_OBJECT
public:
    // `currentTimeCode` answers seconds since midnight; `format` makes the field's text of them.
    CTimeCodeWindow(std::function<double()> currentTimeCode, std::function<QString(double)> format,
                    QWidget* parent = nullptr);
    ~CTimeCodeWindow() override;

    void showHideTimeCodePalette(bool show) override;
    void invalidateTimer() override;
    // One tick of the timer.
    void updateTimeCodePalette();

    QLabel* currentTimeCodeField() const { return mField; }
    QTimer* timer() const { return mTimer; }
    // The seconds through the program's shared timecode formatter (as a number before it exists).
    static QString formatWithSharedFormatter(double seconds);
    // The timers this window has running (0 or 1).
    int runningTimers() const;

private:
    std::function<double()> mCurrentTimeCode;
    std::function<QString(double)> mFormat;
    QLabel* mField;
    QTimer* mTimer = nullptr;
    double mOldTimeCode = 0.0;
};
