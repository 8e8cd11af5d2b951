#include "Platform/SystemLog.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <thread>

namespace {

QStringList &standardErrorLines()
{
    static QStringList lines;
    return lines;
}

void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    standardErrorLines().append(text);
}

} // namespace

// A line is one entry of the system log and nothing on standard error (Qt's
// messages go there), from whichever thread writes it.
TEST(SystemLog, writesOneLineEvenForTextWithLineBreaksAndNothingOnStandardError)
{
    standardErrorLines().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    QStringList logged;
    {
        SystemLog::Capture capture;
        SystemLog::write(QStringLiteral("Login denied: 535 Authentication failed"));
        std::thread([] { SystemLog::write(QStringLiteral("reply one\r\nreply two\n")); }).join();
        logged = capture.lines();
    }
    // Without a capture the line goes to syslog; this process has no reader of it.
    SystemLog::write(QStringLiteral("DownloadRate=100 %s %n"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(logged, QStringList({QStringLiteral("Login denied: 535 Authentication failed"),
                                   QStringLiteral("reply one  reply two ")}));
    EXPECT_TRUE(standardErrorLines().isEmpty()) << standardErrorLines().join('\n').toStdString();
}
