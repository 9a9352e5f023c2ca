// The application object over the program's own scheduler, which shows its window after a
// reading.
#include "PlayoutServicesFixture.h"

namespace {

using namespace playout_services_test;

TEST_F(PlayoutServicesTest, TheLaunchReadsTheScheduleAndRunsTheSchedulerUntilTheQuit)
{
    const QString schedule = home.filePath("schedule.txt");
    QFile file(schedule);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("2099-03-05\t21:00:00\t/p/A.vpls\t1\n2099-03-05\t22:00:00\t/p/B.vpls\t0\n");
    file.close();
    store({{"Preferences Initialized", true}, {"Enable Scheduling", true},
           {"Schedule File Path", schedule.toStdString()}});
    auto corvane = std::make_unique<CCorvaneApplication>(kVideo, QStringList{}, services());
    corvane->finishLaunching();
    auto* scheduler = dynamic_cast<PlayoutScheduler*>(&corvane->scheduler());
    ASSERT_NE(scheduler, nullptr);
    EXPECT_EQ(scheduler->scheduler().status(), schedule::kSchedulerEnabled);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scheduler->scheduler().isReadingSchedule(); }, 30000));
    ASSERT_EQ(scheduler->scheduler().scheduleItems().size(), 2u);
    EXPECT_TRUE(scheduler->scheduler().isSchedulerRunning());
    EXPECT_EQ(scheduler->window().enableDisableButton()->text(), "Disable");

    corvane->willTerminate();
    // The scheduler goes before the documents, the database and the notifications it uses.
    corvane.reset();
}

} // namespace
