#include "Platform/SystemLog.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace {

QList<QPair<QtMsgType, QString>> &captured()
{
    static QList<QPair<QtMsgType, QString>> messages;
    return messages;
}

void capture(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    captured().append({type, text});
}

} // namespace

TEST(SystemLog, writesOneWarningLineEvenForTextWithLineBreaks)
{
    captured().clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    SystemLog::write(QStringLiteral("Login denied: 535 Authentication failed"));
    SystemLog::write(QStringLiteral("reply one\r\nreply two\n"));
    qInstallMessageHandler(previous);
    ASSERT_EQ(captured().size(), 2);
    EXPECT_EQ(captured()[0].first, QtWarningMsg);
    EXPECT_EQ(captured()[0].second, QStringLiteral("Login denied: 535 Authentication failed"));
    EXPECT_EQ(captured()[1].second, QStringLiteral("reply one  reply two "));
}
