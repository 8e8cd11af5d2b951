#include "PreferencesSupport.h"
#include "SmtpTestServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <memory>

using namespace tidewell::test;

namespace {

const QString kSubject = QStringLiteral("Email notification test from Tidewell");
SmtpServerOptions options(bool implicitTls, bool startTls, const std::string &user = {},
                          const std::string &password = "secret")
{
    SmtpServerOptions o;
    o.implicitTls = implicitTls;
    o.startTls = startTls;
    o.user = user;
    o.password = password;
    return o;
}

const QString kBody = QStringLiteral("The E-mail settings are correct if you can see this message.");

class TestEmailTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Stored values that the test must not use.
        AppConfig &config = AppConfig::defaultConfig();
        config.setSmtpHost(QStringLiteral("stored.invalid"));
        config.setSmtpPort(1);
        config.setFromAddress(QStringLiteral("stored@example.com"));
        config.setRecipients(QStringLiteral("stored-recipient@example.com"));
        ASSERT_TRUE(config.save());

        m_window = std::make_unique<PreferencesController>();
        showAndSettle(m_window.get());
        clickToolbarItem(m_window.get(), "notification");
        m_button = control<QPushButton>(m_window.get(), "btnSendTest");
        m_state = control<QLabel>(m_window.get(), "txtTestState");
    }
    void TearDown() override { qunsetenv("SSL_CERT_FILE"); }

    void type(const char *field, const QString &text) { retype(control<QLineEdit>(m_window.get(), field), text); }
    void typePort(int port) { retype(control<QSpinBox>(m_window.get(), "smtpPort"), QString::number(port)); }
    void setSsl(bool on)
    {
        auto *box = control<QCheckBox>(m_window.get(), "smptSSL");
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton);
    }

    // Types a server, a sender and recipients that reach the test's server.
    void typeServer(const SmtpTestServer &smtp)
    {
        type("smtpHost", "127.0.0.1");
        typePort(smtp.port());
        type("fromName", "Ann Sender");
        type("fromAddress", "ann@example.com");
        type("recipients", " bob@example.com;carol@example.com ; ");
        qputenv("SSL_CERT_FILE", smtp.caFile().toLocal8Bit());
    }

    // What the pane shows the moment its click handler has returned, before any
    // event is served: an answer that comes back at once (a refused
    // connection, a quick 535) may be shown before the click call returns.
    struct AtClick
    {
        bool visible = false;
        QString text;
        QColor color;
        bool buttonEnabled = true;
    };
    AtClick clickSend()
    {
        AtClick seen;
        // Connected after the pane's own handler, so it runs right after it.
        const QMetaObject::Connection recorder = QObject::connect(m_button, &QPushButton::clicked, [&] {
            seen = {m_state->isVisible(), m_state->text(), stateColor(), m_button->isEnabled()};
        });
        QTest::mouseClick(m_button, Qt::LeftButton);
        QObject::disconnect(recorder);
        return seen;
    }

    // Clicks the button and waits for the answer.
    void sendTest()
    {
        const AtClick seen = clickSend();
        EXPECT_TRUE(seen.visible);
        EXPECT_EQ(seen.text, QStringLiteral("Sending test notification..."));
        EXPECT_FALSE(seen.buttonEnabled);
        ASSERT_TRUE(waitUntil([&] { return m_state->text() != QStringLiteral("Sending test notification..."); }, 60000));
        EXPECT_TRUE(m_button->isEnabled());
    }

    QColor stateColor() const { return m_state->palette().color(QPalette::WindowText); }

    std::unique_ptr<PreferencesController> m_window;
    QPushButton *m_button = nullptr;
    QLabel *m_state = nullptr;
};

TEST_F(TestEmailTest, reachesTheServerAsTypedInEveryConnectionMode)
{
    struct Case
    {
        const char *name;
        SmtpServerOptions options;
        bool ssl;
    };
    const Case cases[] = {
        {"plain", options(false, false), false},
        {"implicit TLS", options(true, false), true},
        {"STARTTLS with a login", options(false, true, "mailer", "s3cret pass"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmtpTestServer smtp;
        ASSERT_TRUE(smtp.start(c.options)) << smtp.log();
        typeServer(smtp);
        setSsl(c.ssl);
        type("smtpUser", QString::fromStdString(c.options.user));
        type("smtpPassword", QString::fromStdString(c.options.password));
        sendTest();

        EXPECT_EQ(m_state->text(), QStringLiteral("Pass, please check your inbox!")) << m_state->toolTip().toStdString();
        EXPECT_EQ(stateColor(), QColor(Qt::blue));
        const QList<ReceivedMail> mails = smtp.messages();
        ASSERT_EQ(mails.size(), 1) << smtp.log();
        EXPECT_EQ(mails[0].subject, kSubject);
        EXPECT_EQ(mails[0].body.trimmed(), kBody);
        // The sender address alone: the name is not used.
        EXPECT_EQ(mails[0].mailFrom, "ann@example.com");
        EXPECT_EQ(mails[0].from, "ann@example.com");
        EXPECT_EQ(mails[0].recipients, QStringList({"bob@example.com", "carol@example.com"}));
        EXPECT_EQ(mails[0].tls, c.options.implicitTls || c.options.startTls);
        EXPECT_EQ(mails[0].authUser, QString::fromStdString(c.options.user));
    }

    // Nothing typed for the tests was stored.
    const QJsonObject stored = readPreferenceFile();
    EXPECT_EQ(stored.value("smtpHost").toString(), "stored.invalid");
    EXPECT_EQ(stored.value("recipients").toString(), "stored-recipient@example.com");
    EXPECT_EQ(AppConfig::defaultConfig().smtpHost(), "stored.invalid");
}

TEST_F(TestEmailTest, failureShowsFailedInRedWithTheReason)
{
    SmtpTestServer smtp;
    ASSERT_TRUE(smtp.start(options(false, true, "mailer"))) << smtp.log();
    typeServer(smtp);
    type("smtpUser", "mailer");
    type("smtpPassword", "wrong password");
    sendTest();
    EXPECT_EQ(m_state->text(), QStringLiteral("Failed"));
    EXPECT_EQ(stateColor(), QColor(Qt::red));
    EXPECT_TRUE(m_state->toolTip().contains("535")) << m_state->toolTip().toStdString();
    EXPECT_FALSE(m_state->toolTip().contains("wrong password"));
    EXPECT_TRUE(smtp.messages().isEmpty());

    // A closed port; the next test shows its state in the last result's colour.
    const int port = smtp.port();
    smtp.process().stop();
    typePort(port);
    const AtClick seen = clickSend();
    EXPECT_EQ(seen.text, QStringLiteral("Sending test notification..."));
    EXPECT_EQ(seen.color, QColor(Qt::red));
    ASSERT_TRUE(waitUntil([&] { return m_state->text() != QStringLiteral("Sending test notification..."); }, 60000));
    EXPECT_EQ(m_state->text(), QStringLiteral("Failed"));
    EXPECT_FALSE(m_state->toolTip().isEmpty());
    EXPECT_TRUE(m_button->isEnabled());

    // Without any recipient nothing is sent, and the reason says so.
    SmtpTestServer second;
    ASSERT_TRUE(second.start()) << second.log();
    typeServer(second);
    type("smtpUser", "");
    type("recipients", " ; ");
    sendTest();
    EXPECT_EQ(m_state->text(), QStringLiteral("Failed"));
    EXPECT_TRUE(m_state->toolTip().contains("recipient")) << m_state->toolTip().toStdString();
    EXPECT_TRUE(second.messages().isEmpty());
}

TEST_F(TestEmailTest, theWindowKeepsRespondingWhileTheServerIsSilent)
{
    SmtpTestServer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.log();
    typeServer(smtp);
    smtp.process().pause();

    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(m_button, Qt::LeftButton);
    QTest::qWait(1000);
    // The event loop ran its second on time, the test still waiting for the server.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(m_state->text(), QStringLiteral("Sending test notification..."));
    EXPECT_FALSE(m_button->isEnabled());

    smtp.process().resume();
    ASSERT_TRUE(waitUntil([&] { return m_state->text() != QStringLiteral("Sending test notification..."); }, 60000));
    EXPECT_EQ(m_state->text(), QStringLiteral("Pass, please check your inbox!")) << m_state->toolTip().toStdString();
    EXPECT_TRUE(m_button->isEnabled());
    EXPECT_EQ(smtp.messages().size(), 1);
}

} // namespace

// Pressed from the keyboard, the button gives the keyboard to no field while
// it is disabled: the next key must not replace the server address.
TEST_F(TestEmailTest, theKeyboardStaysOffTheFieldsWhileTheTestIsSent)
{
    SmtpTestServer smtp;
    ASSERT_TRUE(smtp.start(options(false, false))) << smtp.log();
    typeServer(smtp);
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    m_button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(m_button->hasFocus());

    QTest::keyClick(m_button, Qt::Key_Space);
    EXPECT_FALSE(m_button->isEnabled());
    auto *host = control<QLineEdit>(m_window.get(), "smtpHost");
    EXPECT_EQ(qobject_cast<QLineEdit *>(QApplication::focusWidget()), nullptr)
        << QApplication::focusWidget()->objectName().toStdString();
    EXPECT_EQ(host->selectedText(), QString());
    // The next key goes where the keyboard is.
    QWidget *focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : m_window.get(), Qt::Key_X);
    EXPECT_EQ(host->text(), "127.0.0.1");

    ASSERT_TRUE(waitUntil([&] { return m_state->text() != QStringLiteral("Sending test notification..."); }, 60000));
    EXPECT_EQ(m_state->text(), QStringLiteral("Pass, please check your inbox!"));
    // Back where the user left it.
    EXPECT_TRUE(m_button->hasFocus());
    EXPECT_EQ(host->text(), "127.0.0.1");
}
