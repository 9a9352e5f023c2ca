// The check of clip files that are raw DV streams or AVI files (the Add Clip panel offers
// both): they pass as a movie of the same codec does, with their length, sound and picture;
// an AVI file without an index is refused with the usual text.
#include <QFileInfo>

#include "ClipTestKit.h"
#include "MovieFixtures.h"
#include "ClipStockPictures.h"
#include "MovieUtilities.h"
#include "platform/movie/CodecParameters.h"

namespace cliptest {
namespace {

namespace pm = platform::movie;
namespace pmt = platform::movie::testing;

pmt::MovieFixtures& streamFixtures() {
    static pmt::MovieFixtures f(std::string(CORVANE_TEST_BINARY_DIR) + "/stream-clip-fixtures");
    return f;
}

TEST_F(ClipTest, RawDvAndAviClipsPassTheCheckAsAMovieOfTheirCodecDoes) {
    struct Case {
        pmt::Fixture fixture;
        std::uint32_t codec;
        double seconds;
        std::uint32_t sampleRate;
    };
    const Case cases[] = {
        {pmt::Fixture::RawDvPal, pm::fourcc("dvcp"), 3 / 25.0, 48000},
        {pmt::Fixture::RawDvNtsc, pm::fourcc("dvc "), 2 * 1001 / 30000.0, 0},
        {pmt::Fixture::AviDv, pm::fourcc("dvcp"), 3 / 25.0, 48000},
        {pmt::Fixture::AviUyvy, pm::fourcc("2vuy"), 5 / 25.0, 48000},
        {pmt::Fixture::AviMjpeg, pm::fourcc("jpeg"), 5 / 25.0, 0},
        {pmt::Fixture::AviDvFrameSound, pm::fourcc("dvcp"), 3 / 25.0, 48000},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromStdString(streamFixtures().path(c.fixture));
        SCOPED_TRACE(path.toStdString());
        alerts.clear();
        logLines.clear();
        auto clip = newClip();
        EXPECT_TRUE(clip->setFile(path, true));
        EXPECT_TRUE(clip->isValid());
        EXPECT_FALSE(clip->isOffline());
        EXPECT_TRUE(alerts.alerts().empty());
        EXPECT_TRUE(logLines.isEmpty()) << logLines.join(QLatin1Char('\n')).toStdString();
        EXPECT_NEAR(clip->fileDuration(), c.seconds, 1e-9);
        EXPECT_DOUBLE_EQ(clip->inPoint(), 0.0);
        EXPECT_DOUBLE_EQ(clip->outPoint(), clip->fileDuration());
        EXPECT_EQ(clip->sampleRate(), c.sampleRate);
        EXPECT_EQ(clip->thumbnail().size(), QSize(80, 60));
        EXPECT_NE(clip->thumbnail(), playout::applicationImage(QStringLiteral("Offline")));

        std::unique_ptr<playout::ToolboxMovie> movie;
        ASSERT_EQ(playout::OpenMovieWithoutResolvingDataRefs(path, movie), 0);
        EXPECT_EQ(playout::GetMovieVideoCodecType(*movie), c.codec);

        // Checked again later, the clip stays as it is.
        EXPECT_TRUE(clip->verifyClip());
        EXPECT_NEAR(clip->fileDuration(), c.seconds, 1e-9);
    }
}

TEST_F(ClipTest, AnAviFileWithoutAnIndexIsNotACorrectMovieFile) {
    const QString path = QString::fromStdString(streamFixtures().path(pmt::Fixture::AviNoIndex));
    auto clip = newClip();
    EXPECT_FALSE(clip->setFile(path, true));
    EXPECT_FALSE(clip->isValid());
    EXPECT_EQ(clip->invalidReason(), 1);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts().front().text,
              QStringLiteral("The file '%1' is not a correct movie file and cannot be added to the playlist.")
                  .arg(QFileInfo(path).fileName()));
}

}  // namespace
}  // namespace cliptest
