// The Edit menu of a window over its table: a plain window with a text field and a table of
// three rows, and operations that record what they were asked.
#include "platform/edit/EditCommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using platform::edit::EditCommands;
using platform::edit::TableEditing;

const QString kRows = QStringLiteral("application/x-test-rows");

void putOnClipboard(const QString& format)
{
    auto* data = new QMimeData;
    data->setData(format, "1\n");
    QGuiApplication::clipboard()->setMimeData(data);
}

class EditCommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        QGuiApplication::clipboard()->clear();
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit(QStringLiteral("field text"));
        table = new QTableView;
        model = new QStandardItemModel(0, 2, &window);
        table->setModel(model);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        layout->addWidget(field);
        layout->addWidget(table);
        layout->setMenuBar(bar = new QMenuBar);
        addRows(3);
    }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    void addRows(int n)
    {
        for (int i = 0; i < n; ++i)
            model->appendRow({new QStandardItem(QStringLiteral("row")), new QStandardItem(QStringLiteral("x"))});
    }
    TableEditing recording()
    {
        return {[this] { calls += "cut "; }, [this] { calls += "copy "; }, [this] { calls += "paste "; },
                [this] { calls += "clear "; },
                [this] {
                    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
                    return acceptsPaste && data != nullptr && data->hasFormat(kRows);
                }};
    }
    void selectRow(int row)
    {
        table->selectionModel()->select(model->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    static std::string enabled(const EditCommands& commands)
    {
        std::string e;
        for (QAction* a : commands.actions())
            e += a->isEnabled() ? '1' : '0';
        return e;
    }

    QWidget window;
    QLineEdit* field = nullptr;
    QTableView* table = nullptr;
    QStandardItemModel* model = nullptr;
    QMenuBar* bar = nullptr;
    std::string calls;
    bool acceptsPaste = true;
};

// Cut, Copy, Paste, Clear, Select All: each follows the selection, the rows and the clipboard as
// they change, without being asked; an operation the table does not have stays disabled.
TEST_F(EditCommandsTest, TheItemsFollowTheSelectionTheRowsAndTheClipboard)
{
    EditCommands commands(*table, recording());
    EXPECT_EQ(enabled(commands), "00001") << "rows, none selected, nothing to paste";
    selectRow(1);
    EXPECT_EQ(enabled(commands), "11011");
    putOnClipboard(QStringLiteral("text/plain"));
    EXPECT_EQ(enabled(commands), "11011") << "what the table does not take";
    putOnClipboard(kRows);
    EXPECT_EQ(enabled(commands), "11111");
    table->clearSelection();
    EXPECT_EQ(enabled(commands), "00101");
    model->removeRows(0, model->rowCount());
    EXPECT_EQ(enabled(commands), "00100");
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(enabled(commands), "00000");
    addRows(2);
    EXPECT_EQ(enabled(commands), "00001");

    struct Case {
        const char* what;
        TableEditing editing;
        QAbstractItemView::SelectionMode mode;
        const char* expected;  // with a selected row and the table's form on the clipboard
    };
    const Case cases[] = {
        {"every operation", recording(), QAbstractItemView::ExtendedSelection, "11111"},
        {"a table of one selected row", recording(), QAbstractItemView::SingleSelection, "11110"},
        {"copy and clear only", {{}, [] {}, {}, [] {}, {}}, QAbstractItemView::ExtendedSelection, "01011"},
        {"no operation", {}, QAbstractItemView::SingleSelection, "00000"},
    };
    putOnClipboard(kRows);
    for (const Case& c : cases) {
        QTableView other;
        other.setModel(model);
        other.setSelectionBehavior(QAbstractItemView::SelectRows);
        other.setSelectionMode(c.mode);
        EditCommands made(other, c.editing);
        other.selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        EXPECT_EQ(enabled(made), c.expected) << c.what;
    }
}

// Each item runs the table's operation, from the menu and from its key anywhere in the window; a
// disabled item's key does nothing in the table; a text field with the focus keeps the keys for
// its own text; Delete is the table's, not the item's.
TEST_F(EditCommandsTest, EachItemActsOnTheTableFromTheMenuAndFromItsKey)
{
    EditCommands commands(*table, recording());
    QMenu* menu = commands.addMenuTo(*bar);
    QStringList titles;
    for (QAction* a : menu->actions())
        titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(titles, (QStringList{"Cu&t", "&Copy", "&Paste", "C&lear\tDel", "-", "Select &All"}));

    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    table->setFocus();
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 3);
    QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(calls, "copy cut ");
    commands.clearAction()->trigger();
    putOnClipboard(kRows);
    QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(calls, "copy cut clear paste ");

    // Typed into the table while Copy is disabled: the table does not copy its current cell.
    QGuiApplication::clipboard()->clear();
    table->selectionModel()->setCurrentIndex(model->index(0, 0), QItemSelectionModel::NoUpdate);
    table->clearSelection();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_EQ(calls, "copy cut clear paste ");

    calls.clear();
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(calls, "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("field text"));
}

// What the table takes can change without the clipboard saying so: the menu asks again when it
// opens, and an item whose operation no longer applies runs nothing.
TEST_F(EditCommandsTest, TheMenuAsksAgainWhenItOpensAndAStaleItemRunsNothing)
{
    EditCommands commands(*table, recording());
    QMenu* menu = commands.addMenuTo(*bar);
    putOnClipboard(kRows);
    ASSERT_TRUE(commands.pasteAction()->isEnabled());
    acceptsPaste = false;
    commands.pasteAction()->trigger();
    EXPECT_EQ(calls, "");
    EXPECT_FALSE(commands.pasteAction()->isEnabled());
    acceptsPaste = true;
    emit menu->aboutToShow();
    EXPECT_TRUE(commands.pasteAction()->isEnabled());
    commands.pasteAction()->trigger();
    EXPECT_EQ(calls, "paste ");
}

} // namespace
