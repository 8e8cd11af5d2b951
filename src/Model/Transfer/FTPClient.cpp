#include "Model/Transfer/FTPClient.h"

#include "Model/Transfer/FTPClientDelegate.h"
#include "Model/Transfer/FTPClientProgress.h"
#include "Platform/SystemLog.h"

#include <QHash>
#include <QLocale>
#include <QTime>

namespace {

QString trimLineBreaks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto isBreak = [](QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); };
    while (begin < end && isBreak(text.at(begin)))
        ++begin;
    while (end > begin && isBreak(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The locale's time of day with seconds (most short time styles have none),
// in the locale's own order and separators.
QString timeOfDayWithSeconds()
{
    const QLocale locale;
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    if (!pattern.contains(QLatin1Char('s'))) {
        const qsizetype minutes = pattern.lastIndexOf(QLatin1Char('m'));
        if (minutes < 0)
            pattern += QLatin1String(":ss");
        else
            pattern.insert(minutes + 1, QLatin1String(":ss"));
    }
    return locale.toString(QTime::currentTime(), pattern);
}

} // namespace

FTPClient::FTPClient() : m_progress(std::make_unique<FTPClientProgress>(this))
{
    setConnectTimeout(30);
    setReadTimeout(30);
    setEventCallbackObject(m_progress.get());
}

FTPClient::~FTPClient()
{
    // The delegate may be half destroyed already (a worker that owns its
    // client): nothing may reach it from here on, not even the QUIT of the
    // component's own shutdown.
    setEventCallbackObject(nullptr);
}

bool FTPClient::Connect()
{
    if (!m_refusal.isEmpty())
        return false;
    return FtpComponent::Connect();
}

QString FTPClient::LastErrorText() const
{
    return m_refusal.isEmpty() ? FtpComponent::LastErrorText() : m_refusal;
}

bool FTPClient::isUsableEntryName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QChar(0) || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return false;
    }
    return true;
}

bool FTPClient::listDir(const std::optional<QString> &path, bool includeFiles, QList<FileItem::Ptr> &items)
{
    const QString folder = path ? *path : GetCurrentRemoteDir();
    const int count = GetDirCountOf(folder);
    if (count < 0)
        return false;

    items.clear();
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = GetFilename(i);
        const bool isDirectory = GetIsDirectory(i);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (!isUsableEntryName(name)) {
            // A name like "../x" or "a/b" would put the item outside the folder
            // it was listed in, locally as well as remotely.
            SystemLog::write(QStringLiteral("Ignored the remote entry \"%1\" in \"%2\": not a usable file name")
                                 .arg(name, ResolvePath(folder)));
            continue;
        }
        if (!includeFiles && !isDirectory)
            continue;
        FileItem::Ptr item = FileItem::create();
        item->setLocalName(name);
        item->setRemoteName(name);
        item->setIsDirectory(isDirectory);
        item->setRemoteSize(GetSize64(i));
        item->setRemoteModification(GetLastModifiedTime(i));
        items.append(std::move(item));
    }
    return true;
}

namespace {

// The exact name first: on a case-sensitive server "Report.txt" beside
// "report.txt" is another file, whose date may stand in only when the exact
// name is not there.
const FileItem *entryNamed(const QList<FileItem::Ptr> &entries, const QString &name)
{
    for (const FileItem::Ptr &entry : entries) {
        if (entry->remoteName() == name)
            return entry.get();
    }
    for (const FileItem::Ptr &entry : entries) {
        if (entry->remoteName().compare(name, Qt::CaseInsensitive) == 0)
            return entry.get();
    }
    return nullptr;
}

std::optional<QDateTime> dateOf(const FileItem *entry)
{
    if (!entry || !entry->remoteModification().isValid())
        return std::nullopt;
    return entry->remoteModification();
}

// A LIST argument that the server takes as one plain name: no wildcard it
// would expand, and nothing it could read as an option of ls.
bool isPlainListArgument(const QString &name)
{
    // A server that hands the argument to ls may split it at blanks; it then
    // lists other names or none, and the parent's listing answers instead.
    if (name.startsWith(QLatin1Char('-')))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

} // namespace

std::optional<QDateTime> FTPClient::getModification(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? QString() : (slash == 0 ? QStringLiteral("/") : path.left(slash));
    const QString name = path.mid(slash + 1);
    if (!isUsableEntryName(name))
        return std::nullopt;

    // The date recorded after a transfer is compared with the date the next
    // scan lists, so both must come from the same source. A server that lists
    // with MLSD answers MLST with the same facts for the one entry. MDTM is not
    // used for LIST servers: it gives UTC while a LIST time is whatever the
    // server prints, and a record that is later than the listing would hide a
    // change made on the server after the transfer.
    if (OffersFeature("MLST")) {
        if (auto time = GetRemoteModificationTime(path); time && time->isValid())
            return time;
    }

    QList<FileItem::Ptr> entries;
    if (!OffersFeature("MLST") && !OffersFeature("MLSD") && isPlainListArgument(name)) {
        // LIST with the name: one line in the listing's own format on servers
        // that take a name, instead of the whole folder after every upload.
        const QString pattern = ListPattern();
        setListPattern(name);
        const bool listed = listDir(parent, true, entries);
        setListPattern(pattern);
        if (listed) {
            for (const FileItem::Ptr &entry : std::as_const(entries)) {
                if (entry->remoteName() == name && !entry->isDirectory())
                    return dateOf(entry.get());
            }
        }
        entries.clear();
    }

    if (!listDir(parent, true, entries) || entries.isEmpty())
        return std::nullopt;
    return dateOf(entryNamed(entries, name));
}

QList<std::optional<QDateTime>> FTPClient::getModifications(const QString &folder, const QStringList &names)
{
    QList<FileItem::Ptr> entries;
    if (names.isEmpty() || !listDir(folder, true, entries))
        return QList<std::optional<QDateTime>>(names.size());
    return datesIn(entries, names);
}

QList<std::optional<QDateTime>> FTPClient::datesIn(const QList<FileItem::Ptr> &entries, const QStringList &names)
{
    QList<std::optional<QDateTime>> dates(names.size());
    // Filled from the end, so the first entry of a name wins, as in
    // entryNamed; the index keeps hundreds of names in a folder of thousands
    // linear.
    QHash<QString, const FileItem *> exact;
    QHash<QString, const FileItem *> folded;
    exact.reserve(entries.size());
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        exact.insert((*entry)->remoteName(), entry->get());
        folded.insert((*entry)->remoteName().toCaseFolded(), entry->get());
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        const FileItem *entry = exact.value(names.at(i));
        if (!entry)
            entry = folded.value(names.at(i).toCaseFolded());
        dates[i] = dateOf(entry);
    }
    return dates;
}

QString FTPClient::traceLine(const QString &name, const QString &value)
{
    QString sign;
    if (name == QLatin1String("FtpCmdSent"))
        sign = QStringLiteral(">");
    else if (name == QLatin1String("FtpCmdResp"))
        sign = QStringLiteral(" ");
    else
        return {};
    return QStringLiteral("%1%2 %3\n").arg(timeOfDayWithSeconds(), sign, trimLineBreaks(value));
}

void FTPClientProgress::PercentDone(int percent, bool &abort)
{
    if (FTPClientDelegate *delegate = m_client->delegate()) {
        if (const std::optional<bool> answer = delegate->ftpclientPercentChanged(m_client, percent))
            abort = *answer;
    }
}

void FTPClientProgress::UploadRate(qint64 byteCount, qint64 bytesPerSec)
{
    if (FTPClientDelegate *delegate = m_client->delegate())
        delegate->ftpclientTransferRate(m_client, byteCount, bytesPerSec);
}

void FTPClientProgress::DownloadRate(qint64 byteCount, qint64 bytesPerSec)
{
    SystemLog::write(QStringLiteral("DownloadRate=%1").arg(byteCount));
    if (FTPClientDelegate *delegate = m_client->delegate())
        delegate->ftpclientTransferRate(m_client, byteCount, bytesPerSec);
}

void FTPClientProgress::ProgressInfo(const QString &name, const QString &value)
{
    if (FTPClientDelegate *delegate = m_client->delegate())
        delegate->ftpclientProgressInfo(m_client, name, value);
}
