#include "Model/Profile/Profile.h"

#include "Model/App/AppConfig.h"
#include "Platform/Mail/MailClient.h"
#include "Platform/Mail/MailMessage.h"
#include "Platform/SystemLog.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The run's log as it stands now, or nothing when it cannot be read. The log
// lies in the shared temporary folder: a symbolic link put in its place must
// not make the report mail out whatever file it points to.
std::optional<QString> readRunLog(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<qsizetype>(count));
    }
    ::close(fd);
    return QString::fromUtf8(bytes);
}

} // namespace

void Profile::sendEmailNotification()
{
    // The workers of the phase have ended: the counters and the log hold still.
    RunReport report;
    report.name = name();
    report.cancelled = isCancelled();
    report.percent = percent();
    report.failed = syncFailed();
    report.logPath = logFile().tempLog();
    report.recipients = recipients();
    sendRunReport(report);
}

void Profile::sendRunReport(const RunReport &report)
{
    const AppConfig &config = AppConfig::defaultConfig();

    MailClient client;
    client.setSmtpHost(config.smtpHost());
    client.setSmtpUsername(config.smtpUser());
    client.setSmtpPassword(config.smtpPassword());
    client.setSmtpPort(config.smtpPort());
    client.setSmtpSsl(config.smtpSSL());
    // The trust store is the system's, as OpenSSL finds it: SSL_CERT_FILE
    // points the report at another one, as it does for the FTPS connections.
    const QString caFile = qEnvironmentVariable("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        client.setCaCertificateFile(caFile);

    // The subject is built by appending to what the message holds, so a name
    // that the message refused (a line break would add headers of its own)
    // leaves a subject without it: such a report is not sent at all.
    MailMessage message;
    if (!message.setSubject(QStringLiteral("PROFILE: %1").arg(report.name))) {
        SystemLog::write(QStringLiteral("The report e-mail of a run was not sent: its subject was refused"));
        return;
    }
    const QString outcome =
        report.cancelled ? QStringLiteral(" was cancelled at %1%") : QStringLiteral(" completed at %1%");
    message.setSubject(message.Subject() + outcome.arg(report.percent));
    if (report.failed >= 1)
        message.setSubject(message.Subject() + QStringLiteral(" with some errors!"));

    if (const std::optional<QString> body = readRunLog(report.logPath))
        message.setBody(*body);

    message.setFrom(QStringLiteral("%1 <%2>").arg(config.fromName(), config.fromAddress()));

    // Every ";"-piece of both lists goes to the message, which passes over
    // empty pieces (the join of two lists always has one when either is empty)
    // and refuses, with a line in the system log, a piece with a line break.
    const QString recipients = config.recipients() + QLatin1Char(';') + report.recipients;
    for (const QString &piece : recipients.split(QLatin1Char(';')))
        message.AddTo(QString(), piece);

    if (!client.SendEmail(message))
        SystemLog::write(client.LastErrorText());
    client.CloseSmtpConnection();
}
