// The real program as a user starts it: under Xvfb (a real X server) with a
// data folder of profiles, and without any display at all.

#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tidewell::test;

namespace {

QString program()
{
    // The built program sits in the test binary folder.
    return QString::fromStdString(binaryDir()) + "/tidewell";
}

} // namespace

TEST(Application, withoutADisplayTheWindowedStartSaysSoAndExitsWithTwo)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these three variables Qt has no display platform to use, which is the case the
    // program must report.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(program(), {});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // Exit code 2 with a message on standard error is how a start without a display is expected to
    // end.
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).startsWith("tidewell: there is no display"));
}

// Under Xvfb: the main window comes up titled "Tidewell" and draws something;
// a second launch hands over to the first and ends, leaving it running.
TEST(Application, underXvfbTheMainWindowShowsAndASecondLaunchHandsOverToIt)
{
    // Fails early with a hint when the program has not been built.
    ASSERT_TRUE(QFileInfo(program()).isExecutable()) << "build the tidewell target first";
    // Starts from an empty data folder so only the two profiles saved below exist.
    QDir(applicationSupportFolder()).removeRecursively();
    for (const auto &[id, name] : {std::pair{"1001", "Zulu"}, {"1002", "Alpha"}}) {
        Profile profile;
        profile.setProfileID(id);
        profile.setName(name);
        profile.setAddress("ftp.example.org");
        profile.setLastSyncDate(QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1)));
        ASSERT_TRUE(profile.save());
    }
    // The logs of the two launches are written next to the screenshot as main.png.first.log and
    // main.png.second.log.
    const QString shot = QString::fromStdString(makeTempFolder("shot")) + "/main.png";
    // Every step prints one line the test reads; the first instance is ended
    // by its own process id.
    const QString script = QString::fromUtf8(R"SH(
        export QT_QPA_PLATFORM=xcb
        "$1" >"$2.first.log" 2>&1 &
        first=$!
        window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tidewell$' | head -n 1)
        echo "WINDOW ${window:-none}"
        [ -n "$window" ] && echo "NAME $(xdotool getwindowname "$window")"
        timeout 30 "$1" >"$2.second.log" 2>&1
        echo "SECOND $?"
        sleep 0.5
        if kill -0 "$first" 2>/dev/null; then echo "FIRST running"; else echo "FIRST ended"; fi
        [ -n "$window" ] && import -window "$window" "$2" && echo "SHOT $(identify -format '%k %w %h' "$2")"
        kill "$first" 2>/dev/null
        wait "$first" 2>/dev/null
    )SH");
    QProcess process;
    // xvfb-run -a picks a free display for a 1024x768 screen at 24-bit depth. "step" becomes the
    // script's $0, the program $1 and the screenshot path $2.
    process.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "bash", "-c", script, "step",
                               program(), shot});
    // 120 s covers the script's own 30-second timeouts plus start-up.
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    SCOPED_TRACE(output.toStdString() + QString::fromLocal8Bit(process.readAllStandardError()).toStdString());
    EXPECT_FALSE(output.contains("WINDOW none"));
    EXPECT_TRUE(output.contains("NAME Tidewell\n"));
    // SECOND 0 means the second launch ended by itself with success; a launch cut off by timeout
    // reports a different code.
    EXPECT_TRUE(output.contains("SECOND 0\n"));
    // The first instance must still be running half a second after the second one ended.
    EXPECT_TRUE(output.contains("FIRST running\n"));
    // More than a handful of colours: rows, toolbar and status line were drawn.
    const QRegularExpression shotLine(R"(SHOT (\d+) (\d+) (\d+))");
    const QRegularExpressionMatch match = shotLine.match(output);
    ASSERT_TRUE(match.hasMatch());
    // identify's %k is the number of distinct colours, then width and height; the window must be
    // at least 420 by 260 pixels.
    EXPECT_GT(match.captured(1).toInt(), 8);
    EXPECT_GE(match.captured(2).toInt(), 420);
    EXPECT_GE(match.captured(3).toInt(), 260);
    // Error lines start with "tidewell:" as in the no-display case, so the second launch printed
    // none.
    EXPECT_FALSE(QString::fromStdString(readFile(shot.toStdString() + ".second.log")).contains("tidewell:"));
}

// The window's size and place, moved and resized by the user, come back at the
// next start; they are kept in Tidewell's own settings file.
TEST(Application, theMainWindowOpensWhereItWasLeftAndItsSettingsLiveInATidewellFolder)
{
    ASSERT_TRUE(QFileInfo(program()).isExecutable()) << "build the tidewell target first";
    // The settings must go under XDG_CONFIG_HOME; removing the program's folder there makes the
    // check below see a freshly written file.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(config.isEmpty());
    QDir(config + "/Tidewell").removeRecursively();
    const QString logs = QString::fromStdString(makeTempFolder("frame"));
    const QString script = QString::fromUtf8(R"SH(
        export QT_QPA_PLATFORM=xcb
        find_window() { timeout 30 xdotool search --sync --onlyvisible --name '^Tidewell$' | head -n 1; }
        "$1" >"$2/first.log" 2>&1 &
        first=$!
        window=$(find_window)
        echo "WINDOW ${window:-none}"
        xdotool windowsize --sync "$window" 700 530
        xdotool windowmove --sync "$window" 130 90
        sleep 0.5
        xdotool windowfocus --sync "$window"
        xdotool key ctrl+q
        timeout 30 tail --pid="$first" -f /dev/null
        if kill -0 "$first" 2>/dev/null; then echo "FIRST running"; kill "$first"; else echo "FIRST ended"; fi
        "$1" >"$2/second.log" 2>&1 &
        second=$!
        window=$(find_window)
        sleep 0.5
        eval "$(xdotool getwindowgeometry --shell "$window")"
        echo "GEOMETRY ${WIDTH}x${HEIGHT}+${X}+${Y}"
        kill "$second"
        wait "$second" 2>/dev/null
    )SH");
    QProcess process;
    // The log folder is passed as $2 for both launches.
    process.start("xvfb-run",
                  {"-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "bash", "-c", script, "step", program(), logs});
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    SCOPED_TRACE(output.toStdString() + QString::fromLocal8Bit(process.readAllStandardError()).toStdString());
    EXPECT_FALSE(output.contains("WINDOW none"));
    // Ctrl+Q must have ended the first instance within the 30-second wait, so its geometry was
    // saved on quit.
    EXPECT_TRUE(output.contains("FIRST ended\n"));
    // The second launch must open at exactly the size and place set before quitting.
    EXPECT_TRUE(output.contains("GEOMETRY 700x530+130+90\n"));
    EXPECT_TRUE(QFileInfo::exists(config + "/Tidewell/Tidewell.conf"));
    // Qt's settings fall back to an "Unknown Organization" folder when no organisation name is
    // set, so its absence shows the settings went only to the program's own folder.
    EXPECT_FALSE(QFileInfo::exists(config + "/Unknown Organization"));
}
