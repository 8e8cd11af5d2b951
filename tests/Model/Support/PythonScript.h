#pragma once

#include "TestEnvironment.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

// Runs a script with Debian's Python (which has plistlib) and gives back what it
// printed; a failed script fails the calling test through the exit code.
struct PythonResult
{
    int exitCode = -1;
    QString output;
};

inline PythonResult runPython(const QString &script, const QStringList &arguments = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QString::fromLatin1(tidewell::test::kPython), QStringList{"-c", script} + arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// Writes `path` with plistlib from a Python dictionary literal, as another
// program would; the literal may build dates with `datetime`.
inline void writePlistWithPython(const QString &path, const QString &dictionaryLiteral)
{
    const PythonResult result = runPython("import plistlib, sys, datetime\n"
                                          "with open(sys.argv[1], 'wb') as f:\n"
                                          "    plistlib.dump(" +
                                              dictionaryLiteral + ", f)\n",
                                          {path});
    ASSERT_EQ(result.exitCode, 0);
}
