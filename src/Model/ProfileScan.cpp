#include "Model/AppConfig.h"
#include "Model/FTPClient.h"
#include "Model/LogFile.h"
#include "Model/Profile.h"
#include "Model/SyncNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString kUploadMethod = QStringLiteral("Upload files to FTP server");
const QString kBufferSuffix = QStringLiteral(".tidewell_buffer");
// An exclusion entry of one exact path (with what lies below it).
const QString kPathEntryPrefix = QStringLiteral("path:");

// Entries trimmed of blanks and tabs (line breaks stay, as typed), empty ones
// dropped, so "jpg ; ;png" gives exactly jpg and png.
QStringList cleanedEntries(const QStringList &entries)
{
    QStringList result;
    result.reserve(entries.size());
    for (const QString &entry : entries) {
        qsizetype begin = 0;
        qsizetype end = entry.size();
        auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (begin < end && isBlank(entry.at(begin)))
            ++begin;
        while (end > begin && isBlank(entry.at(end - 1)))
            --end;
        if (end > begin)
            result.append(entry.mid(begin, end - begin));
    }
    return result;
}

// Whole-text match where "*" is any run of characters and "?" one character.
// Both texts are case-folded by the caller. Greedy with one back-tracking
// point, so a path costs O(length of path x length of pattern) at worst.
bool wildcardMatch(QStringView text, QStringView pattern)
{
    qsizetype t = 0;
    qsizetype p = 0;
    qsizetype starP = -1;
    qsizetype starT = 0;
    while (t < text.size()) {
        // A star is a wildcard even where the name holds a "*" itself: taken
        // as a literal first, it would leave no point to back-track to.
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// The path case-folded as the patterns are. A path of ASCII characters (the
// usual one) folds to its ASCII lower case, which is done here without the
// general folding's allocation, and not at all when it has no capitals.
class FoldedPath
{
public:
    explicit FoldedPath(const QString &path)
    {
        const char16_t *text = reinterpret_cast<const char16_t *>(path.constData());
        const qsizetype size = path.size();
        qsizetype firstCapital = -1;
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = text[i];
            if (c >= 0x80) {
                m_general = path.toCaseFolded();
                m_view = m_general;
                return;
            }
            if (firstCapital < 0 && c >= u'A' && c <= u'Z')
                firstCapital = i;
        }
        if (firstCapital < 0) {
            m_view = path;
            return;
        }
        m_lowered.append(text, size);
        for (qsizetype i = firstCapital; i < size; ++i) {
            if (m_lowered[i] >= u'A' && m_lowered[i] <= u'Z')
                m_lowered[i] = char16_t(m_lowered[i] + (u'a' - u'A'));
        }
        m_view = QStringView(m_lowered.constData(), size);
    }
    FoldedPath(const FoldedPath &) = delete;
    FoldedPath &operator=(const FoldedPath &) = delete;

    QStringView view() const { return m_view; }

private:
    QStringView m_view;
    QVarLengthArray<char16_t, 256> m_lowered;
    QString m_general;
};

bool matchesAny(const QString &path, const QList<Profile::PathPattern> &patterns)
{
    if (patterns.isEmpty())
        return false;
    const FoldedPath folded(path);
    for (const Profile::PathPattern &pattern : patterns) {
        const bool matches = pattern.isLiteral ? folded.view().contains(QStringView(pattern.literal))
                                               : wildcardMatch(folded.view(), pattern.folded);
        if (matches)
            return true;
    }
    return false;
}

// Each entry as "*entry*", case-folded. Most entries are plain texts ("tmp",
// ".bak", the buffer suffix): "*" + text + "*" with no wildcard between the
// outer stars matches exactly the paths that contain the text, which a
// substring search finds far faster than the wildcard match.
QList<Profile::PathPattern> pathPatterns(const QStringList &entries)
{
    QList<Profile::PathPattern> patterns;
    patterns.reserve(entries.size());
    for (const QString &entry : entries) {
        Profile::PathPattern pattern;
        pattern.folded = (QLatin1Char('*') + entry + QLatin1Char('*')).toCaseFolded();
        qsizetype begin = 0;
        qsizetype end = pattern.folded.size();
        while (begin < end && pattern.folded.at(begin) == QLatin1Char('*'))
            ++begin;
        while (end > begin && pattern.folded.at(end - 1) == QLatin1Char('*'))
            --end;
        const QStringView inner = QStringView(pattern.folded).mid(begin, end - begin);
        pattern.isLiteral = !inner.contains(QLatin1Char('*')) && !inner.contains(QLatin1Char('?'));
        if (pattern.isLiteral)
            pattern.literal = inner.toString();
        patterns.append(std::move(pattern));
    }
    return patterns;
}

// The dot names are what the platform hides; the local scan never sees them,
// so the remote scan passes over them too, or a hidden local file would pass
// for a remote-only one and be downloaded over, or deleted.
bool isHiddenName(const QString &name)
{
    return name.startsWith(QLatin1Char('.'));
}

QDateTime modificationOf(const struct stat &attributes)
{
    const qint64 msecs = qint64(attributes.st_mtim.tv_sec) * 1000 + attributes.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

struct FolderId
{
    dev_t device;
    ino_t inode;
    friend bool operator==(const FolderId &, const FolderId &) = default;
};

size_t qHash(const FolderId &id, size_t seed = 0)
{
    return qHashMulti(seed, quint64(id.device), quint64(id.inode));
}

struct LocalEntry
{
    QString name;
    QByteArray encodedName;
};

// The entries of one folder in the order the file system gives them, without
// "." and ".." and without hidden names. False when the folder cannot be read.
bool listLocalFolder(const QByteArray &path, int &folderFd, std::vector<LocalEntry> &entries, FolderId &id)
{
    entries.clear();
    folderFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    struct stat attributes
    {
    };
    if (::fstat(folderFd, &attributes) != 0) {
        ::close(folderFd);
        folderFd = -1;
        return false;
    }
    id = {attributes.st_dev, attributes.st_ino};
    DIR *dir = ::fdopendir(::dup(folderFd));
    if (!dir) {
        ::close(folderFd);
        folderFd = -1;
        return false;
    }
    bool failed = false;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.')
            continue;
        entries.push_back({QFile::decodeName(name), QByteArray(name)});
    }
    ::closedir(dir);
    if (failed) {
        ::close(folderFd);
        folderFd = -1;
        entries.clear();
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Filters

QString Profile::exclusionEntryForPath(const QString &path)
{
    if (path.isEmpty() || path.contains(QLatin1Char(';')))
        return QString();
    return kPathEntryPrefix + path;
}

void Profile::refreshFilters()
{
    m_inclExts = cleanedEntries(inclusionExts().split(QLatin1Char(';')));
    // Leftover transfer buffers of an interrupted run never enter a tree.
    m_exclExts = cleanedEntries(exclusionExts().split(QLatin1Char(';')) << QLatin1Char('*') + kBufferSuffix);
    m_inclPatterns = pathPatterns(m_inclExts);
    QStringList fragments;
    m_exclPaths.clear();
    for (const QString &entry : std::as_const(m_exclExts)) {
        if (!entry.startsWith(kPathEntryPrefix)) {
            fragments.append(entry);
            continue;
        }
        QString path = entry.mid(kPathEntryPrefix.size());
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!path.isEmpty())
            m_exclPaths.append(path);
    }
    m_exclPatterns = pathPatterns(fragments);
}

bool Profile::matchExclusion(const QString &path) const
{
    for (const QString &excluded : m_exclPaths) {
        // Letter case counts: on a case-sensitive disk "/a/B" is another file.
        if (path.startsWith(excluded) &&
            (path.size() == excluded.size() || excluded.endsWith(QLatin1Char('/')) ||
             path.at(excluded.size()) == QLatin1Char('/')))
            return true;
    }
    return matchesAny(path, m_exclPatterns);
}

bool Profile::matchInclusion(const QString &path) const
{
    if (m_inclPatterns.isEmpty())
        return true;
    // The pattern first: it costs no disk access. Local folders always pass,
    // so the entries inside them can be tested.
    if (matchesAny(path, m_inclPatterns))
        return true;
    return QFileInfo(path).isDir();
}

// ---------------------------------------------------------------------------
// Local scan

void Profile::scanLocal()
{
    setState(ProfileStateScanningLocal);
    m_scannedLocalFiles.store(0);

    const QStringList pair = folders();
    FileItem::Ptr root = FileItem::create();
    root->setLocalName(pair.value(0));
    root->setRemoteName(pair.value(1));
    root->setIsDirectory(true);
    setRootItems({root});

    if (pair.size() < 2 || pair.at(0).isEmpty()) {
        failScan(QStringLiteral("The profile has no local and remote folder pair"));
        setState(ProfileStateLocalScanned);
        return;
    }

    // Folders already listed, by device and inode: a link to an ancestor (or
    // two links to one folder) would otherwise be listed again and again.
    QSet<FolderId> listed;
    std::deque<FileItem *> queue{root.get()};
    std::vector<LocalEntry> entries;
    while (!queue.empty() && !isCancelled()) {
        FileItem *folder = queue.front();
        queue.pop_front();
        const QString resolved = folder->resolvedSymlinks();
        const QString listingPath = resolved.isEmpty() ? folder->localPath() : resolved;

        int folderFd = -1;
        FolderId id{};
        if (!listLocalFolder(QFile::encodeName(listingPath), folderFd, entries, id)) {
            m_runtimeExclusion.append(folder->localPath());
            const QString message = QStringLiteral("Unable to read local folder \"%1\"").arg(folder->localPath());
            if (folder->isRoot()) {
                // An empty tree on this side would read as "everything was
                // deleted here": nothing may be planned from it.
                failScan(message);
                break;
            }
            reportFolderNotListed(message);
            continue;
        }
        if (listed.contains(id)) {
            // Taken out of the comparison like a folder that cannot be read, so
            // neither side is changed below it.
            ::close(folderFd);
            SystemLog::write(QStringLiteral("Not listing \"%1\" again: it is \"%2\", listed already")
                                 .arg(folder->localPath(), listingPath));
            m_runtimeExclusion.append(folder->localPath());
            continue;
        }
        listed.insert(id);
        folder->setLocalSize(0);

        for (const LocalEntry &entry : entries) {
            if (isCancelled())
                break;
            const QString path = listingPath + QLatin1Char('/') + entry.name;
            if (matchExclusion(path) || !matchInclusion(path))
                continue;
            struct stat attributes
            {
            };
            if (::fstatat(folderFd, entry.encodedName.constData(), &attributes, AT_SYMLINK_NOFOLLOW) != 0)
                continue;

            FileItem::Ptr item = FileItem::create(folder);
            item->setLocalName(entry.name);
            item->setRemoteName(entry.name);
            bool hasDate = true;
            if (S_ISLNK(attributes.st_mode)) {
                char target[PATH_MAX];
                struct stat targetAttributes
                {
                };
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
            folder->addChild(item.get());
            m_scannedLocalFiles.fetch_add(1);
            if (item->isDirectory())
                queue.push_back(item.get());
        }
        ::close(folderFd);
    }
    setState(ProfileStateLocalScanned);
}

// ---------------------------------------------------------------------------
// Remote scan

namespace {

// Every listing connection's trace goes to the profile's one trace, a whole
// line at a time: connections on several threads would otherwise interleave
// inside a line or lose appends to the shared text.
class ScanTraceDelegate : public FTPClientDelegate
{
public:
    explicit ScanTraceDelegate(Profile &profile) : m_profile(profile) {}

    void ftpclientProgressInfo(FTPClient *client, const QString &name, const QString &value) override
    {
        std::lock_guard guard(m_lock);
        m_profile.ftpclientProgressInfo(client, name, value);
    }
    std::optional<bool> ftpclientPercentChanged(FTPClient *client, int percent) override
    {
        return m_profile.ftpclientPercentChanged(client, percent);
    }

private:
    Profile &m_profile;
    std::mutex m_lock;
};

// One folder of the remote scan: its path is taken on the scanning thread, the
// listing may be fetched on another, and the result waits here until the
// scanning thread merges it.
struct FolderListing
{
    FileItem *folder = nullptr;
    QString remotePath;
    bool taken = false;
    bool done = false;
    bool listed = false;
    // The server listed this entry as a folder (not so for a local folder that
    // is a file on the server).
    bool remoteIsFolder = true;
    QString error;
    QList<FileItem::Ptr> entries;
};

// The folders the remote scan has still to merge, in the order of the
// one-connection walk, and the listing threads that fetch them ahead of the
// merge. The scanning thread lists the folder it is to merge next itself when
// no listing thread has taken it, so one connection needs no thread at all.
// Listing threads never touch the tree: they get a path and hand back
// root-less entries.
class RemoteListing
{
public:
    // `connectionLimit`: connections to the server at once, the scanning
    // thread's own included. `trace`: every connection's delegate, or null.
    RemoteListing(const Profile &profile, qint64 connectionLimit, FTPClientDelegate *trace,
                  std::shared_ptr<FtpServerKnowledge> knowledge)
        : m_profile(profile), m_helperLimit(std::max<qint64>(1, connectionLimit) - 1), m_trace(trace),
          m_knowledge(std::move(knowledge)),
          m_lookahead(size_t(std::max<qint64>(1, connectionLimit)) * kFoldersAheadPerConnection)
    {
    }
    RemoteListing(const RemoteListing &) = delete;
    RemoteListing &operator=(const RemoteListing &) = delete;
    ~RemoteListing() { stop(); }

    void append(FileItem *folder, bool remoteIsFolder = true)
    {
        FolderListing listing;
        listing.folder = folder;
        listing.remotePath = folder->remotePath();
        listing.remoteIsFolder = remoteIsFolder;
        std::lock_guard guard(m_lock);
        m_folders.push_back(std::move(listing));
        m_changed.notify_all();
    }

    bool isEmpty() const { return m_folders.empty(); }

    // The next folder to merge, its listing fetched: by `client` here when no
    // listing thread took it, else by the thread that did, waited for.
    FolderListing &fetchFront(FTPClient &client)
    {
        std::unique_lock guard(m_lock);
        FolderListing &front = m_folders.front();
        // A connection that is gone for good would fail each folder it takes
        // at once: it leaves them to the listing threads while any is left.
        const auto ownTurn = [this, &front] { return !front.taken && (m_ownUsable || m_liveListers == 0); };
        m_changed.wait(guard, [&] { return front.done || ownTurn(); });
        if (!front.done) {
            front.taken = true;
            ++m_nextUntaken;
            guard.unlock();
            const bool usable = fetch(client, front, m_ownUsable);
            guard.lock();
            m_ownUsable = usable;
            front.done = true;
            m_changed.notify_all();
        }
        return front;
    }

    // Drops the merged front folder and lets the listing threads move ahead.
    void popFront()
    {
        std::lock_guard guard(m_lock);
        m_folders.pop_front();
        ++m_base;
        m_changed.notify_all();
    }

    // Opens another connection while folders wait that no idle one will take,
    // up to the limit. A server that refused one is not asked for more.
    void startListersForWaitingFolders()
    {
        std::lock_guard guard(m_lock);
        size_t waiting = m_base + m_folders.size() - m_nextUntaken;
        // The front folder, untaken, is the scanning thread's own next listing.
        if (waiting > 0 && m_nextUntaken == m_base)
            --waiting;
        waiting = std::min(waiting, m_lookahead);
        while (qint64(m_listers.size()) < m_helperLimit && !m_refused && m_idleListers < waiting) {
            ++m_idleListers;
            try {
                m_listers.emplace_back([this] { listerMain(); });
            } catch (const std::system_error &) {
                // No thread to be had: the connections open carry on.
                --m_idleListers;
                m_refused = true;
                break;
            }
        }
    }

    // Ends the listing threads after their present listing; each closes its
    // connection before it ends.
    void stop()
    {
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
            m_changed.notify_all();
        }
        for (std::thread &lister : m_listers)
            lister.join();
        m_listers.clear();
    }

private:
    // Listing results are held until the merge reaches them: a few dozen folders
    // ahead per connection keep every connection busy without letting a slow
    // folder at the front pile up the rest of a huge tree in memory.
    static constexpr size_t kFoldersAheadPerConnection = 32;

    // Fetches one listing; false once the connection is gone for good.
    static bool fetch(FTPClient &client, FolderListing &listing, bool usable)
    {
        listing.listed = client.listDir(listing.remotePath, true, listing.entries);
        if (!listing.listed && usable && !client.IsConnected()) {
            // The server ended the session (vsftpd's session process dies when
            // it cannot bind a data port): one new log-in and one more try,
            // or every folder listed on this connection after it would fail.
            const QString error = client.LastErrorText();
            client.Disconnect();
            if (!client.Connect()) {
                listing.error = error;
                return false;
            }
            listing.listed = client.listDir(listing.remotePath, true, listing.entries);
        }
        if (!listing.listed)
            listing.error = client.LastErrorText();
        return usable;
    }

    void listerMain()
    {
        std::unique_ptr<FTPClient> client = m_profile.newFTPClient();
        client->setServerKnowledge(m_knowledge);
        if (m_trace)
            client->setDelegate(m_trace);
        m_profile.abortOnCancel(client.get(), true);
        const auto forget = qScopeGuard([this, &client] { m_profile.forgetOnCancel(client.get()); });
        const bool connected = client->Connect();
        std::unique_lock guard(m_lock);
        if (!connected) {
            // Many servers limit connections per address; the connections
            // already open carry on with the folders.
            m_refused = true;
            --m_idleListers;
            guard.unlock();
            SystemLog::write(QStringLiteral("Connection for listing failed: %1").arg(client->LastErrorText()));
            return;
        }
        ++m_liveListers;
        for (;;) {
            m_changed.wait(guard, [this] {
                return m_stopping || m_profile.isCancelled() ||
                       (m_nextUntaken < m_base + m_folders.size() && m_nextUntaken < m_base + m_lookahead);
            });
            if (m_stopping || m_profile.isCancelled())
                break;
            FolderListing &listing = m_folders[m_nextUntaken - m_base];
            listing.taken = true;
            ++m_nextUntaken;
            --m_idleListers;
            guard.unlock();
            const bool usable = fetch(*client, listing, true);
            guard.lock();
            listing.done = true;
            m_changed.notify_all();
            if (!usable)
                break;
            ++m_idleListers;
        }
        --m_liveListers;
        m_changed.notify_all();
        guard.unlock();
        client->Disconnect();
    }

    const Profile &m_profile;
    const qint64 m_helperLimit;
    FTPClientDelegate *const m_trace;
    const std::shared_ptr<FtpServerKnowledge> m_knowledge;
    const size_t m_lookahead;

    std::mutex m_lock;
    std::condition_variable m_changed;
    // Elements stay where they are while others are added and removed at the
    // ends, so a listing thread fills its folder's result outside the lock.
    std::deque<FolderListing> m_folders;
    size_t m_base = 0;        // how many folders were merged and dropped
    size_t m_nextUntaken = 0; // folders are taken in order: all before this are
    size_t m_idleListers = 0; // listing threads (connecting ones too) without a folder
    size_t m_liveListers = 0; // listing threads logged in and taking folders
    bool m_ownUsable = true;  // the scanning thread's connection can still be used
    bool m_refused = false;
    bool m_stopping = false;
    std::vector<std::thread> m_listers;
};

} // namespace

void Profile::scanRemote()
{
    if (fastSync())
        return;
    setState(ProfileStateScanningRemote);
    m_scannedRemoteFiles.store(0);

    // Declared before the connections, which it outlives.
    ScanTraceDelegate trace(*this);
    std::unique_ptr<FTPClient> client = newFTPClient();
    // A scan outside a run shares what its connections learn among them only.
    const std::shared_ptr<FtpServerKnowledge> knowledge =
        m_serverKnowledge ? m_serverKnowledge : std::make_shared<FtpServerKnowledge>();
    client->setServerKnowledge(knowledge);
    const bool debugMode = AppConfig::defaultConfig().debugMode();
    if (debugMode) {
        m_debugLogs = QStringLiteral("");
        client->setDelegate(&trace);
    }
    const bool addIfNotExist = syncMethod() == kUploadMethod ? deleteObsolete() : true;
    const bool uploadMethod = syncMethod() == kUploadMethod;
    // A local file that a failed download took away is to come back, in the
    // upload method too, which otherwise leaves remote-only entries out.
    TransferJournal &journal = m_snapshot.journal();
    journal.load();
    const bool mendLocalSides = !addIfNotExist && !journal.isEmpty();
    const auto localSideToMend = [&](const FileItem &entry) {
        return mendLocalSides && !entry.isDirectory() && (journal.tornSides(entry.itemKey()) & TransferJournal::Local);
    };

    RemoteListing listing(*this, connectionsToOpen(), debugMode ? &trace : nullptr, knowledge);
    for (const FileItem::Ptr &root : std::as_const(m_rootItems))
        listing.append(root.get());

    // A stop aborts what the scan's connections wait for; what then fails
    // is the stop, not the server.
    abortOnCancel(client.get(), true);
    const bool connected = client->IsConnected() || client->Connect();
    if (!connected && !isCancelled()) {
        SystemLog::write(QStringLiteral("Connection failed: %1").arg(client->LastErrorText()));
        failScan(QStringLiteral("Unable to connect to FTP server \"%1\"").arg(client->Hostname()));
    }

    while (connected && !listing.isEmpty()) {
        if (isCancelled())
            break;
        FolderListing &result = listing.fetchFront(*client);
        FileItem *folder = result.folder;
        if (!result.listed && isCancelled())
            break;
        if (!result.listed) {
            SystemLog::write(QStringLiteral("listdir error: %1").arg(result.error));
            m_runtimeExclusion.append(folder->localPath());
            const QString message = QStringLiteral("Failed to list remote folder \"%1\"").arg(folder->remotePath());
            if (folder->isRoot() && !uploadMethod) {
                setScanFailed(true);
                setIsCancelled(true);
                NotificationCenter::defaultCenter().post(SyncErrorMessage, message,
                                                         {{QStringLiteral("profile"), QVariant::fromValue(this)}});
                break;
            }
            // A root in the upload method is usually not made yet; a folder
            // that is a file on the server is no listing that failed.
            if (!folder->isRoot() && result.remoteIsFolder)
                reportFolderNotListed(QStringLiteral("%1: %2").arg(message, result.error));
            listing.popFront();
            continue;
        }
        folder->setRemoteSize(0);
        for (const FileItem::Ptr &entry : std::as_const(result.entries)) {
            if (isCancelled())
                break;
            if (isHiddenName(entry->remoteName()))
                continue;
            entry->setParent(folder);
            const QString path = entry->localPath();
            if (matchExclusion(path) || !matchInclusion(path))
                continue;
            if (FileItem *node = updateExistingItemWith(entry, addIfNotExist || localSideToMend(*entry))) {
                m_scannedRemoteFiles.fetch_add(1);
                if (!node->isDirectory())
                    continue;
                // A server whose folder lists itself as its own child would
                // send the scan down for ever; a path longer than the local
                // file system takes could not be synced anyway.
                if (QFile::encodeName(node->localPath()).size() >= PATH_MAX) {
                    m_runtimeExclusion.append(node->localPath());
                    reportFolderNotListed(
                        QStringLiteral("Not listing remote folder \"%1\": its local path would be too long")
                            .arg(node->remotePath()));
                    continue;
                }
                listing.append(node, entry->isDirectory());
            }
        }
        listing.popFront();
        // Found out before further connections log in, so they take the
        // answer rather than each checking for itself.
        if (!listing.isEmpty())
            client->checkPathListing();
        listing.startListersForWaitingFolders();
        NotificationCenter::defaultCenter().post(SyncNotificationFolderListed,
                                                 QVariant::fromValue(FileItem::Ptr(folder)),
                                                 {{QStringLiteral("profile"), QVariant::fromValue(this)}});
    }
    // Every listing connection is closed before the transfer workers open
    // theirs: a server may limit connections per address. The scan's own
    // becomes the first worker's.
    listing.stop();
    forgetOnCancel(client.get());
    keepScanConnection(std::move(client));
    setState(ProfileStateRemoteScanned);
}

FileItem *Profile::updateExistingItemWith(const FileItem::Ptr &entry, bool addIfNotExist)
{
    // The entry's parent is the folder being listed, a node of the tree, so
    // one indexed lookup there finds the node the path from the root names.
    FileItem *folder = entry->parent();
    if (!folder)
        return nullptr;
    if (FileItem *node = folder->findChild(entry->localName())) {
        node->setRemoteModification(entry->remoteModification());
        node->setRemoteSize(entry->remoteSize());
        return node;
    }
    if (!addIfNotExist)
        return nullptr;
    folder->addChild(entry.get());
    return entry.get();
}

void Profile::reportFolderNotListed(const QString &message)
{
    m_foldersNotListed.fetch_add(1);
    SystemLog::write(message);
    logFile().writeLine(message);
}

void Profile::failScan(const QString &message)
{
    setScanFailed(true);
    setIsCancelled(true);
    NotificationCenter::defaultCenter().post(SyncErrorMessage, message,
                                             {{QStringLiteral("profile"), QVariant::fromValue(this)}});
    // Reaches the log only in runs that opened one (not in a preview).
    logFile().writeLine(message);
}

// ---------------------------------------------------------------------------
// The walk

void Profile::enumerateItemsUsingBlock(const ItemFilter &filter, const ItemBlock &itemBlock)
{
    const QList<FileItem::Ptr> roots = m_rootItems;
    for (const FileItem::Ptr &root : roots) {
        bool stop = false;
        itemBlock(root.get(), &stop);
        std::deque<FileItem *> queue{root.get()};
        while (!queue.empty()) {
            FileItem *folder = queue.front();
            queue.pop_front();
            if (filter) {
                for (qsizetype i = folder->childCount() - 1; i >= 0; --i) {
                    FileItem *child = folder->childAt(i);
                    if (filter(child, &stop))
                        child->removeFromParent();
                }
            }
            bool folderStop = false;
            for (FileItem *child : folder->children()) {
                itemBlock(child, &folderStop);
                if (folderStop)
                    break;
                if (child->isDirectory())
                    queue.push_back(child);
            }
        }
    }
}
