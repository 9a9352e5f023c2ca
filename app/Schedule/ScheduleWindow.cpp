/*
 * Shows the scheduler's state and passes the user's clicks back to it. The model keeps no copy of
 * the schedule: cells are read from CScheduler whenever the table asks for them. The button,
 * light, label and progress panel are filled from its display() by showDisplay(), once at
 * construction and again at each displayChanged. A tableReloaded signal resets the model and may
 * scroll to a row. The two free functions at the end use no state of the window.
 */
#include "ScheduleWindow.h"

#include "CCustomScheduleTableView.h"
#include "CVideoPlaylistDocument.h"

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace schedule {

ScheduleTableModel::ScheduleTableModel(CScheduler& scheduler, QObject* parent)
    : QAbstractTableModel(parent), mScheduler(scheduler)
{
}

int ScheduleTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : mScheduler.numberOfRows();
}

int ScheduleTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(CScheduler::columnIdentifiers().size());
}

QVariant ScheduleTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    // value() gives an empty name for a column out of range, so such an index is never marked red.
    const QString column = CScheduler::columnIdentifiers().value(index.column());
    const bool redCell = column == QLatin1String("Playlist") && mScheduler.isInvalidRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return mScheduler.objectValue(column, index.row());
    case Qt::BackgroundRole:
        // Other cells draw no background of their own: the table's (white, or the row's green).
        return redCell ? QVariant(QBrush(Qt::red)) : QVariant();
    case Qt::ForegroundRole:
        // The text colour is set for each cell because the backgrounds are fixed colours, on which
        // a palette's own text colour might not be readable.
        return QBrush(redCell ? Qt::white : Qt::black);
    default:
        return {};
    }
}

QVariant ScheduleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return CScheduler::columnIdentifiers().value(section);
    return {};
}

void ScheduleTableModel::reload()
{
    // Nothing happens between the two calls because the rows belong to the scheduler, which has
    // already changed them. The reset makes the views ask for everything again.
    beginResetModel();
    endResetModel();
}

QPixmap ScheduleWindow::ledImage(const QString& name)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A name other than "GreenLED", even an empty one, draws the red light.
    const QColor colour = name == QLatin1String("GreenLED") ? QColor(0, 200, 0) : QColor(220, 0, 0);
    // The bright centre at (6, 6) lies up and left of the disc's centre at (8, 8), which makes the
    // light look round.
    QRadialGradient gradient(QPointF(6, 6), 8);
    gradient.setColorAt(0, colour.lighter(170));
    gradient.setColorAt(1, colour);
    painter.setBrush(gradient);
    painter.setPen(QPen(colour.darker(160), 1));
    // The disc spans 1.5 to 14.5; half of the one-pixel outline takes it to 1 and 15, inside the
    // 16-pixel image.
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return pixmap;
}

ScheduleWindow::ScheduleWindow(CScheduler& scheduler, QWidget* parent)
    : QWidget(parent, Qt::Window), mScheduler(scheduler)
{
    setWindowTitle(QStringLiteral("Schedule"));
    mModel = new ScheduleTableModel(scheduler, this);
    mTable = new CCustomScheduleTableView(this);
    // The model must be set before the column settings below, since the header has no sections to
    // size until then.
    mTable->setModel(mModel);
    mTable->setRowStatus(&scheduler);
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->verticalHeader()->hide();
    mTable->horizontalHeader()->setStretchLastSection(false);
    // The playlist column takes the width the fixed columns leave over; stretching the last
    // section is off so that "Loop" stays narrow.
    mTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    mTable->setColumnWidth(0, 170);
    mTable->setColumnWidth(1, 80);
    mTable->setColumnWidth(3, 40);

    mButton = new QPushButton(this);
    mLED = new QLabel(this);
    mLabel = new QLabel(this);
    mAction = new QAction(this);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(mLED);
    bottom->addWidget(mLabel, 1);
    bottom->addWidget(mButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mTable, 1);
    layout->addLayout(bottom);
    resize(560, 360);

    mProgressPanel = new QDialog(this);
    mProgressPanel->setModal(false);
    mProgressOperation = new QLabel(mProgressPanel);
    mProgressBar = new QProgressBar(mProgressPanel);
    mProgressBar->setRange(0, 1000);
    auto* panelLayout = new QVBoxLayout(mProgressPanel);
    panelLayout->addWidget(mProgressOperation);
    panelLayout->addWidget(mProgressBar);
    mProgressPanel->resize(320, 90);

    // Button and menu action run the same toggle. With the scheduler as context, the connections
    // end when it is destroyed.
    connect(mButton, &QPushButton::clicked, &scheduler, [&scheduler] { scheduler.enableDisableButtonPushed(); });
    connect(mAction, &QAction::triggered, &scheduler, [&scheduler] { scheduler.enableDisableButtonPushed(); });
    connect(mTable, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) mScheduler.doubleClick(index.row());
    });
    connect(&scheduler, &CScheduler::displayChanged, this, &ScheduleWindow::showDisplay);
    connect(&scheduler, &CScheduler::tableReloaded, this, [this](int row) {
        mTable->clearSelection();
        // The reset comes before the scrolling so that row is looked up in the new table; a
        // negative row leaves the scroll position to the view.
        mModel->reload();
        if (row >= 0) mTable->scrollRowToCenter(row);
        mTable->viewport()->update();
    });
    connect(&scheduler, &CScheduler::scheduleWindowToFront, this, [this] {
        show();
        raise();
    });
    // Fills the widgets for the first time, without waiting for a change to be signalled.
    showDisplay();
}

ScheduleWindow::~ScheduleWindow() = default;

void ScheduleWindow::showDisplay()
{
    const SchedulerDisplay& display = mScheduler.display();
    mButton->setText(display.enableDisableButtonTitle);
    mAction->setText(display.enableDisableMenuTitle);
    // The light is painted again only when its name changes, as this function also runs for
    // changes to other parts of the display.
    if (mLEDName != display.statusLEDImage) {
        mLEDName = display.statusLEDImage;
        mLED->setPixmap(ledImage(mLEDName));
    }
    mLabel->setText(display.scheduleStatusLabel);
    mProgressPanel->setWindowTitle(display.progressPanelTitle);
    mProgressOperation->setText(display.progressOperation);
    // Scales to the bar's range of 0 to 1000: 0.256 gives 256. QProgressBar ignores a value
    // outside its range.
    mProgressBar->setValue(static_cast<int>(display.progress * 1000.0));
    // Compares with the real visibility, so a panel the user has closed is shown again at the next
    // change while the scheduler still wants it.
    if (display.progressPanelShown != mProgressPanel->isVisible()) mProgressPanel->setVisible(display.progressPanelShown);
}

std::optional<QRect> primaryScreenAvailableGeometry()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
    return std::nullopt;
}

void placePlaylistWindow(playout::CVideoPlaylistDocument* document, QPoint topLeft, bool front)
{
    if (document == nullptr) return;
    // The view need not be a widget; without one there is no window to place.
    auto* widget = dynamic_cast<QWidget*>(document->view());
    if (widget == nullptr) return;
    QWidget* window = widget->window();
    window->move(topLeft);
    // Moving does not show a window, so without front a hidden one stays hidden.
    if (front) {
        window->show();
        window->raise();
    }
}

} // namespace schedule
