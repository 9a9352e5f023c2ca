/*
 * Shows the timecode source's value in a floating label that a 40 ms timer refreshes. Showing the
 * window creates the timer, each timeout reads the source and sets the label when the value has
 * moved, and hiding deletes the timer and empties the label. The timer pointer doubles as the
 * running flag, so every path that ends the timer must null it.
 */
#include "CTimeCodeWindow.h"

#include "ProgramGlobals.h"
#include "CTimeCodeFormatter.h"

#include <QFont>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

CTimeCodeWindow::CTimeCodeWindow(std::function<double()> currentTimeCode, std::function<QString(double)> format,
                                 QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
    , mCurrentTimeCode(std::move(currentTimeCode))
    , mFormat(std::move(format))
    , mField(new QLabel)
{
    setWindowTitle(QStringLiteral("Timecode"));
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(28);
    font.setBold(true);
    mField->setFont(font);
    mField->setAlignment(Qt::AlignCenter);
    mField->setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mField);
}

CTimeCodeWindow::~CTimeCodeWindow() { invalidateTimer(); }

QString CTimeCodeWindow::formatWithSharedFormatter(double seconds)
{
    return gTimeCodeFormatter ? gTimeCodeFormatter->stringForObjectValue(seconds) : QString::number(seconds);
}

int CTimeCodeWindow::runningTimers() const { return findChildren<QTimer*>().size(); }

void CTimeCodeWindow::showHideTimeCodePalette(bool show)
{
    if (show) {
        // A second show while the timer runs only raises the window, so there are never two
        // timers.
        if (!mTimer) {
            mTimer = new QTimer(this);
            mTimer->setInterval(40);
            connect(mTimer, &QTimer::timeout, this, &CTimeCodeWindow::updateTimeCodePalette);
            mTimer->start();
        }
        this->show();
        raise();
    } else {
        if (mTimer) {
            invalidateTimer();
            mField->clear();
        }
        hide();
    }
}

void CTimeCodeWindow::invalidateTimer()
{
    // Deleting null does nothing, so this may run without a timer; the null lets the next show
    // make a new one.
    delete mTimer;
    mTimer = nullptr;
}

void CTimeCodeWindow::updateTimeCodePalette()
{
    const double now = mCurrentTimeCode ? mCurrentTimeCode() : 0.0;
    if (now == mOldTimeCode && !std::isnan(now) && !std::isnan(mOldTimeCode))
        return;
    mOldTimeCode = now;
    mField->setText(mFormat ? mFormat(now) : QString::number(now));
}
