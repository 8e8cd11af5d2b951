#include "Model/Profile/CommandLine.h"

#include "Model/Profile/LogFile.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"
#include "Platform/ShellQuote.h"

#include <QCoreApplication>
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
            std::fprintf(stderr, "tidewell: no profile has the name or id \"%s\"\n", name.toLocal8Bit().constData());
            allSucceeded = false;
            continue;
        }
        if (!run(*profile) || !profile->lastSyncSuccess())
            allSucceeded = false;
    }
    return allSucceeded ? 0 : 1;
}

int runProfilesFromCommandLine(const QStringList &names)
{
    Profiles profiles;
    (void)profiles.load();
    return runNamedProfiles(profiles, names, [](Profile &profile) {
        QString refusal;
        if (profile.start(RunTypePreviewAndSync, &refusal)) {
            // What went wrong is in the run log and the system log; standard
            // error, which a scheduler mails, tells that something did.
            if (!profile.lastSyncSuccess())
                std::fprintf(stderr, "tidewell: the run of \"%s\" did not succeed; its log: %s\n",
                             profile.name().toLocal8Bit().constData(),
                             profile.logFile().path().toLocal8Bit().constData());
            return true;
        }
        std::fprintf(stderr, "tidewell: %s\n", refusal.toLocal8Bit().constData());
        return false;
    });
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
