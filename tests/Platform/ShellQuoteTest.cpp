/*
 * Checks shellQuote by building a printf command from quoted arguments, running it through /bin/sh
 * and comparing each NUL-terminated field it prints with the input. A second test pins the exact
 * quoted form.
 */
#include "Platform/ShellQuote.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

// Each argument goes through a real POSIX shell and must come back byte for byte.
TEST(ShellQuote, everyArgumentReachesTheProgramUnchanged)
{
    const QStringList arguments = {
        "Site",
        "",
        "two words",
        "it's",
        "''",
        "say \"hi\"",
        "$HOME and ${PATH}",
        "`touch /tmp/tidewell-shellquote-was-run` $(id)",
        "back\\slash\\",
        "semi; colon & amp | pipe > out < in",
        "glob * ? [a]",
        "new\nline\ttab",
        "~tilde #hash !bang",
        "Grüße 東京",
        "-profile",
    };
    // printf repeats its format for each operand, so every argument comes back followed by a NUL.
    // This keeps empty arguments, line breaks and tabs apart.
    QString script = QStringLiteral("printf '%s\\0'");
    for (const QString &argument : arguments)
        script += QLatin1Char(' ') + shellQuote(argument);

    QProcess shell;
    shell.start("/bin/sh", {"-c", script});
    ASSERT_TRUE(shell.waitForFinished(10000));
    ASSERT_EQ(shell.exitCode(), 0);
    QList<QByteArray> received = shell.readAllStandardOutput().split('\0');
    // Because every field is NUL-terminated, split leaves one empty element after the last
    // terminator. Removing it first makes the count match the arguments.
    ASSERT_EQ(received.takeLast(), QByteArray()); // after the last terminator
    ASSERT_EQ(received.size(), arguments.size());
    for (qsizetype i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(QString::fromUtf8(received.at(i)).toStdString(), arguments.at(i).toStdString());
}

TEST(ShellQuote, wordsAreAlwaysQuoted)
{
    EXPECT_EQ(shellQuote("Site").toStdString(), "'Site'");
    EXPECT_EQ(shellQuote("").toStdString(), "''");
    EXPECT_EQ(shellQuote("it's").toStdString(), "'it'\\''s'");
}
