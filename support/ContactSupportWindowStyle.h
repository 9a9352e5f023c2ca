#pragma once
// The support window's shared look: its colours, sizes and small widget helpers.
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace supportwindow {

inline const QColor kRed(Qt::red);
inline const QColor kBlack(Qt::black);
inline const QColor kValidGreen(1, 123, 2);
inline constexpr int kWindowWidth = 620;
inline constexpr int kButtonBarHeight = 44;

inline void setColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

inline QLabel* star(QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("*"), parent);
    setColor(label, kRed);
    return label;
}

// The description font: "Lucida Grande" 13 pt where it exists, the desktop's sans face otherwise.
inline QFont descriptionFont()
{
    QFont font(QStringLiteral("Lucida Grande"), 13);
    if (!QFontDatabase::families().contains(font.family()))
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont), font.setPointSize(13);
    return font;
}

}  // namespace supportwindow
