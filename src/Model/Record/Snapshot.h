#pragma once

#include "Model/ItemTree/FileItem.h"
#include "Model/Record/SnapshotItem.h"
#include "Model/Record/TransferJournal.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

class Profile;

// The record of the last synchronising run of a profile: per item key, the
// local and remote modification dates and sizes the item had when the run
// ended. The comparison looks items up in it to tell which side changed since
// then and to tell a deletion on one side from an addition on the other.
//
// The file is <snapshotFolder>/<profileID>.snapshot, an XML property list
//     { itemKey: [localModification (date), remoteModification (date),
//                 localSize (integer), remoteSize (integer)], ... }
// with size -1 for a side that was absent. An array ends at the first date the
// item does not have, and only arrays of exactly four values count on reading.
//
// A tree of a million items makes a file of some 300 MB, so the file is read
// and written as a stream by our own XML reader and writer (SnapshotReader,
// SnapshotWriter) rather than through a document tree: the record in memory is
// one flat table of keys and values with an index, the file is mapped rather
// than read into memory, and the writer never holds it whole. (libplist also
// keeps dates as 32-bit seconds from 2001, which cannot hold the default date
// of an absent side, 9999-09-09: it comes back as 1969.) A binary property
// list, which only a hand edit can produce, is still read, through
// PropertyList.
//
// The record is loaded only while the comparison runs and while it is saved;
// between runs nothing is held. A run reads it ahead while it scans
// (startLoading), and a run that saves right after its comparison keeps it
// loaded in between (keepForSave), so the file is read once per run. One
// thread uses it at a time (the run's, besides the reading ahead).
class Snapshot
{
public:
    explicit Snapshot(Profile *profile);
    ~Snapshot();
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;

    Profile *profile() const { return m_profile; }

    // <snapshotFolder>/<profileID>.snapshot
    QString path() const;

    // The destinations being written, beside the record: what a run that was
    // cut off left torn (<snapshotFolder>/<profileID>.journal).
    TransferJournal &journal() { return m_journal; }

    // Reads the file into memory; always true. A missing, unreadable or
    // malformed file, or one without a dictionary at the top, leaves nothing
    // loaded, so that every lookup answers none: every item is judged as seen
    // for the first time.
    bool load();
    // Starts reading the file on a thread of its own, so that a run reads it
    // while its scans go on. Every other call waits for that reading first.
    void startLoading();
    // What load gives; a record read already (by startLoading, or kept) is
    // taken as long as the file is still the one it was read from.
    bool loadCurrent();
    // Drops what load read.
    void unload();
    // Lets the next save use what the last load read instead of reading the
    // file again, as long as the file is still the one that was read (same
    // path, file, size, dates); a file that changed or went is read again.
    // Any load or unload ends it.
    void keepForSave();
    [[nodiscard]] bool isKeptForSave() const { return m_keptForSave; }
    // Whether a record is held (the file was read and had a dictionary).
    bool isLoaded() const { return m_loaded; }
    // Entries held, those that do not count included.
    qsizetype count() const { return qsizetype(m_entries.size()); }

    // The entry recorded for an item key; none when nothing is loaded, when the
    // key has no entry, or when its entry is not two dates and two integers.
    [[nodiscard]] std::optional<SnapshotItem> getSnapshotInfo(QStringView itemKey) const;

    // Writes the record of the profile's current tree (saveItems). False only
    // when the file could not be written (saveError says why); the previous
    // one then stays, and the run does not count as a success. Call it only
    // after a comparison that completed: the tree of a preview
    // that was cancelled or failed was never judged, and would overwrite the
    // record with the state of sides that were not (fully) listed.
    bool save();

    // The save rules, on a given tree. For every item, roots included:
    //  - a deletion that was carried out records nothing: the item is gone;
    //  - an item that was carried out, or that is to be skipped, records its
    //    present dates and sizes. When `remoteSideUnlisted` (fast sync lists
    //    nothing remotely), a skipped item whose remote side is absent keeps
    //    the remote date and size of its loaded entry;
    //  - an action that was not carried out (failed, or the run ended before
    //    it), and a conflict skipped without the user's mark as unchanged,
    //    write their loaded entry again, or nothing without one.
    // A later item with the key of an earlier one replaces it. When nothing is
    // to be recorded the file is left as it is. The file is written atomically
    // and owner-only. False when it could not be written (the old one stays).
    bool saveItems(const QList<FileItem::Ptr> &roots, bool remoteSideUnlisted);
    // Why the last save that returned false failed (the system's words).
    [[nodiscard]] QString saveError() const { return m_saveError; }

private:
    // One entry: values holds local date, remote date (milliseconds since the
    // epoch, whole seconds) and the two sizes; valid when they were exactly two
    // dates and two integers.
    struct Entry
    {
        qint64 values[4];
        qint64 keyOffset;
        qint32 keyLength;
        bool valid;
    };

    friend class SnapshotReader;

    // Keys are held in UTF-8: file names are mostly ASCII, so this halves the
    // largest part of the record in memory.
    std::string_view keyOf(const Entry &entry) const;
    const Entry *find(std::string_view key) const;
    const Entry *find(QStringView key) const;
    void insert(std::string_view key, const qint64 (&values)[4], bool valid);
    void reserve(size_t entries, size_t keyBytes);
    void growIndex(size_t minimumEntries);
    void read();
    void waitForLoading();
    // Whether what is held was read from the file as it is now.
    bool isCurrent() const;

    // What tells one state of the file from another without reading it.
    struct FileStamp
    {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        friend bool operator==(const FileStamp &, const FileStamp &) = default;
    };
    // Of the open file `fd`, or of `path` when fd is -1; !exists when neither can be read.
    static FileStamp stampOf(const QString &path, int fd);

    Profile *m_profile;
    TransferJournal m_journal;
    bool m_loaded = false;
    bool m_keptForSave = false;
    QString m_loadedPath;
    QString m_saveError;
    FileStamp m_loadedStamp;
    std::vector<Entry> m_entries;
    // Every key's UTF-8 text, one after the other.
    std::vector<char> m_keyText;
    // Open addressing: entry index + 1, 0 for a free slot; a power of two in size.
    std::vector<quint32> m_index;
    size_t m_hashSeed = 0;
    std::thread m_loading;
};
