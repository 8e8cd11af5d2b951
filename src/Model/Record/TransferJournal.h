#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <mutex>
#include <optional>

// The destinations a profile's runs write under their real names, kept on
// disk so that a run that ends without cleaning up (killed, a machine that
// went down, a server that died with a partial file) leaves word behind.
//
// A transfer written straight to its destination (no buffer), or a buffer
// swap that removes the destination before the buffer takes its name, leaves
// a torn or missing file when it is cut off. Its date is new and its size
// plausible, so the next comparison would take it for a newer version (or
// for a deletion) and spread it over the only complete copy. Each such
// destination is recorded here, durably, before the first byte goes to it,
// with the size and date it had then, and let go once it holds the whole
// file. The next comparison writes a recorded side again from the other one,
// unless it is still exactly as recorded: then the run ended before its
// transfer began, and nothing was torn.
//
// Transfer buffers ("<destination>.tidewell_buffer") are recorded too, by
// path, before they are made: a run killed while one is on disk leaves a
// file that no scan shows (buffers are filtered out) and that would keep its
// folder from being removed for good. The next run removes the buffers that
// earlier runs recorded and never saw gone, and nothing else.
//
// The file is <snapshotFolder>/<profileID>.journal, lines appended as they
// happen: "B <boot id>" before each group of records, "+L <size> <msecs>
// <key>" / "+R ..." when a local / remote destination is about to be written
// (size -1: absent; -2: not known, a side that fast sync never lists; msecs
// -1: no date), "*L <key>" when its first byte is about to go, "-L <key>"
// when it holds the whole file; the key is the item key, percent-encoded;
// "^L <path>" / "^R ..." when a local / remote buffer is about to be made,
// "~L <path>" when it is gone (renamed or removed), the path percent-encoded. A
// later "+" for a side already recorded keeps the first record: a file torn
// once stays torn until a transfer completes. A line cut off at its end is
// ignored. The end of a run rewrites the file with what is still recorded, or
// removes it when nothing is.
//
// Workers of one run call record, release and end at the same time; the scan,
// the comparison and the run's end call the rest on the run's thread.
class TransferJournal
{
public:
    enum Side
    {
        Local = 1,
        Remote = 2,
    };
    // A side whose state was never listed (fast sync): whatever it holds now
    // cannot be told from what it held.
    static constexpr qint64 kUnknownSize = -2;

    struct Destination
    {
        Side side;
        QString key;
        qint64 size;  // -1 absent, kUnknownSize
        qint64 msecs; // -1 without a date
    };

    // A transfer buffer: its side and full path (local, or as the server names it).
    struct Buffer
    {
        Side side;
        QString path;
        friend bool operator==(const Buffer &, const Buffer &) = default;
    };

    // `path` names the file; asked each time, since a profile gets its id
    // after its snapshot is made.
    explicit TransferJournal(std::function<QString()> path);
    TransferJournal(const TransferJournal &) = delete;
    TransferJournal &operator=(const TransferJournal &) = delete;

    [[nodiscard]] QString path() const { return m_path(); }

    // Records the destinations not recorded yet, in one write and one wait
    // for the disk (fdatasync): a wait per small file would cost more than
    // its transfer. False when they could not be written.
    [[nodiscard]] bool record(const QList<Destination> &destinations);
    [[nodiscard]] bool isRecorded(Side side, const QString &key) const;
    // The first byte is about to go to a recorded destination. Not waited
    // for: it only tells the next run, in the same boot, that a record the
    // run never started on is untouched, whatever that side holds now (a
    // change since is the user's own). After a reboot it may be lost, and
    // the recorded size and date decide.
    void start(Side side, const QString &key);
    // The destination holds the whole file.
    void end(Side side, const QString &key);
    // The transfer left the destination as it was: a record made for it in
    // this run is dropped; one an earlier run left (a side torn then) stays.
    void release(Side side, const QString &key);

    // Records the buffers not recorded yet, in one write and one wait for the
    // disk, before the first of them is made. False when they could not be
    // written: the buffer must not be made then.
    [[nodiscard]] bool recordBuffers(const QList<Buffer> &buffers);
    [[nodiscard]] bool isBufferRecorded(const Buffer &buffer) const;
    // The recorded buffer is about to be made. Not waited for: a buffer
    // recorded ahead that this run never made is dropped at its end.
    void bufferMade(const Buffer &buffer);
    // The buffer is gone from its place (renamed over its destination, or
    // removed); not waited for, as a record too many only costs the next
    // run a removal that finds nothing.
    void bufferGone(const Buffer &buffer);
    // The buffers that earlier runs recorded and never saw gone, as the
    // last load read them.
    [[nodiscard]] QList<Buffer> staleBuffers() const;

    // Reads what the file records.
    void load();
    // The sides of `key` recorded as being written (Local | Remote), 0 when none.
    [[nodiscard]] int tornSides(const QString &key) const;
    // What the side held when it was recorded; none when it is not recorded.
    [[nodiscard]] std::optional<Destination> recorded(Side side, const QString &key) const;
    // Recorded, in this boot of the system, and never started on.
    [[nodiscard]] bool neverStarted(Side side, const QString &key) const;
    [[nodiscard]] bool isEmpty() const;
    // Every key with a side recorded.
    [[nodiscard]] QList<QString> keys() const;

    // Rewrites the file with what it records now, dropping every key in
    // `forget` (destinations no longer there to mend, or never touched) and
    // the buffers this object recorded ahead and never made; removes the
    // file when nothing is left. False, with the reason in `error` when
    // given, when the file could not be rewritten (the old one then stays).
    bool compact(const QSet<QString> &forget = {}, QString *error = nullptr);

private:
    struct State
    {
        qint64 size = 0;
        qint64 msecs = -1;
        QByteArray bootId;    // of the system that recorded it
        bool started = false; // a "*" line followed
        bool thisRun = false; // recorded by this object, not read from the file
    };
    struct Entry
    {
        std::optional<State> local;
        std::optional<State> remote;
        [[nodiscard]] bool isEmpty() const { return !local && !remote; }
        std::optional<State> &of(Side side) { return side == Local ? local : remote; }
        const std::optional<State> &of(Side side) const { return side == Local ? local : remote; }
    };

    struct BufferState
    {
        bool thisRun = false; // recorded by this object
        bool made = false;    // bufferMade was told
    };
    // A buffer's key in m_buffers (its side's letter, then its path), and back.
    static QString bufferKey(const Buffer &buffer);
    static Buffer bufferOfKey(const QString &key);
    struct Contents
    {
        QHash<QString, Entry> entries;
        QHash<QString, BufferState> buffers;
    };

    static Contents read(const QString &path);
    [[nodiscard]] bool append(const QByteArray &lines, bool durable);
    void drop(Side side, const QString &key);
    // Reads the file into memory the first time it is needed; m_lock is held.
    void loadOnceLocked();

    std::function<QString()> m_path;
    mutable std::mutex m_lock;
    QHash<QString, Entry> m_entries;
    QHash<QString, BufferState> m_buffers;
    bool m_loaded = false; // m_entries holds what the file recorded
};
