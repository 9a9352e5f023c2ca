/*
 * Works out what the support window shows and where it leads, from arguments alone, so no call
 * depends on an earlier one. The result pages with fixed wording put their values into a template
 * with fill() while it is still plain text, then pass it to richText(), which escapes it and makes
 * the anchors. Escaping the template first would let the values in unescaped. The lookup and alert
 * texts skip that second step and stay plain.
 */
#include "ContactSupportPages.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace contactsupport {

namespace {
// "%@" replaced in order by the values.
QString fill(QString format, const QStringList& values)
{
    // The format is read once and values go straight to the output, so a "%@" inside a value, such
    // as a ticket subject, is not taken for a placeholder.
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size() && format[i + 1] == QLatin1Char('@')) {
            // A placeholder beyond the last value becomes empty text and surplus values are
            // dropped: "%@-%@" with the single value 7 gives "7-".
            out += next < values.size() ? values[next] : QString();
            ++next;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}
}  // namespace

EmailCheck checkEmailAddress(const QString& text)
{
    EmailCheck check;
    for (const QChar c : text)
        if (c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char(' '))
            check.cleaned += c;
    const QStringList parts = check.cleaned.split(QLatin1Char('@'));
    bool right;
    if (parts.size() == 2) {
        const QStringList pieces = parts[1].split(QLatin1Char('.'));
        right = pieces.size() >= 2 && !pieces[0].isEmpty() && !pieces[1].isEmpty();
    } else {
        // Without exactly one "@" only an empty field passes, so a field left blank is not
        // reported as wrong. "a@@b.c" splits into three parts and is wrong.
        right = check.cleaned.isEmpty();
    }
    check.wrong = !right;
    check.markLabel = check.wrong && parts.size() == 2;
    return check;
}

QList<QString> requesterTypeObjects()
{
    return {QString::fromUtf8(kSelectBelow), QStringLiteral("end-user"), QStringLiteral("reseller"),
            QStringLiteral("third-party")};
}

MissingFields checkProfilerMissingInfos(const DescriptionForm& form)
{
    MissingFields missing;
    missing.occured = form.occuredItem == 0;
    // The other rows are done once the occurrence item is checked. The remaining flags keep their
    // false defaults, so any() then depends on occured alone.
    if (form.row != kRowNewTicket)
        return missing;
    missing.endUserCompany = form.endUserCompanyVisible && form.endUserCompany.isEmpty();
    missing.requesterType = form.requesterType.isEmpty() || form.requesterType == QString::fromUtf8(kSelectBelow);
    missing.name = form.name.isEmpty();
    missing.company = form.company.isEmpty();
    missing.title = form.title.isEmpty();
    missing.description = form.description.isEmpty();
    return missing;
}

QString profilerDescription(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return out;
}

ButtonModeInfo buttonModeInfo(ButtonMode mode)
{
    switch (mode) {
    case ButtonMode::Next: return {97, QStringLiteral("Continue")};
    case ButtonMode::SubmitNewTicket: return {158, QStringLiteral("Submit New Ticket")};
    case ButtonMode::UpdateTicket: return {127, QStringLiteral("Update Ticket")};
    case ButtonMode::GatherAndSave: return {125, QStringLiteral("Gather Logs\u2026")};
    case ButtonMode::Done: return {97, QStringLiteral("Done")};
    }
    return {97, QStringLiteral("Continue")};
}

// Works leftwards from the right edge because the width changes with the mode. For a content width
// of 600, Next gives nextX 600 - 13 - 97 = 490 and previousX 393; SubmitNewTicket, 158 wide, gives
// 429 and 332.
ButtonPlaces buttonPlaces(ButtonMode mode, int contentWidth)
{
    const int width = buttonModeInfo(mode).width;
    const int nextX = contentWidth - 13 - width;
    return {nextX, width, nextX - 97};
}

// Pages other than Tickets come back unchanged, which means there is no move to make.
Page nextPageFrom(Page page)
{
    switch (page) {
    case Page::Tickets: return Page::Update;
    default: return page;
    }
}

Page descriptionPageOfRow(int row)
{
    switch (row) {
    case kRowNewTicket: return Page::Submit;
    case kRowUpdateTicket: return Page::Update;
    default: return Page::GatherLogs;
    }
}

// The row matters only for ThankYou, since that page alone does not tell which path led to it.
// With row 1 the way back is ThankYou, Update, Tickets, Contact, None; with row 0 it is ThankYou,
// Submit, Contact, None.
Page previousPageFrom(Page page, int row)
{
    switch (page) {
    case Page::None:
    case Page::Contact: return Page::None;
    case Page::Submit:
    case Page::GatherLogs:
    case Page::Tickets: return Page::Contact;
    case Page::Update: return Page::Tickets;
    case Page::ThankYou: return descriptionPageOfRow(row);
    }
    return Page::None;
}

// The offset is rounded to a whole number: origin 100 and width 480 give 9.6, so 10, and the
// values 100, 90, 110, 90, 110, 100. Ending on the origin puts the window back in place.
QList<int> shakeKeyValues(int originX, int width)
{
    const int d = static_cast<int>(std::lround(width * 0.02));
    return {originX, originX - d, originX + d, originX - d, originX + d, originX};
}

// `html` goes in as it stands, so it must be finished markup such as richText() returns; in plain
// text a "<" could be read as a tag. The size is cut, not rounded: 13.7 becomes 13.
QString stringFromHTML(const QString& html, const QString& fontFamily, double pointSize)
{
    return fill(QStringLiteral("<span style=\"font-family:'%@'; font-size:%@px;\">%@</span>"),
                {fontFamily, QString::number(static_cast<int>(pointSize)), html});
}

QString richText(const QString& plain, const QStringList& links)
{
    // Each link's first occurrence becomes an anchor; everything else is escaped text.
    struct Span {
        qsizetype from, length;
        QString link;
    };
    QList<Span> spans;
    for (const QString& link : links) {
        if (link.isEmpty())
            continue;
        const qsizetype at = plain.indexOf(link);
        if (at < 0)
            continue;
        // Spans that merely touch are both kept. With "abc" held at 0, "cd" at 2 overlaps (2 < 3
        // and 0 < 4) and is dropped, while "def" at 3 stays. The earlier entry of `links` wins,
        // and a repeated link is dropped because it finds the same place.
        bool overlaps = false;
        for (const Span& s : spans)
            overlaps = overlaps || (at < s.from + s.length && s.from < at + link.size());
        if (!overlaps)
            spans.append({at, link.size(), link});
    }
    // The spans were gathered in the order of `links`, but the loop below only moves forward
    // through the text, so they must be in text order.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    QString html;
    qsizetype at = 0;
    // Escaping comes before the line breaks go in; the other way round the "<br>" itself would be
    // escaped and shown as text.
    auto text = [](const QString& t) { return t.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")); };
    for (const Span& s : spans) {
        html += text(plain.mid(at, s.from - at));
        // Both values go in with one arg() call, so a "%2" within a link, as in a percent-encoded
        // "%2F", is not mistaken for the second placeholder.
        html += QStringLiteral("<a href=\"%1\" style=\"color:blue; text-decoration:underline;\">%2</a>")
                    .arg(s.link.toHtmlEscaped(), text(s.link));
        at = s.from + s.length;
    }
    html += text(plain.mid(at));
    return html;
}

QString ticketPage(const QString& desk, const QString& ticketID) { return desk + fill(QStringLiteral("/tickets/%@"), {ticketID}); }

ResultPage ticketCreatedPage(const QString& desk, const QString& ticketID, const QString& email, bool newUser,
                             bool tooLarge, const QString& tooLargeZip)
{
    const QString page = ticketPage(desk, ticketID);
    if (tooLarge) {
        return {QStringLiteral("You're almost done!"),
                richText(fill(QStringLiteral("A new ticket (%@) has been created on our support desk\nbut some files could not be uploaded as they are too big.\nWe have gathered and compressed all of them in one file that you can find here:\n%@\n\nPlease upload this file to an FTP server or a file sharing service,\nand send us the link through the support desk:\n%@\n\nWe will get back to you as soon as we have received all the required files."),
                              {ticketID, tooLargeZip, page}),
                         {page})};
    }
    if (newUser) {
        const QString password = desk + QStringLiteral("/access/help");
        // The values follow the order of the placeholders in the text, not that of the parameters,
        // so rewording the text may mean reordering the list.
        return {QStringLiteral("Thank you!"),
                richText(fill(QStringLiteral("We have now created a new Account and a new Ticket in our support desk\nusing the email address that you provided %@.\n\nClick on the link below to set a password for your new account.\n%@\n\nOnce set, you will be able to review the status of your request and\nadd additional comments to your ticket %@\n\nHere is the url to your ticket if needed (login required):\n%@\n\nWe have also sent you an email with the confirmation ticket.\nYou can simply reply to that email to update your ticket.\n\nWe will get back to you shortly!"),
                              {email, password, ticketID, page}),
                         {password, page})};
    }
    return {QStringLiteral("Thank you!"),
            richText(fill(QStringLiteral("A new support ticket (#%@) has now been created.\nYou can review the status of your ticket and add additional comments\n by following this link:\n%@\n\nA confirmation email has been sent to this address: %@.\n\nWe will get back to you shortly!"),
                          {ticketID, page, email}),
                     {page})};
}

ResultPage ticketUpdatedPage(const QString& desk, const QString& ticketID, const QString& subject,
                             const QString& email, bool tooLarge, const QString& tooLargeZip)
{
    const QString page = ticketPage(desk, ticketID);
    if (tooLarge) {
        return {QStringLiteral("You're almost done!"),
                richText(fill(QStringLiteral("Your support ticket has been updated but some files could not be uploaded as they are too big.\nWe have gathered and compressed all of them in one file that you can find here:\n%@\n\nTo complete the process, upload this file to an FTP server or a file sharing service and send us the link through the support desk:\n%@"),
                              {tooLargeZip, page}),
                         {tooLargeZip, page})};
    }
    return {QStringLiteral("Thank you!"),
            richText(fill(QStringLiteral("Your ticket (#%@ - %@) has been updated.\n\nTo review the status of the ticket and add additional comments, follow the link below:\n%@\n\nAn email has been sent to this address: %@.\n\nWe will get back to you shortly!"),
                          {ticketID, subject, page, email}),
                     {page})};
}

// The desk address becomes a link only where the message contains it; otherwise the whole message
// is escaped text without an anchor.
ResultPage errorPage(const QString& desk, const QString& message)
{
    return {QStringLiteral("Error!"), richText(message, {desk})};
}

QString unknownEmailForUpdateText()
{
    return QStringLiteral("Email does not exist in our support desk.\nPlease verify it and try again.");
}

QString unknownEmailForNewTicketText(const QString& email)
{
    return fill(QStringLiteral("Email does not exist in our support desk.\nClick on continue to create a new account with\nemail address %@"), {email});
}

// The line feeds are plain characters: a label set to Qt::RichText would run the lines together
// unless the text goes through richText() first.
QString noTicketsText(const QString& email)
{
    return fill(QStringLiteral("No Tickets found for this email address:\n%@.\n\nVerify your email address or submit a new ticket."), {email});
}

QString connectionFailedAlertText(const QString& desk)
{
    return QStringLiteral("This version of \"Contact Support\" can not connect to the Plenwick Support Desk. Thus, you can only use \"Gather Logs\" and create a ticket from a web browser:\n")
           + desk + QStringLiteral("/")
           + QStringLiteral("\n\nMake sure to update your Plenwick application to the latest version if you want to be able to Submit or Update a ticket online.");
}

}  // namespace contactsupport
