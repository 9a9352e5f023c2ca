#pragma once
// Alerts shown as application-modal message boxes.
#include "platform/alerts/Alert.h"

class QWidget;

namespace platform::alerts {

class MessageBoxPresenter : public Presenter {
public:
    explicit MessageBoxPresenter(QWidget* parent = nullptr) : mParent(parent) {}
    // The title is the box's main text and the text its informative text; the first button is
    // the default, and Escape presses a "Cancel" button when there is one.
    int present(const Alert& alert) override;

private:
    QWidget* mParent;
};

} // namespace platform::alerts
