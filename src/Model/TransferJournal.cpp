#include "Model/TransferJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

QByteArray lineFor(char change, TransferJournal::Side side, const QString &key)
{
    QByteArray line;
    line.append(change);
    line.append(side == TransferJournal::Local ? 'L' : 'R');
    line.append(' ');
    // Keys are paths: a newline in a file name must not end the line.
    line.append(key.toUtf8().toPercentEncoding());
    line.append('\n');
    return line;
}

} // namespace

TransferJournal::TransferJournal(std::function<QString()> path) : m_path(std::move(path))
{
}

QHash<QString, int> TransferJournal::read(const QString &path)
{
    QHash<QString, int> torn;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return torn;
    const QByteArray text = file.readAll();
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            break; // cut off while it was written: it never counted
        const QByteArray line = text.mid(at, end - at);
        at = end + 1;
        if (line.size() < 4 || line.at(2) != ' ')
            continue;
        const char change = line.at(0);
        const char sideChar = line.at(1);
        if ((change != '+' && change != '-') || (sideChar != 'L' && sideChar != 'R'))
            continue;
        const int side = sideChar == 'L' ? Local : Remote;
        const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(3)));
        if (change == '+') {
            torn[key] |= side;
        } else if (const auto found = torn.find(key); found != torn.end()) {
            *found &= ~side;
            if (*found == 0)
                torn.erase(found);
        }
    }
    return torn;
}

void TransferJournal::load()
{
    QHash<QString, int> torn = read(path());
    std::lock_guard lock(m_lock);
    m_torn = std::move(torn);
}

int TransferJournal::tornSides(const QString &key) const
{
    std::lock_guard lock(m_lock);
    return m_torn.value(key, 0);
}

bool TransferJournal::isEmpty() const
{
    std::lock_guard lock(m_lock);
    return m_torn.isEmpty();
}

QList<QString> TransferJournal::keys() const
{
    std::lock_guard lock(m_lock);
    return m_torn.keys();
}

bool TransferJournal::append(const QByteArray &line, bool durable)
{
    // Under the lock, so that lines of several workers never interleave and
    // an end never reaches the file before its begin.
    const QString file = path();
    QDir().mkpath(QFileInfo(file).absolutePath());
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    bool ok = written == line.size();
    // A begin must be on disk before the first byte of the file it guards.
    // An end may be lost: the file is then only written once more.
    if (ok && durable)
        ok = ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

bool TransferJournal::begin(Side side, const QString &key)
{
    std::lock_guard lock(m_lock);
    m_torn[key] |= side;
    return append(lineFor('+', side, key), true);
}

void TransferJournal::end(Side side, const QString &key)
{
    std::lock_guard lock(m_lock);
    if (const auto found = m_torn.find(key); found != m_torn.end()) {
        *found &= ~side;
        if (*found == 0)
            m_torn.erase(found);
    }
    append(lineFor('-', side, key), false);
}

void TransferJournal::compact(const QSet<QString> &forget)
{
    std::lock_guard lock(m_lock);
    // The file, not what this object holds: it is what every run appended.
    const QString path = this->path();
    QHash<QString, int> torn = read(path);
    for (const QString &key : forget)
        torn.remove(key);
    m_torn = torn;
    if (torn.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (auto it = torn.cbegin(); it != torn.cend(); ++it) {
        if (it.value() & Local)
            file.write(lineFor('+', Local, it.key()));
        if (it.value() & Remote)
            file.write(lineFor('+', Remote, it.key()));
    }
    file.commit();
}
