#include "Interface/Editor/TabConnection.h"

#include "Model/Transfer/FTPClient.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Protocol.h"
#include "Platform/MainThread.h"
#include "Platform/SerialQueue.h"
#include "ui_TabConnection.h"

#include <QMenu>
#include <algorithm>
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
    // A stored text that names no protocol selects the last entry.
    const std::optional<Protocol> protocol = protocolFromText(stored.protocolType);
    const int entry = protocol == kProtocols[0].protocol ? 0 : protocol == kProtocols[1].protocol ? 1 : 2;
    ui->cboProtocol->setCurrentIndex(entry);
    cboProtocolSelectionDidChange(entry);
    // The stored port, not the protocol's default.
    ui->txtPort->setValue(static_cast<int>(std::clamp<qint64>(stored.port, 1, 65535)));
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

void TabConnection::cboProtocolSelectionDidChange(int index)
{
    if (index < 0 || index > 2)
        return;
    ui->txtProtocolDesc->setText(kProtocols[index].description);
    ui->txtPort->setValue(kProtocols[index].port);
}

ProfileSettings TabConnection::pageSettings() const
{
    ProfileSettings settings = m_draft.settings;
    settings.address = ui->txtAddress->text();
    settings.userName = ui->txtUsername->text();
    settings.password = ui->txtPassword->text();
    settings.anomymous = ui->btnAnonymous->isChecked();
    settings.passive = ui->chkPassive->isChecked();
    const int entry = ui->cboProtocol->currentIndex();
    settings.protocolType = textOf(kProtocols[entry == 0 || entry == 1 ? entry : 2].protocol);
    settings.port = ui->txtPort->value();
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
