// Builds and walks a synthetic item tree of a million items the way a run
// does: the local scan appends nodes folder by folder, the remote scan looks
// every entry up level by level from the root, the comparison and the snapshot
// walk the tree breadth-first and read every key, the summary counts, and the
// profile finally lets the tree go. Prints time per phase and heap bytes per
// item (mallinfo2) and the resident size (VmRSS).
//
// Usage: bench_itemtree [items]   (default 1000000)

#include "Model/ItemTree/FileItem.h"
#include "Model/ItemTree/ItemTreeWalk.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <malloc.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ptr = FileItem::Ptr;

constexpr qint64 kWideFolderEntries = 100000;

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

qint64 residentKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every 50th name carries an accented letter, so lookups also pay for
// canonical matching where it matters.
QString entryName(qint64 serial, bool folder)
{
    if (serial % 50 == 0)
        return QString::fromUtf8("r\xC3\xA9sum\xC3\xA9-%1%2").arg(serial).arg(folder ? "" : ".txt");
    return QStringLiteral("%1-%2%3").arg(folder ? "folder" : "file").arg(serial).arg(folder ? "" : ".txt");
}

Ptr appendEntry(FileItem *folder, qint64 serial, bool isFolder, const QDateTime &date)
{
    Ptr node = FileItem::create(folder);
    const QString name = entryName(serial, isFolder);
    node->setLocalName(name);
    node->setRemoteName(name);
    node->setIsDirectory(isFolder);
    node->setLocalSize(isFolder ? 0 : serial % 100000);
    node->setLocalModification(date);
    folder->addChild(node.get());
    return node;
}

// One folder of kWideFolderEntries files, the rest in folders whose widths
// cycle from 3 to 2500 entries, a fifth of them folders, breadth-first.
Ptr buildTree(qint64 items)
{
    const QDateTime date = QDateTime::fromString("2025-05-01T10:00:00Z", Qt::ISODate);
    Ptr root = FileItem::create();
    root->setLocalName("/home/user/Site");
    root->setRemoteName("/var/www/site");
    root->setIsDirectory(true);
    root->setLocalSize(0);

    qint64 made = 0;
    const Ptr wide = appendEntry(root.get(), made++, true, date);
    for (qint64 i = 0; i < kWideFolderEntries && made < items; ++i)
        appendEntry(wide.get(), made++, false, date);

    static const qint64 widths[] = {3, 10, 40, 150, 600, 2500, 7, 25};
    std::deque<FileItem *> folders{root.get()};
    size_t widthIndex = 0;
    while (made < items) {
        FileItem *folder = folders.front();
        folders.pop_front();
        const qint64 width = widths[widthIndex++ % std::size(widths)];
        for (qint64 i = 0; i < width && made < items; ++i) {
            const bool isFolder = i % 5 == 0;
            const Ptr node = appendEntry(folder, made++, isFolder, date);
            if (isFolder)
                folders.push_back(node.get());
        }
        if (folders.empty())
            folders.push_back(root.get());
    }
    return root;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 items = argc > 1 ? std::atoll(argv[1]) : 1000000;

    const size_t heapBefore = heapInUse();
    const qint64 rssBefore = residentKiB();

    auto start = Clock::now();
    Ptr root = buildTree(items);
    const double buildSeconds = secondsSince(start);
    const qint64 nodes = FileItem::instanceCount();
    const size_t heapBuilt = heapInUse();
    const qint64 rssBuilt = residentKiB();

    // The remote scan's merge: every entry is found from the root, one
    // findChild per path level (this also builds the folders' name indexes).
    start = Clock::now();
    qint64 lookups = 0, found = 0;
    walkItemTree(root.get(), [&](FileItem *item) {
        const QStringList names = item->splitLocalPath();
        FileItem *node = root.get();
        for (qsizetype level = 1; level < names.size() && node; ++level, ++lookups)
            node = node->findChild(names[level]);
        found += node == item;
    });
    const double mergeSeconds = secondsSince(start);
    const size_t heapIndexed = heapInUse();
    const qint64 rssIndexed = residentKiB();

    // Names as a disk that stores decomposed forms gives them, in the wide folder.
    FileItem *wide = root->childAt(0);
    start = Clock::now();
    qint64 decomposedFound = 0;
    for (FileItem *child : wide->children()) {
        const QString decomposed = child->localName().normalized(QString::NormalizationForm_D);
        decomposedFound += wide->findChild(decomposed) == child;
    }
    const double wideSeconds = secondsSince(start);

    // The comparison and the snapshot save: every item's key, breadth-first.
    start = Clock::now();
    qint64 keyBytes = 0, visited = 0;
    walkItemTree(root.get(), [&](FileItem *item) {
        keyBytes += item->itemKey().size();
        ++visited;
        if (item->localSize() % 3 == 0)
            item->setAction(FileItemAction::AddRemote);
    });
    const double keySeconds = secondsSince(start);

    // The summary: reset and count every changed item up to the root.
    start = Clock::now();
    walkItemTree(root.get(), [](FileItem *item) {
        item->setValidChildCountInAllSubdirs(0);
        item->updateValidChildCount();
    });
    const double countSeconds = secondsSince(start);

    // A download without delete-obsolete drops the local-only entries of a
    // folder before judging it: here every other entry of the wide folder.
    start = Clock::now();
    bool odd = false;
    const qsizetype wideRemoved = wide->removeChildrenIf([&odd](FileItem &) { return odd = !odd; });
    const double removeSeconds = secondsSince(start);

    start = Clock::now();
    root.reset();
    const double releaseSeconds = secondsSince(start);

    const double perItemBuilt = double(heapBuilt - heapBefore) / double(nodes);
    const double perItemIndexed = double(heapIndexed - heapBefore) / double(nodes);
    std::printf("items in tree            %lld (root included)\n", static_cast<long long>(nodes));
    std::printf("build                    %.3f s\n", buildSeconds);
    std::printf("merge lookups            %.3f s  (%lld findChild calls, %lld of %lld found, %.0f ns per call)\n",
                mergeSeconds, static_cast<long long>(lookups), static_cast<long long>(found),
                static_cast<long long>(nodes), mergeSeconds * 1e9 / double(lookups));
    std::printf("wide folder, decomposed  %.3f s  (%lld of %lld found)\n", wideSeconds,
                static_cast<long long>(decomposedFound), static_cast<long long>(kWideFolderEntries));
    std::printf("walk with item keys      %.3f s  (%lld items, %lld key characters)\n", keySeconds,
                static_cast<long long>(visited), static_cast<long long>(keyBytes));
    std::printf("count changed items      %.3f s\n", countSeconds);
    std::printf("remove from wide folder  %.3f s  (%lld entries)\n", removeSeconds,
                static_cast<long long>(wideRemoved));
    std::printf("release                  %.3f s  (%lld nodes left)\n", releaseSeconds,
                static_cast<long long>(FileItem::instanceCount()));
    std::printf("heap per item            %.1f bytes built, %.1f bytes with name indexes\n", perItemBuilt,
                perItemIndexed);
    std::printf("resident size            %lld KiB before, %lld KiB built, %lld KiB indexed\n",
                static_cast<long long>(rssBefore), static_cast<long long>(rssBuilt),
                static_cast<long long>(rssIndexed));
    return found == nodes && decomposedFound == kWideFolderEntries && wideRemoved == kWideFolderEntries / 2 ? 0 : 1;
}
