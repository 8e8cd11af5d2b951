#include "TestEnvironment.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests of Qt-based code run on the main thread of a QCoreApplication, so that
// hand-offs to the main thread and queued signals can be served by processEvents().
int main(int argc, char **argv)
{
    tidewell::test::prepareEnvironment();
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
