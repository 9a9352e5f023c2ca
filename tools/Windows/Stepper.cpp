/*
 * Keeps a value inside its range and reports arrow presses. Code sets the range and value
 * silently; a press goes through step, which updates the value before emitting pushed, so a
 * receiver reads the new one from value().
 */
#include "Stepper.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tools {

Stepper::Stepper(QWidget* parent) : QWidget(parent), mUp(new QToolButton(this)), mDown(new QToolButton(this))
{
    mUp->setArrowType(Qt::UpArrow);
    mDown->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {mUp, mDown}) {
        // Holding an arrow down repeats clicked, and with it step and pushed.
        button->setAutoRepeat(true);
        button->setFixedSize(18, 12);
        button->setFocusPolicy(Qt::NoFocus);
    }
    mUp->setAccessibleName(tr("Increment"));
    mDown->setAccessibleName(tr("Decrement"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mUp);
    layout->addWidget(mDown);
    connect(mUp, &QToolButton::clicked, this, [this] { step(1); });
    connect(mDown, &QToolButton::clicked, this, [this] { step(-1); });
}

void Stepper::setRange(int minimum, int maximum)
{
    mMinimum = minimum;
    // A maximum below the minimum is raised to it, since std::clamp is undefined for reversed
    // bounds: setRange(5, 3) gives 5 to 5.
    mMaximum = std::max(minimum, maximum);
    mValue = std::clamp(mValue, mMinimum, mMaximum);
}

void Stepper::setValue(int value) { mValue = std::clamp(value, mMinimum, mMaximum); }

void Stepper::step(int by)
{
    mValue = std::clamp(mValue + by, mMinimum, mMaximum);
    emit pushed();
}

}  // namespace tools
