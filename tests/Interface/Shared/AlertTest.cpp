// The alert sheet as a window manager frames it: its message is its title, and
// a title wider than the box is elided ("Delet... ofiles?").
#include "Interface/Shared/Alert.h"

#include "EventLoopWait.h"

#include <QFontMetrics>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

TEST(Alert, isWideEnoughForItsTitleBesideATitleBarsButtons)
{
    QMainWindow window;
    window.resize(700, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The icon and the minimise, maximise and close buttons of a title bar.
    constexpr int kButtons = 100;
    const struct
    {
        const char *message;
        const char *informative;
    } cases[] = {
        {"Delete selected profiles?", "\"Alpha\""},
        {"Stop the running profiles and quit?", "Still running: \"Alpha\"."},
        {"Error", "The profile \"Alpha\" could not be saved."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        QMessageBox *box = showAlert(&window, c.message, c.informative, {"OK", "Cancel"});
        ASSERT_TRUE(tidewell::test::waitUntil([box] { return box->isVisible(); }));
        QFont titleFont = box->font();
        titleFont.setBold(true);
        EXPECT_EQ(box->windowTitle(), c.message);
        EXPECT_GE(box->width(), QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + kButtons);
        box->close();
    }
}
