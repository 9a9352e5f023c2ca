#pragma once
// The log records' printout: values placed at horizontal positions on lines 18 points high, the
// lines laid out on pages of the paper's size within its margins. A pure layout: it answers the
// page count and every rectangle, and paints a page with a QPainter in points.
#include "platform/print/PageSetup.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVariant>

class QPainter;

namespace tools {

class PrintableField {
public:
    enum Type : int { kUndefined = 0, kText = 1, kNumber = 2, kDate = 3 };

    PrintableField() = default;
    // The type follows the value: a number, a text, a date and time; anything else is undefined.
    PrintableField(const QVariant& value, int position, const QFont& attributes, const QColor& color);

    // A date as "%y/%m/%d  %H:%M:%S", a number as its shortest text, a text as it is, else
    // "<undefined>".
    QString description() const;

    int position() const { return _position; }
    void setPosition(int position) { _position = position; }
    const QVariant& value() const { return _value; }
    void setValue(const QVariant& value) { _value = value; }
    int fieldType() const { return _type; }
    void setFieldType(int type) { _type = type; }
    const QFont& attributes() const { return _attributes; }
    void setAttributes(const QFont& attributes) { _attributes = attributes; }
    const QColor& color() const { return _color; }
    void setColor(const QColor& color) { _color = color; }

private:
    int _type = kUndefined;
    int _position = 0;  // points from the line's left edge
    QVariant _value;
    QFont _attributes;  // pixel sizes are points
    QColor _color;      // the field's background
};

using PrintableLine = QList<PrintableField>;

// One line of fields, drawn at its frame.
class RecordLinePrintableView {
public:
    static constexpr double kLineHeight = 18;

    explicit RecordLinePrintableView(const QRectF& frame) : _frame(frame) {}
    // Appends the fields, in order.
    void setFields(const PrintableLine& fields) { _fieldArray += fields; }
    // From the field's position to the line's right edge, the line's height.
    QRectF fieldRect(const PrintableField& field) const;
    // Each field in order: its background over fieldRect, then its text within it. A field's
    // background covers what an earlier field's text put past its position.
    void drawLine(QPainter& painter) const;

    const PrintableLine& fields() const { return _fieldArray; }

private:
    QRectF _frame;
    PrintableLine _fieldArray;
};

class RecordView {
public:
    RecordView(QList<PrintableLine> lines, const platform::print::PageSetup& pageSetup);

    // The lines that fit between the top and bottom margins (single precision, as the layout
    // has always counted); 0 when not even one fits.
    int recordLineViewPerPage() const;
    // The number of pages; a paper with room for no line prints one line per page.
    int pageCount() const;
    QRectF rectForPage(int page) const;  // page from 1, in view coordinates (y downward)
    QRectF rectForLine(int line) const;  // line from 0
    QRectF frame() const;                // all the pages, one under the other
    // The lines of `page` (first and one past the last index).
    std::pair<int, int> linesOfPage(int page) const;

    // Paints `page` alone with the painter's origin at the paper's top left corner.
    void drawPage(int page, QPainter& painter) const;

    const QList<PrintableLine>& lines() const { return _dataLineArray; }

private:
    int linesPerPage() const;  // at least 1

    QList<PrintableLine> _dataLineArray;
    QSizeF _paperSize;
    float _leftMargin;
    float _topMargin;
};

} // namespace tools
