/*
 * Exercises PreferencesController on its own. Before each test, every stored field is given a
 * distinct value and a new window is built. Tests show the window, edit fields with simulated keys
 * and clicks, then close it, leave it with Escape, or quit. They read Preference.plist back
 * through readPreferenceFile to check what was written, and when. Other tests cover password
 * masking, port validation, and how the window resizes when switching panes.
 */
#include "PreferencesSupport.h"

#include <QApplication>
#include <QFile>
#include <QStackedWidget>
#include <QTimer>
#include <memory>

using namespace tidewell::test;

namespace {

// Every stored field at a value of its own, so that a field written into
// another one's place shows.
void storeKnownValues()
{
    // The window takes its values from this shared in-memory config, and save() writes them to the
    // file that readPreferenceFile reads.
    AppConfig &config = AppConfig::defaultConfig();
    config.setShowAdvancedOptions(false);
    config.setSmtpHost(QStringLiteral("mail.before.test"));
    config.setSmtpUser(QStringLiteral("user-before"));
    config.setSmtpPassword(QStringLiteral("password-before"));
    // 2525 is also the fallback value in the port test, where invalid input leaves the last valid
    // number.
    config.setSmtpPort(2525);
    config.setSmtpSSL(false);
    config.setFromName(QStringLiteral("Name Before"));
    config.setFromAddress(QStringLiteral("before@example.com"));
    config.setRecipients(QStringLiteral("a@before.test;b@before.test"));
    // An ASSERT inside a helper only returns from the helper, so a failed save still lets the
    // calling test run on.
    ASSERT_TRUE(config.save());
}

class PreferencesWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Stored before the window is built, because the window reads the config at construction,
        // as the port test's unshown window shows.
        storeKnownValues();
        m_window = std::make_unique<PreferencesController>();
    }

    std::unique_ptr<PreferencesController> m_window;
};

TEST_F(PreferencesWindowTest, everyFieldShowsTheStoredValueAndIsSavedOnClose)
{
    showAndSettle(m_window.get());
    QWidget *w = m_window.get();
    EXPECT_FALSE(control<QCheckBox>(w, "btnShowAdvanced")->isChecked());
    EXPECT_EQ(control<QLineEdit>(w, "smtpHost")->text(), "mail.before.test");
    EXPECT_EQ(control<QLineEdit>(w, "smtpUser")->text(), "user-before");
    EXPECT_EQ(control<QLineEdit>(w, "smtpPassword")->text(), "password-before");
    EXPECT_EQ(control<QSpinBox>(w, "smtpPort")->value(), 2525);
    EXPECT_FALSE(control<QCheckBox>(w, "smptSSL")->isChecked());
    EXPECT_EQ(control<QLineEdit>(w, "fromName")->text(), "Name Before");
    EXPECT_EQ(control<QLineEdit>(w, "fromAddress")->text(), "before@example.com");
    EXPECT_EQ(control<QLineEdit>(w, "recipients")->text(), "a@before.test;b@before.test");

    // Turns the advanced option from false to true, which is checked in the file below.
    QTest::mouseClick(control<QCheckBox>(w, "btnShowAdvanced"), Qt::LeftButton);
    clickToolbarItem(m_window.get(), "notification");
    retype(control<QLineEdit>(w, "smtpHost"), "smtp.after.test");
    retype(control<QLineEdit>(w, "smtpUser"), "user-after");
    // A space and a semicolon must come through unchanged.
    retype(control<QLineEdit>(w, "smtpPassword"), "pass word;after");
    retype(control<QSpinBox>(w, "smtpPort"), "465");
    QTest::mouseClick(control<QCheckBox>(w, "smptSSL"), Qt::LeftButton);
    retype(control<QLineEdit>(w, "fromName"), "Name After");
    retype(control<QLineEdit>(w, "fromAddress"), "after@example.com");
    // Blanks and tabs go at both ends only; those beside the separator stay.
    retype(control<QLineEdit>(w, "recipients"), " \t c@after.test ; d@after.test\t ");

    // Nothing is written before the window closes.
    EXPECT_EQ(readPreferenceFile().value("smtpHost").toString(), "mail.before.test");
    // Closing the window is what writes the fields.
    m_window->close();

    const QJsonObject stored = readPreferenceFile();
    EXPECT_TRUE(stored.value("showAdvancedOptions").toBool());
    EXPECT_EQ(stored.value("smtpHost").toString(), "smtp.after.test");
    EXPECT_EQ(stored.value("smtpUser").toString(), "user-after");
    EXPECT_EQ(stored.value("smtpPassword").toString(), "pass word;after");
    EXPECT_EQ(stored.value("smtpPort").toInt(), 465);
    EXPECT_TRUE(stored.value("smtpSSL").toBool());
    EXPECT_EQ(stored.value("fromName").toString(), "Name After");
    EXPECT_EQ(stored.value("fromAddress").toString(), "after@example.com");
    EXPECT_EQ(stored.value("recipients").toString(), "c@after.test ; d@after.test");

    // Opened again, the window shows what it held at its close.
    showAndSettle(m_window.get());
    // The same window object, shown again, keeps its fields.
    EXPECT_EQ(control<QLineEdit>(w, "smtpHost")->text(), "smtp.after.test");
    EXPECT_TRUE(control<QCheckBox>(w, "smptSSL")->isChecked());
}

TEST_F(PreferencesWindowTest, closingWithNothingChangedStillWritesEveryField)
{
    // With the file gone, every key in it must come from the close; the values still match the
    // in-memory config.
    ASSERT_TRUE(QFile::remove(AppConfig::preferencePath()));
    showAndSettle(m_window.get());
    m_window->close();
    const QJsonObject stored = readPreferenceFile();
    for (const char *key : {"showAdvancedOptions", "smtpHost", "smtpUser", "smtpPassword", "smtpPort", "smtpSSL",
                            "fromName", "fromAddress", "recipients"})
        EXPECT_TRUE(stored.contains(key)) << key;
    EXPECT_EQ(stored.value("smtpHost").toString(), "mail.before.test");
    EXPECT_EQ(stored.value("smtpPort").toInt(), 2525);
}

TEST_F(PreferencesWindowTest, escapeInAFieldClosesTheWindowAndSavesIt)
{
    showAndSettle(m_window.get());
    // The window must be active so that the key events reach the focused field.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    clickToolbarItem(m_window.get(), "notification");
    auto *host = control<QLineEdit>(m_window.get(), "smtpHost");
    retype(host, "typed.before.escape");
    QTest::keyClick(host, Qt::Key_Escape);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(readPreferenceFile().value("smtpHost").toString(), "typed.before.escape");
}

TEST_F(PreferencesWindowTest, quittingWithTheWindowOpenKeepsTheEdits)
{
    showAndSettle(m_window.get());
    clickToolbarItem(m_window.get(), "notification");
    retype(control<QLineEdit>(m_window.get(), "smtpHost"), "typed.before.quit");
    // Leaving the event loop does not close the windows.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    // exec returns with the window still open, yet its edits must already be saved.
    QApplication::exec();
    EXPECT_EQ(readPreferenceFile().value("smtpHost").toString(), "typed.before.quit");
}

TEST_F(PreferencesWindowTest, passwordIsMasked)
{
    showAndSettle(m_window.get());
    clickToolbarItem(m_window.get(), "notification");
    auto *password = control<QLineEdit>(m_window.get(), "smtpPassword");
    // The stored password is filled in but displayed masked.
    EXPECT_FALSE(password->displayText().contains("password-before"));
    retype(password, "typed secret");
    EXPECT_FALSE(password->displayText().contains("secret"));
    // Masking changes only the display; text() holds what was typed.
    EXPECT_EQ(password->text(), "typed secret");
}

TEST_F(PreferencesWindowTest, portIsAlwaysAValidPortNumber)
{
    struct Case
    {
        const char *typed;
        int stored;
    };
    // What cannot be a port is not taken: the field keeps its last valid number.
    const Case cases[] = {{"587", 587}, {"abc", 2525}, {"99999", 9999}, {"0", 2525}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Restored for each case because the previous case's close wrote its own port.
        storeKnownValues();
        // A new window for each case, so it reads the freshly stored port.
        PreferencesController window;
        showAndSettle(&window);
        clickToolbarItem(&window, "notification");
        retype(control<QSpinBox>(&window, "smtpPort"), QString::fromLatin1(c.typed));
        window.close();
        EXPECT_EQ(readPreferenceFile().value("smtpPort").toInt(), c.stored);
    }

    // A port stored as 0 by an older version shows the usual SMTP port.
    AppConfig::defaultConfig().setSmtpPort(0);
    PreferencesController window;
    // Only the in-memory config holds 0; the window is never shown, so the value is set when it is
    // constructed.
    EXPECT_EQ(control<QSpinBox>(&window, "smtpPort")->value(), 25);
}

TEST_F(PreferencesWindowTest, switchingPanesChangesOnlyTheHeight)
{
    // The position is fixed before showing so that the left and top comparisons have a known
    // start.
    m_window->move(200, 150);
    showAndSettle(m_window.get());
    auto *tabs = control<QStackedWidget>(m_window.get(), "tabs");
    EXPECT_EQ(tabs->currentWidget()->objectName(), "general");
    const QRect general = m_window->geometry();
    // The pane is shown whole: nothing of it is cut off.
    EXPECT_GE(tabs->height(), tabs->currentWidget()->sizeHint().height());

    clickToolbarItem(m_window.get(), "notification");
    EXPECT_EQ(tabs->currentWidget()->objectName(), "notification");
    // The resize can come after the click, so the test waits for the geometry to change.
    ASSERT_TRUE(waitUntil([&] { return m_window->geometry() != general; }));
    const QRect notification = m_window->geometry();
    EXPECT_EQ(notification.top(), general.top());
    EXPECT_EQ(notification.left(), general.left());
    EXPECT_EQ(notification.width(), general.width());
    EXPECT_GT(notification.height(), general.height());
    EXPECT_GE(tabs->height(), tabs->currentWidget()->sizeHint().height());
    EXPECT_TRUE(control<QPushButton>(m_window.get(), "btnSendTest")->isVisible());

    clickToolbarItem(m_window.get(), "general");
    // Going back to the general pane restores its exact geometry, height included.
    EXPECT_TRUE(waitUntil([&] { return m_window->geometry() == general; })) << m_window->height();
}

} // namespace
