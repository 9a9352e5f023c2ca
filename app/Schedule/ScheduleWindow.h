// The schedule window: the schedule's table ("Date", "Time", "Playlist", "Loop"), the
// "Enable"/"Disable" button, the status light and label, and the progress panel shown while the
// schedule file is read. A thin view over CScheduler.
#pragma once

#include "CScheduler.h"

#include <QAbstractTableModel>
#include <QWidget>

class CCustomScheduleTableView;
class QAction;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;

namespace playout {
class CVideoPlaylistDocument;
}

namespace schedule {

class ScheduleTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ScheduleTableModel(CScheduler& scheduler, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void reload();

private:
    CScheduler& mScheduler;
};

class ScheduleWindow : public QWidget {
    Q_OBJECT
public:
    explicit ScheduleWindow(CScheduler& scheduler, QWidget* parent = nullptr);
    ~ScheduleWindow() override;

    // The application menu's "Enable Schedule" / "Disable Schedule" (the menus place it).
    QAction* enableDisableAction() const { return mAction; }
    CCustomScheduleTableView* tableView() const { return mTable; }
    QPushButton* enableDisableButton() const { return mButton; }
    QLabel* statusLED() const { return mLED; }
    QLabel* scheduleStatusLabel() const { return mLabel; }
    QDialog* progressPanel() const { return mProgressPanel; }
    QProgressBar* progressBar() const { return mProgressBar; }
    QLabel* progressOperation() const { return mProgressOperation; }
    // The name of the image the status light shows ("GreenLED" or "RedLED").
    QString statusLEDImageName() const { return mLEDName; }

    // Our own images of the status light.
    static QPixmap ledImage(const QString& name);

private:
    void showDisplay();

    CScheduler& mScheduler;
    ScheduleTableModel* mModel;
    CCustomScheduleTableView* mTable;
    QPushButton* mButton;
    QLabel* mLED;
    QLabel* mLabel;
    QAction* mAction;
    QDialog* mProgressPanel;
    QProgressBar* mProgressBar;
    QLabel* mProgressOperation;
    QString mLEDName;
};

// The primary screen's available geometry, none without a screen.
std::optional<QRect> primaryScreenAvailableGeometry();

// Places a playlist document's window (its top-level widget) with its frame's top-left corner at
// the point, and brings it to the front when asked: the PlaceWindow of PlaylistScheduleDocuments.
void placePlaylistWindow(playout::CVideoPlaylistDocument* document, QPoint topLeft, bool front);

} // namespace schedule
