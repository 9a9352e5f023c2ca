// A progress bar filled in one colour from the left; the rest is clear, showing what lies behind.
#pragma once

#include <QColor>
#include <QProgressBar>

class CSimpleProgressIndicator : public QProgressBar {
public:
    explicit CSimpleProgressIndicator(QWidget* parent = nullptr) : QProgressBar(parent) {}

    void setColor(const QColor& color);
    QColor color() const { return mColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor mColor;
};
