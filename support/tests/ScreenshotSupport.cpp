// Writes a picture of each page of the support window, filled in as a user would, against the
// local help desk: screenshot_support <output folder>.
#include "ContactSupportTestKit.h"

#include <QFile>

#include <QPixmap>
#include <QPropertyAnimation>
#include <QStandardItemModel>

#include <cstdio>

using namespace supportwindowtest;

namespace {

// Absolute path of the output folder. main sets it before the first shoot, which joins it with the
// picture's name.
QString gOut;
// Counts pictures that could not be saved and conditions that did not happen. Neither ends the
// run, so the later pictures are still attempted, and main returns 1 if the count is above zero.
int gFailures = 0;

// Saves the window as it looks now; the name comes without folder or extension, so "01-contact"
// becomes 01-contact.png in the output folder. Paths written go to stdout and failures to stderr,
// which keeps stdout a plain list of pictures.
void shoot(Wizard& w, const char* name)
{
    // A shake still running ends first.
    waitUntil([&] { return w.window->shakeAnimation()->state() != QAbstractAnimation::Running; });
    // Handles events still queued by the last click, so that the picture shows their effect.
    QCoreApplication::processEvents();
    const QString path = gOut + "/" + QString::fromLatin1(name) + ".png";
    if (!w.window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++gFailures;
    } else {
        std::printf("%s\n", qPrintable(path));
    }
}

// Records a missed condition and carries on. The text is a noun phrase that has to fit before "did
// not happen", as in "the connection did not happen".
void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "screenshot_support: %s did not happen\n", what);
        ++gFailures;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // A wrong call returns 2, apart from the 1 that stands for failed pictures or steps.
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot_support <output folder>\n");
        return 2;
    }
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first. A
    // value given by the caller is kept; otherwise offscreen lets the program run without a
    // display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    gOut = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(gOut);
    qputenv("CORVANE_TEST_TMP", (gOut + "/work").toLocal8Bit());

    {
        // Each block builds its own Wizard, so users, tickets and scripted answers do not carry
        // over to the next. This one is used twice, first for a new ticket and then for an update.
        Wizard w;
        w.desk.addUser({0, "Ann Lee", "ann@studio.test", true, 0, "pw", 0});
        // These two open tickets belong to the address typed for the update below, where the list
        // is awaited until it has exactly two rows.
        w.desk.addTicket({0, "Playout stops at midnight", "open", "corvane_video", "ann@studio.test", 0, {}, {}, {}, ""});
        w.desk.addTicket({0, "No sound on output 2", "open", "corvane_video", "ann@studio.test", 0, {}, {}, {}, ""});
        w.open();
        require(waitUntil([&] { return w.window->connectedToZendesk(); }), "the connection");
        w.choose(contactsupport::kRowNewTicket);
        // No user with this address was added to the desk, which is what brings up the offer to
        // create an account.
        w.typeEmail("new@studio.test");
        shoot(w, "01-contact");
        w.window->nextButton->click();
        require(waitUntil([&] { return w.window->emailStatusLabel->text().contains("create a new account"); }), "the lookup");
        shoot(w, "02-contact-unknown-email");
        // For an unknown address the first click only brings the notice; this second one goes on
        // to the description page.
        w.window->nextButton->click();
        w.fillNewTicket();
        shoot(w, "03-new-ticket-description");
        w.window->nextButton->click();
        require(waitUntil([&] { return w.onResultPage(); }, 60000), "the new ticket");
        shoot(w, "04-new-ticket-result");

        w.choose(contactsupport::kRowUpdateTicket);
        w.window->showWindow();
        require(waitUntil([&] { return w.window->connectedToZendesk() && w.window->systemProfileRetrievedFlag(); }),
                "the connection");
        // Chosen again after the window was shown and connected, so the picture does not depend on
        // what reopening did to the selection.
        w.choose(contactsupport::kRowUpdateTicket);
        w.typeEmail("ann@studio.test");
        w.window->passwordField->setText("pw");
        shoot(w, "05-contact-update");
        w.window->nextButton->click();
        // For a known address the next step is queued in delayed instead of running at once.
        // Waiting for the queue to fill matters, because runDelayed before that would find nothing
        // to run.
        require(waitUntil([&] { return !w.delayed.empty(); }), "the valid e-mail");
        w.runDelayed();
        require(waitUntil([&] { return w.window->ticketModel->rowCount() == 2; }), "the ticket list");
        w.window->setTicketSelected(0, true);
        shoot(w, "06-tickets");
        w.window->nextButton->click();
        w.window->replyDescriptionTextView->setPlainText("It happened again tonight.");
        shoot(w, "07-update-description");
        w.window->occuredReplyPopUpButton->setCurrentIndex(1);
        // Qt emits activated only when a user picks an item, not on setCurrentIndex, so it is
        // emitted by hand to reach the slots connected to it.
        emit w.window->occuredReplyPopUpButton->activated(1);
        w.window->attachFileReplyCheckBox->setChecked(false);
        w.window->nextButton->click();
        require(waitUntil([&] { return w.onResultPage(); }, 60000), "the update");
        shoot(w, "08-update-result");
    }
    {
        Wizard w;
        w.open();
        w.choose(contactsupport::kRowGatherLogs);
        shoot(w, "09-contact-gather-logs");
        w.window->nextButton->click();
        w.fillGatherLogs();
        shoot(w, "10-gather-logs-description");
        w.window->nextButton->click();
        require(waitUntil([&] { return w.onResultPage(); }, 60000), "the gathering");
        shoot(w, "11-gather-logs-result");
    }
    {
        Wizard w;
        w.desk.addUser({0, "Ann Lee", "ann@studio.test", true, 0, "pw", 0});
        // Scripted before the window opens. The address and description pages still work as usual,
        // and the refusal shows only once the ticket's file is uploaded.
        w.desk.script("POST", "/api/v2/uploads.json", fakedesk::Reply::answer(422, "{\"error\":\"RecordInvalid\"}"));
        w.open();
        w.choose(contactsupport::kRowNewTicket);
        w.typeEmail("ann@studio.test");
        w.window->nextButton->click();
        require(waitUntil([&] { return !w.delayed.empty(); }), "the valid e-mail");
        w.runDelayed();
        w.fillNewTicket();
        w.window->nextButton->click();
        require(waitUntil([&] { return w.onResultPage(); }, 60000), "the refusal");
        shoot(w, "12-error");
    }
    {
        Wizard w(false);
        w.open();
        // No row is chosen here: without a desk the window is expected to move to the log
        // gathering row by itself.
        waitUntil([&] { return w.window->contactRow() == contactsupport::kRowGatherLogs; });
        shoot(w, "13-contact-without-desk");
    }
    {
        // A gathering above the size bound: both zip files named.
        WizardOptions options;
        options.adjust = [](ContactSupportWindowController::Services& services) { services.bundle.sizeBound = 20000; };
        Wizard w(options);
        const QString big = w.folder + "/big.log";
        QFile file(big);
        // 60000 bytes against a bound of 20000. The bound is checked before zipping, so it does
        // not matter that a run of equal bytes compresses to very little.
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(60000, 'x'));
        file.close();
        w.host.files = {big};
        w.open();
        w.choose(contactsupport::kRowGatherLogs);
        w.window->nextButton->click();
        w.fillGatherLogs();
        w.window->nextButton->click();
        require(waitUntil([&] { return w.onResultPage(); }, 60000), "the large gathering");
        shoot(w, "14-gather-logs-too-large");
    }
    {
        // An unverified user of a new ticket: the confirmation e-mail went out.
        Wizard w;
        w.desk.addUser({0, "Ann Lee", "ann@studio.test", false, 0, "pw", 0});
        w.open();
        w.choose(contactsupport::kRowNewTicket);
        w.typeEmail("ann@studio.test");
        w.window->nextButton->click();
        // The user was added as unverified, so Next ends in this message and not in a queued step
        // as for a verified one.
        require(waitUntil([&] { return w.window->emailStatusLabel->text().contains("to confirm your address"); }), "the mail");
        shoot(w, "15-contact-check-your-mail");
    }
    {
        // The ticket list answered with a server error: not a wrong password.
        Wizard w;
        w.desk.addUser({0, "Ann Lee", "ann@studio.test", true, 0, "pw", 0});
        // The address and password are right, so the scripted 503 is the only thing that keeps the
        // list from loading.
        w.desk.script("GET", "/api/v2/requests.json", fakedesk::Reply::answer(503, "{}"));
        w.open();
        w.choose(contactsupport::kRowUpdateTicket);
        w.typeEmail("ann@studio.test");
        w.window->passwordField->setText("pw");
        w.window->nextButton->click();
        require(waitUntil([&] { return !w.delayed.empty(); }), "the valid e-mail");
        w.runDelayed();
        // isHidden reads the widget's own flag, whereas isVisible would also depend on its parents
        // being shown.
        require(waitUntil([&] { return !w.window->noTicketsFoundField->isHidden(); }), "the list's failure");
        shoot(w, "16-tickets-desk-error");
    }
    {
        // A redirect in place of the new ticket's answer.
        Wizard w;
        w.desk.addUser({0, "Ann Lee", "ann@studio.test", true, 0, "pw", 0});
        w.desk.script("POST", "/api/v2/requests.json", fakedesk::Reply::answer(302, ""));
        w.open();
        w.choose(contactsupport::kRowNewTicket);
        w.typeEmail("ann@studio.test");
        w.window->nextButton->click();
        require(waitUntil([&] { return !w.delayed.empty(); }), "the valid e-mail");
        w.runDelayed();
        w.fillNewTicket();
        // With no file to attach, the scripted answer to the ticket request itself decides the
        // result.
        w.window->attachFileCheckBox->setChecked(false);
        w.window->nextButton->click();
        require(waitUntil([&] { return w.onResultPage(); }, 60000), "the redirect");
        shoot(w, "17-error-redirect");
    }
    return gFailures == 0 ? 0 : 1;
}
