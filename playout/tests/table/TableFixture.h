#pragma once
// Playlist documents over the fixture's controller whose alerts are recorded by a presenter that
// also checks, at every alert, that no playlist lock of the test's documents is held; small movie
// files made once per test binary with the ffmpeg command and copied under the names a case needs.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DocumentFixture.h"
#include "MovieFixtures.h"

namespace tabletest {

// Records every alert and whether any watched document's playlist lock was held when it showed.
class LockCheckingPresenter : public platform::alerts::RecordingPresenter {
public:
    int present(const platform::alerts::Alert& alert) override {
        for (const playout::CVideoPlaylistDocument* d : watched) {
            std::mutex& lock = d->playlistArrayLock();
            if (lock.try_lock())
                lock.unlock();
            else
                ++heldAtAlert;
        }
        return RecordingPresenter::present(alert);
    }
    std::vector<const playout::CVideoPlaylistDocument*> watched;
    int heldAtAlert = 0;
};

// One small movie, made once for the whole test binary.
inline QString fixtureMovie() {
    static const QString path = [] {
        const char* tmp = std::getenv("CORVANE_TEST_TMP");
        const std::string folder = std::string(tmp != nullptr ? tmp : CORVANE_TEST_BINARY_DIR) + "/table-movies";
        QDir().mkpath(QString::fromStdString(folder));
        platform::movie::testing::MovieFixtures fixtures(folder);
        return QString::fromStdString(fixtures.path(platform::movie::testing::Fixture::UncompressedFast));
    }();
    return path;
}

class TableTest : public documenttest::DocumentTest {
protected:
    void TearDown() override {
        docs.clear();
        DocumentTest::TearDown();
    }

    // A document of the test, with the recording view, its alerts checked against the locks.
    playout::CVideoPlaylistDocument& newDocument() {
        auto d = std::make_unique<playout::CVideoPlaylistDocument>(playout::CVideoPlaylistDocument::Services{
            *player, *defaults, *asRun, *notifications, checked, QString::fromStdString(folder + "/cache"), &timecode,
            &actions, &midi, [] { return 25.0; }, [this] { return timeOfDay; },
            [this](const QString& line) { lines.push_back(line.toStdString()); }, {}});
        checked.watched.push_back(d.get());
        docs.push_back(std::move(d));
        return *docs.back();
    }
    playout::CVideoPlaylistDocument& newDocumentWithView(documenttest::RecordingView& v) {
        playout::CVideoPlaylistDocument& d = newDocument();
        d.windowControllerDidLoadNib(&v);
        return d;
    }

    // A copy of the fixture movie at `relative` under the test folder; its full path.
    QString movie(const QString& relative) {
        const QString path = QString::fromStdString(folder) + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(fixtureMovie(), path)) << path.toStdString();
        return path;
    }
    QString textFile(const QString& relative, const QByteArray& content = "not a movie") {
        const QString path = QString::fromStdString(folder) + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // A clip of the fixture movie named `name`, checked.
    playout::CPlaylistItemPtr movieClip(const QString& name) {
        auto c = playout::CPlaylistItem::create(clipServices);
        EXPECT_TRUE(c->setFile(movie(name + QStringLiteral(".mov")), false));
        return c;
    }

    static std::vector<std::string> names(const playout::CVideoPlaylistDocument& d) {
        std::vector<std::string> out;
        for (const playout::CPlaylistItemPtr& c : d.playlistArray())
            out.push_back(QFileInfo(c->path()).completeBaseName().toStdString());
        return out;
    }
    static std::vector<std::string> filenames(const playout::CVideoPlaylistDocument& d) {
        std::vector<std::string> out;
        for (const playout::CPlaylistItemPtr& c : d.playlistArray()) out.push_back(c->filename().toStdString());
        return out;
    }

    LockCheckingPresenter checked;
    std::vector<std::unique_ptr<playout::CVideoPlaylistDocument>> docs;
};

}  // namespace tabletest
