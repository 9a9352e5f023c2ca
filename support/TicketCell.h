#pragma once
// The ticket table's cell: the ticket's subject in bold, then "#<id> - <application tag>", in
// black (white while selected), 5 px from the left, 2 px and 18 px from the top.
#include <QStyledItemDelegate>

class TicketCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The item's Qt::UserRole holds the ticket record.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // "#%@ - %@" of the record's "ticketID" and "zendeskApplicationTag".
    static QString secondLine(const QVariantMap& ticket);
};
