// The message-box presenter answers the index of the button the user pressed.
#include "platform/alerts/MessageBoxPresenter.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using platform::alerts::Alert;
using platform::alerts::AlertStyle;
using platform::alerts::MessageBoxPresenter;

// The three answers are 0, 1 and 2, so "Cancel" (2) can be told from both the default button (0)
// and a box dismissed without a button (-1).
const Alert kCloseAlert{AlertStyle::Warning, "Do you want to save the changes?",
                        "Your changes will be lost if you don't save them.",
                        {"Save", "Don't Save", "Cancel"}};

// Presents alert and, once its box is up, hands the box to act; answers the presenter's result.
int presentAndAct(const Alert& alert, std::function<void(QMessageBox&)> act)
{
    bool acted = false;
    // The timer gets a copy of poll, but the captures refer to locals of this function; they stay
    // alive because present() below does not return before the box closes.
    std::function<void()> poll;
    poll = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The box may not be visible at the first try, so the same check runs again 10 ms later
        // until it is.
        if (!box || !box->isVisible()) {
            QTimer::singleShot(10, poll);
            return;
        }
        acted = true;
        act(*box);
    };
    // Queued before present(), which blocks: the timer then fires inside the box's own event loop,
    // where the box can be reached.
    QTimer::singleShot(0, poll);
    MessageBoxPresenter presenter;
    int answer = presenter.present(alert);
    EXPECT_TRUE(acted);
    return answer;
}

// Compares the exact text and answers null when no button has it.
QPushButton* buttonTitled(QMessageBox& box, const QString& title)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

TEST(MessageBoxPresenter, AnswersTheIndexOfTheClickedButton)
{
    // Each pass shows a new box: pass 1, for example, clicks "Don't Save" and expects 1.
    for (int index = 0; index < kCloseAlert.buttons.size(); ++index) {
        const QString title = kCloseAlert.buttons[index];
        int answer = presentAndAct(kCloseAlert, [&](QMessageBox& box) {
            EXPECT_EQ(box.text(), kCloseAlert.title);
            EXPECT_EQ(box.informativeText(), kCloseAlert.text);
            EXPECT_EQ(box.icon(), QMessageBox::Warning);
            QPushButton* button = buttonTitled(box, title);
            ASSERT_NE(button, nullptr) << title.toStdString();
            QTest::mouseClick(button, Qt::LeftButton);
        });
        EXPECT_EQ(answer, index) << title.toStdString();
    }
}

TEST(MessageBoxPresenter, ReturnPressesTheFirstButtonAndEscapeTheCancelButton)
{
    auto press = [](Qt::Key key) {
        // The key goes to the box and not to a button, so the default and escape buttons set by
        // present() decide the answer.
        return presentAndAct(kCloseAlert, [key](QMessageBox& box) { QTest::keyClick(&box, key); });
    };
    EXPECT_EQ(press(Qt::Key_Return), 0);
    EXPECT_EQ(press(Qt::Key_Escape), 2);
}

TEST(MessageBoxPresenter, AnAlertWithoutButtonsShowsOk)
{
    // For the empty list present() puts in a single "OK", whose index is 0.
    Alert alert{AlertStyle::Informational, "Hardware Configuration Changed", "Please verify.", {}};
    int answer = presentAndAct(alert, [](QMessageBox& box) {
        ASSERT_EQ(box.buttons().size(), 1);
        EXPECT_EQ(box.icon(), QMessageBox::Information);
        QTest::mouseClick(buttonTitled(box, "OK"), Qt::LeftButton);
    });
    EXPECT_EQ(answer, 0);
}

} // namespace
