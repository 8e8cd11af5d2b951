// The snapshot and the comparison at scale:
//  - save and load of a record of 10^5 and of 10^6 entries (time, file size,
//    heap held per entry while loaded, peak heap growth of the save);
//  - the same records through libplist (PropertyList), for comparison;
//  - the engine alone: a tree of 10^6 items judged against a record of 10^6
//    entries by each method's rules and counted (no file or network work);
//  - with --scan N: a preview of N local files against the same tree on a
//    loopback pyftpdlib server (MLSD), first without a record and then with
//    the record of the first run: local scan, remote scan and comparison.
//
// Usage: bench_snapshot [items=1000000] [--no-libplist]
//        bench_snapshot --scan [files=100000]

#include "Model/ItemTree/FileItem.h"
#include "Model/ItemTree/ItemTreeWalk.h"
#include "Model/Profile/Profile.h"
#include "Model/Record/Snapshot.h"
#include "Platform/PropertyList.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <malloc.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ptr = FileItem::Ptr;

size_t heapInUse()
{
    // Large blocks are mapped apart from the heap proper; count both.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Folders of cycling widths, a fifth of their entries folders, breadth-first;
// both sides present, names of a realistic length.
Ptr buildTree(qint64 items, const QDateTime &date)
{
    Ptr root = FileItem::create();
    root->setLocalName("/home/user/Projects/Website");
    root->setRemoteName("/var/www/html/site");
    root->setIsDirectory(true);
    root->setLocalSize(0);
    root->setRemoteSize(0);
    static const qint64 widths[] = {3, 10, 40, 150, 600, 2500, 7, 25};
    std::deque<FileItem *> folders{root.get()};
    size_t widthIndex = 0;
    qint64 made = 1;
    while (made < items) {
        FileItem *folder = folders.front();
        folders.pop_front();
        const qint64 width = widths[widthIndex++ % std::size(widths)];
        for (qint64 i = 0; i < width && made < items; ++i, ++made) {
            const bool isFolder = i % 5 == 0;
            Ptr node = FileItem::create(folder);
            const QString name =
                isFolder ? QStringLiteral("folder-%1").arg(made) : QStringLiteral("document-%1-final.html").arg(made);
            node->setLocalName(name);
            node->setRemoteName(name);
            node->setIsDirectory(isFolder);
            const qint64 size = isFolder ? 0 : made % 100000;
            node->setLocalSize(size);
            node->setRemoteSize(size);
            node->setLocalModification(date.addSecs(made % 1000));
            node->setRemoteModification(date.addSecs(made % 1000));
            folder->addChild(node.get());
            if (isFolder)
                folders.push_back(node.get());
        }
        if (folders.empty())
            folders.push_back(root.get());
    }
    return root;
}

// Changes a share of the tree the way a day of work would: every 7th file
// newer locally, every 11th newer remotely, every 13th gone locally.
void changeTree(FileItem *root)
{
    qint64 n = 0;
    walkItemTree(root, [&](FileItem *item) {
        ++n;
        if (item->isDirectory())
            return;
        if (n % 7 == 0)
            item->setLocalModification(item->localModification().addSecs(3600));
        if (n % 11 == 0)
            item->setRemoteModification(item->remoteModification().addSecs(3600));
        if (n % 13 == 0)
            item->setLocalSize(-1);
        item->setAction(FileItemAction::Skip);
        item->setConflicted(false);
    });
}

void benchRecord(qint64 items, bool withLibplist)
{
    const QDateTime date = QDateTime::fromString("2025-05-01T10:00:00Z", Qt::ISODate);
    Ptr root = buildTree(items, date);

    Profile profile;
    profile.setProfileID(QStringLiteral("bench-%1").arg(items));
    profile.setSyncMethod("Two-way Sync");
    profile.setDeleteObsolete(true);
    profile.setRootItems({root});
    Snapshot &snapshot = profile.snapshot();
    QFile::remove(snapshot.path());

    // First save: no record to read.
    size_t heapBefore = heapInUse();
    auto start = Clock::now();
    snapshot.save();
    const double firstSave = secondsSince(start);
    const qint64 fileBytes = QFileInfo(snapshot.path()).size();

    // Load alone.
    heapBefore = heapInUse();
    start = Clock::now();
    snapshot.load();
    const double loadSeconds = secondsSince(start);
    const size_t heapLoaded = heapInUse();
    const qsizetype entries = snapshot.count();

    // Keys alone, then lookups of every item's key (the comparison's one
    // lookup per item).
    start = Clock::now();
    std::vector<QString> keys;
    keys.reserve(size_t(items));
    walkItemTree(root.get(), [&](FileItem *item) { keys.push_back(item->itemKey()); });
    const double keySeconds = secondsSince(start);
    start = Clock::now();
    qint64 found = 0;
    for (const QString &key : keys)
        found += snapshot.getSnapshotInfo(key).has_value();
    const double lookupSeconds = secondsSince(start);
    keys.clear();
    keys.shrink_to_fit();
    snapshot.unload();

    // Save of a tree the record holds already: read and compared, not written.
    start = Clock::now();
    snapshot.save();
    const double unchangedSave = secondsSince(start);

    // Save with a record to read and one item changed (reads the old file,
    // writes the new one).
    bool changedOne = false;
    walkItemTree(root.get(), [&](FileItem *item) {
        if (!changedOne && !item->isDirectory()) {
            item->setLocalSize(item->localSize() + 1);
            changedOne = true;
        }
    });
    start = Clock::now();
    snapshot.save();
    const double secondSave = secondsSince(start);

    std::printf("record of %lld entries (file %.1f MB, %.0f bytes per entry)\n", static_cast<long long>(entries),
                double(fileBytes) / 1e6, double(fileBytes) / double(entries));
    std::printf("  save, first run         %.3f s\n", firstSave);
    std::printf("  save, nothing changed   %.3f s\n", unchangedSave);
    std::printf("  save, reading the old   %.3f s\n", secondSave);
    std::printf("  load                    %.3f s  (%.0f bytes of heap per entry while loaded)\n", loadSeconds,
                double(heapLoaded - heapBefore) / double(entries));
    std::printf("  keys of every item      %.3f s  (%.0f ns each)\n", keySeconds, keySeconds * 1e9 / double(items));
    std::printf("  lookups of every key    %.3f s  (%lld found, %.0f ns each)\n", lookupSeconds,
                static_cast<long long>(found), lookupSeconds * 1e9 / double(items));

    // The engine alone: the record loaded once, then each method's rules over
    // the changed tree, and the summary.
    changeTree(root.get());
    snapshot.load();
    for (const char *method : {"Upload files to FTP server", "Download files from FTP server", "Two-way Sync"}) {
        profile.setSyncMethod(QString::fromLatin1(method));
        walkItemTree(root.get(), [](FileItem *item) { item->setAction(FileItemAction::Skip); });
        start = Clock::now();
        if (std::strncmp(method, "Upload", 6) == 0)
            profile.buildActionForUpload();
        else if (std::strncmp(method, "Download", 8) == 0)
            profile.buildActionForDownload();
        else
            profile.buildActionForSync();
        const double rulesSeconds = secondsSince(start);
        start = Clock::now();
        profile.refreshSyncSummary();
        const double summarySeconds = secondsSince(start);
        std::printf("  rules %-31s %.3f s (%.0f ns per item), summary %.3f s: add %lld, update %lld, delete %lld, "
                    "skip %lld\n",
                    method, rulesSeconds, rulesSeconds * 1e9 / double(items), summarySeconds,
                    static_cast<long long>(profile.scanAdded()), static_cast<long long>(profile.scanUpdated()),
                    static_cast<long long>(profile.scanDeleted()), static_cast<long long>(profile.scanSkipped()));
    }
    snapshot.unload();

    if (withLibplist) {
        // The same record as a QVariantMap through libplist.
        QVariantMap map;
        walkItemTree(root.get(), [&](FileItem *item) {
            map.insert(item->itemKey(), QVariantList{item->localModification(), item->remoteModification(),
                                                     item->localSize(), item->remoteSize()});
        });
        const QString path = snapshot.path() + ".libplist";
        heapBefore = heapInUse();
        start = Clock::now();
        const bool written = PropertyList::writeFile(path, map);
        const double writeSeconds = secondsSince(start);
        map.clear();
        heapBefore = heapInUse();
        start = Clock::now();
        const std::optional<QVariantMap> read = PropertyList::readFile(path);
        const double readSeconds = secondsSince(start);
        const size_t heapRead = heapInUse();
        std::printf("  libplist: write %.3f s (%s), read %.3f s, %.0f bytes of heap per entry while held\n",
                    writeSeconds, written ? "ok" : "failed", readSeconds,
                    double(heapRead - heapBefore) / double(read ? read->size() : 1));
        QFile::remove(path);
    }
    QFile::remove(snapshot.path());
}

// N small files in folders of 1000, written on both sides with one date.
void writeTree(const QString &localRoot, const QString &serverRoot, qint64 files)
{
    const QDateTime date = QDateTime::fromString("2025-05-01T10:00:00Z", Qt::ISODate);
    for (qint64 n = 0; n < files; ++n) {
        const QString relative = QStringLiteral("folder-%1/file-%2.txt").arg(n / 1000).arg(n);
        for (const QString &root : {localRoot, serverRoot}) {
            const QString path = root + '/' + relative;
            if (n % 1000 == 0)
                QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                std::abort();
            file.write(QByteArray::number(n));
            file.setFileTime(date, QFileDevice::FileModificationTime);
        }
    }
}

void benchScan(qint64 files)
{
    QTemporaryDir work;
    const QString localRoot = work.path() + "/local";
    const QString serverRoot = work.path() + "/server";
    QDir().mkpath(localRoot);
    QDir().mkpath(serverRoot);
    auto start = Clock::now();
    writeTree(localRoot, serverRoot, files);
    std::printf("scan and compare of %lld files (trees written in %.1f s)\n", static_cast<long long>(files),
                secondsSince(start));

    QProcess server;
    server.setStandardErrorFile(QProcess::nullDevice()); // its log line per command
    server.start("/usr/bin/python3",
                 {QStringLiteral(TIDEWELL_SOURCE_DIR) + "/tests/servers/ftp_server.py", "--root", serverRoot, "--user",
                  "user", "--password", "secret", "--host", "127.0.0.1", "--tls", "none", "--mlsd", "on"});
    int port = 0;
    while (port == 0 && server.waitForReadyRead(30000)) {
        const QByteArray line = server.readLine().trimmed();
        if (line.startsWith("PORT "))
            port = line.mid(5).toInt();
    }
    if (port == 0) {
        std::printf("  the loopback server did not start\n");
        return;
    }

    Profile profile;
    profile.setProfileID("bench-scan");
    profile.setAddress("127.0.0.1");
    profile.setPort(port);
    profile.setUserName("user");
    profile.setPassword("secret");
    profile.setProtocolType("ProtocolFTP");
    profile.setPassive(true);
    profile.setFolders({localRoot, "/"});
    profile.setSyncMethod("Two-way Sync");
    profile.setDeleteObsolete(true);
    QFile::remove(profile.snapshot().path());

    Clock::time_point phaseStart;
    double phases[3] = {0, 0, 0};
    QObject::connect(&profile, &Profile::stateChanged, [&](ProfileState state) {
        switch (state) {
        case ProfileStateScanningLocal:
        case ProfileStateScanningRemote:
        case ProfileStateBuildingFileList:
            phaseStart = Clock::now();
            break;
        case ProfileStateLocalScanned:
            phases[0] = secondsSince(phaseStart);
            break;
        case ProfileStateRemoteScanned:
            phases[1] = secondsSince(phaseStart);
            break;
        case ProfileStateFileListBuilt:
            phases[2] = secondsSince(phaseStart);
            break;
        }
    });
    for (const char *run : {"first run, no record", "later run, with the record"}) {
        const size_t heapBefore = heapInUse();
        start = Clock::now();
        profile.start(RunTypePreview);
        const double total = secondsSince(start);
        const size_t heapTree = heapInUse();
        std::printf("  %-27s %.2f s: local scan %.2f s, remote scan %.2f s, comparison %.2f s; "
                    "%lld items, skip %lld, failed scan %s; tree %.0f bytes per item\n",
                    run, total, phases[0], phases[1], phases[2],
                    static_cast<long long>(profile.scanSkipped() + profile.scanAdded() + profile.scanUpdated() +
                                           profile.scanDeleted()),
                    static_cast<long long>(profile.scanSkipped()), profile.scanFailed() ? "yes" : "no",
                    double(heapTree - heapBefore) / double(files));
        start = Clock::now();
        profile.snapshot().save();
        std::printf("  %-27s snapshot saved in %.2f s\n", "", secondsSince(start));
        profile.removePreview();
    }
    QFile::remove(profile.snapshot().path());
    server.kill();
    server.waitForFinished();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 items = 0;
    bool withLibplist = true;
    bool scan = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-libplist") == 0)
            withLibplist = false;
        else if (std::strcmp(argv[i], "--scan") == 0)
            scan = true;
        else
            items = std::atoll(argv[i]);
    }
    // Keep the user's own application folder out of it.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    if (scan) {
        benchScan(items > 0 ? items : 100000);
        return 0;
    }
    if (items <= 0)
        items = 1000000;

    if (items > 100000)
        benchRecord(100000, withLibplist);
    benchRecord(items, withLibplist);
    return 0;
}
