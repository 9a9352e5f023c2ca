// The support window's interface: its pages, the button bar and the sheets, built once.
#include "ContactSupportWindowController.h"

#include "ContactSupportWindowStyle.h"
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

using namespace contactsupport;
using namespace supportwindow;

// ---------------------------------------------------------------------------------------------
// The interface

void ContactSupportWindowController::buildInterface()
{
    // Builds the window from the outside in: title, page stack, information row, button bar, then
    // the sheets. It is meant to run once, since each run would create a second set of widgets and
    // repoint the members. A missing delegate counts as not wanting the playlist view, and the
    // answer is kept because both the view's visibility and the window height depend on it.
    const bool playlists = _delegate && _delegate->showInvolvedPlaylistsView();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _central = new QWidget(this);
    _central->setObjectName(QStringLiteral("centralWidget"));
    outer->addWidget(_central);
    auto* layout = new QVBoxLayout(_central);
    layout->setContentsMargins(16, 12, 16, 0);

    navigationTitleField = new QLabel(_central);
    navigationTitleField->setObjectName(QStringLiteral("navigationTitleField"));
    QFont titleFont = navigationTitleField->font();
    titleFont.setPointSize(titleFont.pointSize() + 4);
    titleFont.setBold(true);
    navigationTitleField->setFont(titleFont);
    layout->addWidget(navigationTitleField);

    navigationView = new NavigationContentView(_central);
    navigationView->setObjectName(QStringLiteral("navigationView"));
    auto* navigationLayout = new QVBoxLayout(navigationView);
    navigationLayout->setContentsMargins(12, 12, 12, 12);
    pages = new QStackedWidget(navigationView);
    navigationLayout->addWidget(pages);
    // The stretch factor of 1 gives the page area all the height that the title, the information
    // row and the fixed button bar leave over.
    layout->addWidget(navigationView, 1);

    // The stack numbers its pages in the order they are added: contact 0, profiler 1, tickets 2,
    // update 3, thank-you 4. It also takes ownership of each page, which the builders shown here
    // create without a parent.
    pages->addWidget(buildContactPage());
    pages->addWidget(buildProfilerPage());
    pages->addWidget(buildTicketsPage());
    pages->addWidget(buildUpdatePage());
    pages->addWidget(buildThankYouPage());
    // This has to follow buildProfilerPage(), which is where playlistView gets created.
    playlistView->setVisible(playlists);

    auto* informationRow = new QHBoxLayout;
    indicator = new QProgressBar(_central);
    indicator->setObjectName(QStringLiteral("indicator"));
    // An equal minimum and maximum turns the bar into a busy indicator that moves without showing
    // a percentage, which suits work of unknown length.
    indicator->setRange(0, 0);
    indicator->setFixedSize(16, 16);
    indicator->setTextVisible(false);
    indicator->hide();
    informationLabel = new QLabel(_central);
    informationLabel->setObjectName(QStringLiteral("informationLabel"));
    informationLabel->hide();
    missingInfosLabel = new QLabel(_central);
    missingInfosLabel->setObjectName(QStringLiteral("missingInfosLabel"));
    setColor(missingInfosLabel, kRed);
    missingInfosLabel->hide();
    informationRow->addWidget(indicator);
    informationRow->addWidget(informationLabel, 1);
    informationRow->addWidget(missingInfosLabel);
    layout->addLayout(informationRow);

    // The buttons sit at places of their own: the next button's right edge 13 px from the content's.
    _buttonBar = new QWidget(_central);
    // The bar has a fixed height and no layout, so its children keep the positions they are given
    // by hand and do not move by themselves when their text changes.
    _buttonBar->setFixedHeight(kButtonBarHeight);
    contactSupportVersionLabel = new QLabel(_buttonBar);
    contactSupportVersionLabel->setObjectName(QStringLiteral("contactSupportVersionLabel"));
    contactSupportVersionLabel->move(16, 14);
    previousButton = new QPushButton(QStringLiteral("Back"), _buttonBar);
    previousButton->setObjectName(QStringLiteral("previousButton"));
    nextButton = new QPushButton(QStringLiteral("Continue"), _buttonBar);
    nextButton->setObjectName(QStringLiteral("nextButton"));
    nextButton->setDefault(true);
    // On the description page the next button sends: it is the send button there.
    sendButton = nextButton;
    layout->addWidget(_buttonBar);
    connect(previousButton, &QPushButton::clicked, this, [this] { previousButtonPushed(); });
    // A single button serves every step. The mode is read at the moment of the click, so changing
    // _buttonMode is enough to redirect the button and the connection never has to be remade. A
    // new mode needs a case of its own here, otherwise clicks in that mode do nothing.
    connect(nextButton, &QPushButton::clicked, this, [this] {
        switch (_buttonMode) {
        case ButtonMode::Next: nextButtonPushed(); break;
        case ButtonMode::SubmitNewTicket: submitNewTicket(); break;
        case ButtonMode::UpdateTicket: updateTicketFromRelatedTickets(); break;
        case ButtonMode::GatherAndSave: gatherAndSave(); break;
        case ButtonMode::Done: done(); break;
        }
    });

    // The pages already hold buttons that open a sheet, but their handlers read the sheet pointer
    // only when clicked, so creating the sheets after the pages is fine.
    buildSheets();
    // The extra 120 px make room for the playlist view on the profiler page. The size is fixed, so
    // showing that view later would not enlarge the window.
    setFixedSize(kWindowWidth, playlists ? 720 : 600);
    setButtonMode(ButtonMode::Next);

    // The animation moves the central widget inside the window rather than the window itself. Only
    // target and duration are set here; whoever starts it must supply the positions. It relies on
    // _central being a plain child whose "pos" is relative to this window.
    _shake = new QPropertyAnimation(_central, "pos", this);
    _shake->setDuration(kShakeMilliseconds);
    showPage(Page::Contact);
    // Focus goes to the email field once its page has been shown, so the user can type straight
    // away.
    emailField->setFocus();
}

// Builds the first page: the choice of what to do, and below it the account fields with their
// status line. The page has no parent until the caller adds it to the stack, so the returned
// widget must be handed on.
QWidget* ContactSupportWindowController::buildContactPage()
{
    contactTypeView = new QWidget;
    contactTypeView->setObjectName(QStringLiteral("contactTypeView"));
    auto* layout = new QVBoxLayout(contactTypeView);
    layout->addWidget(new QLabel(QStringLiteral("How can we help you?"), contactTypeView));
    // A button group is exclusive by default, so checking one radio button unchecks the others. It
    // is not a widget and takes no place in the layout, which is why each button is also added
    // there.
    contactTypeChoiceMatrix = new QButtonGroup(contactTypeView);
    contactTypeChoiceMatrix->setObjectName(QStringLiteral("contactTypeChoiceMatrix"));
    // The position of a title becomes its button id, and that id is what contactTypeChose()
    // receives: 0 for a new ticket, 1 for an update, 2 for gathering logs. Reordering the titles
    // changes the meaning of the ids.
    const QStringList rows = {QStringLiteral("Submit a new ticket"), QStringLiteral("Update an existing ticket"),
                              QStringLiteral("Gather logs (to send them by other means)")};
    for (int row = 0; row < rows.size(); ++row) {
        auto* button = new QRadioButton(rows[row], contactTypeView);
        contactTypeChoiceMatrix->addButton(button, row);
        layout->addWidget(button);
    }
    // Checking a button from code does not emit idClicked, so contactTypeChose() does not run for
    // this initial choice. The rest of the page has to start in a state that fits row 0.
    contactTypeChoiceMatrix->button(0)->setChecked(true);
    connect(contactTypeChoiceMatrix, &QButtonGroup::idClicked, this, [this](int row) { contactTypeChose(row); });

    zendeskEmailView = new QWidget(contactTypeView);
    zendeskEmailView->setObjectName(QStringLiteral("zendeskEmailView"));
    auto* grid = new QGridLayout(zendeskEmailView);
    emailLabel = new QLabel(QStringLiteral("Your email address:"), zendeskEmailView);
    emailField = new QLineEdit(zendeskEmailView);
    emailField->setObjectName(QStringLiteral("emailField"));
    passwordLabel = new QLabel(QStringLiteral("Your support desk password:"), zendeskEmailView);
    passwordField = new QLineEdit(zendeskEmailView);
    passwordField->setObjectName(QStringLiteral("passwordField"));
    passwordField->setEchoMode(QLineEdit::Password);
    verifiedImageView = new QLabel(QStringLiteral("\u2714"), zendeskEmailView);
    verifiedImageView->setObjectName(QStringLiteral("verifiedImageView"));
    setColor(verifiedImageView, kValidGreen);
    verifiedImageView->hide();
    emailStatusLabel = new QLabel(zendeskEmailView);
    emailStatusLabel->setObjectName(QStringLiteral("emailStatusLabel"));
    emailStatusLabel->setWordWrap(true);
    // Rich text lets the status line carry links. Whatever is put in it is read as markup, so
    // characters such as < and & in plain text have to be escaped first.
    emailStatusLabel->setTextFormat(Qt::RichText);
    // A label does not open links by itself unless told to. It only reports them, and the window
    // passes them to openUrl().
    connect(emailStatusLabel, &QLabel::linkActivated, this, [this](const QString& link) { openUrl(QUrl(link)); });
    grid->addWidget(emailLabel, 0, 0);
    grid->addWidget(emailField, 0, 1);
    grid->addWidget(verifiedImageView, 0, 2);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(passwordField, 1, 1);
    grid->addWidget(emailStatusLabel, 2, 0, 1, 3);
    layout->addWidget(zendeskEmailView);
    layout->addStretch(1);
    // textEdited fires for the user's typing but not for setText(), so filling the field from code
    // starts no check. The flag is cleared before checkEmailAddress() because it belonged to the
    // previous address and must not carry over to the new one.
    connect(emailField, &QLineEdit::textEdited, this, [this] {
        _needToCreateNewUser = false;
        checkEmailAddress();
    });
    // Runs when the user presses Return or leaves the field. A filled field gets its label back in
    // black, while an empty one keeps whatever colour it had.
    connect(emailField, &QLineEdit::editingFinished, this, [this] {
        if (!emailField->text().isEmpty())
            setColor(emailLabel, kBlack);
    });
    return contactTypeView;
}

// Builds the new ticket form. Names, subject and the two consent boxes write to _profiler as soon
// as they change, so _profiler has to exist before any of them is touched. The description and the
// attach box have no such connection here.
QWidget* ContactSupportWindowController::buildProfilerPage()
{
    profilerView = new QWidget;
    profilerView->setObjectName(QStringLiteral("profilerView"));
    auto* layout = new QVBoxLayout(profilerView);

    userInfosView = new QWidget(profilerView);
    userInfosView->setObjectName(QStringLiteral("userInfosView"));
    auto* grid = new QGridLayout(userInfosView);
    grid->setContentsMargins(0, 0, 0, 0);
    // Creates one label and edit pair in the given grid row and stores both in the members passed
    // by reference. The helper lives only as long as this method, so the connections it makes must
    // not refer to its parameters.
    auto field = [&](int row, const QString& title, QLabel*& label, QLineEdit*& edit, const char* name,
                     std::function<void(const QString&)> store) {
        label = new QLabel(title, userInfosView);
        edit = new QLineEdit(userInfosView);
        edit->setObjectName(QString::fromLatin1(name));
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        // The pointers are copied into locals so that the handlers below can capture them by
        // value. They run long after this call has returned, when references to the parameters
        // would no longer be valid.
        QLabel* l = label;
        QLineEdit* e = edit;
        // textChanged also fires for setText(), unlike textEdited, so a value filled in from code
        // reaches _profiler as well. Setting the text that is already there emits nothing.
        connect(edit, &QLineEdit::textChanged, this, [store, e] { store(e->text()); });
        connect(edit, &QLineEdit::editingFinished, this, [this, l, e] {
            if (!e->text().isEmpty())
                setColor(l, kBlack);
            // Missing entries are checked again only after a first attempt to send, so the form
            // does not complain while it is being filled in for the first time.
            if (_triedToSend)
                checkProfilerMissingInfos();
        });
    };
    field(0, QStringLiteral("Your name: *"), yourNameLabel, yourNameField, "yourNameField",
          [this](const QString& t) { _profiler->setYourName(t); });
    field(1, QStringLiteral("Your company: *"), yourCompanyLabel, yourCompanyField, "yourCompanyField",
          [this](const QString& t) { _profiler->setYourCompany(t); });
    requesterTypeLabel = new QLabel(QStringLiteral("You are: *"), userInfosView);
    requesterType = new QComboBox(userInfosView);
    requesterType->setObjectName(QStringLiteral("requesterType"));
    const QStringList titles = {QString::fromUtf8(kSelectBelow), QStringLiteral("The end user"),
                                QStringLiteral("A reseller"), QStringLiteral("A third party")};
    // This list runs parallel to titles and must hold at least four entries in the same order.
    // Each object is stored as the item's data, so the handler can work with that value instead of
    // the visible wording.
    const QList<QString> objects = requesterTypeObjects();
    for (int i = 0; i < titles.size(); ++i)
        requesterType->addItem(titles[i], objects[i]);
    grid->addWidget(requesterTypeLabel, 2, 0);
    grid->addWidget(requesterType, 2, 1);
    // activated is emitted only when the user picks an item, even the one already selected. Code
    // that calls setCurrentIndex() has to bring the dependent fields up to date itself.
    connect(requesterType, &QComboBox::activated, this, [this](int item) { requesterTypeAction(item); });
    field(3, QStringLiteral("End user's company:"), endUserCompanyLabel, endUserCompanyField, "endUserCompanyField",
          [this](const QString& t) { _profiler->setEndUserCompany(t); });
    // The other rows carry the star in their title, but here it is a separate label in column 2,
    // so it can be shown or hidden apart from the title. All three parts start hidden, and a grid
    // row with only hidden widgets takes up no height.
    endUserCompanyStar = star(userInfosView);
    grid->addWidget(endUserCompanyStar, 3, 2);
    endUserCompanyLabel->hide();
    endUserCompanyField->hide();
    endUserCompanyStar->hide();
    field(4, QStringLiteral("Subject: *"), titleLabel, titleField, "titleField",
          [this](const QString& t) { _profiler->setTitle(t); });
    layout->addWidget(userInfosView);

    problemDescriptionLabel = new QLabel(QStringLiteral("Describe the problem: *"), profilerView);
    problemDescriptionTextView = new QPlainTextEdit(profilerView);
    problemDescriptionTextView->setObjectName(QStringLiteral("problemDescriptionTextView"));
    problemDescriptionTextView->setFont(descriptionFont());
    layout->addWidget(problemDescriptionLabel);
    // Only the description stretches, so it absorbs the height released when the end user row or
    // the playlist view is hidden.
    layout->addWidget(problemDescriptionTextView, 1);

    dateControlView = new QWidget(profilerView);
    dateControlView->setObjectName(QStringLiteral("dateControlView"));
    auto* dateRow = new QHBoxLayout(dateControlView);
    dateRow->setContentsMargins(0, 0, 0, 0);
    occuredLabel = new QLabel(QStringLiteral("When did it occur?"), dateControlView);
    occuredPopUpButton = new QComboBox(dateControlView);
    occuredPopUpButton->setObjectName(QStringLiteral("occuredPopUpButton"));
    // The order matters: 0 is the prompt, 1 "Just now" and 2 "On a date". The date handler below
    // compares against these positions.
    occuredPopUpButton->addItems({QString::fromUtf8(kSelectBelow), QStringLiteral("Just now"), QStringLiteral("On a date")});
    // The picker starts at the time the window is built, not the time the page is shown. This
    // value is set before the signal is connected, so it is not stored as an answer.
    occuredDatePicker = new QDateTimeEdit(QDateTime::currentDateTime(), dateControlView);
    occuredDatePicker->setObjectName(QStringLiteral("occuredDatePicker"));
    occuredStar = star(dateControlView);
    dateRow->addWidget(occuredLabel);
    dateRow->addWidget(occuredPopUpButton);
    dateRow->addWidget(occuredDatePicker);
    dateRow->addWidget(occuredStar);
    dateRow->addStretch(1);
    layout->addWidget(dateControlView);
    // The reply page uses the same occuredChanged() with its own widgets. The last argument tells
    // the two apart: false here, true there.
    connect(occuredPopUpButton, &QComboBox::activated, this, [this] {
        occuredChanged(occuredPopUpButton, occuredDatePicker, occuredStar, occuredLabel, false);
    });
    // dateTimeChanged also fires when code sets the picker, so the date is stored only while "On a
    // date" is selected. With "Just now" the index is 1, the test fails and this handler leaves
    // the profiler's date alone.
    connect(occuredDatePicker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& date) {
        if (occuredPopUpButton->currentIndex() > 1)
            _profiler->setOccuredDate(date);
    });

    checkBoxView = new QWidget(profilerView);
    checkBoxView->setObjectName(QStringLiteral("checkBoxView"));
    auto* boxes = new QGridLayout(checkBoxView);
    boxes->setContentsMargins(0, 0, 0, 0);
    // The sentence is split in two because a check box cannot hold a link. The label beside it
    // completes the text, so the two wordings have to be changed together.
    knowledgeBaseCheckBox = new QCheckBox(QStringLiteral("I have already searched the"), checkBoxView);
    knowledgeBaseHyperLinkLabel = new QLabel(checkBoxView);
    knowledgeBaseHyperLinkLabel->setObjectName(QStringLiteral("knowledgeBaseHyperLinkLabel"));
    knowledgeBaseHyperLinkLabel->setTextFormat(Qt::RichText);
    const QFont labelFont = knowledgeBaseHyperLinkLabel->font();
    // The address goes inside a quoted attribute, so it is escaped first; an & becomes &amp; and a
    // quote cannot end the attribute early. The family and pixel size are passed along so the link
    // matches the label's font, and QFontInfo gives a pixel size even when the font was set in
    // points.
    knowledgeBaseHyperLinkLabel->setText(stringFromHTML(
        QStringLiteral("<a href=\"%1\">Knowledge Base</a>").arg((deskAddress() + QStringLiteral("/forums")).toHtmlEscaped()),
        labelFont.family(), QFontInfo(labelFont).pixelSize()));
    connect(knowledgeBaseHyperLinkLabel, &QLabel::linkActivated, this, [this](const QString& link) { openUrl(QUrl(link)); });
    agreeCheckBox = new QCheckBox(QStringLiteral("I agree to send the files listed to the support desk"), checkBoxView);
    attachFileCheckBox = new QCheckBox(QStringLiteral("Attach the support files"), checkBoxView);
    attachFileCheckBox->setChecked(true);
    filesAttachedExplanationButton = new QPushButton(QStringLiteral("Which files?"), checkBoxView);
    boxes->addWidget(knowledgeBaseCheckBox, 0, 0);
    boxes->addWidget(knowledgeBaseHyperLinkLabel, 0, 1);
    boxes->addWidget(agreeCheckBox, 1, 0, 1, 2);
    boxes->addWidget(attachFileCheckBox, 2, 0);
    boxes->addWidget(filesAttachedExplanationButton, 2, 1, Qt::AlignLeft);
    layout->addWidget(checkBoxView);
    connect(knowledgeBaseCheckBox, &QCheckBox::toggled, this, [this](bool on) { _profiler->setAlreadySearchedInDB(on); });
    agreeCheckBox->setObjectName(QStringLiteral("agreeCheckBox"));
    // The choice is stored before the send button is refreshed, so a refresh that consults the
    // profiler sees the new state.
    connect(agreeCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        _profiler->setAgree(on);
        updateSendButton();
    });
    // open() shows the sheet and returns at once, without a nested event loop as exec() would run.
    connect(filesAttachedExplanationButton, &QPushButton::clicked, this, [this] { filesAttachedExplanationWindow->open(); });

    // The view is built even if the delegate does not want it, and buildInterface() then hides it.
    // Code that touches the list or its buttons can therefore rely on the pointers being set.
    playlistView = new QWidget(profilerView);
    playlistView->setObjectName(QStringLiteral("playlistView"));
    auto* playlistLayout = new QGridLayout(playlistView);
    playlistLayout->setContentsMargins(0, 0, 0, 0);
    playlistLayout->addWidget(new QLabel(QStringLiteral("Playlists involved:"), playlistView), 0, 0, 1, 3);
    playlistTableView = new QListWidget(playlistView);
    playlistTableView->setObjectName(QStringLiteral("playlistTableView"));
    playlistTableView->setMaximumHeight(90);
    auto* addButton = new QPushButton(QStringLiteral("+"), playlistView);
    removePlaylistButton = new QPushButton(QStringLiteral("\u2212"), playlistView);
    removePlaylistButton->setObjectName(QStringLiteral("removePlaylistButton"));
    // With an empty list there is nothing to remove. The row handler below enables the button once
    // a row becomes current.
    removePlaylistButton->setEnabled(false);
    playlistLayout->addWidget(playlistTableView, 1, 0, 1, 3);
    playlistLayout->addWidget(addButton, 2, 0);
    playlistLayout->addWidget(removePlaylistButton, 2, 1);
    // The empty third column takes the spare width, which keeps the two small buttons together at
    // the left under a list that spans all three columns.
    playlistLayout->setColumnStretch(2, 1);
    layout->addWidget(playlistView);
    connect(addButton, &QPushButton::clicked, this, [this] { addPlaylist(); });
    connect(removePlaylistButton, &QPushButton::clicked, this, [this] { removePlaylist(); });
    // The row is -1 when no item is current, for instance after the last one is removed, and the
    // button is then disabled again.
    connect(playlistTableView, &QListWidget::currentRowChanged, this,
            [this](int row) { removePlaylistButton->setEnabled(row >= 0); });
    return profilerView;
}

// Builds the reply form, a shorter counterpart of the profiler page with its own description, date
// and attachment widgets, so text typed in one form does not appear in the other.
QWidget* ContactSupportWindowController::buildUpdatePage()
{
    updateTicketView = new QWidget;
    updateTicketView->setObjectName(QStringLiteral("updateTicketView"));
    auto* layout = new QVBoxLayout(updateTicketView);
    updatingTicketTitle = new QLabel(updateTicketView);
    updatingTicketTitle->setObjectName(QStringLiteral("updatingTicketTitle"));
    QFont bold = updatingTicketTitle->font();
    bold.setBold(true);
    updatingTicketTitle->setFont(bold);
    // Plain text makes the label show a title literally. With the default automatic format, a
    // title containing tags could be rendered as markup.
    updatingTicketTitle->setTextFormat(Qt::PlainText);
    replyDescriptionLabel = new QLabel(QStringLiteral("Your reply: *"), updateTicketView);
    replyDescriptionTextView = new QPlainTextEdit(updateTicketView);
    replyDescriptionTextView->setObjectName(QStringLiteral("replyDescriptionTextView"));
    replyDescriptionTextView->setFont(descriptionFont());
    auto* dateRow = new QHBoxLayout;
    occuredReplyLabel = new QLabel(QStringLiteral("When did it occur?"), updateTicketView);
    occuredReplyPopUpButton = new QComboBox(updateTicketView);
    occuredReplyPopUpButton->setObjectName(QStringLiteral("occuredReplyPopUpButton"));
    occuredReplyPopUpButton->addItems({QString::fromUtf8(kSelectBelow), QStringLiteral("Just now"), QStringLiteral("On a date")});
    occuredDateReplyPicker = new QDateTimeEdit(QDateTime::currentDateTime(), updateTicketView);
    occuredDateReplyPicker->setObjectName(QStringLiteral("occuredDateReplyPicker"));
    occuredReplyStar = star(updateTicketView);
    dateRow->addWidget(occuredReplyLabel);
    dateRow->addWidget(occuredReplyPopUpButton);
    dateRow->addWidget(occuredDateReplyPicker);
    dateRow->addWidget(occuredReplyStar);
    dateRow->addStretch(1);
    auto* attachRow = new QHBoxLayout;
    // This box is left unticked here, whereas the one on the new ticket page starts ticked.
    attachFileReplyCheckBox = new QCheckBox(QStringLiteral("Attach the support files"), updateTicketView);
    attachFileReplyCheckBox->setObjectName(QStringLiteral("attachFileReplyCheckBox"));
    filesAttachedExplanationReplyButton = new QPushButton(QStringLiteral("Which files?"), updateTicketView);
    attachRow->addWidget(attachFileReplyCheckBox);
    attachRow->addWidget(filesAttachedExplanationReplyButton);
    attachRow->addStretch(1);
    layout->addWidget(updatingTicketTitle);
    layout->addWidget(replyDescriptionLabel);
    layout->addWidget(replyDescriptionTextView, 1);
    layout->addLayout(dateRow);
    layout->addLayout(attachRow);
    connect(occuredReplyPopUpButton, &QComboBox::activated, this, [this] {
        occuredChanged(occuredReplyPopUpButton, occuredDateReplyPicker, occuredReplyStar, occuredReplyLabel, true);
    });
    // Both "Which files?" buttons open the same sheet, so its text has to fit new tickets and
    // replies alike.
    connect(filesAttachedExplanationReplyButton, &QPushButton::clicked, this, [this] { filesAttachedExplanationWindow->open(); });
    return updateTicketView;
}

// Builds the last page: a title and a read-only text whose links can lead to a web page or to a
// folder on disk.
QWidget* ContactSupportWindowController::buildThankYouPage()
{
    thankYouView = new QWidget;
    thankYouView->setObjectName(QStringLiteral("thankYouView"));
    auto* layout = new QVBoxLayout(thankYouView);
    thankYouTitleField = new QLabel(QStringLiteral("Thank you!"), thankYouView);
    thankYouTitleField->setObjectName(QStringLiteral("thankYouTitleField"));
    thankYouTitleField->setTextFormat(Qt::PlainText);
    QFont bold = thankYouTitleField->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    thankYouTitleField->setFont(bold);
    thankYouTextView = new QTextBrowser(thankYouView);
    thankYouTextView->setObjectName(QStringLiteral("thankYouTextView"));
    // Without this the browser would try to load a clicked link into itself and replace the
    // message. anchorClicked is still emitted, so the handler below decides what happens.
    thankYouTextView->setOpenLinks(false);
    thankYouTextView->setFrameShape(QFrame::NoFrame);
    // Web links go through openUrl(). Everything else is taken as a file path, and the folder
    // holding it is opened: /tmp/out/logs.zip opens /tmp/out. Such links must be plain paths,
    // since a file: prefix would stay in the string and be read as part of a relative path. QUrl
    // lower-cases the scheme, so HTTPS matches too.
    connect(thankYouTextView, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            openUrl(url);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(url.toString()).absolutePath()));
    });
    layout->addWidget(thankYouTitleField);
    layout->addWidget(thankYouTextView, 1);
    return thankYouView;
}

// Creates both sheets hidden and parents them to the window, which owns them. They are reused each
// time they are shown, and being window modal they block this window but not the application's
// other windows.
void ContactSupportWindowController::buildSheets()
{
    filesAttachedExplanationWindow = new QDialog(this);
    filesAttachedExplanationWindow->setObjectName(QStringLiteral("filesAttachedExplanationWindow"));
    filesAttachedExplanationWindow->setWindowModality(Qt::WindowModal);
    auto* explanation = new QVBoxLayout(filesAttachedExplanationWindow);
    auto* text = new QLabel(QStringLiteral(
        "The support files hold the application's information, your description, the system profile,\n"
        "the application's preferences and Actions folder, its crash reports, the system logs\n"
        "and the files the application adds (playlists, schedule, logs)."), filesAttachedExplanationWindow);
    auto* close = new QPushButton(QStringLiteral("OK"), filesAttachedExplanationWindow);
    explanation->addWidget(text);
    explanation->addWidget(close, 0, Qt::AlignRight);
    // accept() only hides the dialog, so the same object can be opened again.
    connect(close, &QPushButton::clicked, filesAttachedExplanationWindow, &QDialog::accept);

    uploadingFilesWindow = new QDialog(this);
    uploadingFilesWindow->setObjectName(QStringLiteral("uploadingFilesWindow"));
    uploadingFilesWindow->setWindowModality(Qt::WindowModal);
    auto* uploading = new QVBoxLayout(uploadingFilesWindow);
    uploading->addWidget(new QLabel(QStringLiteral("Uploading the support files\u2026"), uploadingFilesWindow));
    uploadingIndicator = new QProgressBar(uploadingFilesWindow);
    uploadingIndicator->setObjectName(QStringLiteral("uploadingIndicator"));
    // The range 0 to 0 again means a busy bar, so this sheet shows that an upload is running but
    // not how far it has got.
    uploadingIndicator->setRange(0, 0);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), uploadingFilesWindow);
    uploading->addWidget(uploadingIndicator);
    uploading->addWidget(cancel, 0, Qt::AlignRight);
    // The button does not close the sheet itself; it only calls cancelUpload().
    connect(cancel, &QPushButton::clicked, this, [this] { cancelUpload(); });
}
