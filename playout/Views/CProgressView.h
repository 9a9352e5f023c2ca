// A level bar made of separate segments: gray slots across the view, the share of the value in the
// bar colour from the left. It redraws only when the value has moved by at least one segment step.
#pragma once

#include <QColor>
#include <QWidget>

class CProgressView : public QWidget {
public:
    explicit CProgressView(QWidget* parent = nullptr);

    // The colour of the filled segments; none (an invalid colour) draws no filled segment.
    void setColor(const QColor& color);
    QColor color() const { return _myColor; }

    // A value from 0 to 1.
    void setDoubleValue(double value);
    double doubleValue() const { return _myValue; }

    // The value change that moves the bar by three pixels at the current width.
    double valueStep() const { return width() > 0 ? 3.0 / width() : 0.0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _myColor;
    QColor _myGrayColor;
    double _myValue = 0.0;
    double _myPreviousValue = 0.0;  // the value at the last redraw asked for
    int _myBarWidth = 2;
    int _mySpaceWidth = 1;
};
