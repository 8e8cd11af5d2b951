#include "Model/Profile/CommandLine.h"

#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/LogFile.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"
#include "Platform/ShellQuote.h"
#include "Platform/SystemLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

QStringList profileNamesFromArguments(const QStringList &arguments)
{
    QStringList names;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i).compare(QLatin1String("-profile"), Qt::CaseInsensitive) == 0)
            names.append(arguments.at(i + 1));
    }
    return names;
}

int runNamedProfiles(Profiles &profiles, const QStringList &names, const std::function<bool(Profile &)> &run)
{
    bool allSucceeded = true;
    for (const QString &name : names) {
        const std::shared_ptr<Profile> profile = profiles.find(name);
        if (!profile) {
            // The name may be the id of a profile whose file did not load.
            const QString path = profilePathForID(name);
            const QString line =
                QFileInfo::exists(path) && !name.contains(QLatin1Char('/'))
                    ? QStringLiteral("tidewell: no profile has the name or id \"%1\": the profile file %2 cannot be read")
                          .arg(name, path)
                    : QStringLiteral("tidewell: no profile has the name or id \"%1\"").arg(name);
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
            allSucceeded = false;
            continue;
        }
        if (!run(*profile) || !profile->lastSyncSuccess())
            allSucceeded = false;
    }
    return allSucceeded ? 0 : 1;
}

namespace {

// A scheduler mails whatever a job writes on standard error, so only what the
// command line tells its caller goes there, each line starting "tidewell:".
// The engine's own warnings (a profile file that the command did not name
// cannot be read, a listing dropped an unsafe name) go to the system log: on
// standard error they would mail the user on every run about something the
// job never asked for.
void toSystemLog(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        SystemLog::write(message);
}

} // namespace

QString commandLineFailureLine(const QString &name, const QString &reason, const QString &logPath)
{
    if (reason.isEmpty())
        return QStringLiteral("tidewell: the run of \"%1\" did not succeed; its log: %2").arg(name, logPath);
    return QStringLiteral("tidewell: the run of \"%1\" did not succeed (%2); its log: %3").arg(name, reason, logPath);
}

int runProfilesFromCommandLine(const QStringList &names)
{
    const QtMessageHandler previous = qInstallMessageHandler(toSystemLog);
    Profiles profiles;
    (void)profiles.load();
    const int code = runNamedProfiles(profiles, names, [](Profile &profile) {
        QString refusal;
        if (profile.start(RunTypePreviewAndSync, &refusal)) {
            // The whole story is in the run log; standard error, which a
            // scheduler mails, tells that the run failed and the first reason.
            if (!profile.lastSyncSuccess()) {
                QString line = commandLineFailureLine(profile.name(), profile.failureReason(), profile.logFile().path());
                line.replace(QLatin1Char('\n'), QLatin1Char(' '));
                std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
            }
            return true;
        }
        std::fprintf(stderr, "tidewell: %s\n", refusal.toLocal8Bit().constData());
        return false;
    });
    qInstallMessageHandler(previous);
    return code;
}

QString commandLineForProfiles(const QString &executablePath, const QStringList &names)
{
    QString text = shellQuote(executablePath);
    for (const QString &name : names)
        text += QLatin1String(" -profile ") + shellQuote(name);
    return text;
}

QString commandLineForProfiles(const std::vector<std::shared_ptr<Profile>> &profiles)
{
    QStringList names;
    for (const auto &profile : profiles)
        names.append(profile->name());
    // applicationFilePath is absolute (it comes from /proc/self/exe), unlike
    // argument 0, which may be relative to a working folder the shell lacks.
    return commandLineForProfiles(QCoreApplication::applicationFilePath(), names);
}
