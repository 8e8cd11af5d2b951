#include "Platform/Ftp/FtpComponent.h"

#include "Listing/DirListing.h"
#include "Listing/ListingText.h"
#include "Platform/Ftp/MlsdFacts.h"

#include <QDebug>
#include <QStringList>

namespace {

// Names that would leave the folder being synchronised or break a path: the sync
// joins every listed name to a local folder, so "..", "a/../../b" or "" must never
// become an entry. CR and LF could never be sent back in a command either.
bool isUnsafeName(const QString &name)
{
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
           name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name.contains(QLatin1Char('\r')) ||
           name.contains(QLatin1Char('\n'));
}

QString printable(QString name)
{
    name.replace(QChar(0), QStringLiteral("\\0"));
    name.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    name.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

bool isUtf8Charset(const QString &charset)
{
    const QString name = charset.trimmed().toLower();
    return name.isEmpty() || name == QLatin1String("utf-8") || name == QLatin1String("utf8");
}

void warnDropped(const QStringList &dropped, const QString &folder)
{
    if (dropped.isEmpty())
        return;
    qWarning().noquote() << QStringLiteral("FTP listing of %1: dropped %2 entries with unsafe names: %3")
                                .arg(folder)
                                .arg(dropped.size())
                                .arg(dropped.join(QStringLiteral(", ")));
}

} // namespace

void FtpComponent::clearEntries()
{
    m_entries.clear();
    m_listing.clear();
}

void FtpComponent::takeMlsdEntries(const std::vector<MlsdEntry> &entries, const QString &folder)
{
    QStringList dropped;
    m_entries.reserve(entries.size());
    for (const MlsdEntry &fact : entries) {
        if (fact.type == MlsdEntry::Type::CurrentDirectory || fact.type == MlsdEntry::Type::ParentDirectory)
            continue;
        Entry entry;
        entry.name = decode(QByteArray::fromStdString(fact.name));
        if (isUnsafeName(entry.name)) {
            dropped << printable(entry.name);
            continue;
        }
        entry.isDirectory = fact.type == MlsdEntry::Type::Directory;
        entry.size = fact.size > 0 ? fact.size : 0;
        if (fact.modified)
            entry.modified = QDateTime::fromSecsSinceEpoch(*fact.modified, Qt::UTC);
        m_entries.push_back(std::move(entry));
    }
    warnDropped(dropped, folder);
}

int FtpComponent::takeListingEntries(const QString &folder)
{
    QStringList dropped;
    m_entries.reserve(m_listing.dirEntries.size());
    for (const FtpFileInfo &info : m_listing.dirEntries) {
        Entry entry;
        entry.name = QString::fromStdString(info.filename);
        if (isUnsafeName(entry.name)) {
            dropped << printable(entry.name);
            continue;
        }
        entry.isDirectory = info.isDir;
        entry.size = info.fileSize > 0 ? info.fileSize : 0;
        entry.modified = QDateTime::fromSecsSinceEpoch(info.lastModTime, Qt::UTC);
        m_entries.push_back(std::move(entry));
    }
    warnDropped(dropped, folder);
    return static_cast<int>(m_entries.size());
}

namespace {

// What an empty folder's LIST reply may hold in the formats whose readers
// accept nearly any text: nothing, blank lines, or Unix's "total 0".
bool looksLikeEmptyListing(const QString &text, ListingFormat format)
{
    if (format != ListingFormat::Unix && format != ListingFormat::Type1 && format != ListingFormat::Cway)
        return true;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        // ls under another locale writes its total in that language: "insgesamt 0".
        if (line.isEmpty() || line.startsWith(u"total ", Qt::CaseInsensitive) ||
            line.compare(u"total", Qt::CaseInsensitive) == 0 ||
            ListingText::isEmptyFolderTotal(line.toString().toStdString()))
            continue;
        return false;
    }
    return true;
}

} // namespace

int FtpComponent::GetDirCount()
{
    const int count = fetchListing(QString());
    if (count >= 0) {
        // Whether this folder holds anything, for the check that a server
        // takes listings by path (see listByPath).
        m_currentDirEntries = count;
        m_currentDirListed = m_currentDir;
    }
    return count;
}

int FtpComponent::GetDirCountOf(const QString &path)
{
    m_lastError.clear();
    if (!ensureConnected())
        return -1;
    const QString folder = ResolvePath(path);
    const int count = listFolder(folder);
    shareKnowledge();
    return count;
}

int FtpComponent::listFolder(const QString &folder)
{
    if (folder != m_currentDir) {
        const int count = listByPath(folder);
        if (count >= 0 || !m_control)
            return count;
    }
    if (!ChangeRemoteDir(folder))
        return -1;
    return GetDirCount();
}

namespace {

// A path that a LIST server takes as one folder: absolute (so never an option
// of ls), and nothing it would expand as a wildcard.
bool isPlainListPath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    for (QChar c : path) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

// A server that does not take a listing's argument says so with "unknown
// command" or "not implemented". 501 is no such sign: pyftpdlib answers a
// missing folder with it.
bool refusesArgument(int replyCode)
{
    return replyCode == 500 || replyCode == 502 || replyCode == 504;
}

} // namespace

FtpComponent::PathCheck FtpComponent::pathListingFor(const QString &folder)
{
    if (!m_pathListingRefused && !m_pathListingTrusted && m_knowledge) {
        // Another connection may have found out since this one logged in.
        if (const auto facts = m_knowledge->factsFor(knowledgeKey())) {
            m_pathListingRefused = facts->pathListing == FtpServerKnowledge::PathListing::Refused;
            m_pathListingTrusted = facts->pathListing == FtpServerKnowledge::PathListing::Taken;
        }
    }
    if (m_pathListingRefused)
        return PathCheck::UseCwd;
    // Until the server is known to take paths, the check below needs a
    // current folder that holds entries.
    if (!m_pathListingTrusted && (m_currentDirListed != m_currentDir || m_currentDirEntries == 0))
        return PathCheck::UseCwd;
    const bool mlsd = (hasFeature("MLSD") || hasFeature("MLST")) && !m_mlsdRefused;
    // LIST with a path only where the listing's format is known and the path
    // cannot be read as anything but a folder: a Unix server, no name pattern.
    const QString pattern = ListPattern();
    if (!mlsd && (m_listFormat != ListingFormat::Unix || !isPlainListPath(folder) ||
                  (!pattern.isEmpty() && pattern != QLatin1String("*"))))
        return PathCheck::UseCwd;
    if (m_pathListingTrusted)
        return PathCheck::UsePath;

    // A server that ignores the argument lists the current folder instead;
    // taken for the folder asked for, its entries would stand in for
    // another folder's. Once per server a path that names nothing is listed
    // first: such a server answers with the current folder's entries (it
    // has some), one that takes the path with none.
    const QString parent = folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
    const int probe = fetchListing(parent + QStringLiteral("/.tidewell-no-such-folder"));
    if (!m_control)
        return PathCheck::Lost;
    if (probe > 0 || (probe < 0 && refusesArgument(m_lastReplyCode))) {
        m_pathListingRefused = true;
        return PathCheck::UseCwd;
    }
    m_pathListingTrusted = true;
    return PathCheck::UsePath;
}

void FtpComponent::CheckPathListing()
{
    m_lastError.clear();
    if (!ensureConnected())
        return;
    (void)pathListingFor(m_currentDir);
    shareKnowledge();
}

int FtpComponent::listByPath(const QString &folder)
{
    constexpr int kUseCwd = -2;
    switch (pathListingFor(folder)) {
    case PathCheck::UseCwd:
        return kUseCwd;
    case PathCheck::Lost:
        return -1;
    case PathCheck::UsePath:
        break;
    }

    const int count = fetchListing(folder);
    if (count < 0) {
        if (!m_control)
            return -1;
        // Anything but a refusal of the argument (no such folder, no right to
        // read it) is for the CWD to tell.
        if (refusesArgument(m_lastReplyCode))
            m_pathListingRefused = true;
        return kUseCwd;
    }
    // Some LIST servers answer an empty folder, or one that does not exist,
    // with an empty listing: only the CWD tells them apart.
    if (count == 0)
        return kUseCwd;
    // LIST of a path that is a file lists that file. A folder that holds
    // nothing but a file of its own name is told apart by the CWD.
    if (count == 1 && !m_entries.front().isDirectory &&
        m_entries.front().name == folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1))
        return kUseCwd;
    return count;
}

int FtpComponent::fetchListing(const QString &path)
{
    clearEntries();
    m_callLog.clear();
    m_lastError.clear();
    if (!ensureConnected())
        return -1;
    const QString folder = path.isEmpty() ? m_currentDir : path;
    QByteArray data;
    if ((hasFeature("MLSD") || hasFeature("MLST")) && !m_mlsdRefused) {
        if (readWholeDataChannel("MLSD", path, data)) {
            size_t unreadable = 0;
            const std::vector<MlsdEntry> facts = MlsdFacts::parseListing(
                std::string_view(data.constData(), static_cast<size_t>(data.size())), &unreadable);
            // A line that cannot be read names an entry all the same; left out, its
            // file would look deleted, and a sync would delete the other copy.
            if (unreadable > 0) {
                fail(QStringLiteral("Unreadable MLSD listing: %1 line(s) without facts and a name").arg(unreadable));
                return -1;
            }
            takeMlsdEntries(facts, folder);
            return static_cast<int>(m_entries.size());
        }
        if (!path.isEmpty())
            return -1;
        // Some servers announce MLST for single entries but do not know MLSD: list
        // with LIST on this connection from now on.
        if (!m_control || (m_lastReplyCode != 500 && m_lastReplyCode != 502))
            return -1;
        m_mlsdRefused = true;
        m_lastError.clear();
    }

    if (!m_systAsked) {
        const FtpReply syst = command("SYST");
        if (syst.code == 0)
            return -1;
        takeSystReply(syst);
    }
    const QString pattern = ListPattern();
    QString argument;
    // Servers that ignore LIST patterns get none; the Unix reader then applies it.
    if (!pattern.isEmpty() && pattern != QLatin1String("*") && pattern != QLatin1String("*.*") &&
        !m_listing.filterByPattern)
        argument = pattern;
    if (!path.isEmpty())
        argument = path;
    if (!readWholeDataChannel("LIST", argument, data))
        return -1;

    // NUL bytes (some servers pad listings with them) become blanks in the reader.
    QString text = decode(data);
    // Servers on macOS store decomposed names (e + combining accent); the rest of the
    // sync compares names with local ones, which are precomposed.
    if (isUtf8Charset(DirListingCharset()))
        text = text.normalized(QString::NormalizationForm_C);
    // Anything but a whole, recognised listing (no format matched, or memory ran out
    // half-way) is a failed listing: a partial one would make the missing entries look deleted.
    if (parseListingReply(m_listing, text.toStdString(), m_callLog, true) != ListingOutcome::Recognized) {
        m_lastError = QString::fromStdString(m_callLog.text()).trimmed();
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("Unrecognized directory listing");
        m_listing.clear();
        return -1;
    }
    // Entries the reader made but this side drops ("." and ".." of an empty folder)
    // show that it understood the listing.
    const bool readerMadeEntries = !m_listing.dirEntries.empty();
    if (readerMadeEntries)
        m_listFormat = m_listing.listingFormat;
    const int count = takeListingEntries(folder);
    // With a name pattern the reader may filter every entry out: no entry is no sign
    // then. A folder's path as the argument changes nothing: the text is that
    // folder's listing, and folders are listed by path wherever the server takes it.
    if (!readerMadeEntries && (pattern.isEmpty() || pattern == QLatin1String("*")) &&
        !looksLikeEmptyListing(text, m_listing.listingFormat)) {
        // The Unix, DOS and CWAY readers take almost any text for their format.
        // Text that gives no entry (an HTML error page, a server message) is a
        // listing that was not understood; read as an empty folder, a sync
        // would take every file in it for deleted.
        m_lastError = QStringLiteral("Unrecognized directory listing: no entry in %1").arg(text.left(200).trimmed());
        clearEntries();
        return -1;
    }
    return count;
}

int FtpComponent::TestParse(const QString &text)
{
    clearEntries();
    m_callLog.clear();
    const ListingOutcome outcome = testParse(m_listing, text.toStdString(), m_callLog);
    m_lastError = QString::fromStdString(m_callLog.text()).trimmed();
    if (outcome != ListingOutcome::Recognized) {
        m_listing.clear();
        return -1;
    }
    return takeListingEntries(QStringLiteral("(test)"));
}

QString FtpComponent::GetFilename(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_entries.size() ? m_entries[static_cast<size_t>(index)].name
                                                                       : QString();
}

bool FtpComponent::GetIsDirectory(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_entries.size() &&
           m_entries[static_cast<size_t>(index)].isDirectory;
}

qint64 FtpComponent::GetSize64(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_entries.size() ? m_entries[static_cast<size_t>(index)].size
                                                                       : -1;
}

QDateTime FtpComponent::GetLastModifiedTime(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_entries.size() ? m_entries[static_cast<size_t>(index)].modified
                                                                       : QDateTime();
}

std::optional<QDateTime> FtpComponent::GetRemoteModificationTime(const QString &remotePath)
{
    m_lastError.clear();
    if (!ensureConnected())
        return std::nullopt;
    const QString path = ResolvePath(remotePath);
    if (hasFeature("MLST")) {
        const FtpReply reply = command("MLST", path);
        if (reply.code == 0)
            return std::nullopt;
        if (reply.code == 250) {
            // The entry is the line that begins with a blank, between "250-" and "250 ".
            for (const QByteArray &line : reply.lines) {
                if (!line.startsWith(' '))
                    continue;
                const auto entry =
                    MlsdFacts::parseLine(std::string_view(line.constData() + 1, static_cast<size_t>(line.size() - 1)));
                if (entry && entry->modified)
                    return QDateTime::fromSecsSinceEpoch(*entry->modified, Qt::UTC);
            }
        }
    }
    const FtpReply reply = command("MDTM", path);
    if (reply.code == 213) {
        const QByteArray stamp = reply.lastLineText().trimmed();
        if (const auto seconds =
                MlsdFacts::parseTime(std::string_view(stamp.constData(), static_cast<size_t>(stamp.size()))))
            return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC);
    }
    if (reply.code != 0)
        fail(QStringLiteral("The server gave no modification time for %1: %2").arg(path, decode(reply.joined())));
    return std::nullopt;
}
