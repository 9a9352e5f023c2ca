#include "ContactSupportWindowController.h"

#include "TicketCell.h"
#include "platform/alerts/Alert.h"
#include "platform/alerts/MessageBoxPresenter.h"
#include "platform/http/Http.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

using namespace contactsupport;

namespace {

const QColor kRed(Qt::red);
const QColor kBlack(Qt::black);
const QColor kValidGreen(1, 123, 2);
constexpr int kWindowWidth = 620;
constexpr int kButtonBarHeight = 44;

void setColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}


QLabel* star(QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("*"), parent);
    setColor(label, kRed);
    return label;
}

// The description font: "Lucida Grande" 13 pt where it exists, the desktop's sans face otherwise.
QFont descriptionFont()
{
    QFont font(QStringLiteral("Lucida Grande"), 13);
    if (!QFontDatabase::families().contains(font.family()))
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont), font.setPointSize(13);
    return font;
}

}  // namespace

void NavigationContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor fill;
    fill.setRgbF(0.98f, 0.98f, 0.98f, 0.8f);
    painter.fillRect(rect(), fill);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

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
    contactTypeChose(contactRow());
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
    _zendeskController->setDelegate(nullptr);
    _profiler->setDelegate(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The interface

void ContactSupportWindowController::buildInterface()
{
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
    layout->addWidget(navigationView, 1);

    pages->addWidget(buildContactPage());
    pages->addWidget(buildProfilerPage());
    pages->addWidget(buildTicketsPage());
    pages->addWidget(buildUpdatePage());
    pages->addWidget(buildThankYouPage());
    playlistView->setVisible(playlists);

    auto* informationRow = new QHBoxLayout;
    indicator = new QProgressBar(_central);
    indicator->setObjectName(QStringLiteral("indicator"));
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
    connect(nextButton, &QPushButton::clicked, this, [this] {
        switch (_buttonMode) {
        case ButtonMode::Next: nextButtonPushed(); break;
        case ButtonMode::SubmitNewTicket: submitNewTicket(); break;
        case ButtonMode::UpdateTicket: updateTicketFromRelatedTickets(); break;
        case ButtonMode::GatherAndSave: gatherAndSave(); break;
        case ButtonMode::Done: done(); break;
        }
    });

    buildSheets();
    setFixedSize(kWindowWidth, playlists ? 720 : 600);
    setButtonMode(ButtonMode::Next);

    _shake = new QPropertyAnimation(_central, "pos", this);
    _shake->setDuration(kShakeMilliseconds);
    showPage(Page::Contact);
    emailField->setFocus();
}

QWidget* ContactSupportWindowController::buildContactPage()
{
    contactTypeView = new QWidget;
    contactTypeView->setObjectName(QStringLiteral("contactTypeView"));
    auto* layout = new QVBoxLayout(contactTypeView);
    layout->addWidget(new QLabel(QStringLiteral("How can we help you?"), contactTypeView));
    contactTypeChoiceMatrix = new QButtonGroup(contactTypeView);
    contactTypeChoiceMatrix->setObjectName(QStringLiteral("contactTypeChoiceMatrix"));
    const QStringList rows = {QStringLiteral("Submit a new ticket"), QStringLiteral("Update an existing ticket"),
                              QStringLiteral("Gather logs (to send them by other means)")};
    for (int row = 0; row < rows.size(); ++row) {
        auto* button = new QRadioButton(rows[row], contactTypeView);
        contactTypeChoiceMatrix->addButton(button, row);
        layout->addWidget(button);
    }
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
    emailStatusLabel->setTextFormat(Qt::RichText);
    connect(emailStatusLabel, &QLabel::linkActivated, this, [this](const QString& link) { openUrl(QUrl(link)); });
    grid->addWidget(emailLabel, 0, 0);
    grid->addWidget(emailField, 0, 1);
    grid->addWidget(verifiedImageView, 0, 2);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(passwordField, 1, 1);
    grid->addWidget(emailStatusLabel, 2, 0, 1, 3);
    layout->addWidget(zendeskEmailView);
    layout->addStretch(1);
    connect(emailField, &QLineEdit::textEdited, this, [this] {
        _needToCreateNewUser = false;
        checkEmailAddress();
    });
    connect(emailField, &QLineEdit::editingFinished, this, [this] {
        if (!emailField->text().isEmpty())
            setColor(emailLabel, kBlack);
    });
    return contactTypeView;
}

QWidget* ContactSupportWindowController::buildProfilerPage()
{
    profilerView = new QWidget;
    profilerView->setObjectName(QStringLiteral("profilerView"));
    auto* layout = new QVBoxLayout(profilerView);

    userInfosView = new QWidget(profilerView);
    userInfosView->setObjectName(QStringLiteral("userInfosView"));
    auto* grid = new QGridLayout(userInfosView);
    grid->setContentsMargins(0, 0, 0, 0);
    auto field = [&](int row, const QString& title, QLabel*& label, QLineEdit*& edit, const char* name,
                     std::function<void(const QString&)> store) {
        label = new QLabel(title, userInfosView);
        edit = new QLineEdit(userInfosView);
        edit->setObjectName(QString::fromLatin1(name));
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        QLabel* l = label;
        QLineEdit* e = edit;
        connect(edit, &QLineEdit::textChanged, this, [store, e] { store(e->text()); });
        connect(edit, &QLineEdit::editingFinished, this, [this, l, e] {
            if (!e->text().isEmpty())
                setColor(l, kBlack);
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
    const QList<QString> objects = requesterTypeObjects();
    for (int i = 0; i < titles.size(); ++i)
        requesterType->addItem(titles[i], objects[i]);
    grid->addWidget(requesterTypeLabel, 2, 0);
    grid->addWidget(requesterType, 2, 1);
    connect(requesterType, &QComboBox::activated, this, [this](int item) { requesterTypeAction(item); });
    field(3, QStringLiteral("End user's company:"), endUserCompanyLabel, endUserCompanyField, "endUserCompanyField",
          [this](const QString& t) { _profiler->setEndUserCompany(t); });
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
    layout->addWidget(problemDescriptionTextView, 1);

    dateControlView = new QWidget(profilerView);
    dateControlView->setObjectName(QStringLiteral("dateControlView"));
    auto* dateRow = new QHBoxLayout(dateControlView);
    dateRow->setContentsMargins(0, 0, 0, 0);
    occuredLabel = new QLabel(QStringLiteral("When did it occur?"), dateControlView);
    occuredPopUpButton = new QComboBox(dateControlView);
    occuredPopUpButton->setObjectName(QStringLiteral("occuredPopUpButton"));
    occuredPopUpButton->addItems({QString::fromUtf8(kSelectBelow), QStringLiteral("Just now"), QStringLiteral("On a date")});
    occuredDatePicker = new QDateTimeEdit(QDateTime::currentDateTime(), dateControlView);
    occuredDatePicker->setObjectName(QStringLiteral("occuredDatePicker"));
    occuredStar = star(dateControlView);
    dateRow->addWidget(occuredLabel);
    dateRow->addWidget(occuredPopUpButton);
    dateRow->addWidget(occuredDatePicker);
    dateRow->addWidget(occuredStar);
    dateRow->addStretch(1);
    layout->addWidget(dateControlView);
    connect(occuredPopUpButton, &QComboBox::activated, this, [this] {
        occuredChanged(occuredPopUpButton, occuredDatePicker, occuredStar, occuredLabel, false);
    });
    connect(occuredDatePicker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& date) {
        if (occuredPopUpButton->currentIndex() > 1)
            _profiler->setOccuredDate(date);
    });

    checkBoxView = new QWidget(profilerView);
    checkBoxView->setObjectName(QStringLiteral("checkBoxView"));
    auto* boxes = new QGridLayout(checkBoxView);
    boxes->setContentsMargins(0, 0, 0, 0);
    knowledgeBaseCheckBox = new QCheckBox(QStringLiteral("I have already searched the"), checkBoxView);
    knowledgeBaseHyperLinkLabel = new QLabel(checkBoxView);
    knowledgeBaseHyperLinkLabel->setObjectName(QStringLiteral("knowledgeBaseHyperLinkLabel"));
    knowledgeBaseHyperLinkLabel->setTextFormat(Qt::RichText);
    const QFont labelFont = knowledgeBaseHyperLinkLabel->font();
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
    connect(agreeCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        _profiler->setAgree(on);
        updateSendButton();
    });
    connect(filesAttachedExplanationButton, &QPushButton::clicked, this, [this] { filesAttachedExplanationWindow->open(); });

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
    removePlaylistButton->setEnabled(false);
    playlistLayout->addWidget(playlistTableView, 1, 0, 1, 3);
    playlistLayout->addWidget(addButton, 2, 0);
    playlistLayout->addWidget(removePlaylistButton, 2, 1);
    playlistLayout->setColumnStretch(2, 1);
    layout->addWidget(playlistView);
    connect(addButton, &QPushButton::clicked, this, [this] { addPlaylist(); });
    connect(removePlaylistButton, &QPushButton::clicked, this, [this] { removePlaylist(); });
    connect(playlistTableView, &QListWidget::currentRowChanged, this,
            [this](int row) { removePlaylistButton->setEnabled(row >= 0); });
    return profilerView;
}

QWidget* ContactSupportWindowController::buildTicketsPage()
{
    ticketsView = new QWidget;
    ticketsView->setObjectName(QStringLiteral("ticketsView"));
    auto* layout = new QVBoxLayout(ticketsView);
    ticketModel = new QStandardItemModel(0, 2, ticketsView);
    ticketModel->setHorizontalHeaderLabels({QStringLiteral("tickets"), QStringLiteral("selected")});
    ticketListingTableView = new QTableView(ticketsView);
    ticketListingTableView->setObjectName(QStringLiteral("ticketListingTableView"));
    ticketListingTableView->setModel(ticketModel);
    ticketListingTableView->setItemDelegateForColumn(0, new TicketCell(ticketListingTableView));
    ticketListingTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ticketListingTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    ticketListingTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ticketListingTableView->horizontalHeader()->hide();
    ticketListingTableView->verticalHeader()->hide();
    ticketListingTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ticketListingTableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ticketListingTableView->verticalHeader()->setDefaultSectionSize(40);
    noTicketsFoundField = new QLabel(ticketsView);
    noTicketsFoundField->setObjectName(QStringLiteral("noTicketsFoundField"));
    noTicketsFoundField->setWordWrap(true);
    noTicketsFoundField->setTextFormat(Qt::RichText);
    noTicketsFoundField->setAlignment(Qt::AlignCenter);
    connect(noTicketsFoundField, &QLabel::linkActivated, this, [this](const QString& link) { openUrl(QUrl(link)); });
    noTicketsFoundField->hide();
    auto* viewOnline = new QPushButton(QStringLiteral("View Ticket Online"), ticketsView);
    layout->addWidget(ticketListingTableView, 1);
    layout->addWidget(noTicketsFoundField, 1);
    layout->addWidget(viewOnline, 0, Qt::AlignRight);
    connect(viewOnline, &QPushButton::clicked, this, [this] { viewTicketOnline(); });
    connect(ticketModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (item->column() == 1 && !_reloadingTickets)
            setTicketSelected(item->row(), item->checkState() == Qt::Checked);
    });
    connect(ticketListingTableView, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == 0)
            setTicketSelected(index.row(), true);
    });
    return ticketsView;
}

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
    connect(filesAttachedExplanationReplyButton, &QPushButton::clicked, this, [this] { filesAttachedExplanationWindow->open(); });
    return updateTicketView;
}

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
    thankYouTextView->setOpenLinks(false);
    thankYouTextView->setFrameShape(QFrame::NoFrame);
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
    connect(close, &QPushButton::clicked, filesAttachedExplanationWindow, &QDialog::accept);

    uploadingFilesWindow = new QDialog(this);
    uploadingFilesWindow->setObjectName(QStringLiteral("uploadingFilesWindow"));
    uploadingFilesWindow->setWindowModality(Qt::WindowModal);
    auto* uploading = new QVBoxLayout(uploadingFilesWindow);
    uploading->addWidget(new QLabel(QStringLiteral("Uploading the support files\u2026"), uploadingFilesWindow));
    uploadingIndicator = new QProgressBar(uploadingFilesWindow);
    uploadingIndicator->setObjectName(QStringLiteral("uploadingIndicator"));
    uploadingIndicator->setRange(0, 0);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), uploadingFilesWindow);
    uploading->addWidget(uploadingIndicator);
    uploading->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelUpload(); });
}

// ---------------------------------------------------------------------------------------------
// Showing and navigating

void ContactSupportWindowController::showWindow()
{
    show();
    raise();
    activateWindow();
    showContactView();
    _systemProfileRetrieved = false;
    checkConnectionToZendesk();
}

void ContactSupportWindowController::setDesk(const ZendeskController::Desk& desk, bool usable)
{
    const bool wasUsable = _services.deskUsable;
    _services.desk = desk;
    _services.deskUsable = usable;
    _zendeskController->setDesk(desk);
    const QFont labelFont = knowledgeBaseHyperLinkLabel->font();
    knowledgeBaseHyperLinkLabel->setText(stringFromHTML(
        QStringLiteral("<a href=\"%1\">Knowledge Base</a>").arg((deskAddress() + QStringLiteral("/forums")).toHtmlEscaped()),
        labelFont.family(), QFontInfo(labelFont).pixelSize()));
    if (usable && !wasUsable)
        _zendeskController->getTicketFieldsInfoWithID(QStringLiteral("246855"));
    if (isVisible() && _currentlyDisplayView == Page::Contact)
        checkConnectionToZendesk();
}

void ContactSupportWindowController::closeEvent(QCloseEvent* event)
{
    // One window lives for the whole run: closing only hides it.
    event->ignore();
    hide();
}

int ContactSupportWindowController::contactRow() const
{
    return contactTypeChoiceMatrix ? contactTypeChoiceMatrix->checkedId() : kRowNewTicket;
}

void ContactSupportWindowController::showPage(Page page)
{
    _currentlyDisplayView = page;
    ++_pageSerial;
    switch (page) {
    case Page::None: break;
    case Page::Contact: pages->setCurrentWidget(contactTypeView); break;
    case Page::Submit:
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
    if (mode == ButtonMode::SubmitNewTicket)
        _zendeskCurrentAction = kNewTicket;
    if (mode == ButtonMode::Done)
        _zendeskCurrentAction = kGatherLogs;
    placeButtons();
}

void ContactSupportWindowController::placeButtons()
{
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
        zendeskEmailView->hide();
        newTicket->setEnabled(false);
        update->setEnabled(false);
        contactTypeChoiceMatrix->button(kRowGatherLogs)->setChecked(true);
    }
}

void ContactSupportWindowController::contactTypeChose(int row)
{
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
    checkEmailAddress();
}

bool ContactSupportWindowController::checkEmailAddress()
{
    const EmailCheck check = contactsupport::checkEmailAddress(emailField->text());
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
    if (check.markLabel)
        setColor(emailLabel, kRed);
    return true;
}

void ContactSupportWindowController::showContactView()
{
    _needToCreateNewUser = false;
    navigationTitleField->setText(QStringLiteral("Welcome"));
    emailStatusLabel->clear();
    emailStatusLabel->hide();
    verifiedImageView->hide();
    if (contactRow() != kRowGatherLogs) {
        emailField->setFocus();
        checkEmailAddress();
    }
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
        if (_needToCreateNewUser) {
            showSubmitView();
            return;
        }
        setInformationString(QStringLiteral("Validating email address\u2026"), kBlack, false);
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
    switch (previousPageFrom(from, contactRow())) {
    case Page::Contact:
        showContactView();
        checkConnectionToZendesk();
        break;
    case Page::Submit: showSubmitView(); break;
    case Page::GatherLogs: showGatherLogsView(); break;
    case Page::Update: showUpdateView(); break;
    case Page::Tickets: {
        showTicketsView();
        const int row = selectedTicketRow();
        if (row >= 0) {
            ticketListingTableView->selectRow(row);
            nextButton->setEnabled(true);
        }
        break;
    }
    default: break;
    }
    if (from == Page::ThankYou)
        thankYouTitleField->setText(QStringLiteral("Thank you!"));
}

void ContactSupportWindowController::showSubmitView()
{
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
    updateSendButton();
}

void ContactSupportWindowController::showGatherLogsView()
{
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
    nextButton->setEnabled(false);
    setButtonMode(ButtonMode::Next);
    showPage(Page::Tickets);
}

void ContactSupportWindowController::showUpdateView()
{
    nextButton->setEnabled(_systemProfileRetrieved);
    occuredReplyPopUpButton->setCurrentIndex(0);
    occuredDateReplyPicker->hide();
    occuredReplyStar->hide();
    occuredDateReplyPicker->setDateTime(QDateTime::currentDateTime());
    navigationTitleField->setText(QStringLiteral("Description"));
    setColor(replyDescriptionLabel, kBlack);
    setColor(occuredReplyLabel, kBlack);
    const QVariantMap ticket = selectedTicket();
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
    form.endUserCompanyVisible = !endUserCompanyField->isHidden();
    form.description = problemDescriptionTextView->toPlainText();
    form.occuredItem = occuredPopUpButton->currentIndex();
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
    const bool endUserCompany = item == 2 || item == 3;
    endUserCompanyLabel->setVisible(endUserCompany);
    endUserCompanyField->setVisible(endUserCompany);
    endUserCompanyStar->setVisible(endUserCompany);
}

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
        _profiler->setOccuredDate(picker->dateTime());
    }
}

// ---------------------------------------------------------------------------------------------
// Small things

void ContactSupportWindowController::shakeWindow()
{
    const QList<int> xs = shakeKeyValues(_central->pos().x(), _central->width());
    const int y = _central->pos().y();
    _shake->stop();
    _shake->setDuration(kShakeMilliseconds);
    for (int i = 0; i < xs.size(); ++i)
        _shake->setKeyValueAt(double(i) / (xs.size() - 1), QPoint(xs[i], y));
    _shake->start();
}

void ContactSupportWindowController::setInformationString(const QString& text, const QColor& color, bool hideIndicator)
{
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
    return informationLabel->isHidden() ? QString() : informationLabel->text();
}

void ContactSupportWindowController::afterDelay(std::function<void()> step)
{
    // A step whose page was left meanwhile does nothing.
    const quint64 serial = _pageSerial;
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
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return QDir::homePath();
}

void ContactSupportWindowController::viewTicketOnline()
{
    const QVariantMap ticket = selectedTicket();
    if (ticket.isEmpty())
        return;
    const bool opened = openUrl(QUrl(ticketPage(deskAddress(), ticket.value(QStringLiteral("ticketID")).toString())));
    log(opened ? QStringLiteral("Opened successfully.") : QStringLiteral("Failed to open URL."));
}

void ContactSupportWindowController::addPlaylist()
{
    auto done = [this](const QStringList& paths) {
        for (const QString& path : paths) {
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
    connect(dialog, &QFileDialog::filesSelected, this, done);
    dialog->open();
}

void ContactSupportWindowController::removePlaylist()
{
    const int row = playlistTableView->currentRow();
    if (row < 0 || row >= _profiler->playlistsInvolved().size())
        return;
    _profiler->playlistsInvolved().removeAt(row);
    delete playlistTableView->takeItem(row);
}

// ---------------------------------------------------------------------------------------------
// Tickets

void ContactSupportWindowController::reloadTickets()
{
    const bool wasReloading = _reloadingTickets;
    _reloadingTickets = true;
    ticketModel->removeRows(0, ticketModel->rowCount());
    for (const QVariantMap& ticket : _zendeskController->relatedTickets()) {
        auto* cell = new QStandardItem;
        cell->setData(ticket, Qt::UserRole);
        cell->setData(ticket.value(QStringLiteral("subject")).toString() + QLatin1Char('\n') + TicketCell::secondLine(ticket),
                      Qt::ToolTipRole);
        auto* selected = new QStandardItem;
        selected->setCheckable(true);
        selected->setCheckState(ticket.value(QStringLiteral("selected")).toBool() ? Qt::Checked : Qt::Unchecked);
        ticketModel->appendRow({cell, selected});
    }
    _reloadingTickets = wasReloading;
}

void ContactSupportWindowController::setTicketSelected(int row, bool selected)
{
    QList<QVariantMap> tickets = _zendeskController->relatedTickets();
    for (QVariantMap& ticket : tickets)
        ticket[QStringLiteral("selected")] = false;
    if (row >= 0 && row < tickets.size())
        tickets[row][QStringLiteral("selected")] = selected;
    _zendeskController->setRelatedTickets(tickets);
    reloadTickets();
    if (selected && row >= 0)
        ticketListingTableView->selectRow(row);
    nextButton->setEnabled(selectedTicketRow() >= 0);
}

int ContactSupportWindowController::selectedTicketRow() const
{
    const QList<QVariantMap>& tickets = _zendeskController->relatedTickets();
    for (int i = 0; i < tickets.size(); ++i)
        if (tickets[i].value(QStringLiteral("selected")).toBool())
            return i;
    return -1;
}

QVariantMap ContactSupportWindowController::selectedTicket() const
{
    const int row = selectedTicketRow();
    return row < 0 ? QVariantMap() : _zendeskController->relatedTickets().at(row);
}

// ---------------------------------------------------------------------------------------------
// The connection test and the system profile

void ContactSupportWindowController::checkConnectionToZendesk()
{
    if (_zendeskTestConnection) {
        _zendeskTestConnection->cancel();
        _zendeskTestConnection->deleteLater();
    }
    setInformationString(QStringLiteral("Trying to connect to zendesk\u2026"), kBlack, false);
    if (!_services.deskUsable || deskAddress().isEmpty()) {
        // No desk address or no stored credential: as without a connection.
        QTimer::singleShot(0, this, [this] {
            _connectedToZendesk = false;
            gotoContactViewAndChooseGatherLogs();
            retrieveXMLProfile();
        });
        return;
    }
    platform::http::Request request;
    request.url = QUrl(deskAddress() + QStringLiteral("/home"));
    platform::http::Transport* transport = _services.transport;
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
    connect(transfer, &platform::http::Transfer::responseReceived, this, [this, transfer] {
        transfer->cancel();
        transfer->deleteLater();
        _connectedToZendesk = true;
        setInformationString(QString(), kBlack, true);
        updateContactViewAccordingToConnection();
        // The field options asked for at launch, when the desk could not be reached then.
        if (!ticketFieldsComplete() && !_zendeskController->isRequestInFlight() && _zendeskController->queuedRequestCount() == 0)
            requestMissingTicketFields();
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
    const auto& fields = _zendeskController->ticketFieldsInfoDict();
    for (const char* id : {"246855", "254783", "263331"})
        if (!fields.contains(QString::fromLatin1(id)))
            return false;
    return true;
}

void ContactSupportWindowController::requestMissingTicketFields()
{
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
    switch (_zendeskController->zendeskUserState()) {
    case 2:
        emailStatusLabel->show();
        setColor(emailStatusLabel, kRed);
        if (row == kRowUpdateTicket) {
            emailStatusLabel->setText(richText(unknownEmailForUpdateText(), {}));
            nextButton->setEnabled(true);
        } else if (row == kRowNewTicket) {
            emailStatusLabel->setText(richText(unknownEmailForNewTicketText(_profiler->email()), {}));
            _needToCreateNewUser = true;
            nextButton->setEnabled(true);
        }
        shakeWindow();
        break;
    case 1:
        // One confirmation e-mail per address: pressing Continue again looks the user up again.
        if (_verificationMailedTo.compare(_profiler->email(), Qt::CaseInsensitive) == 0) {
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
    const QString error = _zendeskController->lastErrorDescription();
    if (!error.isEmpty()) {
        emailStatusLabel->show();
        setColor(emailStatusLabel, kRed);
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
    if (_needToCreateNewUser) {
        _zendeskController->createUserWithEmail(_profiler->email(), _profiler->yourName());
        nextButton->setEnabled(false);
        return;
    }
    _zendeskCurrentAction = kNewTicket;
    nextButton->setEnabled(false);
    writeBundle(desktopFolder(), kNewTicket);
}

void ContactSupportWindowController::newUserCreated()
{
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
    if (action == kUpdateWithAttachment)
        replyDate = occuredDateReplyPicker->dateTime();
    setInformationString(QStringLiteral("Gathering the support files\u2026"), kBlack, false);
    if (!_writer->createSupportFolderAtPath(parent, action, replyDate))
        log(QStringLiteral("A support bundle is being written already"));
}

void ContactSupportWindowController::supportFolderZipped(const SupportBundleResult& result)
{
    setInformationString(QString(), kBlack, true);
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
    if (_profiler->requesterType() == QLatin1String("end-user"))
        _profiler->setYourCompany(QString()); // the desk receives "-"
    _zendeskController->createZendeskTicketWithUploadToken(token, _profiler->yourName(), _profiler->email(),
                                                           _profiler->title(), _profiler->problemDescription(),
                                                           _profiler->yourCompany(), _profiler->endUserCompany());
    _profiler->setYourCompany(yourCompanyField->text());
}

void ContactSupportWindowController::filesUploadedWithToken(const QString& token)
{
    if (_zendeskCurrentAction != kNewTicket && _zendeskCurrentAction != kUpdateWithAttachment)
        return;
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
    if (!_supportFolderWasTooLarge)
        _newUserCreated = false;
}

void ContactSupportWindowController::zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const QString& ticketID)
{
    if (_zendeskCurrentAction != kGatherLogs)
        closeUploadingFilesWindow();
    nextButton->setEnabled(true);
    const QVariantMap ticket = selectedTicket();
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
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, chosen);
    dialog->open();
}

void ContactSupportWindowController::gotoContactViewAndChooseGatherLogs()
{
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
    contactTypeChoiceMatrix->button(kRowGatherLogs)->setChecked(true);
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
    _zendeskController->cancelZendeskConnection();
    closeUploadingFilesWindow();
    nextButton->setEnabled(true);
}
