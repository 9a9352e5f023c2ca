// A tint over what lies behind: the palette's highlight at 65 % opacity.
#pragma once

#include <QWidget>

class CColorCustomView : public QWidget {
public:
    explicit CColorCustomView(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};
