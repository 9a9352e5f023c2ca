// The support window's ticket table: the user's open tickets, at most one of them selected.
#include "ContactSupportWindowController.h"

#include "ContactSupportWindowStyle.h"
#include "TicketCell.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

using namespace contactsupport;
using namespace supportwindow;

// The model is only a copy of the ticket list held by _zendeskController: ticks and clicks go to
// setTicketSelected(), which changes that list and rebuilds the rows. The page is created without
// a parent, so the caller has to give it one or delete it.
QWidget* ContactSupportWindowController::buildTicketsPage()
{
    ticketsView = new QWidget;
    ticketsView->setObjectName(QStringLiteral("ticketsView"));
    auto* layout = new QVBoxLayout(ticketsView);
    ticketModel = new QStandardItemModel(0, 2, ticketsView);
    ticketModel->setHorizontalHeaderLabels({QStringLiteral("tickets"), QStringLiteral("selected")});
    ticketListingTableView = new QTableView(ticketsView);
    ticketListingTableView->setObjectName(QStringLiteral("ticketListingTableView"));
    ticketListingTableView->setModel(ticketModel);
    // A view does not own its delegate, so the table is passed as parent to have it deleted along
    // with the table.
    ticketListingTableView->setItemDelegateForColumn(0, new TicketCell(ticketListingTableView));
    ticketListingTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ticketListingTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    // This stops text editors only; the check boxes in column 1 can still be toggled.
    ticketListingTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ticketListingTableView->horizontalHeader()->hide();
    ticketListingTableView->verticalHeader()->hide();
    ticketListingTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ticketListingTableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ticketListingTableView->verticalHeader()->setDefaultSectionSize(40);
    noTicketsFoundField = new QLabel(ticketsView);
    noTicketsFoundField->setObjectName(QStringLiteral("noTicketsFoundField"));
    noTicketsFoundField->setWordWrap(true);
    noTicketsFoundField->setTextFormat(Qt::RichText);
    noTicketsFoundField->setAlignment(Qt::AlignCenter);
    connect(noTicketsFoundField, &QLabel::linkActivated, this, [this](const QString& link) { openUrl(QUrl(link)); });
    noTicketsFoundField->hide();
    auto* viewOnline = new QPushButton(QStringLiteral("View Ticket Online"), ticketsView);
    layout->addWidget(ticketListingTableView, 1);
    layout->addWidget(noTicketsFoundField, 1);
    layout->addWidget(viewOnline, 0, Qt::AlignRight);
    connect(viewOnline, &QPushButton::clicked, this, [this] { viewTicketOnline(); });
    // itemChanged also reports changes made by code, so the flag keeps a rebuild from counting as
    // a tick. Row and state are passed as plain values because setTicketSelected() rebuilds the
    // model and deletes the item.
    connect(ticketModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (item->column() == 1 && !_reloadingTickets)
            setTicketSelected(item->row(), item->checkState() == Qt::Checked);
    });
    // Column 1 is left to the handler above: a click there emits clicked too, and unticking a box
    // would at once select the ticket again.
    connect(ticketListingTableView, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == 0)
            setTicketSelected(index.row(), true);
    });
    return ticketsView;
}

void ContactSupportWindowController::viewTicketOnline()
{
    // With nothing selected the map is empty, and the method ends without opening or logging
    // anything.
    const QVariantMap ticket = selectedTicket();
    if (ticket.isEmpty())
        return;
    const bool opened = openUrl(QUrl(ticketPage(deskAddress(), ticket.value(QStringLiteral("ticketID")).toString())));
    log(opened ? QStringLiteral("Opened successfully.") : QStringLiteral("Failed to open URL."));
}

void ContactSupportWindowController::reloadTickets()
{
    // The earlier value is restored rather than false, so a reload inside an already guarded
    // stretch does not lift the guard too soon.
    const bool wasReloading = _reloadingTickets;
    _reloadingTickets = true;
    // removeRows() keeps the columns and their headers, which clear() would drop. The old items
    // are deleted and the highlighted row is lost.
    ticketModel->removeRows(0, ticketModel->rowCount());
    for (const QVariantMap& ticket : _zendeskController->relatedTickets()) {
        auto* cell = new QStandardItem;
        cell->setData(ticket, Qt::UserRole);
        cell->setData(ticket.value(QStringLiteral("subject")).toString() + QLatin1Char('\n') + TicketCell::secondLine(ticket),
                      Qt::ToolTipRole);
        auto* selected = new QStandardItem;
        selected->setCheckable(true);
        selected->setCheckState(ticket.value(QStringLiteral("selected")).toBool() ? Qt::Checked : Qt::Unchecked);
        ticketModel->appendRow({cell, selected});
    }
    _reloadingTickets = wasReloading;
}

// Unmarks every ticket before setting one, which keeps at most one selected; a row out of range
// just clears the selection. With three tickets, (2, true) leaves false, false, true and enables
// the next button; (2, false) then leaves none and disables it.
void ContactSupportWindowController::setTicketSelected(int row, bool selected)
{
    QList<QVariantMap> tickets = _zendeskController->relatedTickets();
    for (QVariantMap& ticket : tickets)
        ticket[QStringLiteral("selected")] = false;
    if (row >= 0 && row < tickets.size())
        tickets[row][QStringLiteral("selected")] = selected;
    _zendeskController->setRelatedTickets(tickets);
    reloadTickets();
    // This has to follow the reload, which dropped the highlight. selectRow() does not emit
    // clicked, so it does not lead back here.
    if (selected && row >= 0)
        ticketListingTableView->selectRow(row);
    nextButton->setEnabled(selectedTicketRow() >= 0);
}

// Reads the stored list, not the table's highlight. A ticket without a "selected" entry counts as
// unselected, and -1 means none is.
int ContactSupportWindowController::selectedTicketRow() const
{
    const QList<QVariantMap>& tickets = _zendeskController->relatedTickets();
    for (int i = 0; i < tickets.size(); ++i)
        if (tickets[i].value(QStringLiteral("selected")).toBool())
            return i;
    return -1;
}

QVariantMap ContactSupportWindowController::selectedTicket() const
{
    const int row = selectedTicketRow();
    return row < 0 ? QVariantMap() : _zendeskController->relatedTickets().at(row);
}
