/*
 * Sets printers up and runs a page-painting callback over them. A printer comes from one of the
 * two makers, may have its range narrowed in the dialog, and then goes to printPages; the QPrinter
 * itself carries paper, range and output target from step to step.
 */
#include "platform/print/Print.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

namespace platform::print {

std::unique_ptr<QPrinter> makePdfPrinter(const QString& path, const QPageSize& pageSize)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setPageSize(pageSize);
    printer->setFullPage(true);
    return printer;
}

std::unique_ptr<QPrinter> makeSystemPrinter()
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setFullPage(true);
    return printer;
}

PageSetup pageSetupOf(const QPrinter& printer)
{
    PageSetup setup;
    const QSizeF paper = printer.pageLayout().fullRect(QPageLayout::Point).size();
    // Unless both sides are positive, both defaults stay, so width and height come from the same
    // source.
    if (paper.width() > 0 && paper.height() > 0) {
        setup.paperWidth = paper.width();
        setup.paperHeight = paper.height();
    }
    return setup;
}

bool runPrintDialog(QPrinter& printer, int pageCount, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // A pageCount of 0 gives 1..1, which keeps the upper bound from falling below the lower.
    dialog.setMinMax(1, std::max(1, pageCount));
    dialog.setFromTo(1, std::max(1, pageCount));
    return dialog.exec() == QDialog::Accepted;
}

bool printPages(QPrinter& printer, int pageCount, const PageDrawer& drawPage, QString* error)
{
    printer.setFullPage(true);
    int first = 1;
    int last = pageCount;
    // With 3 pages, a chosen range of 2..9 is cut to 2..3.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(1, printer.fromPage());
        last = std::min(pageCount, printer.toPage() > 0 ? printer.toPage() : pageCount);
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error)
            *error = QStringLiteral("The printer could not be started.");
        return false;
    }
    const double scale = printer.resolution() / 72.0;
    for (int page = first; page <= last; ++page) {
        // begin has already opened the first page.
        if (page != first)
            printer.newPage();
        // Without save and restore the scale would multiply from page to page.
        painter.save();
        painter.scale(scale, scale);
        drawPage(page, painter);
        painter.restore();
    }
    painter.end();
    return true;
}

} // namespace platform::print
