#pragma once
// A stepper: two small arrow buttons that move a whole value up or down by one between a minimum
// and a maximum, stopping at both ends. It shows no value of its own; the field beside it does.
#include <QWidget>

class QToolButton;

namespace tools {

class Stepper : public QWidget {
    Q_OBJECT
public:
    explicit Stepper(QWidget* parent = nullptr);

    int value() const { return mValue; }
    int minimum() const { return mMinimum; }
    int maximum() const { return mMaximum; }
    void setRange(int minimum, int maximum);
    // Held to the range; emits nothing.
    void setValue(int value);

    QToolButton* upButton() const { return mUp; }
    QToolButton* downButton() const { return mDown; }

signals:
    // After each press of an arrow, at an end of the range too.
    void pushed();

private:
    void step(int by);

    QToolButton* mUp;
    QToolButton* mDown;
    int mValue = 0;
    int mMinimum = 0;
    int mMaximum = 59;
};

}  // namespace tools
