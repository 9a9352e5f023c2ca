/*
 * Keeps five actions in step with one table and sends menu clicks and keys alike to the table's
 * operations. Each route ends in an action's triggered signal, whose handler works out the
 * enabling again before it runs the operation. Changes of selection, rows and clipboard all lead
 * to update(), which computes the states afresh and remembers nothing between calls. The table
 * must have its model before the commands are made, because the constructor connects to the model
 * and selection model it finds at that moment.
 */
#include "platform/edit/EditCommands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <utility>

namespace platform::edit {

// The text after the tab in Clear's title is drawn in the menu's shortcut column without
// registering a shortcut, so the key still reaches the table.
EditCommands::EditCommands(QAbstractItemView& table, TableEditing editing)
    : QObject(&table)
    , mTable(table)
    , mEditing(std::move(editing))
    , mCut(new QAction(QStringLiteral("Cu&t"), this))
    , mCopy(new QAction(QStringLiteral("&Copy"), this))
    , mPaste(new QAction(QStringLiteral("&Paste"), this))
    , mClear(new QAction(QStringLiteral("C&lear\tDel"), this))
    , mSelectAll(new QAction(QStringLiteral("Select &All"), this))
{
    setObjectName(QStringLiteral("editCommands"));
    mCut->setShortcut(QKeySequence::Cut);
    mCopy->setShortcut(QKeySequence::Copy);
    mPaste->setShortcut(QKeySequence::Paste);
    mSelectAll->setShortcut(QKeySequence::SelectAll);
    auto run = [this](QAction* action, std::function<void()> operation) {
        connect(action, &QAction::triggered, this, [this, action, operation = std::move(operation)] {
            // Asked again: what was enabled when the key came may have changed since.
            update();
            if (action->isEnabled() && operation)
                operation();
        });
    };
    run(mCut, mEditing.cut);
    run(mCopy, mEditing.copy);
    run(mPaste, mEditing.paste);
    run(mClear, mEditing.clear);
    run(mSelectAll, [this] { mTable.selectAll(); });
    // Adding the actions to the table ties their shortcuts to its window, so the keys work even
    // when addMenuTo is not called.
    for (QAction* action : actions()) {
        action->setShortcutContext(Qt::WindowShortcut);
        mTable.addAction(action);
    }
    mTable.installEventFilter(this);
    watchSelection();
    // Select All depends on the row count. A reset also drops the selection without a
    // selectionChanged signal, so Cut, Copy and Clear need modelReset too.
    if (QAbstractItemModel* model = mTable.model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &EditCommands::update);
        connect(model, &QAbstractItemModel::rowsInserted, this, &EditCommands::update);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &EditCommands::update);
        connect(model, &QAbstractItemModel::layoutChanged, this, &EditCommands::update);
    }
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &EditCommands::update);
    update();
}

EditCommands::~EditCommands() = default;

QList<QAction*> EditCommands::actions() const { return {mCut, mCopy, mPaste, mClear, mSelectAll}; }

QMenu* EditCommands::addMenuTo(QMenuBar& bar)
{
    QMenu* menu = bar.addMenu(QStringLiteral("&Edit"));
    menu->setObjectName(QStringLiteral("editMenu"));
    menu->addActions({mCut, mCopy, mPaste, mClear});
    menu->addSeparator();
    menu->addAction(mSelectAll);
    connect(menu, &QMenu::aboutToShow, this, &EditCommands::update);
    return menu;
}

bool EditCommands::eventFilter(QObject* watched, QEvent* event)
{
    // A key of an item reaches the table only when the item did not take it (it was disabled).
    if (watched == &mTable && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const std::pair<QKeySequence::StandardKey, QAction*> keys[] = {{QKeySequence::Cut, mCut},
                                                                       {QKeySequence::Copy, mCopy},
                                                                       {QKeySequence::Paste, mPaste},
                                                                       {QKeySequence::SelectAll, mSelectAll}};
        for (const auto& [standard, action] : keys) {
            if (key->matches(standard)) {
                // The answer of canPaste can change without a signal, so an action passed over as
                // disabled may turn out enabled here; it is then run from the filter.
                update();
                if (action->isEnabled())
                    action->trigger();
                // The key is swallowed even when nothing ran; otherwise the table would handle it,
                // for example by copying the current cell's text on Ctrl+C.
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void EditCommands::watchSelection()
{
    if (QItemSelectionModel* selection = mTable.selectionModel())
        connect(selection, &QItemSelectionModel::selectionChanged, this, &EditCommands::update);
}

bool EditCommands::hasSelectedRow() const
{
    const QItemSelectionModel* selection = mTable.selectionModel();
    // One selected cell is enough, so whole rows depend on the table's selection behaviour.
    return selection != nullptr && selection->hasSelection();
}

void EditCommands::update()
{
    const bool selected = hasSelectedRow();
    mCut->setEnabled(selected && mEditing.cut);
    mCopy->setEnabled(selected && mEditing.copy);
    mClear->setEnabled(selected && mEditing.clear);
    // Both functions are tested first because calling an empty std::function throws. canPaste is
    // asked on every update, selection changes included.
    mPaste->setEnabled(mEditing.paste && mEditing.canPaste && mEditing.canPaste());
    const QAbstractItemModel* model = mTable.model();
    const QAbstractItemView::SelectionMode mode = mTable.selectionMode();
    const bool severalRows = mode == QAbstractItemView::ExtendedSelection || mode == QAbstractItemView::MultiSelection
                             || mode == QAbstractItemView::ContiguousSelection;
    // Three rows in ExtendedSelection enable the item; the same rows in SingleSelection do not.
    mSelectAll->setEnabled(severalRows && model != nullptr && model->rowCount() > 0);
}

} // namespace platform::edit
