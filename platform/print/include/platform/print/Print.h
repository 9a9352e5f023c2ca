#pragma once
// Printing pages that are painted in points with the origin at the paper's top left corner, on a
// printer the user chooses in the print dialog or into a PDF file.
#include "platform/print/PageSetup.h"

#include <QPageSize>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QPrinter;
class QWidget;

namespace platform::print {

// A printer writing a PDF file of `pageSize`, covering the full page.
std::unique_ptr<QPrinter> makePdfPrinter(const QString& path, const QPageSize& pageSize = QPageSize(QPageSize::Letter));
// A printer on the system's default printer and paper, covering the full page.
std::unique_ptr<QPrinter> makeSystemPrinter();

// The printer's paper with the default margins.
PageSetup pageSetupOf(const QPrinter& printer);

// Shows the print dialog for `printer` with the page range 1..pageCount; false when the user
// cancelled. The chosen range is kept in the printer.
bool runPrintDialog(QPrinter& printer, int pageCount, QWidget* parent);

// Paints the pages of the printer's range (all of 1..pageCount when it names none), calling
// `drawPage` with the page number (from 1) and a painter in points. False when the printer could
// not be started (the reason is in `error`).
using PageDrawer = std::function<void(int page, QPainter& painter)>;
bool printPages(QPrinter& printer, int pageCount, const PageDrawer& drawPage, QString* error = nullptr);

} // namespace platform::print
