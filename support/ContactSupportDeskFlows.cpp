// The support window's work with the help desk: the connection test, the system profile, the
// desk's answers to each step of submitting, updating and gathering, and the uploading sheet.
#include "ContactSupportWindowController.h"

#include "ContactSupportWindowStyle.h"
#include "platform/http/Http.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

using namespace contactsupport;
using namespace supportwindow;

// ---------------------------------------------------------------------------------------------
// The connection test and the system profile

void ContactSupportWindowController::checkConnectionToZendesk()
{
    // A test still held from an earlier call is cancelled before a new one starts, so two tests do
    // not run side by side. deleteLater() leaves the deletion to the event loop.
    if (_zendeskTestConnection) {
        _zendeskTestConnection->cancel();
        _zendeskTestConnection->deleteLater();
    }
    setInformationString(QStringLiteral("Trying to connect to zendesk\u2026"), kBlack, false);
    if (!_services.deskUsable || deskAddress().isEmpty()) {
        // No desk address or no stored credential: as without a connection.
        QTimer::singleShot(0, this, [this] {
            // The zero timer puts this off until the caller has returned, so the outcome arrives
            // later here too, as it does from a real transfer. With the window as the timer's
            // context, nothing runs once the window is gone.
            _connectedToZendesk = false;
            gotoContactViewAndChooseGatherLogs();
            retrieveXMLProfile();
        });
        return;
    }
    platform::http::Request request;
    request.url = QUrl(deskAddress() + QStringLiteral("/home"));
    platform::http::Transport* transport = _services.transport;
    // A transport given with the services wins. Otherwise the window makes its own on first use
    // and keeps it in a member, so that it outlives this call and serves later tests.
    if (!transport) {
        if (!_ownTransport) {
            platform::http::NetworkOptions options;
            options.transferTimeoutMilliseconds = _services.desk.transferTimeoutMilliseconds;
            _ownTransport = std::make_unique<platform::http::NetworkTransport>(options);
        }
        transport = _ownTransport.get();
    }
    platform::http::Transfer* transfer = transport->start(request, this);
    _zendeskTestConnection = transfer;
    // The start of an answer is proof enough of a connection: the status is not looked at, and the
    // rest of the transfer is cancelled. Deletion is left to deleteLater() because this code runs
    // inside the transfer's own signal.
    connect(transfer, &platform::http::Transfer::responseReceived, this, [this, transfer] {
        transfer->cancel();
        transfer->deleteLater();
        _connectedToZendesk = true;
        setInformationString(QString(), kBlack, true);
        updateContactViewAccordingToConnection();
        // The field options asked for at launch, when the desk could not be reached then.
        if (!ticketFieldsComplete() && !_zendeskController->isRequestInFlight() && _zendeskController->queuedRequestCount() == 0)
            requestMissingTicketFields();
        // The profile is read whether or not the desk answers, since gathering logs is still
        // offered without it; each of the three outcomes of the test therefore ends with this
        // call.
        retrieveXMLProfile();
    });
    connect(transfer, &platform::http::Transfer::failed, this, [this, transfer] {
        transfer->deleteLater();
        _connectedToZendesk = false;
        gotoContactViewAndChooseGatherLogs();
        retrieveXMLProfile();
    });
}

void ContactSupportWindowController::retrieveXMLProfile()
{
    // One gathering at a time, and none after a finished one: systemProfileRetrieved() clears the
    // running flag and sets the other, so a repeated connection test does not read the profile
    // again.
    if (_XMLSystemProfileRunningRetrieving || _systemProfileRetrieved)
        return;
    _XMLSystemProfileRunningRetrieving = true;
    setInformationString(QStringLiteral("Retrieving System Profile\u2026"), kBlack, false);
    _profiler->gatherXmlSystemProfileThread();
}

void ContactSupportWindowController::systemProfileRetrieved()
{
    _systemProfileRetrieved = true;
    _XMLSystemProfileRunningRetrieving = false;
    if (_currentlyDisplayView == Page::Update)
        nextButton->setEnabled(true);
    updateSendButton();
    // The label is compared with the exact text set in retrieveXMLProfile(), so a message that
    // another step has put there since is left alone. The two literals have to stay the same, or
    // this block would no longer clear the progress text.
    if (informationLabel->text() == QStringLiteral("Retrieving System Profile\u2026")) {
        // Without the desk, its message stays once the profile is read.
        if (!_connectedToZendesk && _currentlyDisplayView == Page::Contact && _zendeskTestConnection.isNull())
            setInformationString(kNoConnectionText, kRed, true);
        else
            setInformationString(QString(), kBlack, true);
    }
}

void ContactSupportWindowController::ticketFieldsInfoRetrievedWithFieldUniqueID(const QString&)
{
    requestMissingTicketFields();
}

bool ContactSupportWindowController::ticketFieldsComplete() const
{
    // These are the same three IDs that requestMissingTicketFields() asks for; a change to one
    // list needs the same change in the other.
    const auto& fields = _zendeskController->ticketFieldsInfoDict();
    for (const char* id : {"246855", "254783", "263331"})
        if (!fields.contains(QString::fromLatin1(id)))
            return false;
    return true;
}

void ContactSupportWindowController::requestMissingTicketFields()
{
    // Asks for the first missing field only and returns.
    // ticketFieldsInfoRetrievedWithFieldUniqueID() then calls this again, so the fields are loaded
    // one by one: with "246855" present, "254783" is next. Once all three are there, the chain
    // goes on to the device model name.
    const auto& fields = _zendeskController->ticketFieldsInfoDict();
    for (const char* id : {"246855", "254783", "263331"}) {
        if (!fields.contains(QString::fromLatin1(id))) {
            _zendeskController->getTicketFieldsInfoWithID(QString::fromLatin1(id));
            return;
        }
    }
    _profiler->getDeviceModelName();
}

void ContactSupportWindowController::deviceModelNameRetrieved()
{
    _zendeskController->setZendeskFieldTagForDeviceModelName(_profiler->deviceModelName().value_or(QString()));
}

// ---------------------------------------------------------------------------------------------
// The help desk's answers

void ContactSupportWindowController::userInfoRetrieved()
{
    const int row = contactRow();
    if (row == kRowGatherLogs) {
        // After a refused lookup the fall-back has chosen gather logs: its message stays.
        shakeWindow();
        return;
    }
    setInformationString(QString(), kBlack, true);
    // The branches show what the states mean: 2 is an address the desk does not know, 1 is one
    // that is not confirmed yet, and any other value is taken as valid.
    switch (_zendeskController->zendeskUserState()) {
    case 2:
        emailStatusLabel->show();
        setColor(emailStatusLabel, kRed);
        if (row == kRowUpdateTicket) {
            emailStatusLabel->setText(richText(unknownEmailForUpdateText(), {}));
            nextButton->setEnabled(true);
        } else if (row == kRowNewTicket) {
            emailStatusLabel->setText(richText(unknownEmailForNewTicketText(_profiler->email()), {}));
            // Nothing is created yet: submitNewTicket() reads this flag and has the account made
            // before the ticket. The update row does not set it, so looking for old tickets
            // creates no account.
            _needToCreateNewUser = true;
            nextButton->setEnabled(true);
        }
        shakeWindow();
        break;
    case 1:
        // One confirmation e-mail per address: pressing Continue again looks the user up again.
        if (_verificationMailedTo.compare(_profiler->email(), Qt::CaseInsensitive) == 0) {
            // An unconfirmed person who wants to update a ticket still goes on to the list, with
            // the password from the page; for a new ticket the page only reminds them to confirm.
            if (row == kRowUpdateTicket)
                listTickets();
            else
                showVerificationPending(false);
        } else {
            setInformationString(QStringLiteral("Sending a confirmation email\u2026"), kBlack, false);
            _zendeskController->verifyUserWithEmail(_profiler->email());
        }
        break;
    default:
        setColor(emailStatusLabel, kValidGreen);
        emailStatusLabel->setText(QStringLiteral("Email address is valid"));
        emailStatusLabel->show();
        verifiedImageView->show();
        if (row == kRowUpdateTicket) {
            noTicketsFoundField->hide();
            ticketListingTableView->show();
            afterDelay([this] { showListingTicketsAfterDelay(); });
        } else if (row == kRowNewTicket) {
            afterDelay([this] { showSubmitViewAfterDelay(); });
        }
        break;
    }
}

void ContactSupportWindowController::showSubmitViewAfterDelay()
{
    showSubmitView();
    emailStatusLabel->clear();
    emailStatusLabel->hide();
}

void ContactSupportWindowController::listTickets()
{
    // The old list and the refusal flag are cleared before the request, because
    // ticketListingRetrieved() tells its cases apart partly by an empty list. The password is
    // handed over before the request too, so that it is in place when the listing is asked for.
    _signInRefused = false;
    _zendeskController->setRelatedTickets({});
    _zendeskController->setUserPassword(_profiler->email(), passwordField->text());
    _zendeskController->getListingRequestsWithEmail(_profiler->email());
    showTicketsView();
    noTicketsFoundField->hide();
    ticketListingTableView->show();
    setColor(emailStatusLabel, kRed);
}

void ContactSupportWindowController::showListingTicketsAfterDelay()
{
    listTickets();
}

void ContactSupportWindowController::userHasBeenVerified()
{
    setInformationString(QString(), kBlack, true);
    nextButton->setEnabled(true);
    // A mail that could not be sent ends up here as well, and the error text tells the two cases
    // apart. On failure the address is not recorded in _verificationMailedTo, so the next Continue
    // tries to send again.
    const QString error = _zendeskController->lastErrorDescription();
    if (!error.isEmpty()) {
        emailStatusLabel->show();
        setColor(emailStatusLabel, kRed);
        // arg() with two strings fills both places in one pass, so a percent sign in the address
        // or the error is not taken for a place marker.
        emailStatusLabel->setText(richText(QStringLiteral("We could not send the confirmation email to %1.\n%2\nPlease try again later or choose \"Gather Logs\".")
                                               .arg(_profiler->email(), error),
                                           {}));
        shakeWindow();
        return;
    }
    _verificationMailedTo = _profiler->email();
    if (contactRow() == kRowUpdateTicket)
        listTickets();
    else
        showVerificationPending(true);
}

void ContactSupportWindowController::showVerificationPending(bool justSent)
{
    // The contact page, with the way on: Continue looks the address up again once confirmed.
    emailStatusLabel->show();
    // A mail just sent is news and stays black; a repeated look-up that still finds the address
    // unconfirmed turns red and shakes the window.
    setColor(emailStatusLabel, justSent ? kBlack : kRed);
    emailStatusLabel->setText(richText(
        justSent ? QStringLiteral("We have sent an email to %1 to confirm your address.\nPlease open it and follow its link, then click on Continue.")
                       .arg(_profiler->email())
                 : QStringLiteral("Your address %1 is not confirmed yet.\nPlease open the email we sent you and follow its link, then click on Continue.")
                       .arg(_profiler->email()),
        {}));
    nextButton->setEnabled(true);
    if (!justSent)
        shakeWindow();
}

void ContactSupportWindowController::ticketListingRetrieved()
{
    const int status = _zendeskController->lastStatus();
    const QString error = _zendeskController->lastErrorDescription();
    // The cases are told apart in order. An error with status 500 and no tickets ends here; the
    // same with 401 or 403 falls to the next block as a refused sign-in; no error and no tickets
    // gives the plain message at the end. Tickets that did arrive are listed even when an error is
    // set.
    if (!error.isEmpty() && _zendeskController->relatedTickets().isEmpty() && status != 401 && status != 403) {
        // Not a refused sign-in: the desk could not give the list.
        setColor(noTicketsFoundField, kRed);
        noTicketsFoundField->setText(QStringLiteral("<span style=\"color:red;\">%1</span>")
                                         .arg(richText(QStringLiteral("%1\n%2\n\nPlease try again later or choose \"Gather Logs\".")
                                                           .arg(kNoConnectionText, error),
                                                       {})));
        noTicketsFoundField->show();
        ticketListingTableView->hide();
        shakeWindow();
        return;
    }
    if (!error.isEmpty() && _zendeskController->relatedTickets().isEmpty()) {
        // The desk refused the person's sign-in: nothing is listed.
        _signInRefused = true;
        const QString help = deskAddress() + QStringLiteral("/access/help");
        setColor(noTicketsFoundField, kRed);
        noTicketsFoundField->setText(QStringLiteral("<span style=\"color:red;\">%1</span><br>%2")
                                         .arg(QStringLiteral("The password does not match this email address.").toHtmlEscaped(),
                                              richText(help, {help})));
        noTicketsFoundField->show();
        ticketListingTableView->hide();
        shakeWindow();
        return;
    }
    if (!_zendeskController->relatedTickets().isEmpty()) {
        noTicketsFoundField->hide();
        ticketListingTableView->show();
        reloadTickets();
    } else {
        setColor(noTicketsFoundField, kBlack);
        noTicketsFoundField->setText(richText(noTicketsText(_profiler->email()), {}));
        noTicketsFoundField->show();
        ticketListingTableView->hide();
    }
}

void ContactSupportWindowController::submitNewTicket()
{
    if (checkProfilerMissingInfos()) {
        _triedToSend = true;
        shakeWindow();
        return;
    }
    if (_profiler->requesterType() == QLatin1String("end-user"))
        _profiler->setEndUserCompany(yourCompanyField->text());
    // For an unknown address the ticket takes a detour: newUserCreated() clears the flag and calls
    // this function again, which then goes on to the bundle. If the flag stayed set, each round
    // would ask for another account.
    if (_needToCreateNewUser) {
        _zendeskController->createUserWithEmail(_profiler->email(), _profiler->yourName());
        nextButton->setEnabled(false);
        return;
    }
    _zendeskCurrentAction = kNewTicket;
    nextButton->setEnabled(false);
    // The bundle is written even when it is not to be attached; supportFolderZipped() looks at the
    // check box afterwards and decides whether to upload it.
    writeBundle(desktopFolder(), kNewTicket);
}

void ContactSupportWindowController::newUserCreated()
{
    // An answer without a user ID counts as a refusal even when no error text came with it.
    if (_zendeskController->zendeskUserID().isEmpty() || !_zendeskController->lastErrorDescription().isEmpty()) {
        // The desk refused the account: no ticket follows.
        showError(failureText(false, _zendeskController->lastErrorDescription()));
        return;
    }
    _needToCreateNewUser = false;
    _newUserCreated = true;
    submitNewTicket();
}

void ContactSupportWindowController::writeBundle(const QString& parent, int action)
{
    // Every submission starts without the last one's results.
    _supportFolderWasTooLarge = false;
    _zippedSupportFolderPath.clear();
    _tooLargeZipPath.clear();
    std::optional<QDateTime> replyDate;
    // This picker belongs to the reply, so its date is read only for an update with files; for the
    // other actions the writer gets no date.
    if (action == kUpdateWithAttachment)
        replyDate = occuredDateReplyPicker->dateTime();
    setInformationString(QStringLiteral("Gathering the support files\u2026"), kBlack, false);
    // The result is not available on return; the flow goes on in supportFolderZipped() when the
    // writer reports it.
    if (!_writer->createSupportFolderAtPath(parent, action, replyDate))
        log(QStringLiteral("A support bundle is being written already"));
}

void ContactSupportWindowController::supportFolderZipped(const SupportBundleResult& result)
{
    setInformationString(QString(), kBlack, true);
    // The result is copied into members because the closing pages are built later, after the
    // upload and the ticket's answer, and still have to say whether the bundle was too large and
    // where that zip lies.
    _supportFolderWasTooLarge = result.supportFolderWasTooLarge;
    _zippedSupportFolderPath = result.zippedSupportFolderPath;
    _tooLargeZipPath = result.tooLargeZipPath;
    nextButton->setEnabled(true);
    if (!result.ok) {
        // No ticket goes without the bundle the user chose to attach.
        const QString why = bundleFailureSentence(result);
        if (result.action == kGatherLogs)
            showError(QStringLiteral("We could not gather the support files.\n\n%1\n\nPlease choose another folder or try again.").arg(why));
        else
            showError(failureText(result.action != kNewTicket, why));
        return;
    }
    switch (result.action) {
    case kGatherLogs: {
        const QString web = deskAddress() + QLatin1Char('/');
        showResult({SupportBundleWriter::gatherLogsResultTitle(),
                    richText(SupportBundleWriter::gatherLogsResultText(result, web), {web})});
        break;
    }
    case kNewTicket:
        // With an attachment the ticket has to wait for the upload, which yields its token;
        // without one, an empty token is passed on at once.
        if (attachFileCheckBox->isChecked()) {
            showUploadingFilesWindow();
            _zendeskController->uploadFilesAtPath(result.zippedSupportFolderPath);
        } else {
            submitTheTicketToZendesk(QString());
        }
        break;
    case kUpdateWithAttachment:
        showUploadingFilesWindow();
        _zendeskController->uploadFilesAtPath(result.zippedSupportFolderPath);
        break;
    default: break;
    }
}

void ContactSupportWindowController::submitTheTicketToZendesk(const QString& token)
{
    // An end-user's company is already in endUserCompany(), taken from the same field, so the
    // profiler's own company is blanked while the ticket is made. The last line puts the field's
    // text back, whoever the requester is.
    if (_profiler->requesterType() == QLatin1String("end-user"))
        _profiler->setYourCompany(QString()); // the desk receives "-"
    _zendeskController->createZendeskTicketWithUploadToken(token, _profiler->yourName(), _profiler->email(),
                                                           _profiler->title(), _profiler->problemDescription(),
                                                           _profiler->yourCompany(), _profiler->endUserCompany());
    _profiler->setYourCompany(yourCompanyField->text());
}

void ContactSupportWindowController::filesUploadedWithToken(const QString& token)
{
    // A token that arrives while the current action is not an uploading one is dropped, for
    // example when gathering logs has been started since.
    if (_zendeskCurrentAction != kNewTicket && _zendeskCurrentAction != kUpdateWithAttachment)
        return;
    // An empty token means that the upload failed. On success the uploading sheet stays open,
    // since the ticket request still has to be answered; the handlers of that answer close it.
    if (token.isEmpty()) {
        closeUploadingFilesWindow();
        QString error = _zendeskController->lastErrorDescription();
        if (error.isEmpty())
            error = QStringLiteral("The support desk's answer to the upload holds no token.");
        showError(failureText(_zendeskCurrentAction == kUpdateWithAttachment, error));
        return;
    }
    if (_zendeskCurrentAction == kNewTicket) {
        submitTheTicketToZendesk(token);
    } else {
        const QVariantMap ticket = selectedTicket();
        _zendeskController->updateZendeskTicketWithUploadToken(token, ticket.value(QStringLiteral("ticketID")).toString(),
                                                               replyWithBundleNotes(), _profiler->email());
    }
}

QString ContactSupportWindowController::replyWithBundleNotes() const
{
    // What was set aside from the bundle is named in the comment, as in a new ticket's description.
    QString reply = replyDescriptionTextView->toPlainText();
    // This is the writer's latest result, so it describes the uploaded bundle as long as no other
    // one has been written in between.
    const SupportBundleResult& bundle = _writer->lastResult();
    if (_supportFolderWasTooLarge && !bundle.movedEntries.isEmpty())
        reply += SupportBundleWriter::tooLargeWarning(bundle.movedEntries, bundle.tooLargeZipPath);
    return reply;
}

void ContactSupportWindowController::updateTicketFromRelatedTickets()
{
    if (checkUpdateTickerMissingInfo()) {
        shakeWindow();
        return;
    }
    nextButton->setEnabled(false);
    if (attachFileReplyCheckBox->isChecked()) {
        _zendeskCurrentAction = kUpdateWithAttachment;
        writeBundle(desktopFolder(), kUpdateWithAttachment);
        return;
    }
    // No bundle is written on this path, so the resets of writeBundle() are repeated here; without
    // them the result page could still speak of a too large bundle from an earlier submission.
    _zendeskCurrentAction = kUpdateWithoutAttachment;
    _supportFolderWasTooLarge = false;
    _zippedSupportFolderPath.clear();
    _tooLargeZipPath.clear();
    const QVariantMap ticket = selectedTicket();
    _zendeskController->updateZendeskTicketWithUploadToken(QString(), ticket.value(QStringLiteral("ticketID")).toString(),
                                                           replyDescriptionTextView->toPlainText(), _profiler->email());
}

void ContactSupportWindowController::zendeskTicketSentSuccessFullyWithTicketUniqueID(const QString& ticketID)
{
    closeUploadingFilesWindow();
    nextButton->setEnabled(true);
    if (ticketID.isEmpty()) {
        // No ticket named: nothing says one was made.
        showError(failureText(false, noTicketSentence()));
        return;
    }
    showResult(ticketCreatedPage(deskAddress(), ticketID, _profiler->email(), _newUserCreated && !_supportFolderWasTooLarge,
                                 _supportFolderWasTooLarge, _tooLargeZipPath));
    // After a too large bundle the page was given false for the new account, so the flag is kept
    // and the page of the next created ticket can still be given true.
    if (!_supportFolderWasTooLarge)
        _newUserCreated = false;
}

void ContactSupportWindowController::zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const QString& ticketID)
{
    if (_zendeskCurrentAction != kGatherLogs)
        closeUploadingFilesWindow();
    nextButton->setEnabled(true);
    const QVariantMap ticket = selectedTicket();
    // Without a selected ticket there is no subject to show, so no page appears; the sheet has
    // been closed and the button enabled by then.
    if (ticket.isEmpty())
        return;
    if (ticketID.isEmpty()) {
        showError(failureText(true, noTicketSentence()));
        return;
    }
    showResult(ticketUpdatedPage(deskAddress(), ticketID, ticket.value(QStringLiteral("subject")).toString(),
                                 _profiler->email(), _supportFolderWasTooLarge, _tooLargeZipPath));
}

void ContactSupportWindowController::gatherAndSave()
{
    if (checkProfilerMissingInfos()) {
        _triedToSend = true;
        shakeWindow();
        return;
    }
    // Shared by the injected chooser and the file dialog, and able to run after this function has
    // returned, as it captures nothing but the window pointer. An empty folder means that nothing
    // was chosen and starts no bundle.
    auto chosen = [this](const QString& folder) {
        if (folder.isEmpty())
            return;
        _zendeskCurrentAction = kGatherLogs;
        writeBundle(folder, kGatherLogs);
    };
    if (_services.chooseFolder) {
        _services.chooseFolder(this, _services.pathPrefix, chosen);
        return;
    }
    auto* dialog = new QFileDialog(this, QString(), _services.pathPrefix);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
    // The dialog is shown with open(), which does not block: the choice arrives through
    // fileSelected, and the dialog deletes itself when closed, so no pointer to it is kept.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, chosen);
    dialog->open();
}

void ContactSupportWindowController::gotoContactViewAndChooseGatherLogs()
{
    // The upload is stopped first; otherwise its sheet would stay over the page that offers Gather
    // Logs.
    if (isUploadingSheetVisible())
        cancelUpload();
    showPage(Page::Contact);
    navigationTitleField->setText(QStringLiteral("Welcome"));
    setButtonMode(ButtonMode::Next);
    previousButton->setEnabled(false);
    nextButton->setEnabled(true);
    zendeskEmailView->hide();
    contactTypeChoiceMatrix->button(kRowNewTicket)->setEnabled(false);
    contactTypeChoiceMatrix->button(kRowUpdateTicket)->setEnabled(false);
    // userInfoRetrieved() recognises the fall-back by this chosen row and then leaves the message
    // below alone.
    contactTypeChoiceMatrix->button(kRowGatherLogs)->setChecked(true);
    // The connection test starts the profile right after this, which replaces the text;
    // systemProfileRetrieved() puts it back when there is still no connection.
    setInformationString(kNoConnectionText, kRed, true);
}

void ContactSupportWindowController::zendeskConnectionDidFail()
{
    _connectedToZendesk = false;
    // A request of the launch, the window closed: the client has logged it, and the connection
    // test shows the page when the window is opened.
    if (!isVisible())
        return;
    gotoContactViewAndChooseGatherLogs();
}

void ContactSupportWindowController::userInfoRetrievedFailed()
{
    alert(QStringLiteral("Connection failed !"), connectionFailedAlertText(deskAddress()));
    gotoContactViewAndChooseGatherLogs();
}

void ContactSupportWindowController::creationTicketCanceled() { closeUploadingFilesWindow(); }

void ContactSupportWindowController::creationTicketFailedErrorDescription(const QString& message)
{
    // The request is cancelled whether or not the sheet is open, as a ticket without files shows
    // none. The error comes last, so that the sheet is gone when it appears. Failed updates take
    // this same path.
    _zendeskController->cancelZendeskConnection();
    if (isUploadingSheetVisible())
        cancelUpload();
    nextButton->setEnabled(true);
    showError(message);
}

void ContactSupportWindowController::updateTicketFailedErrorDescription(const QString& message)
{
    creationTicketFailedErrorDescription(message);
}

QString ContactSupportWindowController::noTicketSentence() const
{
    const QString error = _zendeskController->lastErrorDescription();
    return error.isEmpty() ? QStringLiteral("The support desk's answer names no ticket.") : error;
}

QString ContactSupportWindowController::bundleFailureSentence(const SupportBundleResult& result)
{
    // No zip path means that naming the bundle already failed, and the error is a full sentence.
    // With a path, compressing failed and the error goes in brackets, for instance "into
    // /tmp/a.zip (disk full)."
    if (result.zippedSupportFolderPath.isEmpty())
        return result.error; // the naming's own sentence
    return QStringLiteral("The support files could not be compressed into %1 (%2).").arg(result.zippedSupportFolderPath, result.error);
}

QString ContactSupportWindowController::failureText(bool update, const QString& error) const
{
    const QString format =
        update ? QStringLiteral("We could not update your support ticket.\n\n%1\n\nPlease try again later or choose \"Gather Logs\" and send us the logs by email.")
               : QStringLiteral("We could not create your support ticket.\n\n%1\n\nPlease try again later or choose \"Gather Logs\" and send us the logs by email.");
    return format.arg(error);
}

// ---------------------------------------------------------------------------------------------
// The uploading sheet

bool ContactSupportWindowController::isUploadingSheetVisible() const { return uploadingFilesWindow->isVisible(); }

void ContactSupportWindowController::showUploadingFilesWindow()
{
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage, so no progress
    // has to be fed to it.
    uploadingIndicator->setRange(0, 0);
    uploadingFilesWindow->open();
}

void ContactSupportWindowController::closeUploadingFilesWindow()
{
    if (uploadingFilesWindow->isVisible())
        uploadingFilesWindow->close();
}

void ContactSupportWindowController::cancelUpload()
{
    // Cancelling comes before closing, so that the request does not run on behind a closed sheet.
    _zendeskController->cancelZendeskConnection();
    closeUploadingFilesWindow();
    nextButton->setEnabled(true);
}
