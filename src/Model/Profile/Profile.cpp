#include "Model/Profile/Profile.h"

#include "Model/App/ApplicationFolders.h"
#include "Model/App/DictionaryReads.h"
#include "Model/Profile/ConnectionRefusal.h"
#include "Model/Transfer/FTPClient.h"
#include "Platform/FileUpdateLock.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QVariantList>
#include <QVariantMap>
#include <QtDebug>
#include <chrono>
#include <limits>

namespace {

// Keys of the profile file. Their spelling (and case) is the file format.
const QString kName = QStringLiteral("name");
const QString kSyncMethod = QStringLiteral("syncMethod");
const QString kDeleteObsolete = QStringLiteral("DeleteObsolete");
const QString kAddress = QStringLiteral("Address");
const QString kUserName = QStringLiteral("UserName");
const QString kPassword = QStringLiteral("password");
const QString kAnomymous = QStringLiteral("anomymous");
const QString kProtocolType = QStringLiteral("ProtocolType");
const QString kPort = QStringLiteral("Port");
const QString kPassive = QStringLiteral("Passive");
const QString kFolders = QStringLiteral("Folders");
const QString kConnNumber = QStringLiteral("connNumber");
const QString kUseTempFile = QStringLiteral("UseTempFile");
const QString kFastSync = QStringLiteral("FastSync");
const QString kConflictAction = QStringLiteral("ConflictAction");
const QString kExclusionExts = QStringLiteral("exclusionExts");
const QString kInclusionExts = QStringLiteral("inclusionExts");
const QString kUpdateRemoteTime = QStringLiteral("updateRemoteTime");
const QString kRemoteTimeOffset = QStringLiteral("remoteTimeOffset");
const QString kDeleteLocalFiles = QStringLiteral("deleteLocalFiles");
const QString kMoveLocalFiles = QStringLiteral("moveLocalFiles");
const QString kMoveLocalFilesFolder = QStringLiteral("moveLocalFilesFolder");
const QString kUpdateLocalTime = QStringLiteral("updateLocalTime");
const QString kLocalTimeOffset = QStringLiteral("localTimeOffset");
const QString kDeleteRemoteFiles = QStringLiteral("deleteRemoteFiles");
const QString kRecipients = QStringLiteral("Recipients");
const QString kNotificationEnabled = QStringLiteral("notificationEnabled");
const QString kLastSyncDate = QStringLiteral("LastSyncDate");
const QString kLastSyncSuccess = QStringLiteral("LastSyncSuccess");

// Every key this version reads and writes; a save keeps every other key of
// the file as it is.
const QStringList &fileKeys()
{
    static const QStringList keys{kName,
                                  kSyncMethod,
                                  kDeleteObsolete,
                                  kAddress,
                                  kUserName,
                                  kPassword,
                                  kAnomymous,
                                  kProtocolType,
                                  kPort,
                                  kPassive,
                                  kFolders,
                                  kConnNumber,
                                  kUseTempFile,
                                  kFastSync,
                                  kConflictAction,
                                  kExclusionExts,
                                  kInclusionExts,
                                  kUpdateRemoteTime,
                                  kRemoteTimeOffset,
                                  kDeleteLocalFiles,
                                  kMoveLocalFiles,
                                  kMoveLocalFilesFolder,
                                  kUpdateLocalTime,
                                  kLocalTimeOffset,
                                  kDeleteRemoteFiles,
                                  kRecipients,
                                  kNotificationEnabled,
                                  kLastSyncDate,
                                  kLastSyncSuccess};
    return keys;
}

// The defaults for missing keys are those of files written by earlier versions,
// which lacked some keys; several differ from a new profile's values on purpose.
ProfileSettings settingsFromFile(const QVariantMap &file)
{
    ProfileSettings s;
    s.name = optionalStringValueForKey(file, kName);
    s.syncMethod = optionalStringValueForKey(file, kSyncMethod);
    s.deleteObsolete = boolValueForKey(file, kDeleteObsolete, false);
    // The connection settings: a value that the lenient reads do not take
    // is kept as stored, and no connection starts with it.
    auto keepUnless = [&file, &s](const QString &key, bool taken) {
        if (file.contains(key) && !taken)
            s.unreadableConnectionValues.insert(key, file.value(key));
    };
    for (const QString &key : {kAddress, kUserName, kPassword}) {
        const std::optional<QString> text = optionalStringValueForKey(file, key);
        keepUnless(key, text.has_value());
        (key == kAddress ? s.address : key == kUserName ? s.userName : s.password) = text.value_or(QString());
    }
    for (const QString &key : {kAnomymous, kPassive}) {
        // A value the read does not take gives back the default, whichever it is.
        keepUnless(key, boolValueForKey(file, key, true) == boolValueForKey(file, key, false));
        (key == kAnomymous ? s.anomymous : s.passive) = boolValueForKey(file, key, false);
    }
    // A protocol is text, never a guess from a value of another kind.
    const QVariant protocol = file.value(kProtocolType);
    keepUnless(kProtocolType, protocol.typeId() == QMetaType::QString);
    s.protocolType = !file.contains(kProtocolType)                ? textOf(Protocol::Ftp)
                     : protocol.typeId() != QMetaType::QString ? storedValueText(protocol)
                     : protocol.toString().isEmpty()           ? textOf(Protocol::Ftp)
                                                               : protocol.toString();
    // A port is a whole number, never the text "21" or the real 21.5: a guess
    // at what either means would send the log-in to a port nobody chose.
    const QVariant port = file.value(kPort);
    keepUnless(kPort, port.typeId() == QMetaType::LongLong);
    s.port = port.typeId() == QMetaType::LongLong ? port.toLongLong() : 0;
    s.folders = stringListValueForKey(file, kFolders).value_or(QStringList());
    // A run needs at least one connection; 0 and hand-edited negatives mean one.
    s.connectionNumber = qMax<qint64>(1, integerValueForKey(file, kConnNumber, 1));
    s.useTempFile = boolValueForKey(file, kUseTempFile, false);
    s.fastSync = boolValueForKey(file, kFastSync, false);
    const qint64 conflict = integerValueForKey(file, kConflictAction, 0);
    s.conflictAction = conflict < std::numeric_limits<int>::min() || conflict > std::numeric_limits<int>::max()
                           ? ConflictAction::None
                           : static_cast<ConflictAction>(conflict);
    s.inclusionExts = stringValueForKey(file, kInclusionExts, QString());
    s.exclusionExts = stringValueForKey(file, kExclusionExts, QString());
    s.updateRemoteTime = boolValueForKey(file, kUpdateRemoteTime, false);
    s.remoteTimeOffset = integerValueForKey(file, kRemoteTimeOffset, 0);
    s.deleteLocalFiles = boolValueForKey(file, kDeleteLocalFiles, false);
    s.moveLocalFiles = boolValueForKey(file, kMoveLocalFiles, false);
    s.moveLocalFilesFolder = stringValueForKey(file, kMoveLocalFilesFolder, QString());
    s.updateLocalTime = boolValueForKey(file, kUpdateLocalTime, false);
    s.localTimeOffset = integerValueForKey(file, kLocalTimeOffset, 0);
    s.deleteRemoteFiles = boolValueForKey(file, kDeleteRemoteFiles, false);
    s.recipients = stringValueForKey(file, kRecipients, QString());
    s.notificationEnabled = boolValueForKey(file, kNotificationEnabled, false);
    s.lastSyncDate = dateValueForKey(file, kLastSyncDate);
    s.lastSyncSuccess = boolValueForKey(file, kLastSyncSuccess, true);
    return s;
}

QVariantMap fileFromSettings(const ProfileSettings &s, const std::optional<QString> &name)
{
    QVariantMap file;
    if (name)
        file.insert(kName, *name);
    if (s.syncMethod)
        file.insert(kSyncMethod, *s.syncMethod);
    file.insert(kDeleteObsolete, s.deleteObsolete);
    file.insert(kAddress, s.address);
    file.insert(kUserName, s.userName);
    file.insert(kPassword, s.password);
    file.insert(kAnomymous, s.anomymous);
    file.insert(kProtocolType, s.protocolType);
    file.insert(kPort, s.port);
    file.insert(kPassive, s.passive);
    file.insert(kFolders, QVariant(s.folders).toList());
    file.insert(kConnNumber, s.connectionNumber);
    file.insert(kUseTempFile, s.useTempFile);
    file.insert(kFastSync, s.fastSync);
    file.insert(kConflictAction, qint64(static_cast<int>(s.conflictAction)));
    file.insert(kExclusionExts, s.exclusionExts);
    file.insert(kInclusionExts, s.inclusionExts);
    file.insert(kUpdateRemoteTime, s.updateRemoteTime);
    file.insert(kRemoteTimeOffset, s.remoteTimeOffset);
    file.insert(kDeleteLocalFiles, s.deleteLocalFiles);
    file.insert(kMoveLocalFiles, s.moveLocalFiles);
    file.insert(kMoveLocalFilesFolder, s.moveLocalFilesFolder);
    file.insert(kUpdateLocalTime, s.updateLocalTime);
    file.insert(kLocalTimeOffset, s.localTimeOffset);
    file.insert(kDeleteRemoteFiles, s.deleteRemoteFiles);
    file.insert(kRecipients, s.recipients);
    file.insert(kNotificationEnabled, s.notificationEnabled);
    if (s.lastSyncDate.isValid())
        file.insert(kLastSyncDate, s.lastSyncDate.toUTC());
    file.insert(kLastSyncSuccess, s.lastSyncSuccess);
    // As the file held them: a save or a copy changes none of them.
    for (auto it = s.unreadableConnectionValues.cbegin(); it != s.unreadableConnectionValues.cend(); ++it)
        file.insert(it.key(), it.value());
    return file;
}

// The file of an id: "<id>.profile", or an existing "<id>.PROFILE" (extension
// in any case), which the profile list loads as the profile <id>. Reading,
// writing and removing must all reach that same file, or a save would leave a
// second file beside it and the next launch would list the profile twice.
QString profileFilePath(const QString &id)
{
    const QString exact = profilePathForID(id);
    if (QFileInfo::exists(exact))
        return exact;
    const QDir folder = QFileInfo(exact).absoluteDir();
    const QString prefix = id + QLatin1Char('.');
    for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.startsWith(prefix) &&
            entry.mid(prefix.size()).compare(QLatin1String("profile"), Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    }
    return exact;
}

} // namespace

Profile::Profile(QObject *parent) : QObject(parent)
{
}

Profile::~Profile() = default;

bool Profile::save(QString *error)
{
    // Waited for with no lock of this profile held: a row repaints from the
    // settings under m_settingsLock, and another process may hold the file's
    // lock for seconds.
    FileUpdateLock fileLock(lockedFilePath());
    const bool locked = fileLock.lock(kSaveLockTimeout);
    return finishSave(locked, fileLock.errorString(), error);
}

Profile::SaveOutcome Profile::saveUnlessBusy(QString *error)
{
    FileUpdateLock fileLock(lockedFilePath());
    const bool locked = fileLock.lock(std::chrono::milliseconds(0));
    if (!locked && fileLock.isBusy())
        return SaveOutcome::Busy;
    return finishSave(locked, fileLock.errorString(), error) ? SaveOutcome::Saved : SaveOutcome::Failed;
}

// The lock is taken beside "<id>.profile" whichever case the file's
// extension has, so every process that saves the profile takes the same one,
// whether the file is there or not: "<id>.profile.lock", not "<id>.lock",
// which is the lock of its runs.
QString Profile::lockedFilePath() const
{
    return profilePathForID(profileID());
}

bool Profile::finishSave(bool locked, const QString &lockFailure, QString *error)
{
    m_isNew = false;
    QString failure;
    bool saved = false;
    if (locked) {
        saved = mergeWithFile(true, &failure);
    } else {
        std::lock_guard lock(m_settingsLock);
        failure = QStringLiteral("The profile file %1 could not be written: %2")
                      .arg(QDir::toNativeSeparators(profileFilePath(m_profileID)), lockFailure);
        qWarning().noquote() << failure;
        // Nothing was written: the windows show what the file holds.
        if (m_fileBaseline)
            m_settings = settingsFromFile(*m_fileBaseline);
    }
    {
        std::lock_guard lock(m_settingsLock);
        m_saveFailure = failure;
    }
    if (error)
        *error = failure;
    return saved;
}

QString Profile::takeSaveFailure()
{
    std::lock_guard lock(m_settingsLock);
    return std::exchange(m_saveFailure, QString());
}

bool Profile::refreshFromFile()
{
    return mergeWithFile(false, nullptr);
}

bool Profile::mergeWithFile(bool write, QString *error)
{
    // Held from the read to the write, so no setter comes between them and a
    // removal of the profile either comes before the save or after it. A save
    // holds the lock on the file's updates already (another process's save of
    // the same file does not interleave with this one); nothing here waits on
    // another process.
    std::lock_guard lock(m_settingsLock);
    // A profile deleted meanwhile must not come back with a save.
    if (m_isRemoved.load())
        return write;
    const QString path = profileFilePath(m_profileID);

    // A profile that never read its file has nothing to take in from it.
    if (!write && !m_fileBaseline)
        return false;
    // A save that writes nothing leaves the profile as the file held it when
    // it last read or wrote it: the windows never show a setting that was
    // not saved. (A new profile, which never read its file, keeps its own.)
    const auto refuse = [&](const QString &reason) {
        qWarning().noquote() << reason;
        if (error)
            *error = reason;
        if (m_fileBaseline)
            m_settings = settingsFromFile(*m_fileBaseline);
        return false;
    };
    const QVariantMap mine = fileFromSettings(m_settings, m_settings.name);
    std::optional<QVariantMap> now;
    QString readError;
    const bool exists = QFileInfo::exists(path);
    if (exists)
        now = PropertyList::readFile(path, &readError);
    if (!now && exists && write && m_fileBaseline) {
        // Cut, hand-edited into something no reader takes, or emptied by a
        // full disk in an earlier version: what it still holds is only there.
        // (A profile that never read its file, a new one, has none to keep.)
        return refuse(QStringLiteral("The profile file %1 cannot be read (%2). It is left as it is, to be "
                                     "mended by hand; the changes were not saved.")
                          .arg(QDir::toNativeSeparators(path), readError));
    }
    // An empty dictionary holds nothing to keep.
    if (now && now->isEmpty())
        now.reset();
    if (!now && !write)
        return false;

    QVariantMap merged = mine;
    if (now) {
        // What this profile changed since it last read or wrote the file goes
        // over what the file holds now; the rest is the file's as it stands:
        // keys this version does not know, values it could not read, and
        // keys the file lacks (removed by hand or by another version), which
        // read as their defaults and stay out. Without a baseline every
        // setting counts as changed.
        merged = *now;
        for (const QString &key : fileKeys()) {
            // A run's result is its own news, written even when it equals
            // the last one (or the default a file without it reads as).
            const bool runResult = m_writeRunResult && (key == kLastSyncDate || key == kLastSyncSuccess);
            const bool changed = !m_fileBaseline || runResult || mine.value(key) != m_fileBaseline->value(key) ||
                                 mine.contains(key) != m_fileBaseline->contains(key);
            if (!changed)
                continue;
            if (mine.contains(key))
                merged.insert(key, mine.value(key));
            else
                merged.remove(key);
        }
    }
    const ProfileSettings settings = settingsFromFile(merged);
    const QVariantMap asRead = fileFromSettings(settings, settings.name);
    if (write) {
        QString writeError;
        if (!PropertyList::writeFile(path, merged, &writeError))
            return refuse(QStringLiteral("The profile file %1 could not be written: %2")
                              .arg(QDir::toNativeSeparators(path), writeError));
    }
    // The profile holds what the file holds now, read as a load reads it.
    if (now && asRead != mine)
        m_settings = settings;
    if (write) {
        m_fileBaseline = asRead;
        m_writeRunResult = false;
        return true;
    }
    const ProfileSettings file = settingsFromFile(*now);
    m_fileBaseline = fileFromSettings(file, file.name);
    return asRead != mine;
}

bool Profile::saveAs(const std::optional<QString> &name, const QString &newID) const
{
    const QVariantMap file = fileFromSettings(settings(), name);
    const QString path = profileFilePath(newID);
    QString error;
    if (!PropertyList::writeFile(path, file, &error)) {
        qWarning().noquote() << QStringLiteral("The profile file %1 could not be written: %2").arg(path, error);
        return false;
    }
    return true;
}

bool Profile::load()
{
    const QString path = profileFilePath(profileID());
    if (!QFileInfo::exists(path))
        return false;
    QString error;
    const std::optional<QVariantMap> file = PropertyList::readFile(path, &error);
    if (!file) {
        qWarning().noquote()
            << QStringLiteral("The profile file %1 cannot be read and is left out: %2").arg(path, error);
        return false;
    }
    if (file->isEmpty()) {
        qWarning().noquote() << QStringLiteral("The profile file %1 holds no settings and is left out").arg(path);
        return false;
    }
    const ProfileSettings settings = settingsFromFile(*file);
    {
        std::lock_guard lock(m_settingsLock);
        m_settings = settings;
        m_fileBaseline = fileFromSettings(settings, settings.name);
    }
    m_isNew = false;
    return true;
}

bool Profile::remove(QString *error)
{
    // Under the state lock: the end of a run saves the file under it, so the
    // save either comes before the removal or sees the mark. And under the
    // settings lock, which every save holds from its read to its write (a
    // window's save may run on another thread).
    std::lock_guard guard(m_stateLock);
    std::lock_guard settingsGuard(m_settingsLock);
    m_isRemoved.store(true);
    QFile file(profileFilePath(m_profileID));
    const bool removed = file.remove();
    if (!removed && file.exists()) {
        m_isRemoved.store(false);
        if (error)
            *error = file.errorString();
        return false;
    }
    // The lock file of its saves goes with it (a save that holds it now, the
    // end of a run, writes nothing: the profile is marked removed).
    FileUpdateLock(profilePathForID(m_profileID)).removeLockFileIfUnused();
    return removed;
}

ProfileSettings Profile::settings() const
{
    std::lock_guard lock(m_settingsLock);
    return m_settings;
}

void Profile::setSettings(const ProfileSettings &settings)
{
    std::lock_guard lock(m_settingsLock);
    m_settings = settings;
}

QString Profile::profileID() const
{
    std::lock_guard lock(m_settingsLock);
    return m_profileID;
}

void Profile::setProfileID(const QString &profileID)
{
    std::lock_guard lock(m_settingsLock);
    m_profileID = profileID;
}

QString Profile::name() const
{
    std::lock_guard lock(m_settingsLock);
    return m_settings.name.value_or(QString());
}

bool Profile::hasName() const
{
    std::lock_guard lock(m_settingsLock);
    return m_settings.name.has_value();
}

void Profile::setName(const QString &name)
{
    std::lock_guard lock(m_settingsLock);
    m_settings.name = name;
}

QString Profile::syncMethod() const
{
    std::lock_guard lock(m_settingsLock);
    return m_settings.syncMethod.value_or(QString());
}

void Profile::setSyncMethod(const QString &syncMethod)
{
    std::lock_guard lock(m_settingsLock);
    m_settings.syncMethod = syncMethod;
}
