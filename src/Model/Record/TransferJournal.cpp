/*
 * Keeps an append-only journal of the destinations and buffers a run is about to write, so a later
 * run can tell torn files and leftover buffers apart. record and recordBuffers build lines with
 * the helpers below, append them under m_lock, and only then update m_entries and m_buffers.
 * start, end, release and bufferGone append marks that are not synced to disk. read replays the
 * whole file line by line to rebuild the same maps, and compact rewrites the file from a fresh
 * read so that only records still open survive.
 */
#include "Model/Record/TransferJournal.h"

#include "Platform/OwnerOnlyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// One letter per side, shared by every line kind and by bufferKey; read accepts only these two.
char sideLetter(TransferJournal::Side side)
{
    return side == TransferJournal::Local ? 'L' : 'R';
}

// toPercentEncoding also encodes spaces, so the key stays one field when read splits a line on '
// '.
QByteArray encodedKey(const QString &key)
{
    // Keys are paths: a newline in a file name must not end the line.
    return key.toUtf8().toPercentEncoding();
}

// What tells this boot of the system from the next: lines written but not
// waited for are lost only across a reboot (a crash or a power cut), never
// when just the program dies. Empty where the system does not say.
const QByteArray &bootId()
{
    // Read once per process and percent-encoded, so nothing in it can split a line's fields.
    static const QByteArray id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll().trimmed().toPercentEncoding();
    }();
    return id;
}

// An empty id is written as "-" so the line always has two fields; read turns "-" back into empty.
QByteArray bootLine(const QByteArray &id)
{
    return "B " + (id.isEmpty() ? QByteArray("-") : id) + '\n';
}

// The fields are change plus side, size, msecs and key, and read expects exactly four of them;
// e.g. key "a b" with size 1024 and msecs 5000 gives "+L 1024 5000 a%20b".
QByteArray recordLine(TransferJournal::Side side, const QString &key, qint64 size, qint64 msecs)
{
    QByteArray line;
    line.append('+');
    line.append(sideLetter(side));
    line.append(' ');
    line.append(QByteArray::number(size));
    line.append(' ');
    line.append(QByteArray::number(msecs));
    line.append(' ');
    line.append(encodedKey(key));
    line.append('\n');
    return line;
}

// A line of one change and a side: a transfer started ("*"), a destination
// or a buffer recorded and let go of ("-", "^", "~").
QByteArray markLine(char change, TransferJournal::Side side, const QString &key)
{
    QByteArray line;
    line.append(change);
    line.append(sideLetter(side));
    line.append(' ');
    line.append(encodedKey(key));
    line.append('\n');
    return line;
}

} // namespace

TransferJournal::TransferJournal(std::function<QString()> path) : m_path(std::move(path))
{
}

// For example, a Remote buffer at /a/b.tidewell_buffer gets the key "R/a/b.tidewell_buffer".
QString TransferJournal::bufferKey(const Buffer &buffer)
{
    return QLatin1Char(sideLetter(buffer.side)) + buffer.path;
}

TransferJournal::Buffer TransferJournal::bufferOfKey(const QString &key)
{
    // Takes a key made by bufferKey; any first character other than 'L' is read as Remote.
    return {key.at(0) == QLatin1Char('L') ? Local : Remote, key.mid(1)};
}

// Replays lines in file order, and a missing or unreadable file gives empty contents. The last "B"
// line seen stamps every "+" record that follows it with that boot id. Lines that are malformed,
// name an unknown side or have the wrong field count are skipped rather than failing the read.
TransferJournal::Contents TransferJournal::read(const QString &path)
{
    Contents contents;
    QHash<QString, Entry> &entries = contents.entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return contents;
    const QByteArray text = file.readAll();
    QByteArray boot;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            break; // cut off while it was written: it never counted
        // Each field is numeric or percent-encoded, so splitting on spaces cannot cut a key.
        const QList<QByteArray> fields = text.mid(at, end - at).split(' ');
        at = end + 1;
        if (fields.size() == 2 && fields.at(0) == "B") {
            boot = fields.at(1) == "-" ? QByteArray() : fields.at(1);
            continue;
        }
        if (fields.isEmpty() || fields.at(0).size() != 2)
            continue;
        const char change = fields.at(0).at(0);
        const char letter = fields.at(0).at(1);
        if (letter != 'L' && letter != 'R')
            continue;
        const Side side = letter == 'L' ? Local : Remote;
        // A "^" adds the buffer with thisRun and made false, so staleBuffers reports it. A "~"
        // removes it, and a "~" for an unknown buffer does nothing.
        if ((change == '^' || change == '~') && fields.size() == 2) {
            const QString key = bufferKey({side, QString::fromUtf8(QByteArray::fromPercentEncoding(fields.at(1)))});
            if (change == '^')
                contents.buffers.insert(key, BufferState{});
            else
                contents.buffers.remove(key);
            continue;
        }
        if (change == '+' && fields.size() == 4) {
            bool sizeOk = false;
            bool msecsOk = false;
            State state;
            state.size = fields.at(1).toLongLong(&sizeOk);
            state.msecs = fields.at(2).toLongLong(&msecsOk);
            state.bootId = boot;
            if (!sizeOk || !msecsOk)
                continue;
            Entry &entry = entries[QString::fromUtf8(QByteArray::fromPercentEncoding(fields.at(3)))];
            // Only the first "+" for a side counts, so the size and date from before the first
            // torn write survive later records.
            if (!entry.of(side))
                entry.of(side) = state;
        } else if ((change == '-' || change == '*') && fields.size() == 2) {
            const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(fields.at(1)));
            const auto found = entries.find(key);
            // A "*" or "-" for a side that has no record is ignored.
            if (found == entries.end() || !found->of(side))
                continue;
            if (change == '*') {
                found->of(side)->started = true;
                continue;
            }
            found->of(side).reset();
            // Once neither side is recorded the key is erased, so keys() and isEmpty() see only
            // open records.
            if (found->isEmpty())
                entries.erase(found);
        }
    }
    return contents;
}

// Reads outside the lock, then swaps the maps in, replacing everything held, including records
// this object made.
void TransferJournal::load()
{
    Contents contents = read(path());
    std::lock_guard lock(m_lock);
    m_entries = std::move(contents.entries);
    m_buffers = std::move(contents.buffers);
    m_loaded = true;
}

// Unlike load, this does nothing once loaded, so a later call cannot discard records made in this
// run.
void TransferJournal::loadOnceLocked()
{
    if (m_loaded)
        return;
    Contents contents = read(path());
    m_entries = std::move(contents.entries);
    m_buffers = std::move(contents.buffers);
    m_loaded = true;
}

int TransferJournal::tornSides(const QString &key) const
{
    std::lock_guard lock(m_lock);
    const auto found = m_entries.constFind(key);
    if (found == m_entries.cend())
        return 0;
    // Side values are bit flags: Local is 1, Remote is 2, and both give 3.
    return (found->local ? Local : 0) | (found->remote ? Remote : 0);
}

std::optional<TransferJournal::Destination> TransferJournal::recorded(Side side, const QString &key) const
{
    std::lock_guard lock(m_lock);
    const auto found = m_entries.constFind(key);
    if (found == m_entries.cend() || !found->of(side))
        return std::nullopt;
    return Destination{side, key, found->of(side)->size, found->of(side)->msecs};
}

bool TransferJournal::neverStarted(Side side, const QString &key) const
{
    std::lock_guard lock(m_lock);
    const auto found = m_entries.constFind(key);
    if (found == m_entries.cend() || !found->of(side))
        return false;
    const State &state = *found->of(side);
    // "*" lines are not synced, so their absence proves nothing was started only when the record
    // was made in the current boot. An empty id (boot unknown) never qualifies.
    return !state.started && !state.bootId.isEmpty() && state.bootId == bootId();
}

bool TransferJournal::isEmpty() const
{
    std::lock_guard lock(m_lock);
    return m_entries.isEmpty();
}

QList<QString> TransferJournal::keys() const
{
    std::lock_guard lock(m_lock);
    return m_entries.keys();
}

bool TransferJournal::isRecorded(Side side, const QString &key) const
{
    std::lock_guard lock(m_lock);
    const auto found = m_entries.constFind(key);
    return found != m_entries.cend() && found->of(side).has_value();
}

bool TransferJournal::append(const QByteArray &lines, bool durable)
{
    // Opens the file on each append, so no descriptor is held between calls, and the path is asked
    // for anew each time.
    const QString file = path();
    QDir().mkpath(QFileInfo(file).absolutePath());
    // O_APPEND puts each write at the end, O_NOFOLLOW refuses a symlink in the file's place, and a
    // new file is created owner-only (0600).
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    // Loops over short writes and retries on EINTR; any other failure, or a write of zero bytes,
    // stops the loop and leaves ok false.
    while (written < lines.size()) {
        const ssize_t n = ::write(fd, lines.constData() + written, size_t(lines.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    bool ok = written == lines.size();
    // A record must be on disk before the first byte of the file it guards.
    // Other lines may be lost in a crash: the record then decides alone.
    if (ok && durable)
        ok = ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

bool TransferJournal::record(const QList<Destination> &destinations)
{
    // Held through the wait for the disk: a worker that finds its
    // destination recorded by another's batch must not start before the
    // record is on disk.
    std::lock_guard lock(m_lock);
    // What earlier runs recorded decides what is recorded already.
    loadOnceLocked();
    // The boot line comes first, so every record in this batch is stamped with the current boot
    // when read back.
    QByteArray lines = bootLine(bootId());
    QList<const Destination *> added;
    for (const Destination &destination : destinations) {
        const auto found = m_entries.constFind(destination.key);
        // Skips sides already recorded, whether by an earlier run or earlier in this one.
        if (found != m_entries.cend() && found->of(destination.side))
            continue;
        lines.append(recordLine(destination.side, destination.key, destination.size, destination.msecs));
        added.append(&destination);
    }
    // Nothing new means no write and no wait for the disk.
    if (added.isEmpty())
        return true;
    // Memory is updated only after the lines are on disk, so isRecorded never reports a record the
    // file lacks.
    if (!append(lines, true))
        return false;
    for (const Destination *destination : std::as_const(added)) {
        // thisRun true lets release drop it; started stays false until start is called.
        m_entries[destination->key].of(destination->side) =
            State{destination->size, destination->msecs, bootId(), false, true};
    }
    return true;
}

bool TransferJournal::recordBuffers(const QList<Buffer> &buffers)
{
    // Held through the wait for the disk, as in record.
    std::lock_guard lock(m_lock);
    loadOnceLocked();
    QByteArray lines;
    QList<QString> added;
    for (const Buffer &buffer : buffers) {
        const QString key = bufferKey(buffer);
        // Checking added as well keeps a buffer listed twice in one batch from being written
        // twice.
        if (m_buffers.contains(key) || added.contains(key))
            continue;
        lines.append(markLine('^', buffer.side, buffer.path));
        added.append(key);
    }
    if (added.isEmpty())
        return true;
    if (!append(lines, true))
        return false;
    // thisRun true keeps these out of staleBuffers; made stays false until bufferMade, and compact
    // drops the record if it never turns true.
    for (const QString &key : std::as_const(added))
        m_buffers.insert(key, BufferState{true, false});
    return true;
}

bool TransferJournal::isBufferRecorded(const Buffer &buffer) const
{
    std::lock_guard lock(m_lock);
    return m_buffers.contains(bufferKey(buffer));
}

void TransferJournal::bufferMade(const Buffer &buffer)
{
    std::lock_guard lock(m_lock);
    const auto found = m_buffers.find(bufferKey(buffer));
    // Memory only: nothing is appended, and the flag only decides whether compact keeps the
    // record.
    if (found != m_buffers.end())
        found->made = true;
}

void TransferJournal::bufferGone(const Buffer &buffer)
{
    std::lock_guard lock(m_lock);
    // A "~" line is written only for a buffer still held, so a second call appends nothing.
    if (m_buffers.remove(bufferKey(buffer)) > 0)
        (void)append(markLine('~', buffer.side, buffer.path), false);
}

QList<TransferJournal::Buffer> TransferJournal::staleBuffers() const
{
    std::lock_guard lock(m_lock);
    QList<Buffer> stale;
    for (auto it = m_buffers.cbegin(); it != m_buffers.cend(); ++it) {
        // Only buffers read from the file (thisRun false) are stale; the ones this run recorded
        // are its own to clear.
        if (!it->thisRun)
            stale.append(bufferOfKey(it.key()));
    }
    return stale;
}

void TransferJournal::start(Side side, const QString &key)
{
    std::lock_guard lock(m_lock);
    const auto found = m_entries.find(key);
    // Only the first start for a recorded side appends a "*" line; unrecorded sides and repeated
    // starts do nothing.
    if (found == m_entries.end() || !found->of(side) || found->of(side)->started)
        return;
    found->of(side)->started = true;
    (void)append(markLine('*', side, key), false);
}

// Callers hold m_lock. Clears the side, erases the key once both sides are clear, and appends an
// unsynced "-" line; if that line is lost, the record stands again on the next read.
void TransferJournal::drop(Side side, const QString &key)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end() || !found->of(side))
        return;
    found->of(side).reset();
    if (found->isEmpty())
        m_entries.erase(found);
    (void)append(markLine('-', side, key), false);
}

void TransferJournal::end(Side side, const QString &key)
{
    std::lock_guard lock(m_lock);
    drop(side, key);
}

void TransferJournal::release(Side side, const QString &key)
{
    std::lock_guard lock(m_lock);
    const auto found = m_entries.constFind(key);
    // Only records this object made are dropped; one read from the file, left by an earlier torn
    // transfer, stays for the next run.
    if (found != m_entries.cend() && found->of(side) && found->of(side)->thisRun)
        drop(side, key);
}

bool TransferJournal::compact(const QSet<QString> &forget, QString *error)
{
    std::lock_guard lock(m_lock);
    // The file, not what this object holds: it is what every run appended.
    const QString path = this->path();
    // read has already applied the "-" and "~" lines, so only records still open get rewritten.
    Contents contents = read(path);
    QHash<QString, Entry> &entries = contents.entries;
    for (const QString &key : forget)
        entries.remove(key);
    // Recorded ahead of transfers this run never reached: never made.
    for (auto it = m_buffers.cbegin(); it != m_buffers.cend(); ++it) {
        if (it->thisRun && !it->made)
            contents.buffers.remove(it.key());
    }
    // What stays is what the next run is to act on; it came from the file.
    for (auto it = contents.buffers.begin(); it != contents.buffers.end(); ++it)
        *it = BufferState{};
    // Memory now mirrors what will be written, with every thisRun flag false, and m_loaded keeps
    // loadOnceLocked from reading again.
    m_entries = entries;
    m_buffers = contents.buffers;
    m_loaded = true;
    // When nothing is left open, the file is removed instead of being left empty.
    if (entries.isEmpty() && contents.buffers.isEmpty()) {
        QFile::remove(path);
        return true;
    }
    OwnerOnlyFile file(path);
    // Cancelling the replacement leaves the old file as it was; error gets the file's reason
    // first.
    const auto failed = [&] {
        if (error)
            *error = file.errorString();
        file.cancel();
        return false;
    };
    if (!file.open())
        return failed();
    QByteArray boot;
    bool first = true;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        for (const Side side : {Local, Remote}) {
            const std::optional<State> &state = it->of(side);
            if (!state)
                continue;
            // A "B" line is written before the first record and again whenever the boot id changes
            // between consecutive records; e.g. records stamped x, y, x each get their own "B"
            // line.
            if (first || state->bootId != boot) {
                first = false;
                boot = state->bootId;
                file.write(bootLine(boot));
            }
            file.write(recordLine(side, it.key(), state->size, state->msecs));
            // The started flag survives the rewrite as a "*" line written right after its record,
            // which read needs because it ignores a "*" with no record before it.
            if (state->started)
                file.write(markLine('*', side, it.key()));
        }
    }
    for (auto it = contents.buffers.cbegin(); it != contents.buffers.cend(); ++it) {
        const Buffer buffer = bufferOfKey(it.key());
        // Kept buffers get only their "^" line, so the next read lists them as stale.
        file.write(markLine('^', buffer.side, buffer.path));
    }
    if (!file.commit())
        return failed();
    return true;
}
