// The support window: its making, showing the pages and walking between them, the forms' checks
// and actions, the information line and the involved playlists. The pages are built in
// ContactSupportWindowInterface.cpp, the ticket table is in ContactSupportTicketTable.cpp, and
// the work with the help desk (connection test, system profile, the desk's answers, uploading)
// in ContactSupportDeskFlows.cpp.
#include "ContactSupportWindowController.h"

#include "ContactSupportWindowStyle.h"
#include "platform/alerts/Alert.h"
#include "platform/alerts/MessageBoxPresenter.h"
#include "platform/http/Http.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>

using namespace contactsupport;
using namespace supportwindow;

void NavigationContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor fill;
    fill.setRgbF(0.98f, 0.98f, 0.98f, 0.8f);
    painter.fillRect(rect(), fill);
    painter.setPen(QPen(Qt::black, 1));
    // drawRect with a 1 px pen covers one pixel more than its rectangle in width and height, so
    // the frame is drawn one smaller to keep its right and bottom edges inside the widget: for a
    // width of 100 it uses 99, and the last line falls on pixel 99.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The parts are made in the order they need each other: the profiler, the help-desk client and the
// writer exist before the interface is built, because the first contactTypeChose() already stores
// the email address in the profiler. The delegate is dereferenced for the writer, so it must not
// be null.
ContactSupportWindowController::ContactSupportWindowController(const QVariantMap& applicationInfo,
                                                               ContactSupportWindowController_Delegate* delegate,
                                                               Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), _services(std::move(services)), _applicationInfo(applicationInfo), _delegate(delegate)
{
    setObjectName(QStringLiteral("ContactSupportWindowController"));
    setWindowTitle(QStringLiteral("Contact Support"));
    // The dictionary is set first: the Profiler reads it while it is created.
    _profiler = std::make_unique<Profiler>(this);
    if (_services.setUpProfiler)
        _services.setUpProfiler(*_profiler);
    if (_services.log)
        _profiler->setLog(_services.log);
    _zendeskController = std::make_unique<ZendeskController>(this);
    _zendeskController->setDesk(_services.desk);
    if (_services.transport)
        _zendeskController->setTransport(_services.transport);
    // After this the alerts pointer is set whether or not the host gave a presenter, and alert()
    // relies on that. The window owns its own presenter through _ownAlerts; one given by the host
    // stays the host's.
    if (!_services.alerts) {
        _ownAlerts = std::make_unique<platform::alerts::MessageBoxPresenter>(this);
        _services.alerts = _ownAlerts.get();
    }
    _zendeskController->setLog([this](const QString& line) { log(line); });
    _writer = std::make_unique<SupportBundleWriter>(*_profiler, *_delegate, _applicationInfo, _services.bundle);
    if (_services.log)
        _writer->setLog(_services.log);
    connect(_writer.get(), &SupportBundleWriter::supportFolderZipped, this,
            [this](const SupportBundleResult& result) { supportFolderZipped(result); });

    buildInterface();

    // When the window has loaded.
    contactSupportVersionLabel->setText(
        QStringLiteral("Version %1").arg(_applicationInfo.value(QStringLiteral("contactSupportVersion")).toString()));
    // Brings the email part of the contact page in line with the row checked at the start. It
    // touches labels and fields, so it has to come after buildInterface().
    contactTypeChose(contactRow());
    // Without a usable desk there is nobody to ask yet; setDesk() makes the same request once the
    // desk becomes usable.
    if (_services.deskUsable)
        _zendeskController->getTicketFieldsInfoWithID(QStringLiteral("246855"));
}

ContactSupportWindowController::~ContactSupportWindowController()
{
    // The widgets outlive this part of the object: what they signal while going (a focus lost)
    // reaches nothing here.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
    if (_zendeskTestConnection) {
        _zendeskTestConnection->cancel();
        delete _zendeskTestConnection.data(); // before the transport it came from
    }
    // The client and the profiler are destroyed after this body has run. Taking the delegate away
    // first keeps a late answer from reaching a half-destroyed window.
    _zendeskController->setDelegate(nullptr);
    _profiler->setDelegate(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Showing and navigating

void ContactSupportWindowController::showWindow()
{
    show();
    raise();
    activateWindow();
    // The page is reset before the connection test starts, so the test's outcome is applied to the
    // contact page and not to a form left open from the last time.
    showContactView();
    // Each opening needs a system profile of its own: until this flag is set again,
    // updateSendButton() and showUpdateView() keep the sending button disabled.
    _systemProfileRetrieved = false;
    checkConnectionToZendesk();
}

void ContactSupportWindowController::setDesk(const ZendeskController::Desk& desk, bool usable)
{
    // The old value is read before it is overwritten, because the ticket fields are requested only
    // on the change from unusable to usable, not at each change of the preferences.
    const bool wasUsable = _services.deskUsable;
    _services.desk = desk;
    _services.deskUsable = usable;
    _zendeskController->setDesk(desk);
    const QFont labelFont = knowledgeBaseHyperLinkLabel->font();
    // The address comes from outside, so it is escaped before it goes into the href attribute; a
    // quote or an ampersand in it would otherwise break the link.
    knowledgeBaseHyperLinkLabel->setText(stringFromHTML(
        QStringLiteral("<a href=\"%1\">Knowledge Base</a>").arg((deskAddress() + QStringLiteral("/forums")).toHtmlEscaped()),
        labelFont.family(), QFontInfo(labelFont).pixelSize()));
    if (usable && !wasUsable)
        _zendeskController->getTicketFieldsInfoWithID(QStringLiteral("246855"));
    // The connection is tested again only while the contact page is on screen. On a form or a
    // result page the new test waits until the user comes back to the contact page or reopens the
    // window.
    if (isVisible() && _currentlyDisplayView == Page::Contact)
        checkConnectionToZendesk();
}

void ContactSupportWindowController::closeEvent(QCloseEvent* event)
{
    // One window lives for the whole run: closing only hides it.
    event->ignore();
    // Hiding clears no field and leaves the current page as it is; the next showWindow() goes back
    // to the contact page.
    hide();
}

int ContactSupportWindowController::contactRow() const
{
    // checkedId() gives -1 when no row is checked, and showContactView() then keeps Next disabled.
    // Before the button group exists, the new-ticket row is assumed.
    return contactTypeChoiceMatrix ? contactTypeChoiceMatrix->checkedId() : kRowNewTicket;
}

void ContactSupportWindowController::showPage(Page page)
{
    _currentlyDisplayView = page;
    // Counts each call, even one that shows the same page again, so that steps waiting in
    // afterDelay() from before it are dropped.
    ++_pageSerial;
    switch (page) {
    case Page::None: break;
    case Page::Contact: pages->setCurrentWidget(contactTypeView); break;
    case Page::Submit:
    // Sending and gathering share one widget; _currentlyDisplayView alone tells them apart, so
    // code that depends on the difference must read it and not the stacked widget.
    case Page::GatherLogs: pages->setCurrentWidget(profilerView); break;
    case Page::Tickets: pages->setCurrentWidget(ticketsView); break;
    case Page::Update: pages->setCurrentWidget(updateTicketView); break;
    case Page::ThankYou: pages->setCurrentWidget(thankYouView); break;
    }
}

void ContactSupportWindowController::setButtonMode(ButtonMode mode)
{
    _buttonMode = mode;
    nextButton->setText(buttonModeInfo(mode).title);
    // Just two modes also change the current action: SubmitNewTicket makes it a new ticket and
    // Done puts it back to gathering logs. The other modes leave it alone, so code that needs the
    // action has to read it before Done is set.
    if (mode == ButtonMode::SubmitNewTicket)
        _zendeskCurrentAction = kNewTicket;
    if (mode == ButtonMode::Done)
        _zendeskCurrentAction = kGatherLogs;
    placeButtons();
}

void ContactSupportWindowController::placeButtons()
{
    // The bar has no width until it has been laid out; the standard window width stands in for it,
    // so the first placement is already sensible.
    const ButtonPlaces places = buttonPlaces(_buttonMode, _buttonBar->width() > 0 ? _buttonBar->width() : kWindowWidth);
    nextButton->setGeometry(places.nextX, 8, places.nextWidth, 28);
    previousButton->setGeometry(places.previousX, 8, 97, 28);
}

void ContactSupportWindowController::updateContactViewAccordingToConnection()
{
    auto* newTicket = contactTypeChoiceMatrix->button(kRowNewTicket);
    auto* update = contactTypeChoiceMatrix->button(kRowUpdateTicket);
    if (_connectedToZendesk) {
        newTicket->setEnabled(true);
        update->setEnabled(true);
        zendeskEmailView->setVisible(contactRow() != kRowGatherLogs);
        if (contactRow() != kRowGatherLogs)
            emailField->setFocus();
    } else {
        // Without a connection gathering logs is the one choice left, as it needs no desk. Its row
        // is checked here so that the user is not left on a row that has just been disabled.
        zendeskEmailView->hide();
        newTicket->setEnabled(false);
        update->setEnabled(false);
        contactTypeChoiceMatrix->button(kRowGatherLogs)->setChecked(true);
    }
}

void ContactSupportWindowController::contactTypeChose(int row)
{
    // Gathering logs needs no email address, so complaints about a missing or wrong one are
    // removed and Next is enabled without a check.
    if (row == kRowGatherLogs) {
        missingInfosLabel->hide();
        setColor(emailLabel, kBlack);
        zendeskEmailView->hide();
        emailStatusLabel->clear();
        nextButton->setEnabled(true);
        return;
    }
    zendeskEmailView->show();
    // Updating lists the person's own tickets: it needs their sign-in.
    passwordField->setVisible(row == kRowUpdateTicket);
    passwordLabel->setVisible(row == kRowUpdateTicket);
    emailField->setFocus();
    // Checks what is already in the field at once, so a wrong address is marked when the row is
    // chosen and not just when Next is pushed.
    checkEmailAddress();
}

// Returns true when the address is wrong, so callers stop on true. A good address goes to the
// profiler in its cleaned form; after a wrong one the profiler keeps the address it had before.
bool ContactSupportWindowController::checkEmailAddress()
{
    const EmailCheck check = contactsupport::checkEmailAddress(emailField->text());
    // The field is rewritten only when cleaning changed something, since setText() moves the
    // cursor to the end and would disturb typing.
    if (emailField->text() != check.cleaned)
        emailField->setText(check.cleaned);
    if (!check.wrong) {
        emailStatusLabel->clear();
        emailStatusLabel->hide();
        _profiler->setEmail(check.cleaned);
        return false;
    }
    setColor(emailStatusLabel, kRed);
    emailStatusLabel->setText(QStringLiteral("Invalid email address."));
    emailStatusLabel->show();
    // The check decides separately whether the field's label turns red too, so the status text can
    // appear without it.
    if (check.markLabel)
        setColor(emailLabel, kRed);
    return true;
}

void ContactSupportWindowController::showContactView()
{
    // The answer about one address says nothing about the next one, so coming back to this page
    // forgets that a user has to be created.
    _needToCreateNewUser = false;
    navigationTitleField->setText(QStringLiteral("Welcome"));
    emailStatusLabel->clear();
    emailStatusLabel->hide();
    verifiedImageView->hide();
    if (contactRow() != kRowGatherLogs) {
        emailField->setFocus();
        checkEmailAddress();
    }
    // The date belongs to the form the user has just left; clearing it keeps it out of the next
    // request.
    _profiler->setOccuredDate(std::nullopt);
    setButtonMode(ButtonMode::Next);
    nextButton->setEnabled(contactRow() >= 0);
    previousButton->setEnabled(false);
    showPage(Page::Contact);
}

void ContactSupportWindowController::nextButtonPushed()
{
    if (_currentlyDisplayView == Page::None)
        return;
    // Previous is enabled in advance for the pages that follow. The two branches that stay on the
    // contact page because of the address disable it again.
    previousButton->setEnabled(true);
    if (_currentlyDisplayView == Page::Contact) {
        if (contactRow() == kRowGatherLogs) {
            showGatherLogsView();
            return;
        }
        if (checkEmailAddress()) {
            shakeWindow();
            previousButton->setEnabled(false);
            return;
        }
        // The profiler may still hold an earlier address while the field is empty, so both must be
        // filled before the desk is asked.
        if (_profiler->email().isEmpty() || emailField->text().isEmpty()) {
            setColor(emailLabel, kRed);
            setColor(emailStatusLabel, kRed);
            emailStatusLabel->setText(QStringLiteral("Invalid email address."));
            emailStatusLabel->show();
            shakeWindow();
            previousButton->setEnabled(false);
            return;
        }
        emailStatusLabel->clear();
        // The address is already known to need a new user, so the form opens without asking the
        // desk a second time.
        if (_needToCreateNewUser) {
            showSubmitView();
            return;
        }
        setInformationString(QStringLiteral("Validating email address\u2026"), kBlack, false);
        // The answer arrives later through the client's callbacks; with Next disabled, a second
        // push cannot start another lookup meanwhile.
        nextButton->setEnabled(false);
        _zendeskController->getUserInfoWithZendeskEmail(_profiler->email());
        return;
    }
    if (_currentlyDisplayView == Page::Tickets)
        showUpdateView();
    else if (_currentlyDisplayView == Page::ThankYou)
        setButtonMode(ButtonMode::Done);
}

void ContactSupportWindowController::previousButtonPushed()
{
    const Page from = _currentlyDisplayView;
    if (from == Page::Contact || from == Page::None)
        return;
    missingInfosLabel->hide();
    // The way back depends on the contact row as well as on the page, since the three tasks walk
    // through different pages.
    switch (previousPageFrom(from, contactRow())) {
    case Page::Contact:
        showContactView();
        // The connection may have come or gone while the user was in a form, so the rows are
        // judged anew by a fresh test.
        checkConnectionToZendesk();
        break;
    case Page::Submit: showSubmitView(); break;
    case Page::GatherLogs: showGatherLogsView(); break;
    case Page::Update: showUpdateView(); break;
    case Page::Tickets: {
        showTicketsView();
        // showTicketsView() has refilled the table, cleared its selection and disabled Next. The
        // ticket ticked earlier is selected again afterwards, so the user can go on with it; a row
        // below 0 means none is ticked.
        const int row = selectedTicketRow();
        if (row >= 0) {
            ticketListingTableView->selectRow(row);
            nextButton->setEnabled(true);
        }
        break;
    }
    default: break;
    }
    // showResult() may have put an error title here, so the standard one is restored when the page
    // is left.
    if (from == Page::ThankYou)
        thankYouTitleField->setText(QStringLiteral("Thank you!"));
}

void ContactSupportWindowController::showSubmitView()
{
    // Undoes what showGatherLogsView() hid, because both use the same widgets. The texts typed
    // into the form are not cleared, so they survive going back and forth.
    filesAttachedExplanationButton->show();
    attachFileCheckBox->show();
    navigationTitleField->setText(QStringLiteral("Description"));
    for (QLabel* label : {yourNameLabel, yourCompanyLabel, requesterTypeLabel, endUserCompanyLabel, titleLabel,
                          problemDescriptionLabel, occuredLabel})
        setColor(label, kBlack);
    occuredPopUpButton->setCurrentIndex(0);
    occuredDatePicker->hide();
    occuredStar->hide();
    _interfaceWithoutUserInfos = false;
    userInfosView->show();
    occuredDatePicker->setDateTime(QDateTime::currentDateTime());
    setButtonMode(ButtonMode::SubmitNewTicket);
    showPage(Page::Submit);
    // Has to follow showPage(): updateSendButton() does nothing unless the current page is already
    // Submit or GatherLogs.
    updateSendButton();
}

void ContactSupportWindowController::showGatherLogsView()
{
    // Starts from the full description form and then takes away what concerns the person and the
    // attachment. The mode and the page set by showSubmitView() are replaced below, so this call
    // must stay first.
    showSubmitView();
    filesAttachedExplanationButton->hide();
    attachFileCheckBox->hide();
    _interfaceWithoutUserInfos = true;
    userInfosView->hide();
    setButtonMode(ButtonMode::GatherAndSave);
    showPage(Page::GatherLogs);
    updateSendButton();
}

void ContactSupportWindowController::updateSendButton()
{
    // Nothing is sent before the user agreed to it and the system profile is there to send.
    if (_currentlyDisplayView == Page::Submit || _currentlyDisplayView == Page::GatherLogs)
        sendButton->setEnabled(_systemProfileRetrieved && agreeCheckBox->isChecked());
}

void ContactSupportWindowController::showTicketsView()
{
    navigationTitleField->setText(QStringLiteral("Select the Ticket you want to update"));
    reloadTickets();
    ticketListingTableView->clearSelection();
    // The table starts without a selection, so there is no ticket to go on with yet; Next waits
    // until one is chosen.
    nextButton->setEnabled(false);
    setButtonMode(ButtonMode::Next);
    showPage(Page::Tickets);
}

void ContactSupportWindowController::showUpdateView()
{
    nextButton->setEnabled(_systemProfileRetrieved);
    // Item 0 stands for no choice: checkUpdateTickerMissingInfo() reports it as missing, so the
    // user has to say again when the problem occurred for each update.
    occuredReplyPopUpButton->setCurrentIndex(0);
    occuredDateReplyPicker->hide();
    occuredReplyStar->hide();
    occuredDateReplyPicker->setDateTime(QDateTime::currentDateTime());
    navigationTitleField->setText(QStringLiteral("Description"));
    setColor(replyDescriptionLabel, kBlack);
    setColor(occuredReplyLabel, kBlack);
    const QVariantMap ticket = selectedTicket();
    // The two-argument arg() fills both places in one pass, so a subject that itself contains "%1"
    // is left untouched. Ticket 42 with the subject "No sound" gives "#42 - No sound".
    updatingTicketTitle->setText(QStringLiteral("#%1 - %2").arg(ticket.value(QStringLiteral("ticketID")).toString(),
                                                                ticket.value(QStringLiteral("subject")).toString()));
    setButtonMode(ButtonMode::UpdateTicket);
    showPage(Page::Update);
}

void ContactSupportWindowController::showThankYouView()
{
    navigationTitleField->setText(QStringLiteral("Confirmation"));
    showPage(Page::ThankYou);
    setButtonMode(ButtonMode::Done);
    nextButton->setEnabled(true);
    previousButton->setEnabled(true);
}

// Successes and errors end on the same page and differ in title and text alone. The HTML is given
// the view's own font family and pixel size, so that it matches the rest of the window.
void ContactSupportWindowController::showResult(const ResultPage& page)
{
    thankYouTitleField->setText(page.title);
    const QFont font = thankYouTextView->font();
    thankYouTextView->setHtml(stringFromHTML(page.html, font.family(), QFontInfo(font).pixelSize()));
    showThankYouView();
}

void ContactSupportWindowController::showError(const QString& message) { showResult(errorPage(deskAddress(), message)); }

void ContactSupportWindowController::done()
{
    _zendeskCurrentAction = kGatherLogs;
    hide();
}

// ---------------------------------------------------------------------------------------------
// Forms

bool ContactSupportWindowController::checkProfilerMissingInfos()
{
    // All labels go back to black first, so a field filled in since the last check loses its red
    // mark. The function returns true when something is missing, and the caller must then not
    // send.
    const QList<QLabel*> labels = {yourNameLabel, yourCompanyLabel, requesterTypeLabel, endUserCompanyLabel,
                                   titleLabel, problemDescriptionLabel, occuredLabel};
    for (QLabel* label : labels)
        setColor(label, kBlack);
    DescriptionForm form;
    form.row = contactRow();
    form.requesterType = requesterType->currentData().toString();
    form.name = yourNameField->text();
    form.company = yourCompanyField->text();
    form.title = titleField->text();
    form.endUserCompany = endUserCompanyField->text();
    // isHidden() tells whether the field itself was hidden by requesterTypeAction(). isVisible()
    // would also be false whenever the page or the window is not on screen.
    form.endUserCompanyVisible = !endUserCompanyField->isHidden();
    form.description = problemDescriptionTextView->toPlainText();
    form.occuredItem = occuredPopUpButton->currentIndex();
    // The description reaches the profiler even when other fields are missing; a later check
    // simply overwrites it.
    _profiler->setProblemDescription(profilerDescription(form.description));
    const MissingFields missing = contactsupport::checkProfilerMissingInfos(form);
    if (missing.occured) setColor(occuredLabel, kRed);
    if (missing.endUserCompany) setColor(endUserCompanyLabel, kRed);
    if (missing.requesterType) setColor(requesterTypeLabel, kRed);
    if (missing.name) setColor(yourNameLabel, kRed);
    if (missing.company) setColor(yourCompanyLabel, kRed);
    if (missing.title) setColor(titleLabel, kRed);
    if (missing.description) setColor(problemDescriptionLabel, kRed);
    missingInfosLabel->setText(kMissingFieldsText);
    missingInfosLabel->setVisible(missing.any());
    return missing.any();
}

bool ContactSupportWindowController::checkUpdateTickerMissingInfo()
{
    bool missing = false;
    setColor(occuredReplyLabel, kBlack);
    setColor(replyDescriptionLabel, kBlack);
    // A reply needs just two things, the time of the problem and a text. Both are checked before
    // returning, so that all the gaps are marked at once.
    if (occuredReplyPopUpButton->currentIndex() == 0) {
        setColor(occuredReplyLabel, kRed);
        missing = true;
    }
    if (replyDescriptionTextView->toPlainText().isEmpty()) {
        setColor(replyDescriptionLabel, kRed);
        missing = true;
    }
    missingInfosLabel->setText(kMissingFieldsText);
    missingInfosLabel->setVisible(missing);
    return missing;
}

void ContactSupportWindowController::requesterTypeAction(int item)
{
    _profiler->setRequesterType(requesterType->itemData(item).toString());
    setColor(requesterTypeLabel, item == 0 ? kRed : kBlack);
    // Items 2 and 3 are the requester types that act for an end user's company. For the others the
    // field is hidden, and the form check learns of this through endUserCompanyVisible.
    const bool endUserCompany = item == 2 || item == 3;
    endUserCompanyLabel->setVisible(endUserCompany);
    endUserCompanyField->setVisible(endUserCompany);
    endUserCompanyStar->setVisible(endUserCompany);
}

// Serves the new-ticket form and the reply form. Item 0 means nothing chosen and clears the date,
// item 1 takes the present moment, and later items let the user pick a date. The profiler holds
// one date, so the form changed last decides it.
void ContactSupportWindowController::occuredChanged(QComboBox* popUp, QDateTimeEdit* picker, QLabel* starLabel,
                                                   QLabel* label, bool reply)
{
    const int item = popUp->currentIndex();
    if (item == 0) {
        _profiler->setOccuredDate(std::nullopt);
        setColor(label, kRed);
        picker->hide();
        starLabel->hide();
    } else if (item == 1) {
        const QDateTime now = QDateTime::currentDateTime();
        // The moment is fixed when the item is chosen, not when the ticket is sent.
        _profiler->setOccuredDate(now);
        if (reply)
            picker->setDateTime(now);
        setColor(label, kBlack);
        picker->hide();
        starLabel->hide();
    } else {
        setColor(label, kBlack);
        picker->show();
        starLabel->show();
        // The date already in the picker counts as chosen at once, so there is a date even if the
        // user does not touch it.
        _profiler->setOccuredDate(picker->dateTime());
    }
}

// ---------------------------------------------------------------------------------------------
// Small things

void ContactSupportWindowController::shakeWindow()
{
    // The content widget is shaken, not the window itself, whose position belongs to the window
    // manager on some platforms.
    const QList<int> xs = shakeKeyValues(_central->pos().x(), _central->width());
    const int y = _central->pos().y();
    _shake->stop();
    _shake->setDuration(kShakeMilliseconds);
    // Spreads the positions evenly from 0 to 1: five of them fall at 0, 0.25, 0.5, 0.75 and 1.
    // This needs at least two positions, and the conversion to double keeps the division from
    // being cut down to 0.
    for (int i = 0; i < xs.size(); ++i)
        _shake->setKeyValueAt(double(i) / (xs.size() - 1), QPoint(xs[i], y));
    _shake->start();
}

void ContactSupportWindowController::setInformationString(const QString& text, const QColor& color, bool hideIndicator)
{
    // Clearing the line while the system profile is still being fetched shows that work instead,
    // so other steps can clear their message without hiding it. The inner call has a text and
    // therefore does not come back here.
    if (text.isEmpty() && _XMLSystemProfileRunningRetrieving) {
        setInformationString(QStringLiteral("Retrieving System Profile\u2026"), kBlack, false);
        return;
    }
    indicator->setVisible(!hideIndicator);
    informationLabel->setVisible(!text.isEmpty());
    setColor(informationLabel, color);
    informationLabel->setText(text);
}

QString ContactSupportWindowController::informationText() const
{
    // Hidden means no message for the user, whatever text the label still holds.
    return informationLabel->isHidden() ? QString() : informationLabel->text();
}

void ContactSupportWindowController::afterDelay(std::function<void()> step)
{
    // A step whose page was left meanwhile does nothing.
    const quint64 serial = _pageSerial;
    // The host's delay service may keep the step longer than the window lives, so the pointer is
    // checked before the serial is read. If the serial was 4 when the step was set and a page
    // change makes it 5, the step is skipped.
    QPointer<ContactSupportWindowController> self(this);
    auto guarded = [self, serial, step = std::move(step)] {
        if (self && self->_pageSerial == serial)
            step();
    };
    if (_services.delay)
        _services.delay(1500, guarded);
    else
        QTimer::singleShot(1500, this, guarded);
}

void ContactSupportWindowController::alert(const QString& title, const QString& text)
{
    platform::alerts::Alert a;
    a.style = platform::alerts::AlertStyle::Warning;
    a.title = title;
    a.text = text;
    a.buttons = {QStringLiteral("OK")};
    _services.alerts->present(a);
}

bool ContactSupportWindowController::openUrl(const QUrl& url)
{
    return _services.openUrl ? _services.openUrl(url) : QDesktopServices::openUrl(url);
}

// The fallback passes the line as an argument to "%s" and not as the format, so a percent sign in
// it is printed as it is.
void ContactSupportWindowController::log(const QString& line) const
{
    if (_services.log)
        _services.log(line);
    else
        qInfo("%s", qPrintable(line));
}

QString ContactSupportWindowController::desktopFolder() const
{
    if (!_services.desktopFolder.isEmpty())
        return _services.desktopFolder;
    // The system can name a desktop folder that does not exist, so it is used only if it is really
    // a directory; otherwise the home folder serves.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return QDir::homePath();
}

void ContactSupportWindowController::addPlaylist()
{
    auto done = [this](const QStringList& paths) {
        for (const QString& path : paths) {
            // The profiler's list and the visible list grow together, so row n of one is entry n
            // of the other. removePlaylist() depends on that; a change to one must be made to the
            // other as well.
            _profiler->playlistsInvolved().append(path);
            playlistTableView->addItem(path);
        }
    };
    if (_services.choosePlaylists) {
        _services.choosePlaylists(this, _services.pathPrefix, done);
        return;
    }
    auto* dialog = new QFileDialog(this, QString(), _services.pathPrefix,
                                   QStringLiteral("Playlists (*.vpls *.apls *.apst *.xpls)"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // filesSelected comes only when the dialog is accepted, so cancelling adds nothing. open()
    // returns at once and the dialog deletes itself when closed.
    connect(dialog, &QFileDialog::filesSelected, this, done);
    dialog->open();
}

void ContactSupportWindowController::removePlaylist()
{
    const int row = playlistTableView->currentRow();
    // The current row is -1 when nothing is selected, and the list must not be touched then.
    if (row < 0 || row >= _profiler->playlistsInvolved().size())
        return;
    _profiler->playlistsInvolved().removeAt(row);
    // takeItem() hands the item over to the caller, so it has to be deleted here or it would leak.
    delete playlistTableView->takeItem(row);
}
