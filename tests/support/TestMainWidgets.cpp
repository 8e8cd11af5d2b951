#include "TestEnvironment.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// Window tests drive the real widgets on the main thread of a QApplication.
// Without a display they use Qt's offscreen platform; a test run under Xvfb keeps
// the real X server that DISPLAY names when QT_QPA_PLATFORM says so.
int main(int argc, char **argv)
{
    tidewell::test::prepareEnvironment();
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
