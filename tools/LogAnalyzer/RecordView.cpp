/*
 * Lays typed values out on lines of fixed height, groups the lines into pages and paints one page
 * at a time. A field's type decides how its value becomes text, and the line view places and
 * paints the fields of one line. Pages are stacked downward in one coordinate space; page count,
 * line rectangles and page ranges all rest on the same number of lines per page and must keep
 * sharing it.
 */
#include "RecordView.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QFontMetricsF>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tools {

namespace {

constexpr double kTabStop = 28;  // points between tab stops

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

} // namespace

PrintableField::PrintableField(const QVariant& value, int position, const QFont& attributes, const QColor& color)
    : _position(position), _value(value), _attributes(attributes), _color(color)
{
    // A value outside these cases, such as a bool or an invalid date, stays kUndefined.
    if (isNumber(value))
        _type = kNumber;
    else if (value.typeId() == QMetaType::QString)
        _type = kText;
    else if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
        _type = kDate;
}

QString PrintableField::description() const
{
    // The value is checked against the type again because setValue leaves the type alone: a field
    // built with 5 and then given a text reads "<undefined>" until setFieldType follows.
    switch (_type) {
    case kDate:
        if (_value.typeId() == QMetaType::QDateTime && _value.toDateTime().isValid())
            return _value.toDateTime().toString(QStringLiteral("yy/MM/dd  HH:mm:ss"));
        break;
    case kNumber:
        if (isNumber(_value))
            return _value.typeId() == QMetaType::Double || _value.typeId() == QMetaType::Float
                       ? QString::number(_value.toDouble(), 'g', QLocale::FloatingPointShortest)
                       : _value.toString();
        break;
    case kText:
        if (_value.typeId() == QMetaType::QString)
            return _value.toString();
        break;
    default:
        break;
    }
    return QStringLiteral("<undefined>");
}

QRectF RecordLinePrintableView::fieldRect(const PrintableField& field) const
{
    return QRectF(_frame.x() + field.position(), _frame.y(), _frame.width(), kLineHeight);
}

void RecordLinePrintableView::drawLine(QPainter& painter) const
{
    for (const PrintableField& field : _fieldArray) {
        const QRectF rect = fieldRect(field);
        painter.fillRect(rect, field.color());
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
        painter.setFont(field.attributes());
        painter.setPen(Qt::black);
        // One line from the rectangle's top; a tab goes on to the next stop of the field.
        const QFontMetricsF metrics(field.attributes());
        // drawText places text by its baseline, hence the ascent.
        const double baseline = rect.top() + metrics.ascent();
        double x = 0;
        const QStringList pieces = field.description().split(u'\t');
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            // Text ending at 30 goes on to (1 + 1) * 28 = 56; text ending exactly on 28 also goes
            // to 56, so a tab always advances.
            if (i > 0)
                x = (std::floor(x / kTabStop) + 1) * kTabStop;
            painter.drawText(QPointF(rect.left() + x, baseline), pieces[i]);
            x += metrics.horizontalAdvance(pieces[i]);
        }
        painter.restore();
    }
}

RecordView::RecordView(QList<PrintableLine> lines, const platform::print::PageSetup& pageSetup)
    : _dataLineArray(std::move(lines)),
      _paperSize(pageSetup.paperWidth, pageSetup.paperHeight),
      _leftMargin(pageSetup.leftMargin),
      _topMargin(pageSetup.topMargin)
{
}

int RecordView::recordLineViewPerPage() const
{
    // The top margin also serves at the bottom: 842 points with a margin of 72 leave 698, and 698
    // / 18 = 38.8 gives 38 lines.
    const float room = static_cast<float>(_paperSize.height()) - 2.0f * _topMargin;
    const float lines = room / static_cast<float>(RecordLinePrintableView::kLineHeight);
    return lines > 0 ? static_cast<int>(lines) : 0;
}

int RecordView::linesPerPage() const
{
    // The minimum of 1 keeps the divisions by this count from dividing by zero.
    return std::max(1, recordLineViewPerPage());
}

int RecordView::pageCount() const
{
    const int perPage = linesPerPage();
    // Rounds up: 39 lines at 38 per page give 76 / 38 = 2, and an empty list still gives one page.
    return std::max(1, static_cast<int>((_dataLineArray.size() + perPage - 1) / perPage));
}

QRectF RecordView::rectForPage(int page) const
{
    return QRectF(0, (page - 1) * _paperSize.height(), _paperSize.width(), _paperSize.height());
}

QRectF RecordView::rectForLine(int line) const
{
    const int perPage = linesPerPage();
    return QRectF(_leftMargin - 10,
                  _topMargin + (line / perPage) * _paperSize.height() + (line % perPage) * RecordLinePrintableView::kLineHeight,
                  _paperSize.width() - 2 * _leftMargin + 19, RecordLinePrintableView::kLineHeight);
}

QRectF RecordView::frame() const
{
    return rectForPage(1).united(rectForPage(pageCount()));
}

std::pair<int, int> RecordView::linesOfPage(int page) const
{
    const int perPage = linesPerPage();
    // Clamping gives a page past the end an empty range: with 39 lines at 38 per page, page 2 is
    // {38, 39} and page 3 is {39, 39}.
    const int first = std::clamp((page - 1) * perPage, 0, static_cast<int>(_dataLineArray.size()));
    const int last = std::clamp(page * perPage, first, static_cast<int>(_dataLineArray.size()));
    return {first, last};
}

void RecordView::drawPage(int page, QPainter& painter) const
{
    const auto [first, last] = linesOfPage(page);
    const QRectF pageRect = rectForPage(page);
    painter.save();
    // Line rectangles are in stacked coordinates, so the page's corner is moved to the origin
    // first; the clip after it can then use the same coordinates.
    painter.translate(-pageRect.topLeft());
    painter.setClipRect(pageRect, Qt::IntersectClip);
    for (int i = first; i < last; ++i) {
        RecordLinePrintableView line(rectForLine(i));
        line.setFields(_dataLineArray[i]);
        line.drawLine(painter);
    }
    painter.restore();
}

} // namespace tools
