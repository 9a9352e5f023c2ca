/*
 * Checks the rules behind the support window's pages with plain values, without building a window
 * or asking a desk. The functions under test take a text, a form, a page or a button mode and hand
 * back a result, so no test depends on another or on an order of calls. The first ones decide
 * whether input is acceptable, the middle ones where buttons and pages lead, and the last ones
 * what HTML the result pages show.
 */
#include "ContactSupportPages.h"

#include <gtest/gtest.h>

using namespace contactsupport;

TEST(ContactSupportPages, EmailAddressesAreCheckedAsTheWindowDoes)
{
    struct Case {
        const char* text;
        bool wrong;
        bool markLabel;
    };
    const Case cases[] = {
        {"", false, false},      {"a@b.c", false, false}, {"@b.c", false, false},  {"a@b.c.", false, false},
        {"a@b", true, true},     {"a@.b", true, true},    {"a@b.", true, true},    {"a@b..c", true, true},
        {"abc", true, false},    {"a@b@c.d", true, false},
    };
    for (const Case& c : cases) {
        const EmailCheck check = checkEmailAddress(QString::fromUtf8(c.text));
        EXPECT_EQ(check.wrong, c.wrong) << c.text;
        EXPECT_EQ(check.markLabel, c.markLabel) << c.text;
    }
    // White space is dropped inside the address as well as at its ends, line breaks included, so a
    // pasted address that was broken over two lines still works.
    EXPECT_EQ(checkEmailAddress(QStringLiteral(" a@b.c\n")).cleaned, QStringLiteral("a@b.c"));
    EXPECT_EQ(checkEmailAddress(QStringLiteral("\ta @b.\r\nc")).cleaned, QStringLiteral("a@b.c"));
}

TEST(ContactSupportPages, MissingFieldsDependOnTheRowAndTheRequesterType)
{
    // A complete form for a reseller. The variants below copy it and change a few fields, so that
    // a reported gap can come only from the change.
    DescriptionForm full;
    full.row = kRowNewTicket;
    full.requesterType = QStringLiteral("reseller");
    full.name = full.company = full.title = full.description = QStringLiteral("x");
    full.endUserCompanyVisible = true;
    full.endUserCompany = QStringLiteral("Client");
    full.occuredItem = 1;
    EXPECT_FALSE(checkProfilerMissingInfos(full).any());

    DescriptionForm resellerWithoutClient = full;
    resellerWithoutClient.endUserCompany.clear();
    EXPECT_TRUE(checkProfilerMissingInfos(resellerWithoutClient).endUserCompany);

    DescriptionForm endUser = full;
    endUser.requesterType = QStringLiteral("end-user");
    // The field is hidden and empty here, and what the user cannot see must not be reported as
    // missing.
    endUser.endUserCompanyVisible = false;
    endUser.endUserCompany.clear();
    EXPECT_FALSE(checkProfilerMissingInfos(endUser).any());

    DescriptionForm unchosen = full;
    // The placeholder of the list counts as no choice although the text is not empty; for the
    // date, item 0 plays the same part.
    unchosen.requesterType = QString::fromUtf8(kSelectBelow);
    unchosen.occuredItem = 0;
    const MissingFields m = checkProfilerMissingInfos(unchosen);
    EXPECT_TRUE(m.requesterType);
    EXPECT_TRUE(m.occured);

    // Gathering logs asks only for the occurred date.
    DescriptionForm gather;
    gather.row = kRowGatherLogs;
    gather.occuredItem = 1;
    EXPECT_FALSE(checkProfilerMissingInfos(gather).any());
    gather.occuredItem = 0;
    EXPECT_TRUE(checkProfilerMissingInfos(gather).occured);

    DescriptionForm empty;
    empty.occuredItem = 1;
    const MissingFields e = checkProfilerMissingInfos(empty);
    EXPECT_TRUE(e.name && e.company && e.title && e.description && e.requesterType);

    // The line break becomes two characters, a backslash and an n, so the description stays on one
    // line.
    EXPECT_EQ(profilerDescription(QStringLiteral("one\ntwo")), QStringLiteral("one\\ntwo"));
}

TEST(ContactSupportPages, ButtonModesKeepTheRightEdgeAndTheBackButtonBeside)
{
    struct Case {
        ButtonMode mode;
        int width;
        const char* title;
    };
    const Case cases[] = {{ButtonMode::Next, 97, "Continue"},
                          {ButtonMode::SubmitNewTicket, 158, "Submit New Ticket"},
                          {ButtonMode::UpdateTicket, 127, "Update Ticket"},
                          {ButtonMode::GatherAndSave, 125, "Gather Logs\u2026"},
                          {ButtonMode::Done, 97, "Done"}};
    for (const Case& c : cases) {
        EXPECT_EQ(buttonModeInfo(c.mode).width, c.width);
        EXPECT_EQ(buttonModeInfo(c.mode).title, QString::fromUtf8(c.title));
        // With a view 600 wide the right edge stays at 587. For the 158 wide button that gives
        // nextX 429 and previousX 332, for the 97 wide one 490 and 393: a wider title grows to the
        // left and pushes the back button along.
        const ButtonPlaces p = buttonPlaces(c.mode, 600);
        EXPECT_EQ(p.nextX + p.nextWidth, 600 - 13);
        EXPECT_EQ(p.previousX, p.nextX - 97);
    }
}

TEST(ContactSupportPages, TheBackButtonWalksThePageGraphBackwards)
{
    EXPECT_EQ(previousPageFrom(Page::Contact, kRowNewTicket), Page::None);
    EXPECT_EQ(previousPageFrom(Page::Submit, kRowNewTicket), Page::Contact);
    EXPECT_EQ(previousPageFrom(Page::Tickets, kRowUpdateTicket), Page::Contact);
    EXPECT_EQ(previousPageFrom(Page::Update, kRowUpdateTicket), Page::Tickets);
    // The result page is shared by all three roads, so here the row decides where back leads.
    // Ignoring it would land the user on a form they never filled in.
    EXPECT_EQ(previousPageFrom(Page::ThankYou, kRowNewTicket), Page::Submit);
    EXPECT_EQ(previousPageFrom(Page::ThankYou, kRowUpdateTicket), Page::Update);
    EXPECT_EQ(previousPageFrom(Page::ThankYou, kRowGatherLogs), Page::GatherLogs);
    EXPECT_EQ(nextPageFrom(Page::Tickets), Page::Update);
}

TEST(ContactSupportPages, ShakeGoesTwiceEachWayAndEndsAtTheOrigin)
{
    // From the origin 10 the positions swing to 0 and 20, twice, and the last one is 10 again.
    // Ending elsewhere would shift the window a little with each shake.
    EXPECT_EQ(shakeKeyValues(10, 500), (QList<int>{10, 0, 20, 0, 20, 10}));
}

// A subject or address filled into the page is foreign text and must not turn into markup.
// Counting "<a " catches a link that slipped in from whatever value: one is expected for the
// updated ticket, two for the created one with the help link.
TEST(ContactSupportPages, FilledValuesAreEscapedAndOnlyTheWindowsAddressesAreLinks)
{
    const ResultPage page = ticketUpdatedPage(QStringLiteral("https://desk.test"), QStringLiteral("7"),
                                              QStringLiteral("<a href=x>crash</a>"), QStringLiteral("a@b.c"), false, {});
    EXPECT_EQ(page.title, QStringLiteral("Thank you!"));
    EXPECT_TRUE(page.html.contains(QStringLiteral("&lt;a href=x&gt;crash&lt;/a&gt;")));
    EXPECT_FALSE(page.html.contains(QStringLiteral("<a href=x>")));
    EXPECT_TRUE(page.html.contains(QStringLiteral("<a href=\"https://desk.test/tickets/7\"")));
    EXPECT_EQ(page.html.count(QStringLiteral("<a ")), 1);

    const ResultPage created = ticketCreatedPage(QStringLiteral("https://desk.test"), QStringLiteral("9"),
                                                 QStringLiteral("a@b.c"), true, false, {});
    EXPECT_TRUE(created.html.contains(QStringLiteral("<a href=\"https://desk.test/access/help\"")));
    EXPECT_EQ(created.html.count(QStringLiteral("<a ")), 2);

    // The size is cut down to a whole number, 13.7 to 13, not rounded. The HTML passed in is
    // wrapped as it is, so its values must have been escaped before.
    EXPECT_EQ(stringFromHTML(QStringLiteral("<b>x</b>"), QStringLiteral("Sans"), 13.7),
              QStringLiteral("<span style=\"font-family:'Sans'; font-size:13px;\"><b>x</b></span>"));
}
