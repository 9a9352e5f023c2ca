/*
 * Builds a modal QMessageBox from an alert, runs it and turns the pressed button back into its
 * position in the alert's list. present() adds the buttons in list order and keeps their pointers
 * in the same order, so the position of the clicked pointer is the answer. The caller is held in
 * exec() until the box closes.
 */
#include "platform/alerts/MessageBoxPresenter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace platform::alerts {
namespace {

QMessageBox::Icon iconFor(AlertStyle style)
{
    switch (style) {
    case AlertStyle::Informational:
        return QMessageBox::Information;
    case AlertStyle::Warning:
        return QMessageBox::Warning;
    case AlertStyle::Critical:
        return QMessageBox::Critical;
    }
    // Reached only by a value outside the three enumerators.
    return QMessageBox::NoIcon;
}

} // namespace

int MessageBoxPresenter::present(const Alert& alert)
{
    QMessageBox box(mParent);
    box.setIcon(iconFor(alert.style));
    box.setWindowTitle(alert.title);
    box.setText(alert.title);
    box.setInformativeText(alert.text);
    box.setWindowModality(Qt::ApplicationModal);
    QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    std::vector<QAbstractButton*> buttons;
    for (const QString& title : titles) {
        // The roles only order the buttons the platform's way; the answer is the index.
        QMessageBox::ButtonRole role = buttons.empty()                  ? QMessageBox::AcceptRole
                                       : title == QLatin1String("Cancel") ? QMessageBox::RejectRole
                                                                          : QMessageBox::ActionRole;
        QPushButton* button = box.addButton(title, role);
        // The list is still empty only for the first title, before the push_back below.
        if (buttons.empty())
            box.setDefaultButton(button);
        if (title == QLatin1String("Cancel"))
            box.setEscapeButton(button);
        buttons.push_back(button);
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i] == clicked)
            return static_cast<int>(i);
    }
    // No pointer matched, as when clickedButton() is null because no button was pressed.
    return -1;
}

} // namespace platform::alerts
