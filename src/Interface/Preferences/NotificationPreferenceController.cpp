#include "Interface/Preferences/NotificationPreferenceController.h"

#include "Interface/Preferences/PreferencesController.h"
#include "Model/App/AppConfig.h"
#include "Platform/Mail/MailClient.h"
#include "Platform/Mail/MailEncoding.h"
#include "Platform/Mail/MailMessage.h"
#include "Platform/MainThread.h"
#include "Platform/SerialQueue.h"
#include "ui_NotificationPreferenceController.h"

#include <QColor>
#include <QPalette>
#include <QPointer>
#include <QStringList>

namespace {

// What the mail client needs, copied off the fields so that the sending thread
// never reads a widget.
struct TestMailServer
{
    QString host;
    QString user;
    QString password;
    qint64 port = 25;
    bool ssl = false;
};

struct TestMailResult
{
    bool sent = false;
    QString error;
};

TestMailResult sendTestMail(const TestMailServer &server, const MailMessage &message)
{
    MailClient client;
    client.setSmtpHost(server.host);
    client.setSmtpUsername(server.user);
    client.setSmtpPassword(server.password);
    client.setSmtpPort(server.port);
    client.setSmtpSsl(server.ssl);
    // The same trust store as the report e-mails of the runs.
    const QString caFile = qEnvironmentVariable("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        client.setCaCertificateFile(caFile);
    TestMailResult result;
    result.sent = client.SendEmail(message);
    result.error = client.LastErrorText();
    client.CloseSmtpConnection();
    return result;
}

} // namespace

NotificationPreferenceController::NotificationPreferenceController(QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::NotificationPreferenceController>())
{
    m_ui->setupUi(this);
    const AppConfig &config = AppConfig::defaultConfig();
    m_ui->smtpHost->setText(config.smtpHost());
    m_ui->smtpUser->setText(config.smtpUser());
    m_ui->smtpPassword->setText(config.smtpPassword());
    // A stored port outside 1-65535 (an old file that kept a mistyped port as
    // 0) shows the usual SMTP port rather than a clamped one that cannot work.
    const qint64 port = config.smtpPort();
    m_ui->smtpPort->setValue(port >= 1 && port <= 65535 ? static_cast<int>(port) : 25);
    m_ui->smptSSL->setChecked(config.smtpSSL());
    m_ui->fromName->setText(config.fromName());
    m_ui->fromAddress->setText(config.fromAddress());
    m_ui->recipients->setText(config.recipients());
    m_ui->txtTestState->hide();

    connect(m_ui->btnSendTest, &QPushButton::clicked, this, [this] { sendTestEmail(m_ui->btnSendTest); });
    m_observer = NotificationCenter::defaultCenter().addObserver(
        PreferencesController::kUpdatePreference,
        [this](const Notification &) { MainThread::runSync([this] { updatePreference(); }); });
}

NotificationPreferenceController::~NotificationPreferenceController()
{
    NotificationCenter::defaultCenter().removeObserver(m_observer);
}

void NotificationPreferenceController::updatePreference()
{
    AppConfig &config = AppConfig::defaultConfig();
    config.setSmtpHost(m_ui->smtpHost->text());
    config.setSmtpUser(m_ui->smtpUser->text());
    config.setSmtpPassword(m_ui->smtpPassword->text());
    config.setSmtpPort(m_ui->smtpPort->value());
    config.setSmtpSSL(m_ui->smptSSL->isChecked());
    config.setFromName(m_ui->fromName->text());
    config.setFromAddress(m_ui->fromAddress->text());
    config.setRecipients(MailEncoding::trimBlanks(m_ui->recipients->text()));
}

void NotificationPreferenceController::sendTestEmail(QWidget *sender)
{
    // The values as typed, not what AppConfig holds: nothing is stored here.
    TestMailServer server;
    server.host = m_ui->smtpHost->text();
    server.user = m_ui->smtpUser->text();
    server.password = m_ui->smtpPassword->text();
    server.port = m_ui->smtpPort->value();
    server.ssl = m_ui->smptSSL->isChecked();

    MailMessage message;
    message.setSubject(QStringLiteral("Email notification test from Tidewell"));
    message.setBody(QStringLiteral("The E-mail settings are correct if you can see this message."));
    // The sender address alone, without the sender name.
    message.setFrom(m_ui->fromAddress->text());
    // The message passes over empty pieces and refuses unsafe ones; a test
    // without a single address then fails and says why.
    for (const QString &piece : m_ui->recipients->text().split(QLatin1Char(';')))
        message.AddTo(QString(), piece);

    // The colour stays as the last result left it until this test's result.
    showTestState(QStringLiteral("Sending test notification..."), nullptr, QString());

    // The SMTP exchange can last as long as the mail client's time-outs: it
    // runs on a queue of its own, never on the main thread, which serves every
    // run's transfers.
    const QPointer<QWidget> button(sender);
    const QPointer<NotificationPreferenceController> pane(this);
    // A disabled widget hands its keyboard focus to the next one, the SMTP
    // server field with its text selected, where the next key would replace
    // the address: the pane holds it meanwhile, and gives it back.
    const bool hadFocus = button && button->hasFocus();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    if (button)
        button->setEnabled(false);
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("testMailQueue"));
    queue->async([queue, server, message, pane, button, hadFocus]() mutable {
        const TestMailResult result = sendTestMail(server, message);
        MainThread::runAsync([result, pane, button, hadFocus] {
            if (pane) {
                const QColor color = result.sent ? QColor(Qt::blue) : QColor(Qt::red);
                pane->showTestState(result.sent ? QStringLiteral("Pass, please check your inbox!")
                                                : QStringLiteral("Failed"),
                                    &color, result.error);
            }
            if (button)
                button->setEnabled(true);
            if (hadFocus && pane && button && pane->hasFocus())
                button->setFocus(Qt::OtherFocusReason);
        });
        queue.reset();
    });
}

void NotificationPreferenceController::showTestState(const QString &text, const QColor *color, const QString &detail)
{
    QLabel *label = m_ui->txtTestState;
    if (color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *color);
        label->setPalette(palette);
    }
    label->setText(text);
    label->setToolTip(detail);
    label->show();
}
