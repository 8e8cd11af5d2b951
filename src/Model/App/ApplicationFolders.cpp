#include "Model/App/ApplicationFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

// The folders hold profile and configuration files with passwords in the clear,
// so the ones we create ourselves are owner-only. mkdir with the mode avoids the
// window in which a folder made with the default mode could be opened by others.
void makeOwnerOnlyFolder(const QString &path)
{
    ::mkdir(QFile::encodeName(path).constData(), 0700);
}

void makeApplicationFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0 || errno != ENOENT)
        return;
    // Folders above ours (~/.local/share on a first start) are the user's own
    // and get the default mode, as any other program would make them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ::mkdir(native.constData(), 0700);
}

QString subfolder(const char *name)
{
    const QString path = applicationSupportFolder() + QLatin1Char('/') + QLatin1String(name);
    // No parents here: applicationSupportFolder has just made ours owner-only,
    // and making it again with the default mode would undo that.
    makeOwnerOnlyFolder(path);
    return path;
}

} // namespace

QString applicationSupportFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1String("/.local/share");
    const QString path = QDir::cleanPath(base) + QLatin1String("/Tidewell");
    makeApplicationFolder(path);
    return path;
}

QString profilesFolder()
{
    return subfolder("Profiles");
}

QString debugFolder()
{
    return subfolder("Debug");
}

QString snapshotFolder()
{
    return subfolder("Snapshot");
}

QString logsFolder()
{
    return subfolder("Logs");
}

QString profilePathForID(const QString &profileID)
{
    return profilesFolder() + QLatin1Char('/') + profileID + QLatin1String(".profile");
}
