/*
 * Turns the exporter's two signals into the state of one small tool window. Progress reports show,
 * fill and close it; the finish signal, which follows the end report, opens it again when there is
 * a summary to read. One button serves both stages, and ended_ decides whether a click cancels the
 * export or dismisses the window.
 */
#include "MovieExporterPanel.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "MovieExporter.h"

namespace playout {

namespace {
constexpr int kSteps = 1000;  // the bar's steps for the exporter's 0 to 1
}

MovieExporterPanel::MovieExporterPanel(MovieExporter* exporter, QWidget* parent)
    : QWidget(parent, Qt::Tool), exporter_(exporter) {
    setObjectName(QStringLiteral("MovieExporter"));
    setWindowTitle(QStringLiteral("Movie Export"));
    messageTextField_ = new QLabel(this);
    messageTextField_->setWordWrap(true);
    messageTextField_->setMinimumWidth(360);
    progressIndicator_ = new QProgressBar(this);
    progressIndicator_->setRange(0, kSteps);
    progressIndicator_->setTextVisible(false);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(messageTextField_);
    layout->addWidget(progressIndicator_);
    layout->addLayout(buttons);

    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        if (ended_) {
            close();
        } else {
            exporter_->cancelButtonPushed();
            // The stop is noticed only at the export's next report, so the greyed button shows
            // that the click was taken; the next begin report or a summary enables it again.
            cancelButton_->setEnabled(false);
        }
    });
    connect(exporter_, &MovieExporter::progressApplied, this, &MovieExporterPanel::applyReport);
    connect(exporter_, &MovieExporter::exportFinished, this, &MovieExporterPanel::exportFinished);
}

void MovieExporterPanel::applyReport(int phase, const QString& message, double percentage) {
    switch (phase) {
    case kExportPhaseBegin:
        // Undoes what an earlier summary left behind; with ended_ still true, Cancel would close
        // the window and the export would run on.
        ended_ = false;
        cancelButton_->setText(QStringLiteral("Cancel"));
        cancelButton_->setEnabled(true);
        progressIndicator_->setValue(0);
        messageTextField_->setText(message);
        show();
        raise();
        break;
    case kExportPhaseUpdate:
        messageTextField_->setText(message);
        // The bar takes whole steps, so the share of the maximum is scaled and rounded: 0.256 of
        // 1.0 gives step 256.
        progressIndicator_->setValue(static_cast<int>(std::lround(percentage / exporter_->progressMaximum() * kSteps)));
        break;
    case kExportPhaseEnd:
        progressIndicator_->setValue(0);
        close();
        break;
    default: break;
    }
}

void MovieExporterPanel::exportFinished(bool, const QString& summary) {
    // With nothing to tell, the panel stays closed, as the end report left it.
    if (summary.isEmpty()) return;
    // What went wrong stays on show until the user closes the panel.
    ended_ = true;
    messageTextField_->setText(summary);
    cancelButton_->setText(QStringLiteral("OK"));
    cancelButton_->setEnabled(true);
    show();
    raise();
}

}  // namespace playout
