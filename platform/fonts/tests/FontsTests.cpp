// "Arial Narrow" is the narrow face only while it is activated; a missing face costs one line.
#include "platform/fonts/NarrowFace.h"

#include <QFont>
#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::fonts::NarrowFace;

// QFontInfo describes the font Qt really picked, while QFont::family() would only repeat the
// requested name, so the substitution shows up only here.
QString resolvedFamily()
{
    return QFontInfo(QFont(NarrowFace::kRequestedFamily, 12)).family();
}

TEST(NarrowFace, ArialNarrowResolvesToLiberationSansNarrowOnlyWhileActivated)
{
    // If the system already maps the name to the narrow face, the checks below could not tell
    // activation from that alias, so the test stops here.
    ASSERT_NE(resolvedFamily(), NarrowFace::kFamily) << "the test's font configuration aliases the face";
    {
        NarrowFace face;
        ASSERT_TRUE(face.activate());
        EXPECT_TRUE(face.isActive());
        EXPECT_EQ(resolvedFamily(), NarrowFace::kFamily);
        QFont bold(NarrowFace::kRequestedFamily, 12, QFont::Bold);
        EXPECT_EQ(QFontInfo(bold).family(), NarrowFace::kFamily);
        EXPECT_TRUE(QFontInfo(bold).bold());

        face.deactivate();
        EXPECT_FALSE(face.isActive());
        EXPECT_NE(resolvedFamily(), NarrowFace::kFamily);

        // Activating the same object again shows that deactivate() left it reusable, and it leaves
        // the destructor something to undo.
        ASSERT_TRUE(face.activate());
        EXPECT_EQ(resolvedFamily(), NarrowFace::kFamily);
    }
    // Going away deactivates.
    EXPECT_NE(resolvedFamily(), NarrowFace::kFamily);
}

TEST(NarrowFace, AMissingFaceWritesOneDiagnosticLineAndChangesNothing)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // The folder exists but holds no matching file, so activate() returns before it inserts the
    // substitution.
    NarrowFace face(empty.path());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(face.activate());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("Arial Narrow"), std::string::npos) << log;
    EXPECT_NE(log.find(empty.path().toStdString()), std::string::npos) << log;
    EXPECT_FALSE(face.isActive());
    EXPECT_NE(resolvedFamily(), NarrowFace::kFamily);
}

} // namespace
