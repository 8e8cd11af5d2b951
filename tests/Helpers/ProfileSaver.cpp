// A second process that saves a profile over and over, as the windows do
// while command-line runs of the same profile end beside them.
//
// profile_saver ID KEY TAG COUNT: loads the profile ID, then COUNT times sets
// the setting stored under KEY ("Recipients" or "inclusionExts") to
// "TAG-<n>" and saves. Before each save it reads the file: another process
// that wrote back an older value of KEY reverted this one's save. Prints the
// number of such reverts; exits 0 when there were none, 1 when there were,
// 2 when the profile cannot be loaded, 3 when a save fails.
#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "Platform/PropertyList.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5)
        return 2;
    const QString id = arguments[1];
    const QString key = arguments[2];
    const QString tag = arguments[3];
    const int count = arguments[4].toInt();

    Profile profile;
    profile.setProfileID(id);
    if (!profile.load())
        return 2;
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
        else
            profile.setInclusionExts(last);
        if (!profile.save())
            return 3;
    }
    std::printf("%d\n", reverted);
    return reverted == 0 ? 0 : 1;
}
