// The application base over each program's parameters: the support version it states, and
// whether Contact Support makes the support window when launching has made none.
#include "ApplicationBase.h"

#include <gtest/gtest.h>

namespace {

// Counts into an integer owned by the test, so the number can be read without reaching the window,
// which the factory gives away. The integer must outlive the window.
class CountingWindow : public ContactSupportController {
public:
    explicit CountingWindow(int& shown) : mShown(shown) {}
    void showWindow() override { ++mShown; }

private:
    int& mShown;
};

// Passes itself on under its own type, so that the window factory receives a Program& and not the
// base class.
class Program : public support::ApplicationBase {
public:
    using SupportServices = support::SupportServicesOf<Program>;
    Program(const platform::appbase::ProgramIdentity& identity, Variant variant)
        : ApplicationBase(identity, variant, nullptr)
    {
    }
    void setSupportServices(SupportServices services) { setSupportServicesOf(*this, std::move(services)); }
};

TEST(ApplicationBase, EachProgramsVersionAndWhenItsSupportWindowIsMade)
{
    struct Case {
        support::ApplicationBase::Variant variant;
        int madeBeforeLaunch;
    };
    // The first variant makes its window on a request before launching has finished; the second
    // makes none until then.
    const Case cases[] = {{{"1.0.3", true}, 1}, {{"1.0.2", false}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant.contactSupportVersion);
        Program program({"Program", "com.example.Program", 1, "2.1"}, c.variant);
        int made = 0, shown = 0;
        Program* host = nullptr;
        EXPECT_FALSE(program.canContactSupport());
        program.setSupportServices({[&](const ApplicationInformation& information, Program& delegate) {
                                        ++made;
                                        host = &delegate;
                                        EXPECT_EQ(information.last().second, c.variant.contactSupportVersion);
                                        return std::make_unique<CountingWindow>(shown);
                                    },
                                    {}, {}, {}});
        // Only the first of the four services is filled in, so contact becomes possible while the
        // knowledge base search stays unavailable.
        EXPECT_TRUE(program.canContactSupport());
        EXPECT_FALSE(program.canSearchKnowledgeBase());
        const ApplicationInformation information = program.applicationInformationForSupport();
        ASSERT_EQ(information.size(), 5);
        EXPECT_EQ(information[1], (QPair<QString, QString>{"bundleVersion", "2.1"}));
        EXPECT_EQ(information[4],
                  (QPair<QString, QString>{"contactSupportVersion", c.variant.contactSupportVersion}));

        program.contactSupport();
        // Before launch ends, the first case has made and shown one window; in the second the
        // request has made and shown nothing.
        EXPECT_EQ(made, c.madeBeforeLaunch);
        EXPECT_EQ(shown, c.madeBeforeLaunch);
        program.finishLaunching();
        program.contactSupport();
        EXPECT_EQ(made, 1) << "one support window for the life of the program";
        // The window is reused, so the first case reaches two showings of one window, and the
        // second reaches one.
        EXPECT_EQ(shown, c.madeBeforeLaunch + 1);
        EXPECT_EQ(host, &program);
    }
}

}  // namespace
