/*
 * Tests the command-line entry points. profileNamesFromArguments picks the names that follow each
 * profile flag. runNamedProfiles runs the matching profiles through a given callback and derives
 * the exit code. commandLineForProfiles builds the shell text that runs the program on chosen
 * profiles. The first two tests call these functions directly with fixed inputs and capture
 * standard error. The rest clear the data folder, save profiles with Profile::save, and start the
 * built program, which inherits that data folder from this process's environment.
 * saveUnreachableProfile gives profiles that are found but whose runs fail, so standard error
 * alone tells found names from missing ones.
 */
#include "Model/Profile/CommandLine.h"

#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tidewell::test;

namespace {

// Cleared before saving, so profiles, locks or logs left by other tests cannot match the names and
// ids used here.
void clearApplicationFolder()
{
    QDir(applicationSupportFolder()).removeRecursively();
}

// A profile whose run cannot succeed: nothing listens on port 1 of loopback.
void saveUnreachableProfile(const QString &id, const QString &name)
{
    Profile profile;
    profile.setProfileID(id);
    profile.setName(name);
    profile.setAddress("127.0.0.1");
    profile.setPort(1);
    profile.setFolders({QString::fromStdString(makeTempFolder("local")), "/"});
    ASSERT_TRUE(profile.save());
}

struct ProgramResult
{
    int exitCode = -1;
    QString standardError;
};

// The built program, with this test's own data folder (inherited environment).
ProgramResult runTidewell(const QStringList &arguments)
{
    const QString program = QString::fromStdString(binaryDir()) + "/tidewell";
    // A missing build then shows this hint rather than only a failed start.
    EXPECT_TRUE(QFileInfo(program).isExecutable()) << "build the tidewell target first";
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    // Standard error is read only after the process has ended; an abnormal end gives -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

} // namespace

TEST(CommandLine, NamesAreTheArgumentsThatFollowProfile)
{
    struct Case
    {
        QStringList arguments;
        QStringList names;
    };
    // The cases show the rules. The flag matches in any letter case, but "--profile" does not. A
    // flag in last place names nothing. Each flag takes the argument after it even when that
    // argument was already taken as a name, so "-profile -profile Site" yields "-profile" and
    // "Site". Words not after a flag are skipped, argument zero is examined too, and a repeated
    // name is kept twice.
    const Case cases[] = {
        {{"/usr/bin/tidewell"}, {}},
        {{"/usr/bin/tidewell", "-PROFILE", "Site"}, {"Site"}},
        {{"/usr/bin/tidewell", "-profile", "Site", "-profile", "1234"}, {"Site", "1234"}},
        {{"/usr/bin/tidewell", "-profile"}, {}},
        {{"/usr/bin/tidewell", "-profile", "-profile", "Site"}, {"-profile", "Site"}},
        {{"/usr/bin/tidewell", "Site", "-Profile", "Two words", "--profile", "x"}, {"Two words"}},
        {{"-profile", "argument zero counts too"}, {"argument zero counts too"}},
        {{"/usr/bin/tidewell", "-profile", "Site", "-profile", "Site"}, {"Site", "Site"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(profileNamesFromArguments(c.arguments), c.names);
    }
}

TEST(CommandLine, EachNameRunsItsProfileInOrderAndTheExitCodeTellsWhetherAllSucceeded)
{
    Profiles profiles;
    // The profiles live only in memory and are never saved; runNamedProfiles must find them by
    // name or by id.
    for (const auto &[id, name] : {std::pair{"1234", "Site"}, std::pair{"5678", "Other"}}) {
        auto profile = std::make_shared<Profile>();
        profile->setProfileID(id);
        profile->setName(name);
        profiles.items().push_back(profile);
    }
    struct Case
    {
        const char *what;
        QStringList names;
        QStringList failingRuns;
        QStringList expectedRuns;
        int exitCode;
        const char *expectedError;
    };
    const Case cases[] = {
        {"all found and successful", {"Site", "5678"}, {}, {"1234", "5678"}, 0, ""},
        {"a name given twice runs twice", {"Other", "Other"}, {}, {"5678", "5678"}, 0, ""},
        {"one run fails", {"Site", "Other"}, {"1234"}, {"1234", "5678"}, 1, ""},
        {"one name matches nothing",
         {"site", "Other", "Gone $HOME"},
         {},
         {"5678"},
         1,
         "tidewell: no profile has the name or id \"site\"\n"
         "tidewell: no profile has the name or id \"Gone $HOME\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList runs;
        testing::internal::CaptureStderr();
        // The callback records the order of runs and sets the last-sync flag. It returns true
        // every time, so in these cases the exit code depends only on that flag and on unmatched
        // names.
        const int exitCode = runNamedProfiles(profiles, c.names, [&](Profile &profile) {
            runs.append(profile.profileID());
            profile.setLastSyncSuccess(!c.failingRuns.contains(profile.profileID()));
            return true;
        });
        // Matching is case-sensitive ("site" misses "Site"). Unmatched names are reported in the
        // order given, one line each, with text such as "$HOME" left as typed, while the matched
        // names still run.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expectedError);
        EXPECT_EQ(runs, c.expectedRuns);
        EXPECT_EQ(exitCode, c.exitCode);
    }
}

TEST(CommandLine, TheProgramFindsProfilesByNameOrIdAndNamesTheOnesItCannotFind)
{
    clearApplicationFolder();
    saveUnreachableProfile("1234", "Site");
    saveUnreachableProfile("5678", "Other");
    writeFile(profilePathForID("4321").toStdString(), "<plist><dict><key>name</key><string>Broken");

    // Found profiles run; with no server to reach they cannot succeed, so the
    // exit code is 1 while no "no profile" line names them. (Success, exit 0,
    // needs a whole run against a real server: the run driver's tests.)
    const ProgramResult found = runTidewell({"-PROFILE", "Site", "-profile", "5678"});
    EXPECT_EQ(found.exitCode, 1) << found.standardError.toStdString();
    EXPECT_FALSE(found.standardError.contains("no profile has")) << found.standardError.toStdString();

    // "Broken" is the text inside the unreadable file, yet no profile has that name; by its id,
    // the file is reported with its path. "Site" still runs and fails, and no missing-profile line
    // names it.
    const ProgramResult missing = runTidewell({"-profile", "Site", "-profile", "Broken", "-profile", "4321"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.standardError.contains("tidewell: no profile has the name or id \"Broken\"\n"))
        << missing.standardError.toStdString();
    EXPECT_FALSE(missing.standardError.contains("\"Site\"\n"));
    // The unusable file is named on the line of its id, and left for the user to mend.
    EXPECT_TRUE(missing.standardError.contains("tidewell: no profile has the name or id \"4321\": the profile file " +
                                               profilePathForID("4321") + " cannot be read\n"))
        << missing.standardError.toStdString();
    // The unreadable file is left byte for byte.
    EXPECT_EQ(readFile(profilePathForID("4321").toStdString()), "<plist><dict><key>name</key><string>Broken");
}

TEST(CommandLine, AProfileThatRunsElsewhereFailsTheScheduledRunAndIsLeftAlone)
{
    clearApplicationFolder();
    // A run that needs no server: a download with fast sync into an empty folder.
    Profile profile;
    profile.setProfileID("1234");
    profile.setName("Site");
    profile.setSyncMethod("Download files from FTP server");
    profile.setFastSync(true);
    profile.setAddress("127.0.0.1");
    profile.setPort(1);
    profile.setFolders({QString::fromStdString(makeTempFolder("local")), "/"});
    ASSERT_TRUE(profile.save());
    const QString log = logsFolder() + "/Site (1234).log";

    {
        // The lock of a run in progress, held here as the windows would hold it.
        QLockFile running(profilesFolder() + "/1234.lock");
        // tryLock(0) returns at once. The lock is held until this block ends, so the run after the
        // block finds the profile free.
        ASSERT_TRUE(running.tryLock(0));
        const ProgramResult refused = runTidewell({"-profile", "Site"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.standardError, "tidewell: The profile \"Site\" is running in another Tidewell process.\n");
        // No log exists, so the refusal came before the run wrote anything.
        EXPECT_FALSE(QFileInfo::exists(log));
    }
    const ProgramResult free = runTidewell({"-profile", "Site"});
    // Exit 0 although nothing listens on port 1: a fast-sync download into an empty folder
    // succeeds without a server.
    EXPECT_EQ(free.exitCode, 0) << free.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(log));
}

TEST(CommandLine, TheCopiedTextRunsTheProgramWithEveryNameUnchanged)
{
    // A stand-in program in a folder with a blank in its name writes the
    // arguments it receives, one per line, where the test can read them.
    const QString folder = QString::fromStdString(makeTempFolder("command line")) + "/bin dir";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + "/tide well";
    // The script writes each argument it receives on its own line to a file named after itself
    // plus ".out".
    writeFile(program.toStdString(), "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out\"\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // The names hold doubled blanks, double quotes, variable and command substitution, a
    // backslash, an apostrophe and shell separators; the shell changing any of them would show in
    // the output file.
    const QStringList names = {"Site", "two  words", "say \"hi\"", "$HOME", "`id`", "back\\slash", "it's", "a;b|c"};
    const QString text = commandLineForProfiles(program, names);
    QProcess shell;
    // The text is given whole to /bin/sh -c, the way a scheduler's shell would run it.
    shell.start("/bin/sh", {"-c", text});
    ASSERT_TRUE(shell.waitForFinished(10000));
    ASSERT_EQ(shell.exitCode(), 0);

    QStringList expected;
    for (const QString &name : names)
        expected << "-profile" << name;
    EXPECT_EQ(QString::fromStdString(readFile((program + ".out").toStdString())), expected.join('\n') + '\n');
}

TEST(CommandLine, TheCopiedTextNamesThisProgramByItsAbsolutePath)
{
    auto site = std::make_shared<Profile>();
    site->setName("Site");
    auto other = std::make_shared<Profile>();
    other->setName("Other");
    const QString text = commandLineForProfiles({site, other});
    const QString program = QCoreApplication::applicationFilePath();
    ASSERT_TRUE(QFileInfo(program).isAbsolute());
    // The program path and each name are each in single quotes, with a "-profile" before each
    // name, single spaces between, and the names in list order.
    EXPECT_EQ(text, "'" + program + "' -profile 'Site' -profile 'Other'");
}
