// The support window's pages, checks and navigation, offscreen, without a help desk.
#include "ContactSupportTestKit.h"
#include "SupportWindowFactory.h"
#include "TicketCell.h"

#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>

using namespace supportwindowtest;
using contactsupport::Page;

namespace {
// Reads the colour a label draws its text with from its palette, so no rendering is needed.
QColor textColor(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }
}  // namespace

TEST(ContactSupportWindow, EmailFieldMarksWrongAddressesAndShowsThemCleaned)
{
    Wizard w(false);
    w.choose(contactsupport::kRowNewTicket);
    struct Case {
        const char* text;
        bool wrong;
        bool labelRed;
    };
    const Case cases[] = {{"a@b.c", false, false}, {"@b.c", false, false},   {"a@b.c.", false, false},
                          {"a@b", true, true},     {"a@.b", true, true},     {"a@b.", true, true},
                          {"a@b..c", true, true},  {"abc", true, false},     {"a@b@c.d", true, false}};
    for (const Case& c : cases) {
        // Red left over from the case before would pass for a mark of this one, so each case
        // starts from the default palette.
        w.window->emailLabel->setPalette(QPalette());
        const QColor before = textColor(w.window->emailLabel);
        w.typeEmail(QString::fromUtf8(c.text));
        // isHidden() reports the widget's own flag. isVisible() would be false for each child
        // here, as the window itself is not shown.
        EXPECT_EQ(!w.window->emailStatusLabel->isHidden(), c.wrong) << c.text;
        if (c.wrong) {
            EXPECT_EQ(w.window->emailStatusLabel->text(), QStringLiteral("Invalid email address.")) << c.text;
        }
        EXPECT_EQ(textColor(w.window->emailLabel) == QColor(Qt::red), c.labelRed) << c.text;
        if (!c.labelRed) {
            EXPECT_EQ(textColor(w.window->emailLabel), before) << c.text;
        }
    }
    // White space around the address is removed both in the field and in what the profiler
    // receives.
    w.typeEmail(QStringLiteral(" a@b.c\n"));
    EXPECT_EQ(w.window->emailField->text(), QStringLiteral("a@b.c"));
    EXPECT_EQ(w.window->profiler().email(), QStringLiteral("a@b.c"));
}

TEST(ContactSupportWindow, WithoutADeskOnlyGatherLogsIsOfferedAndTheEmptyAddressIsRefused)
{
    Wizard w(false);
    w.open();
    // open() waits only for the system profile, so the change of row is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return w.window->contactRow() == contactsupport::kRowGatherLogs; }));
    EXPECT_FALSE(w.window->contactTypeChoiceMatrix->button(0)->isEnabled());
    EXPECT_FALSE(w.window->contactTypeChoiceMatrix->button(1)->isEnabled());
    EXPECT_TRUE(w.window->zendeskEmailView->isHidden());
    EXPECT_EQ(w.window->informationText(), contactsupport::kNoConnectionText);

    // The empty address passes the check but the next button refuses it (row 0 forced for the test).
    w.window->contactTypeChoiceMatrix->button(0)->setEnabled(true);
    // This works only because the button was enabled just before; a click on a disabled one would
    // leave the gather-logs row chosen.
    w.choose(contactsupport::kRowNewTicket);
    w.typeEmail(QString());
    EXPECT_TRUE(w.window->emailStatusLabel->isHidden());
    // The refusal shows in three places: the page stays, the message appears and the label turns
    // red.
    w.window->nextButton->click();
    EXPECT_EQ(w.window->currentPage(), Page::Contact);
    EXPECT_EQ(w.window->emailStatusLabel->text(), QStringLiteral("Invalid email address."));
    EXPECT_EQ(textColor(w.window->emailLabel), QColor(Qt::red));
}

TEST(ContactSupportWindow, NextAndBackWalkTheGatherLogsRowWithTheButtonModes)
{
    Wizard w(false);
    w.open();
    ASSERT_TRUE(waitUntil([&] { return w.window->contactRow() == contactsupport::kRowGatherLogs; }));
    // Checks the title and the placement of both buttons. The next button ends 13 pixels before
    // the content's right edge, and the previous one starts 97 pixels left of it. In a content 600
    // wide, a 97 wide button starts at 490 and the previous one at 393; at width 125 they start at
    // 462 and 365.
    auto expectMode = [&](const char* title, int width) {
        EXPECT_EQ(w.window->nextButton->text(), QString::fromUtf8(title));
        EXPECT_EQ(w.window->nextButton->width(), width);
        const int contentWidth = w.window->nextButton->parentWidget()->width();
        // QRect::right() is left + width - 1, hence the added one.
        EXPECT_EQ(w.window->nextButton->geometry().right() + 1, contentWidth - 13);
        EXPECT_EQ(w.window->previousButton->x(), w.window->nextButton->x() - 97);
    };
    EXPECT_EQ(w.window->navigationTitleField->text(), QStringLiteral("Welcome"));
    expectMode("Continue", 97);
    EXPECT_FALSE(w.window->previousButton->isEnabled());

    w.window->nextButton->click();
    EXPECT_EQ(w.window->currentPage(), Page::GatherLogs);
    EXPECT_EQ(w.window->navigationTitleField->text(), QStringLiteral("Description"));
    expectMode("Gather Logs\u2026", 125);
    // The gather-logs row leaves out the user's details and the attach option.
    EXPECT_TRUE(w.window->userInfosView->isHidden());
    EXPECT_TRUE(w.window->attachFileCheckBox->isHidden());

    // Nothing goes before the user agreed to send it, with the system profile read.
    ASSERT_TRUE(w.window->systemProfileRetrievedFlag());
    // Both names point to one button, so the enabling checked below also governs the clicks on
    // nextButton.
    EXPECT_EQ(w.window->sendButton, w.window->nextButton);
    EXPECT_FALSE(w.window->sendButton->isEnabled());
    w.window->agreeCheckBox->setChecked(true);
    EXPECT_TRUE(w.window->sendButton->isEnabled());
    EXPECT_TRUE(w.window->profiler().agree());
    w.window->agreeCheckBox->setChecked(false);
    EXPECT_FALSE(w.window->sendButton->isEnabled());
    // Ticked again so that the next click reaches the check for the date instead of being
    // swallowed by a disabled button.
    w.window->agreeCheckBox->setChecked(true);

    // Without an occurred date the gathering refuses and marks it.
    w.window->nextButton->click();
    EXPECT_FALSE(w.window->missingInfosLabel->isHidden());
    EXPECT_EQ(w.window->missingInfosLabel->text(), QStringLiteral("Fields marked with an asterisk (*) are mandatory."));
    EXPECT_EQ(textColor(w.window->occuredLabel), QColor(Qt::red));
    EXPECT_EQ(w.window->currentPage(), Page::GatherLogs);

    // Going back restores the title and the narrower width of the first page, not only the page.
    w.window->previousButton->click();
    EXPECT_EQ(w.window->currentPage(), Page::Contact);
    expectMode("Continue", 97);
}

TEST(ContactSupportWindow, TheNewTicketFormAsksForTheEndUserCompanyOfResellersAndThirdParties)
{
    Wizard w(false);
    w.window->contactTypeChoiceMatrix->button(0)->setEnabled(true);
    w.choose(contactsupport::kRowNewTicket);
    w.fillNewTicket(QStringLiteral("reseller"));
    EXPECT_FALSE(w.window->endUserCompanyField->isHidden());
    // fillNewTicket() has put a company here; emptying it leaves this mandatory field as the one
    // to be refused.
    w.window->endUserCompanyField->clear();
    w.window->submitNewTicket();
    EXPECT_EQ(textColor(w.window->endUserCompanyLabel), QColor(Qt::red));
    EXPECT_FALSE(w.window->missingInfosLabel->isHidden());
    // The profiler returns a problem description just as it was stored, so the line feed has
    // already become a backslash and an "n" when the window hands the text over.
    EXPECT_EQ(w.window->profiler().problemDescription(), QStringLiteral("It stops\\nat midnight"));

    const int endUser = w.window->requesterType->findData(QStringLiteral("end-user"));
    w.window->requesterType->setCurrentIndex(endUser);
    emit w.window->requesterType->activated(endUser);
    EXPECT_TRUE(w.window->endUserCompanyField->isHidden());
    EXPECT_EQ(w.window->profiler().requesterType(), QStringLiteral("end-user"));

    const int third = w.window->requesterType->findData(QStringLiteral("third-party"));
    // The combo box still stands on "end-user", so the star can appear only if the handler uses
    // the index carried by the signal.
    emit w.window->requesterType->activated(third);
    EXPECT_FALSE(w.window->endUserCompanyStar->isHidden());

    w.window->requesterType->setCurrentIndex(0);
    emit w.window->requesterType->activated(0);
    EXPECT_EQ(textColor(w.window->requesterTypeLabel), QColor(Qt::red));
    QStringList objects;
    for (int i = 0; i < w.window->requesterType->count(); ++i)
        objects << w.window->requesterType->itemData(i).toString();
    // The prompt carries its own text as data. The other entries hold the values that findData()
    // looks up, so renaming one breaks those lookups.
    EXPECT_EQ(objects, (QStringList{QStringLiteral("Select below\u2026"), QStringLiteral("end-user"),
                                    QStringLiteral("reseller"), QStringLiteral("third-party")}));
}

// The swing is 2 % of the content's width, rounded: 16 pixels for a width of 800. The 200 ms fall
// into five steps of 40 ms: left at 40, right at 80, left at 120, right at 160 and back at the
// start at 200.
TEST(ContactSupportWindow, ShakeMovesTheContentTwiceEachWayIn200MillisecondsAndEndsAtItsPlace)
{
    Wizard w(false);
    w.window->show();
    // The place is read after pending events have run, so that a late layout does not shift the
    // origin under the test.
    QCoreApplication::processEvents();
    const QPoint origin = w.window->centralWidget()->pos();
    const int width = w.window->centralWidget()->width();
    const int d = qRound(width * 0.02);
    w.window->shakeWindow();
    QPropertyAnimation* shake = w.window->shakeAnimation();
    EXPECT_EQ(shake->duration(), 200);
    // Paused so that only setCurrentTime() moves the animation and the positions do not depend on
    // the machine's speed.
    shake->pause();
    const int expected[] = {origin.x(), origin.x() - d, origin.x() + d, origin.x() - d, origin.x() + d, origin.x()};
    for (int i = 0; i <= 5; ++i) {
        shake->setCurrentTime(i * 40);
        EXPECT_EQ(w.window->centralWidget()->pos().x(), expected[i]) << i;
        EXPECT_EQ(w.window->centralWidget()->pos().y(), origin.y());
    }
}

// The controller's ticket list and the check boxes in column 1 of the model must agree, whichever
// side the tick comes from, and at most one ticket is ticked.
TEST(ContactSupportWindow, TickingATicketUnticksTheOtherAndEnablesContinue)
{
    Wizard w(false);
    QList<QVariantMap> tickets;
    for (int i = 1; i <= 3; ++i)
        tickets.append({{"subject", QStringLiteral("Ticket %1").arg(i)}, {"selected", false},
                        {"ticketID", QString::number(10 + i)}, {"zendeskApplicationTag", "corvane_video"}});
    w.window->zendeskController().setRelatedTickets(tickets);
    w.window->setTicketSelected(0, true);
    // The second tick has to clear the first: of rows 0 and 2 only row 2 stays.
    w.window->setTicketSelected(2, true);
    int ticked = 0;
    for (const QVariantMap& t : w.window->zendeskController().relatedTickets())
        ticked += t.value("selected").toBool();
    EXPECT_EQ(ticked, 1);
    EXPECT_TRUE(w.window->zendeskController().relatedTickets().at(2).value("selected").toBool());
    EXPECT_EQ(w.window->ticketModel->item(2, 1)->checkState(), Qt::Checked);
    EXPECT_EQ(w.window->ticketModel->item(0, 1)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(w.window->nextButton->isEnabled());
    // The table's view knows the rows refilled.
    w.window->ticketsView->resize(500, 400);
    // The window is never shown here, so the views are given sizes by hand before the row's
    // rectangle is asked for.
    w.window->ticketListingTableView->resize(480, 300);
    EXPECT_TRUE(w.window->ticketListingTableView->visualRect(w.window->ticketModel->index(2, 0)).isValid());
    // Through the check box of the table.
    w.window->ticketModel->item(1, 1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(w.window->zendeskController().relatedTickets().at(1).value("selected").toBool());
    EXPECT_FALSE(w.window->zendeskController().relatedTickets().at(2).value("selected").toBool());
    // Removing the only tick leaves no ticket to continue with, so the button goes off again.
    w.window->setTicketSelected(1, false);
    EXPECT_FALSE(w.window->nextButton->isEnabled());
    EXPECT_EQ(TicketCell::secondLine(tickets[0]), QStringLiteral("#11 - corvane_video"));
}

// The same window object has to survive close() and be shown again. The second false makes the
// host decline the playlist view.
TEST(ContactSupportWindow, ClosingOnlyHidesAndTheToolsFormHasNoPlaylistList)
{
    Wizard w(false, false);
    w.window->showWindow();
    EXPECT_TRUE(w.window->isVisible());
    w.window->close();
    EXPECT_FALSE(w.window->isVisible());
    w.window->showWindow();
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_TRUE(w.window->playlistView->isHidden());
    EXPECT_EQ(w.window->contactSupportVersionLabel->text(), QStringLiteral("Version 1.0.3"));
}

TEST(ContactSupportWindow, ThePlayoutProgramOffersItsScheduleAndThatDaysEngineLogs)
{
    const QString folder = testFolder();
    const QString schedule = folder + "/schedule.txt";
    // Empty files are enough, since the selection goes by name and existence.
    for (const QString& path : {schedule, folder + "/Kiro_LOG_2026-03-04.log", folder + "/Kiro_ERR_2026-03-04.log",
                                folder + "/Kiro_LOG_2026-03-05.log"}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The order counts too: the schedule, then the day's LOG and ERR files. The log of 5 March
    // stays out.
    EXPECT_EQ(playoutSupportFiles(schedule, folder, QDate(2026, 3, 4)),
              (QStringList{schedule, folder + "/Kiro_LOG_2026-03-04.log", folder + "/Kiro_ERR_2026-03-04.log"}));
    // A schedule that does not exist is left out rather than listed, and a day without logs adds
    // nothing.
    EXPECT_EQ(playoutSupportFiles(folder + "/missing.txt", folder, QDate(2026, 3, 6)), QStringList());
}
