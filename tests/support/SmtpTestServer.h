#pragma once

// Starts tests/servers/smtp_server.py on loopback for a test and reads back what
// it received. Header-only and Qt-based (QtCore's JSON reader), for any test
// executable with the Qt test main: the mail components' tests, the run report
// and the preferences window's test e-mail.
//
//     SmtpTestServer smtp;
//     ASSERT_TRUE(smtp.start({.startTls = true, .user = "reporter"}));
//     client.setSmtpPort(smtp.port());
//     client.setCaCertificateFile(smtp.caFile());   // trust the server's test CA
//     ...
//     QList<ReceivedMail> mails = smtp.messages();

#include "ServerProcess.h"
#include "TestEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace tidewell::test {

struct SmtpServerOptions
{
    bool implicitTls = false; // TLS from the first byte
    bool startTls = false;    // offer STARTTLS
    std::string user;         // when set, AUTH is required before MAIL
    std::string password = "secret";
    std::vector<std::string> mechanisms;        // "LOGIN", "PLAIN"; empty: both
    bool authWithoutTls = false;                // offer AUTH before TLS too
    std::vector<std::string> refusedRecipients; // 550 for addresses containing any of these
    std::string host = "127.0.0.1";
};

// One message as the server recorded it (see the script's header).
struct ReceivedMail
{
    QString mailFrom;
    QStringList recipients;
    QString raw;
    QByteArray rawBytes;
    QString subject, from, to, date, messageId, mimeVersion;
    bool dateValid = false;
    QString contentType, charset, transferEncoding;
    QString body;
    QStringList defects;
    bool tls = false;
    QString authUser;
};

class SmtpTestServer
{
public:
    [[nodiscard]] bool start(const SmtpServerOptions &options = {})
    {
        m_folder = makeTempFolder("smtp");
        m_tlsFolder = m_folder + "/tls";
        std::vector<std::string> argv{kPython,     sourceDir() + "/tests/servers/smtp_server.py",
                                      "--dir",     m_folder + "/messages",
                                      "--host",    options.host,
                                      "--tls-dir", m_tlsFolder};
        if (options.implicitTls)
            argv.push_back("--implicit-tls");
        if (options.startTls)
            argv.push_back("--starttls");
        if (!options.user.empty()) {
            argv.insert(argv.end(), {"--auth-user", options.user, "--auth-password", options.password});
            for (const std::string &mechanism : options.mechanisms)
                argv.insert(argv.end(), {"--auth-mechanism", mechanism});
        }
        if (options.authWithoutTls)
            argv.push_back("--auth-without-tls");
        for (const std::string &refused : options.refusedRecipients)
            argv.insert(argv.end(), {"--refuse-recipient", refused});
        return m_process.start(argv);
    }

    [[nodiscard]] int port() const { return m_process.port(); }
    // The CA that signed the server's certificate (made when TLS is on).
    [[nodiscard]] QString caFile() const { return QString::fromStdString(m_tlsFolder + "/ca.pem"); }
    [[nodiscard]] ServerProcess &process() { return m_process; }
    [[nodiscard]] std::string log() const { return m_process.log(); }

    // Every message received so far, in the order of arrival.
    [[nodiscard]] QList<ReceivedMail> messages() const
    {
        QList<ReceivedMail> mails;
        QDir dir(QString::fromStdString(m_folder + "/messages"));
        const QStringList files = dir.entryList({QStringLiteral("message-*.json")}, QDir::Files, QDir::Name);
        for (const QString &name : files) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
            ReceivedMail mail;
            mail.mailFrom = o["mail_from"].toString();
            for (const QJsonValue &r : o["rcpt_tos"].toArray())
                mail.recipients << r.toString();
            mail.raw = o["raw"].toString();
            mail.rawBytes = QByteArray::fromBase64(o["raw_base64"].toString().toLatin1());
            mail.subject = o["subject"].toString();
            mail.from = o["from"].toString();
            mail.to = o["to"].toString();
            mail.date = o["date"].toString();
            mail.messageId = o["message_id"].toString();
            mail.mimeVersion = o["mime_version"].toString();
            mail.dateValid = o["date_valid"].toBool();
            mail.contentType = o["content_type"].toString();
            mail.charset = o["charset"].toString();
            mail.transferEncoding = o["transfer_encoding"].toString();
            mail.body = o["body"].toString();
            for (const QJsonValue &d : o["defects"].toArray())
                mail.defects << d.toString();
            mail.tls = o["tls"].toBool();
            mail.authUser = o["auth_user"].toString();
            mails << mail;
        }
        return mails;
    }

private:
    ServerProcess m_process;
    std::string m_folder;
    std::string m_tlsFolder;
};

} // namespace tidewell::test
