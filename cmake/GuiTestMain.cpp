// main() of the tests that need Qt's application object: one QApplication per test process,
// created after GoogleTest has read its flags, and none when the tests are only being listed
// (the build lists them where no display platform may be set).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
