#include "Interface/Editor/TabConnection.h"

#include "Model/Transfer/FTPClient.h"
#include "Model/Profile/ConnectionRefusal.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Protocol.h"
#include "Platform/MainThread.h"
#include "Platform/SerialQueue.h"
#include "ui_TabConnection.h"

#include <QMenu>
#include <QPointer>

namespace {

// The protocol combo's entries, in their order.
struct ProtocolEntry
{
    Protocol protocol;
    QString description;
    int port;
};

const ProtocolEntry kProtocols[] = {
    {Protocol::Ftp, QStringLiteral("Standard FTP protocol. Supported by all FTP servers"), 21},
    {Protocol::AuthTls, QStringLiteral("Establish an AUTH SSL secure channel after connection"), 21},
    {Protocol::Ssl, QStringLiteral("Establish an implicit SSL connection"), 990},
};

const QString kAnonymous = QStringLiteral("anonymous");

// What the user must know before trusting a certificate that nothing vouches for.
QString certificateNote(const FtpComponent::ServerCertificate &certificate, bool passed)
{
    if (certificate.fingerprint.isEmpty() || certificate.systemVerified)
        return {};
    QString note = QStringLiteral("The server's certificate failed verification (%1).\nSHA-256 fingerprint: %2\n")
                       .arg(certificate.verificationError, certificate.fingerprint);
    if (!passed)
        note += QStringLiteral("Nothing was recorded.");
    else if (certificate.firstUse)
        note += QStringLiteral("It is trusted from now on for this server: check the fingerprint with the "
                               "server's administrator.");
    else
        note += QStringLiteral("It is the certificate trusted for this server before.");
    return note;
}

} // namespace

TabConnection::TabConnection(ProfileDraft &draft, QWidget *parent)
    : QWidget(parent), m_draft(draft), ui(std::make_unique<Ui::TabConnection>())
{
    ui->setupUi(this);
    mnuHistory = new QMenu(this);
    ui->txtTestResult->hide();
    ui->txtTestDetail->hide();
    ui->progressIndicator->hide();

    connect(ui->cboProtocol, &QComboBox::currentIndexChanged, this, &TabConnection::cboProtocolSelectionDidChange);
    connect(ui->btnHistory, &QAbstractButton::clicked, this, &TabConnection::showConnHistory);
    connect(ui->btnTest, &QAbstractButton::clicked, this, &TabConnection::testConnection);

    const ProfileSettings &stored = m_draft.settings;
    const std::optional<Protocol> protocol = protocolFromText(stored.protocolType);
    if (const std::optional<QString> refusal = protocolRefusal(stored)) {
        // A stored protocol that names none (a hand edit) selects no entry
        // and is kept until one is chosen: taken for the last entry, it
        // would be saved as if chosen, and the test would try a protocol
        // that nobody chose.
        m_keepStoredProtocol = true;
        ui->cboProtocol->setCurrentIndex(-1);
        QPalette palette = ui->txtProtocolDesc->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        ui->txtProtocolDesc->setPalette(palette);
        ui->txtProtocolDesc->setText(*refusal);
    } else {
        const int entry = protocol == kProtocols[0].protocol ? 0 : protocol == kProtocols[1].protocol ? 1 : 2;
        ui->cboProtocol->setCurrentIndex(entry);
        cboProtocolSelectionDidChange(entry);
    }
    // The stored port, not the protocol's default; one that no connection
    // can use is shown as the file holds it, in red, and kept until a port
    // is chosen: a port clamped into range would be saved as if chosen.
    if (const std::optional<QString> refusal = portRefusal(stored)) {
        m_keepStoredPort = true;
        const auto unreadable = stored.unreadableConnectionValues.constFind(ConnectionKey::port);
        ui->txtPort->setMinimum(0);
        ui->txtPort->setSpecialValueText(unreadable == stored.unreadableConnectionValues.cend()
                                             ? QString::number(stored.port)
                                             : storedValueText(*unreadable));
        ui->txtPort->setValue(0);
        QPalette palette = ui->txtPort->palette();
        palette.setColor(QPalette::Text, Qt::red);
        ui->txtPort->setPalette(palette);
        ui->txtPort->setToolTip(*refusal);
    } else {
        ui->txtPort->setValue(static_cast<int>(stored.port));
    }
    connect(ui->txtPort, &QSpinBox::valueChanged, this, &TabConnection::portChosen);
    ui->txtAddress->setText(stored.address);
    ui->txtUsername->setText(stored.userName);
    ui->txtPassword->setText(stored.password);
    ui->btnAnonymous->setChecked(stored.anomymous);
    ui->chkPassive->setChecked(stored.passive);
}

TabConnection::~TabConnection()
{
    // A test still waiting for the server ends now; the queue then finishes at once.
    if (m_testClient)
        m_testClient->Abort();
    m_testQueue.reset();
}

void TabConnection::portChosen()
{
    if (!m_keepStoredPort || ui->txtPort->value() == 0)
        return;
    m_keepStoredPort = false;
    ui->txtPort->setSpecialValueText(QString());
    ui->txtPort->setMinimum(1);
    ui->txtPort->setPalette(QPalette());
    ui->txtPort->setToolTip(QString());
}

void TabConnection::cboProtocolSelectionDidChange(int index)
{
    if (index < 0 || index > 2)
        return;
    m_keepStoredProtocol = false;
    ui->txtProtocolDesc->setPalette(QPalette());
    ui->txtProtocolDesc->setText(kProtocols[index].description);
    ui->txtPort->setValue(kProtocols[index].port);
}

ProfileSettings TabConnection::pageSettings() const
{
    ProfileSettings settings = m_draft.settings;
    // A field that differs from the stored setting replaces whatever the file
    // held there; one left as it was keeps it, and with it the refusal to
    // connect.
    auto take = [&settings](auto ProfileSettings::*field, const auto &value, const QString &key) {
        if (settings.*field == value)
            return;
        settings.*field = value;
        settings.unreadableConnectionValues.remove(key);
    };
    take(&ProfileSettings::address, ui->txtAddress->text(), ConnectionKey::address);
    take(&ProfileSettings::userName, ui->txtUsername->text(), ConnectionKey::userName);
    take(&ProfileSettings::password, ui->txtPassword->text(), ConnectionKey::password);
    take(&ProfileSettings::anomymous, ui->btnAnonymous->isChecked(), ConnectionKey::anomymous);
    take(&ProfileSettings::passive, ui->chkPassive->isChecked(), ConnectionKey::passive);
    if (!m_keepStoredProtocol) {
        const int entry = ui->cboProtocol->currentIndex();
        take(&ProfileSettings::protocolType, textOf(kProtocols[entry == 0 || entry == 1 ? entry : 2].protocol),
             ConnectionKey::protocolType);
    }
    if (!m_keepStoredPort) {
        settings.port = ui->txtPort->value();
        settings.unreadableConnectionValues.remove(ConnectionKey::port);
    }
    return settings;
}

void TabConnection::updateSettings()
{
    const ProfileSettings page = pageSettings();
    if (page.address != m_draft.original.address)
        m_draft.majorChanges = true;
    ProfileSettings &settings = m_draft.settings;
    settings.address = page.address;
    settings.userName = page.userName;
    settings.password = page.password;
    settings.anomymous = page.anomymous;
    settings.passive = page.passive;
    settings.protocolType = page.protocolType;
    settings.port = page.port;
    settings.unreadableConnectionValues = page.unreadableConnectionValues;
}

void TabConnection::showConnHistory()
{
    // There is no history of accounts yet: the sample rows show what a row looks
    // like and can be chosen by nobody (they would put an address of somebody
    // else's network into the profile).
    mnuHistory->clear();
    mnuHistory->addAction(QStringLiteral("(No account found)"))->setEnabled(false);
    mnuHistory->addAction(QStringLiteral("192.168.1.1 - usera"))->setEnabled(false);
    mnuHistory->addAction(QStringLiteral("192.168.1.1 - userb"))->setEnabled(false);
    mnuHistory->addSeparator();
    mnuHistory->addAction(QStringLiteral("ftp.example.com - userc"))->setEnabled(false);
    const QRect bounds = ui->btnHistory->rect();
    mnuHistory->popup(ui->btnHistory->mapToGlobal(QPoint(bounds.x(), bounds.y() + bounds.height() + 2)));
}

void TabConnection::testConnection()
{
    ui->txtTestResult->show();
    ui->txtTestResult->clear();
    ui->txtTestDetail->hide();
    ui->btnTest->setEnabled(false);
    ui->progressIndicator->show();

    std::shared_ptr<FTPClient> client = Profile::newFTPClient(pageSettings());
    // A certificate met for the first time is recorded only when the test passes.
    client->setRecordFirstUse(false);
    m_testClient = client;
    if (!m_testQueue)
        m_testQueue = std::make_unique<SerialQueue>(QStringLiteral("connection-test"));

    QPointer<TabConnection> page(this);
    m_testQueue->async([client, page] {
        TestResult result;
        result.passed = client->Connect();
        if (result.passed) {
            result.homeDirectory = client->GetCurrentRemoteDir();
            client->RecordServerCertificate();
            client->Disconnect();
        }
        else
            result.error = client->LastErrorText();
        result.certificateNote = certificateNote(client->GetServerCertificate(), result.passed);
        MainThread::runAsync([page, client, result] {
            if (!page || page->m_testClient != client)
                return;
            page->showTestResult(result);
        });
    });
}

void TabConnection::showTestResult(const TestResult &result)
{
    m_testClient.reset();
    ui->progressIndicator->hide();
    ui->btnTest->setEnabled(true);
    QPalette palette = ui->txtTestResult->palette();
    palette.setColor(QPalette::WindowText, result.passed ? QColor(Qt::blue) : QColor(Qt::red));
    ui->txtTestResult->setPalette(palette);
    ui->txtTestResult->setText(result.passed
                                   ? QStringLiteral("Pass, home directory is \"%1\"").arg(result.homeDirectory)
                                   : QStringLiteral("Failed to connect!"));
    QStringList details;
    if (!result.error.isEmpty())
        details << result.error;
    if (!result.certificateNote.isEmpty())
        details << result.certificateNote;
    ui->txtTestDetail->setText(details.join(QLatin1Char('\n')));
    ui->txtTestDetail->setVisible(!details.isEmpty());
    emit testFinished();
}
