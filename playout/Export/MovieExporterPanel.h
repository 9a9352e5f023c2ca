#pragma once
// The movie exporter's progress panel: the message, a progress bar and the cancel button, kept
// as the exporter's reports say. The begin report shows it and the end report closes it; when
// the export failed or left clips out, it stays open to say so, with the button to close it.
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace playout {

class MovieExporter;

class MovieExporterPanel : public QWidget {
    Q_OBJECT
public:
    explicit MovieExporterPanel(MovieExporter* exporter, QWidget* parent = nullptr);

    QLabel* messageTextField() const { return messageTextField_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    void applyReport(int phase, const QString& message, double percentage);
    void exportFinished(bool succeeded, const QString& summary);

    MovieExporter* exporter_;
    QLabel* messageTextField_;
    QProgressBar* progressIndicator_;
    QPushButton* cancelButton_;
    bool ended_ = false;
};

}  // namespace playout
