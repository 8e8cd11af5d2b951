// A second process that saves a profile over and over, as the windows do
// while command-line runs of the same profile end beside them.
//
// profile_saver ID KEY TAG COUNT [GO]: loads the profile ID, then COUNT times
// sets the setting stored under KEY ("Recipients", "inclusionExts",
// "exclusionExts", "UserName" or "moveLocalFilesFolder") to "TAG-<n>" and
// saves. Before each save it reads the file: another process that wrote back
// an older value of KEY reverted this one's save. With GO, it prints "loaded"
// once the profile is loaded and waits until the file GO exists before its
// first save, so that several savers save at the same instant. Prints the
// number of such reverts; exits 0 when there were none, 1 when there were,
// 2 when the profile cannot be loaded, 3 when a save fails.
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "Platform/PropertyList.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5 && arguments.size() != 6)
        return 2;
    const QString id = arguments[1];
    const QString key = arguments[2];
    const QString tag = arguments[3];
    const int count = arguments[4].toInt();

    Profile profile;
    profile.setProfileID(id);
    if (!profile.load())
        return 2;
    if (arguments.size() == 6) {
        std::printf("loaded\n");
        std::fflush(stdout);
        while (!QFileInfo::exists(arguments[5]))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int reverted = 0;
    QString last;
    for (int n = 1; n <= count; ++n) {
        if (!last.isEmpty()) {
            const auto file = PropertyList::readFile(profilePathForID(id));
            if (file && file->value(key).toString() != last)
                ++reverted;
        }
        last = QStringLiteral("%1-%2").arg(tag).arg(n);
        if (key == QLatin1String("Recipients"))
            profile.setRecipients(last);
        else if (key == QLatin1String("exclusionExts"))
            profile.setExclusionExts(last);
        else if (key == QLatin1String("UserName"))
            profile.setUserName(last);
        else if (key == QLatin1String("moveLocalFilesFolder"))
            profile.setMoveLocalFilesFolder(last);
        else
            profile.setInclusionExts(last);
        if (!profile.save())
            return 3;
    }
    std::printf("%d\n", reverted);
    return reverted == 0 ? 0 : 1;
}
