#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <mutex>

// The destinations a profile's runs were writing under their real names, kept
// on disk so that a run that ends without cleaning up (killed, a machine that
// went down, a server that died with a partial file) leaves word behind.
//
// A transfer written straight to its destination (no buffer), or a buffer
// swap that removes the destination before the buffer takes its name, leaves
// a torn or missing file when it is cut off. Its date is new and its size
// plausible, so the next comparison would take it for a newer version (or
// for a deletion) and spread it over the only complete copy. Each such
// destination is recorded here, durably, before the first byte goes to it,
// and let go once the transfer is done. Whatever is still recorded when the
// next comparison runs is not a version of the file: that side is written
// again from the other one.
//
// The file is <snapshotFolder>/<profileID>.journal, lines appended as they
// happen: "+L <key>" / "+R <key>" when a local / remote destination is about
// to be written, "-L <key>" / "-R <key>" when it holds a whole file again (or
// was never touched); the key is the item key, percent-encoded. A line cut off
// at its end is ignored. The end of a run rewrites the file with what is still
// recorded, or removes it when nothing is.
//
// Workers of one run call begin and end at the same time; the comparison and
// the run's end call the rest on the run's thread.
class TransferJournal
{
public:
    enum Side
    {
        Local = 1,
        Remote = 2,
    };

    // `path` names the file; asked each time, since a profile gets its id
    // after its snapshot is made.
    explicit TransferJournal(std::function<QString()> path);
    TransferJournal(const TransferJournal &) = delete;
    TransferJournal &operator=(const TransferJournal &) = delete;

    [[nodiscard]] QString path() const { return m_path(); }

    // Records that `side` of the item `key` is about to be written. Returns
    // once the line is on disk (fdatasync); false when it could not be written.
    bool begin(Side side, const QString &key);
    // The destination holds a whole file again, or was left as it was.
    void end(Side side, const QString &key);

    // Reads what the file records.
    void load();
    // The sides of `key` recorded as being written (Local | Remote), 0 when none.
    [[nodiscard]] int tornSides(const QString &key) const;
    [[nodiscard]] bool isEmpty() const;
    // Every key with a side recorded.
    [[nodiscard]] QList<QString> keys() const;

    // Rewrites the file with what it records now, dropping every key in
    // `forget` (destinations no longer there to mend); removes the file when
    // nothing is left.
    void compact(const QSet<QString> &forget = {});

private:
    static QHash<QString, int> read(const QString &path);
    bool append(const QByteArray &line, bool durable);

    std::function<QString()> m_path;
    mutable std::mutex m_lock;
    QHash<QString, int> m_torn;
};
