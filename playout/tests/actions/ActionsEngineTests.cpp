// Timed actions of a clip played by a playlist document through the program's engine callbacks,
// the playout controller and the real engine onto "Movie File Output", with the actions manager as
// the document's action runner and executables of a test folder as its actions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>

#include "CActionsManager.h"
#include "DocumentEngineFixture.h"

using namespace playout;
using documenttest::Strings;

namespace {

class ActionsOnTheEngine : public documenttest::DocumentEngineFixture {
protected:
    ActionsOnTheEngine() : DocumentEngineFixture("com.example.actions-engine-tests") {}

    void SetUp() override {
        DocumentEngineFixture::SetUp();
        if (HasFatalFailure()) return;
        QDir().mkpath(QString::fromStdString(folder + "/Actions"));
        actions = std::make_unique<CActionsManager>(QString::fromStdString(folder + "/Actions"),
                                                    [this](const QString& line) { log.push_back(line.toStdString()); });
        clipServices->actionsManager = actions.get();
    }
    ActionRunner* actionRunner() override { return actions.get(); }
    void releaseAfterPlayer() override { actions.reset(); }

    // An action of the test folder that appends its argument and a line feed to "<name>.runs".
    void action(const std::string& name, const std::string& extra = "") {
        const std::string path = folder + "/Actions/" + name + ".sh";
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + folder + "/" + name + ".runs'\n" + extra).c_str());
        f.close();
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }
    std::string runsOf(const std::string& name) const {
        QFile f(QString::fromStdString(folder + "/" + name + ".runs"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "";
    }

    std::unique_ptr<CActionsManager> actions;
    Strings log;
};

platform::plist::Value timedAction(const char* name, double time, const char* parameter) {
    platform::plist::Dictionary a;
    a.set("Action Name", name);
    a.set("Action Time", time);
    a.set("Action Parameter", parameter);
    return platform::plist::Value(std::move(a));
}

}  // namespace

TEST_F(ActionsOnTheEngine, AClipOnAirRunsEachActionOnceWithItsParameterWhileASlowOneKeepsNothingWaiting) {
    set("Log_actions_in_as_run_logs", true);
    action("Station ID");
    action("Lower Third");
    // Still running when the clip has ended: the playout must not wait for it.
    action("Slow", "sleep 30\n");
    actions->loadActions();
    ASSERT_EQ(actions->actionsArray().size(), 3u);

    const std::string movie = e2e::MakeClip(folder, 0, 50, 500);
    ASSERT_FALSE(movie.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    CVideoPlaylistDocument& d = open("Actions");
    CPlaylistItemPtr clip = CPlaylistItem::create(clipServices);
    clip->setPath(QString::fromStdString(movie));
    ASSERT_TRUE(clip->isValid() && !clip->isOffline());
    clip->setActions({timedAction("Slow", 0.2, "slow"), timedAction("Station ID", 0.5, "ID; $(id) 'one'"),
                      timedAction("Not Loaded", 0.7, "x"), timedAction("Lower Third", 1.0, "-n Grüße")});
    // The clip's action table names its actions from the manager's list.
    EXPECT_EQ(clip->objectValueForTableColumn("Action Name", 1).toInt(), actions->itemIndexOfActionName("Station ID"));
    EXPECT_EQ(clip->objectValueForTableColumn("Action Name", 2).toInt(), -1);
    d.setPlaylistArray({clip});
    d.startPlayback(0, 0, false, false);
    ASSERT_EQ(d.status(), kDocumentPlaying);
    ASSERT_TRUE(RunUntil([&] { return d.status() == kDocumentStopped && player->status() == 0; }, 60))
        << "the playlist never ended";
    player->endVideoOutput();
    EXPECT_TRUE(alerts.alerts().empty());

    ASSERT_TRUE(RunUntil([&] { return !runsOf("Lower Third").empty(); }, 30));
    EXPECT_EQ(runsOf("Station ID"), "ID; $(id) 'one'\n");
    EXPECT_EQ(runsOf("Lower Third"), "-n Grüße\n");
    EXPECT_EQ(runsOf("Slow"), "slow\n");
    EXPECT_EQ(actions->processes().runningCount(), 1) << "the slow action ends after the playlist";

    const Strings messages = asRunMessages();
    Strings lines;
    for (const std::string& m : messages)
        if (m.find("ACTION|") != std::string::npos) lines.push_back(m.substr(m.find("ACTION|")));
    EXPECT_EQ(lines, (Strings{"ACTION|Slow|slow", "ACTION|Station ID|ID; $(id) 'one'", "ACTION|Not Loaded|x",
                              "ACTION|Lower Third|-n Grüße"}))
        << ::testing::PrintToString(messages);

    // From the slow action's start (0.2 s, frame 5) to the clip's last frame the output kept time
    // and order while the action ran: frames in order, 44 slots apart within the one frame a late
    // write to the recording on a loaded host may cost (and the output then catches up).
    const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(folder, ".mov"));
    const auto from = std::find(stamps.begin(), stamps.end(), e2e::Stamp{0, 5});
    const auto last = std::find(stamps.begin(), stamps.end(), e2e::Stamp{0, 49});
    ASSERT_NE(from, stamps.end()) << "the clip never went to air";
    ASSERT_NE(last, stamps.end()) << "the clip's last frame never went to air";
    EXPECT_NEAR(static_cast<double>(last - from), 44.0, 1.0);
    for (auto s = from; s != last; ++s)
        EXPECT_TRUE(s[1].clip == 0 && s[1].frame >= s[0].frame)
            << "slot " << (s + 1 - stamps.begin()) << " shows clip " << s[1].clip << " frame " << s[1].frame
            << " after frame " << s[0].frame;
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) { return l.find("Slow") != std::string::npos; }))
        << ::testing::PrintToString(log);
}
