#pragma once
// The support window's page logic, without widgets: the e-mail check, the form checks, the next
// button's modes and where they place the buttons, the page graph walked by the next and back
// buttons, the shake's key values and the rich texts of the result page (every value filled in
// is HTML-escaped; only the window's own addresses become links).
#include <QList>
#include <QString>

namespace contactsupport {

// The rows of the contact page.
enum ContactRow { kRowNewTicket = 0, kRowUpdateTicket = 1, kRowGatherLogs = 2 };

enum class Page { None, Contact, Submit, GatherLogs, Tickets, Update, ThankYou };

// ---- the e-mail check ----
struct EmailCheck {
    QString cleaned;        // the field's text without tabs, line breaks and blanks
    bool wrong = false;     // the address is wrong
    bool markLabel = false; // wrong with exactly one "@": the e-mail label turns red as well
};
EmailCheck checkEmailAddress(const QString& text);

// ---- the form checks ----
inline constexpr const char* kSelectBelow = "Select below\u2026";
// The requester pop-up's represented objects, in item order.
QList<QString> requesterTypeObjects();

struct DescriptionForm {
    int row = kRowNewTicket;
    QString requesterType;          // the represented object of the chosen item
    QString name, company, title, endUserCompany, description;
    bool endUserCompanyVisible = false;
    int occuredItem = 0;            // 0: "Select below…"
};
struct MissingFields {
    bool occured = false, endUserCompany = false, requesterType = false, name = false, company = false,
         title = false, description = false;
    bool any() const { return occured || endUserCompany || requesterType || name || company || title || description; }
};
// The labels to mark red for the new-ticket and gather-logs pages (the customer fields only on
// row 0; an empty description ends the checks).
MissingFields checkProfilerMissingInfos(const DescriptionForm& form);
// The description as the Profiler keeps it: each line feed as the two characters backslash-n.
QString profilerDescription(const QString& text);
inline const QString kMissingFieldsText = QStringLiteral("Fields marked with an asterisk (*) are mandatory.");

// ---- the next button's modes ----
enum class ButtonMode { Next, SubmitNewTicket, UpdateTicket, GatherAndSave, Done };
struct ButtonModeInfo {
    int width;
    QString title;
};
ButtonModeInfo buttonModeInfo(ButtonMode mode);
// The next button's left edge (its right edge 13 px from the content's right edge) and the back
// button's, 97 px left of it.
struct ButtonPlaces {
    int nextX, nextWidth, previousX;
};
ButtonPlaces buttonPlaces(ButtonMode mode, int contentWidth);

// ---- the page graph ----
// The page the next button leads to in "Continue" mode, from a page other than the contact page.
Page nextPageFrom(Page page);
// The page the back button leads to (None on the contact page).
Page previousPageFrom(Page page, int row);
// The description page of a row.
Page descriptionPageOfRow(int row);

// ---- the shake ----
// The key values of the window's x position: origin, -2 %, +2 %, -2 %, +2 % of the width, origin.
QList<int> shakeKeyValues(int originX, int width);
inline constexpr int kShakeMilliseconds = 200;

// ---- rich texts ----
// `html` in the window's span ("font-family:'<font>'; font-size:<size>px;").
QString stringFromHTML(const QString& html, const QString& fontFamily, double pointSize);
// Plain text, escaped, line breaks kept, each of `links` (plain texts) made a link to itself.
QString richText(const QString& plain, const QStringList& links);

struct ResultPage {
    QString title;
    QString html;
};
QString ticketPage(const QString& desk, const QString& ticketID);
ResultPage ticketCreatedPage(const QString& desk, const QString& ticketID, const QString& email, bool newUser,
                             bool tooLarge, const QString& tooLargeZip);
ResultPage ticketUpdatedPage(const QString& desk, const QString& ticketID, const QString& subject,
                             const QString& email, bool tooLarge, const QString& tooLargeZip);
ResultPage errorPage(const QString& desk, const QString& message);

// The lookup texts.
QString unknownEmailForUpdateText();
QString unknownEmailForNewTicketText(const QString& email);
QString noTicketsText(const QString& email);
inline const QString kNoConnectionText = QStringLiteral("We could not connect to the Plenwick Support Desk.");
QString connectionFailedAlertText(const QString& desk);

}  // namespace contactsupport
