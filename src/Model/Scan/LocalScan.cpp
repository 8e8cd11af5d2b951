/*
 * Lists one local folder at a time and turns its entries into FileItems. openFolder reads every
 * name into m_entries and keeps the folder's descriptor open, so itemFor can stat each entry
 * relative to it; closeFolder or the next openFolder releases it. Folders are remembered by device
 * and inode, so one reached a second time is reported rather than listed twice.
 */
#include "Model/Scan/LocalScan.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QDateTime modificationOf(const struct stat &attributes)
{
    // Nanoseconds are truncated to milliseconds; e.g. 5 s and 999999999 ns give 5999 ms.
    const qint64 msecs = qint64(attributes.st_mtim.tv_sec) * 1000 + attributes.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

} // namespace

LocalScan::FolderOutcome LocalScan::openFolder(const QString &path)
{
    closeFolder();
    m_entries.clear();
    const int folderFd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return FolderOutcome::Unreadable;
    struct stat attributes
    {
    };
    if (::fstat(folderFd, &attributes) != 0) {
        ::close(folderFd);
        return FolderOutcome::Unreadable;
    }
    const FolderId id{attributes.st_dev, attributes.st_ino};
    // closedir closes the descriptor given to fdopendir, so a duplicate is passed and folderFd
    // stays open for fstatat.
    DIR *dir = ::fdopendir(::dup(folderFd));
    if (!dir) {
        ::close(folderFd);
        return FolderOutcome::Unreadable;
    }
    bool failed = false;
    for (;;) {
        // errno is cleared first so a null from readdir can be told apart: the end of the listing
        // leaves it 0, and a read error sets it.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        const char *name = entry->d_name;
        // Skips every name starting with a dot, which covers "." and ".." as well as hidden
        // entries.
        if (name[0] == '.')
            continue;
        m_entries.push_back({QFile::decodeName(name), QByteArray(name)});
    }
    ::closedir(dir);
    if (failed) {
        ::close(folderFd);
        m_entries.clear();
        return FolderOutcome::Unreadable;
    }
    // The check comes after the full read, so a folder already seen yields no entries and its
    // descriptor is closed.
    if (m_listed.contains(id)) {
        ::close(folderFd);
        m_entries.clear();
        return FolderOutcome::ListedAlready;
    }
    m_listed.insert(id);
    m_folderFd = folderFd;
    return FolderOutcome::Listed;
}

FileItem::Ptr LocalScan::itemFor(FileItem *folder, const Entry &entry, const QString &path) const
{
    struct stat attributes
    {
    };
    // Relative to the open folder and without following links, so a symlink is first seen as
    // itself; a failure yields no item.
    if (::fstatat(m_folderFd, entry.encodedName.constData(), &attributes, AT_SYMLINK_NOFOLLOW) != 0)
        return nullptr;

    FileItem::Ptr item = FileItem::create(folder);
    item->setLocalName(entry.name);
    item->setRemoteName(entry.name);
    bool hasDate = true;
    if (S_ISLNK(attributes.st_mode)) {
        char target[PATH_MAX];
        struct stat targetAttributes
        {
        };
        // The link is resolved through its full path, and the target's attributes then stand for
        // the link's; only a link to a folder records its resolved path.
        if (::realpath(QFile::encodeName(path).constData(), target) && ::stat(target, &targetAttributes) == 0) {
            attributes = targetAttributes;
            if (S_ISDIR(attributes.st_mode))
                item->setResolvedSymlinks(QFile::decodeName(target));
        } else {
            // A dangling link: a file of no size and no known date.
            attributes = {};
            hasDate = false;
        }
    }
    item->setIsDirectory(S_ISDIR(attributes.st_mode));
    item->setLocalSize(qint64(attributes.st_size));
    item->setLocalModification(hasDate ? modificationOf(attributes) : QDateTime());
    return item;
}

void LocalScan::closeFolder()
{
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
}
