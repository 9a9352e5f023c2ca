// A clip's timed actions as the actions sheet's table edits them: the rows' values, adding an
// action at the preview's position, retiming, sorting and copying them.
#include <utility>

#include "CPlaylistItem.h"
#include "ClipStoredValues.h"
#include "PlayoutCallbacks.h"
#include "platform/plist/QtValue.h"

namespace playout {

namespace plist = platform::plist;

// ---- the actions sheet's table ----

int CPlaylistItem::numberOfRowsInTableView() const {
    return static_cast<int>(_actions.size());
}

// Rows outside the table and entries that are not dictionaries give an invalid QVariant, as does a
// key the action lacks.
QVariant CPlaylistItem::objectValueForTableColumn(const QString& identifier, int row) const {
    if (row < 0 || row >= numberOfRowsInTableView()) return QVariant();
    const plist::Dictionary* action = _actions[static_cast<std::size_t>(row)].ifDictionary();
    if (!action) return QVariant();
    const std::string key = plist::toUtf8(identifier);
    const plist::Value* value = action->find(key);
    // The name is stored as text, but the table is given its index in the actions manager. A
    // missing name is looked up as an empty string, and without a manager the index is -1.
    if (identifier == QLatin1String(clipkeys::kActionName)) {
        const QString name = value ? stringOf(*value) : QString();
        const ClipActionsManager* manager = _services->actionsManager;
        return QVariant(manager ? manager->itemIndexOfActionName(name) : -1);
    }
    return value ? plist::toQVariant(*value) : QVariant();
}

void CPlaylistItem::setObjectValueForTableColumn(const QVariant& value, const QString& identifier, int row) {
    if (row < 0 || row >= numberOfRowsInTableView()) return;
    plist::Dictionary* action = _actions[static_cast<std::size_t>(row)].ifDictionary();
    if (!action) return;
    // The reverse of the lookup in objectValueForTableColumn: the table hands back an index, and
    // the name found for it is what gets stored.
    if (identifier == QLatin1String(clipkeys::kActionName)) {
        const ClipActionsManager* manager = _services->actionsManager;
        const QString name = manager ? manager->actionNameAtIndex(value.toInt()) : QString();
        action->set(clipkeys::kActionName, plist::toUtf8(name));
        return;
    }
    try {
        // The conversion runs before set is entered, so when it throws, the action keeps the value
        // it had under this key.
        action->set(plist::toUtf8(identifier), plist::fromQVariant(value));
    } catch (const plist::Error&) {
        // A value a property list cannot hold is not stored.
    }
}

// A negative row means that nothing is selected, which turns the button off; row 0 already counts
// as a selection.
void CPlaylistItem::tableViewSelectionDidChange(int selectedRow) {
    if (std::shared_ptr<ClipDocument> doc = clipDocument()) doc->enableDisableActionsButton(selectedRow >= 0);
}

// The new action goes to the end of the list whatever its time is; putting it in time order is
// left to sortActionItem.
void CPlaylistItem::addItemInActionsTableview() {
    const ClipActionsManager* manager = _services->actionsManager;
    const QString name = manager && manager->numberOfActions() > 0 ? manager->actionNameAtIndex(0) : QString();
    std::shared_ptr<ClipDocument> doc = clipDocument();
    plist::Dictionary action;
    action.set(clipkeys::kActionName, plist::toUtf8(name));
    action.set(clipkeys::kActionTime, doc ? doc->valueOfCurrentPositionActionField() : 0.0);
    action.set(clipkeys::kActionParameter, std::string());
    _actions.emplace_back(std::move(action));
    // The table is reloaded only after the append, so that the row count it asks for includes the
    // new action.
    if (doc) doc->reloadActionTableView();
}

// Changes the time in place and neither sorts nor reloads the table, so the row can be out of time
// order until sortActionItem runs.
void CPlaylistItem::changeTimeActionsInActionsTableview(int row) {
    if (row < 0 || row >= numberOfRowsInTableView()) return;
    plist::Dictionary* action = _actions[static_cast<std::size_t>(row)].ifDictionary();
    if (!action) return;
    std::shared_ptr<ClipDocument> doc = clipDocument();
    action->set(clipkeys::kActionTime, doc ? doc->valueOfCurrentPositionActionField() : 0.0);
}

// An action without a time counts as 0.0, so sortActionItem puts it ahead of those with positive
// times.
double CPlaylistItem::getActionTime(int row) const {
    if (row < 0 || row >= numberOfRowsInTableView()) return 0.0;
    const plist::Dictionary* action = _actions[static_cast<std::size_t>(row)].ifDictionary();
    if (!action) return 0.0;
    const plist::Value* time = action->find(clipkeys::kActionTime);
    return time ? time->toReal() : 0.0;
}

void CPlaylistItem::sortActionItem() {
    const std::size_t count = _actions.size();
    if (count == 0) return;
    // A bubble sort: only a strictly earlier action moves forward, so equal times keep their order.
    for (std::size_t pass = 0; pass < count; ++pass) {
        bool moved = false;
        // Times 5, 2, 3 become 2, 3, 5 in the first pass; the second pass swaps nothing and ends
        // the sort.
        for (std::size_t i = 0; i + 1 < count; ++i) {
            if (getActionTime(static_cast<int>(i) + 1) < getActionTime(static_cast<int>(i))) {
                // The whole entries trade places, so name and parameter travel with their time.
                std::swap(_actions[i], _actions[i + 1]);
                moved = true;
            }
        }
        if (!moved) break;
    }
}

// Copies just the name, time and parameter; other keys in an action are left behind.
plist::Array CPlaylistItem::duplicateActions() const {
    plist::Array copies;
    copies.reserve(_actions.size());
    for (const plist::Value& entry : _actions) {
        plist::Dictionary copy;
        if (const plist::Dictionary* action = entry.ifDictionary()) {
            for (const char* key : {clipkeys::kActionName, clipkeys::kActionTime, clipkeys::kActionParameter}) {
                if (const plist::Value* v = action->find(key)) copy.set(key, *v);
            }
        }
        // An entry that is not a dictionary still adds an empty one, so the copies match the
        // original rows in number and order.
        copies.emplace_back(std::move(copy));
    }
    return copies;
}

}  // namespace playout
