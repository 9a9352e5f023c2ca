#pragma once
// The contact-support wizard of both programs: submit a new ticket to the help desk, update one
// of the user's open tickets, or gather logs into a folder. Its pages sit in a stacked widget
// inside the navigation view, with our own back and next buttons; the next button's mode sets
// its title, width and action. It drives the Profiler (the request's data and the system
// profile), the help-desk client and the bundle writer, and reacts to their answers here.
//
// One controller lives for the whole run of its program; closing the window only hides it.
// Everything runs on the main thread. Dialogs, alerts, the 1.5 s steps and the network are
// services that tests replace.
#include "ContactSupportPages.h"
#include "Profiler.h"
#include "SupportBundleWriter.h"
#include "SupportHost.h"
#include "ZendeskController.h"

#include <QDateTime>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTableView;
class QTextBrowser;
class QListWidget;

namespace platform::alerts {
class Presenter;
}
namespace platform::http {
class Transfer;
class Transport;
}

// What the wizard asks of its program (the host): whether the involved-playlists list is shown,
// the files the host adds for a date, and fresh application information before a bundle.
class ContactSupportWindowController_Delegate : public SupportBundleHost {
public:
    bool showInvolvedPlaylistsView() override = 0;
    QStringList supportFilePathsWithDate(const QDateTime& date) override = 0;
    std::optional<QVariantMap> applicationInformationForSupport() override = 0;
};

// The navigation view: light grey at 80 % with a black 1 px frame.
class NavigationContentView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A plain-text editor that tells its delegate of every change.
class DidChangeTextView_Protocol {
public:
    virtual ~DidChangeTextView_Protocol() = default;
    virtual void textViewDidChangeText() {}
};

class ContactSupportWindowController : public QWidget,
                                       public ContactSupportController,
                                       public ZendeskControllerDelegate_Protocol,
                                       public ProfilerDelegate_Protocol {
    Q_OBJECT
public:
    struct Services {
        // The desk: its address and agent; `usable` false (no address or no stored credential)
        // makes the contact page act as without a connection.
        ZendeskController::Desk desk;
        bool deskUsable = false;
        platform::http::Transport* transport = nullptr;     // null: the client's own network transport
        platform::alerts::Presenter* alerts = nullptr;      // null: message boxes on the window
        // Runs `step` after `milliseconds` (a single-shot timer when empty).
        std::function<void(int milliseconds, std::function<void()> step)> delay;
        // A folder chosen in a window-modal dialog (accept button "Save") from `start`; empty: cancelled.
        std::function<void(QWidget* window, const QString& start, std::function<void(const QString&)> done)> chooseFolder;
        // Playlist files chosen in a window-modal dialog from `start`.
        std::function<void(QWidget* window, const QString& start, std::function<void(const QStringList&)> done)> choosePlaylists;
        std::function<bool(const QUrl&)> openUrl;           // QDesktopServices when empty
        QString desktopFolder;                              // empty: Desktop, else the home folder
        QString pathPrefix;                                 // the "Path Prefix" preference
        SupportBundleWriter::Settings bundle;
        std::function<void(Profiler&)> setUpProfiler;       // helper folder, preferences file...
        std::function<void(const QString&)> log;            // diagnostic lines
    };

    ContactSupportWindowController(const QVariantMap& applicationInfo, ContactSupportWindowController_Delegate* delegate,
                                   Services services, QWidget* parent = nullptr);
    ~ContactSupportWindowController() override;

    // ContactSupportController: shows the window on the contact page and tests the connection.
    void showWindow() override;
    // The desk as read from the preferences and the keyring; `usable` false acts as without one.
    void setDesk(const ZendeskController::Desk& desk, bool usable);
    QVariantMap applicationInfo() override { return _applicationInfo; }
    QVariantMap applicationInfo() const override { return _applicationInfo; }

    // ---- state, for the host and tests ----
    contactsupport::Page currentPage() const { return _currentlyDisplayView; }
    int contactRow() const;
    int zendeskCurrentAction() const { return _zendeskCurrentAction; }
    contactsupport::ButtonMode buttonMode() const { return _buttonMode; }
    bool connectedToZendesk() const { return _connectedToZendesk; }
    bool systemProfileRetrievedFlag() const { return _systemProfileRetrieved; }
    bool supportFolderWasTooLarge() const { return _supportFolderWasTooLarge; }
    QString zippedSupportFolderPath() const { return _zippedSupportFolderPath; }
    Profiler& profiler() { return *_profiler; }
    ZendeskController& zendeskController() { return *_zendeskController; }
    SupportBundleWriter& bundleWriter() { return *_writer; }
    QPropertyAnimation* shakeAnimation() const { return _shake; }
    QWidget* centralWidget() const { return _central; }
    bool isUploadingSheetVisible() const;

    // ---- actions ----
    void contactTypeChose(int row);
    bool checkEmailAddress();
    void nextButtonPushed();
    void previousButtonPushed();
    void submitNewTicket();
    void updateTicketFromRelatedTickets();
    void gatherAndSave();
    void done();
    void cancelUpload();
    void addPlaylist();
    void removePlaylist();
    void viewTicketOnline();
    void shakeWindow();
    void setInformationString(const QString& text, const QColor& color, bool hideIndicator);
    void checkConnectionToZendesk();
    void retrieveXMLProfile();
    // Ticks (or unticks) the ticket of `row`; at most one is ticked.
    void setTicketSelected(int row, bool selected);
    QString informationText() const;

    // ---- the client's callbacks ----
    void userHasBeenVerified() override;
    void newUserCreated() override;
    void userInfoRetrieved() override;
    void zendeskTicketSentSuccessFullyWithTicketUniqueID(const QString& ticketID) override;
    void zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const QString& ticketID) override;
    void ticketListingRetrieved() override;
    void filesUploadedWithToken(const QString& token) override;
    void zendeskConnectionDidFail() override;
    void ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& fieldID) override;
    void creationTicketCanceled() override;
    void userInfoRetrievedFailed() override;
    void creationTicketFailedErrorDescription(const QString& message) override;
    void updateTicketFailedErrorDescription(const QString& message) override;

    // ---- the Profiler's ----
    void systemProfileRetrieved() override;
    void deviceModelNameRetrieved() override;

    // The outlets, by their names (findChild works as well).
    QLabel* navigationTitleField = nullptr;
    NavigationContentView* navigationView = nullptr;
    QStackedWidget* pages = nullptr;
    QPushButton* nextButton = nullptr;
    QPushButton* previousButton = nullptr;
    QLabel* contactSupportVersionLabel = nullptr;
    QLabel* informationLabel = nullptr;
    QProgressBar* indicator = nullptr;
    QLabel* missingInfosLabel = nullptr;
    QWidget* contactTypeView = nullptr;
    QButtonGroup* contactTypeChoiceMatrix = nullptr;
    QWidget* zendeskEmailView = nullptr;
    QLineEdit* emailField = nullptr;
    QLabel* emailLabel = nullptr;
    QLineEdit* passwordField = nullptr;
    QLabel* passwordLabel = nullptr;
    QLabel* emailStatusLabel = nullptr;
    QLabel* verifiedImageView = nullptr;
    QWidget* profilerView = nullptr;
    QWidget* userInfosView = nullptr;
    QLineEdit* yourNameField = nullptr;
    QLabel* yourNameLabel = nullptr;
    QLineEdit* yourCompanyField = nullptr;
    QLabel* yourCompanyLabel = nullptr;
    QComboBox* requesterType = nullptr;
    QLabel* requesterTypeLabel = nullptr;
    QLineEdit* endUserCompanyField = nullptr;
    QLabel* endUserCompanyLabel = nullptr;
    QLabel* endUserCompanyStar = nullptr;
    QLineEdit* titleField = nullptr;
    QLabel* titleLabel = nullptr;
    QPlainTextEdit* problemDescriptionTextView = nullptr;
    QLabel* problemDescriptionLabel = nullptr;
    QWidget* dateControlView = nullptr;
    QComboBox* occuredPopUpButton = nullptr;
    QDateTimeEdit* occuredDatePicker = nullptr;
    QLabel* occuredLabel = nullptr;
    QLabel* occuredStar = nullptr;
    QWidget* checkBoxView = nullptr;
    QCheckBox* knowledgeBaseCheckBox = nullptr;
    QLabel* knowledgeBaseHyperLinkLabel = nullptr;
    QCheckBox* agreeCheckBox = nullptr;
    QCheckBox* attachFileCheckBox = nullptr;
    QPushButton* filesAttachedExplanationButton = nullptr;
    QPushButton* sendButton = nullptr; // the next button, which sends from the description page
    QWidget* ticketsView = nullptr;
    QTableView* ticketListingTableView = nullptr;
    QStandardItemModel* ticketModel = nullptr;
    QLabel* noTicketsFoundField = nullptr;
    QWidget* updateTicketView = nullptr;
    QLabel* updatingTicketTitle = nullptr;
    QPlainTextEdit* replyDescriptionTextView = nullptr;
    QLabel* replyDescriptionLabel = nullptr;
    QComboBox* occuredReplyPopUpButton = nullptr;
    QDateTimeEdit* occuredDateReplyPicker = nullptr;
    QLabel* occuredReplyLabel = nullptr;
    QLabel* occuredReplyStar = nullptr;
    QCheckBox* attachFileReplyCheckBox = nullptr;
    QPushButton* filesAttachedExplanationReplyButton = nullptr;
    QWidget* thankYouView = nullptr;
    QLabel* thankYouTitleField = nullptr;
    QTextBrowser* thankYouTextView = nullptr;
    QWidget* playlistView = nullptr;
    QListWidget* playlistTableView = nullptr;
    QPushButton* removePlaylistButton = nullptr;
    QDialog* filesAttachedExplanationWindow = nullptr;
    QDialog* uploadingFilesWindow = nullptr;
    QProgressBar* uploadingIndicator = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildInterface();
    QWidget* buildContactPage();
    QWidget* buildProfilerPage();
    QWidget* buildTicketsPage();
    QWidget* buildUpdatePage();
    QWidget* buildThankYouPage();
    void buildSheets();
    void showPage(contactsupport::Page page);
    void showContactView();
    void showSubmitView();
    void showGatherLogsView();
    void showTicketsView();
    void showUpdateView();
    void showThankYouView();
    void showResult(const contactsupport::ResultPage& page);
    void showError(const QString& message);
    void setButtonMode(contactsupport::ButtonMode mode);
    void placeButtons();
    void updateContactViewAccordingToConnection();
    void gotoContactViewAndChooseGatherLogs();
    void showSubmitViewAfterDelay();
    void showListingTicketsAfterDelay();
    void listTickets();
    bool checkProfilerMissingInfos();
    bool checkUpdateTickerMissingInfo();
    void submitTheTicketToZendesk(const QString& token);
    void updateSendButton();
    bool ticketFieldsComplete() const;
    void requestMissingTicketFields();
    void showVerificationPending(bool justSent);
    QString replyWithBundleNotes() const;
    QString noTicketSentence() const;
    static QString bundleFailureSentence(const SupportBundleResult& result);
    void writeBundle(const QString& parent, int action);
    void supportFolderZipped(const SupportBundleResult& result);
    void showUploadingFilesWindow();
    void closeUploadingFilesWindow();
    void occuredChanged(QComboBox* popUp, QDateTimeEdit* picker, QLabel* star, QLabel* label, bool reply);
    void requesterTypeAction(int item);
    void reloadTickets();
    int selectedTicketRow() const;
    QVariantMap selectedTicket() const;
    void afterDelay(std::function<void()> step);
    void alert(const QString& title, const QString& text);
    bool openUrl(const QUrl& url);
    void log(const QString& line) const;
    QString desktopFolder() const;
    QString deskAddress() const { return _services.desk.address; }
    QString failureText(bool update, const QString& error) const;

    Services _services;
    contactsupport::Page _currentlyDisplayView = contactsupport::Page::None;
    std::unique_ptr<Profiler> _profiler;
    std::unique_ptr<ZendeskController> _zendeskController;
    std::unique_ptr<SupportBundleWriter> _writer;
    bool _triedToSend = false;
    bool _connectedToZendesk = false;
    bool _interfaceWithoutUserInfos = true;
    bool _systemProfileRetrieved = false;
    bool _XMLSystemProfileRunningRetrieving = false;
    QString _zippedSupportFolderPath;
    QVariantMap _applicationInfo;
    ContactSupportWindowController_Delegate* _delegate = nullptr;
    int _zendeskCurrentAction = 0;
    bool _supportFolderWasTooLarge = false;
    QString _tooLargeZipPath;
    bool _needToCreateNewUser = false;
    QString _verificationMailedTo; // the address a confirmation e-mail went to in this run
    bool _newUserCreated = false;
    QPointer<platform::http::Transfer> _zendeskTestConnection;
    contactsupport::ButtonMode _buttonMode = contactsupport::ButtonMode::Next;
    quint64 _pageSerial = 0; // counts page changes: a delayed step of a page left does nothing
    bool _signInRefused = false;
    bool _reloadingTickets = false; // the table is being refilled: its check boxes are not the user's
    QWidget* _central = nullptr;
    QWidget* _buttonBar = nullptr;
    QPropertyAnimation* _shake = nullptr;
    std::unique_ptr<platform::alerts::Presenter> _ownAlerts;
    std::unique_ptr<platform::http::Transport> _ownTransport; // the connection test's, without one given
};
