// Writes the user manual (Markdown) as a PDF with Qt's own PDF writer: manual-pdf <in.md> <out.pdf>.
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

// Exit status 2 means wrong arguments, 1 an unreadable input or an empty output, and 0 success.
// The application object comes first because Qt's fonts and text layout need it.
int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <manual.md> <manual.pdf>\n", argv[0]);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument document;
    document.setMarkdown(QString::fromUtf8(in.readAll()));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(10);
    document.setDefaultFont(font);

    const QString outPath = QString::fromLocal8Bit(argv[2]);
    {
        // The inner block ends the writer's life before the size is checked, so the file is
        // finished by then.
        QPdfWriter writer(outPath);
        writer.setTitle(QStringLiteral("Corvane Video — User Manual"));
        writer.setCreator(QStringLiteral("Corvane Video"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        document.print(&writer);
    }
    // The size is 0 for a missing file as well as for an empty one, so one test covers both
    // failures.
    if (QFile(outPath).size() == 0) {
        std::fprintf(stderr, "nothing written to %s\n", argv[2]);
        return 1;
    }
    return 0;
}
