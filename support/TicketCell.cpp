/*
 * Paints a ticket as a two-line list row, with the subject in bold above the ticket's number and
 * tag. The style draws the row's background first, then the texts go on top, taken from the map in
 * the item's user role.
 */
#include "TicketCell.h"

#include <QApplication>
#include <QPainter>
#include <QVariantMap>

QString TicketCell::secondLine(const QVariantMap& ticket)
{
    // Both values are filled in one pass, so a "%2" inside the first isn't replaced.
    return QStringLiteral("#%1 - %2").arg(ticket.value(QStringLiteral("ticketID")).toString(),
                                          ticket.value(QStringLiteral("zendeskApplicationTag")).toString());
}

void TicketCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem frame = option;
    initStyleOption(&frame, index);
    // With its text cleared, the style draws only the row's frame and selection, not a second text
    // under the two lines.
    frame.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &frame, painter, widget);

    const QVariantMap ticket = index.data(Qt::UserRole).toMap();
    painter->save();
    painter->setPen((option.state & QStyle::State_Selected) ? Qt::white : Qt::black);
    QFont bold = option.font;
    bold.setPointSize(12);
    bold.setBold(true);
    QFont plain = option.font;
    plain.setPointSize(12);
    const QPoint origin = option.rect.topLeft() + QPoint(5, 2);
    painter->setFont(bold);
    painter->drawText(QRect(origin, QSize(option.rect.width() - 10, 16)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                      ticket.value(QStringLiteral("subject")).toString());
    painter->setFont(plain);
    painter->drawText(QRect(option.rect.topLeft() + QPoint(5, 18), QSize(option.rect.width() - 10, 16)),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, secondLine(ticket));
    painter->restore();
}

QSize TicketCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The fixed height holds both lines: they span 2 to 18 and 18 to 34, leaving 6 below.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 40);
}
