/*
 * Loads application preferences once from a property list in the application support folder and
 * saves them back: SMTP settings, sender and recipient text, an advanced-options flag and a map of
 * bookmark data. The string fields and the bookmark map are read and written under m_lock through
 * small accessors. load fills the fields and then records their values in m_loadedValues. save
 * merges into the file on disk only the values that differ from that record, and then updates the
 * record. Debug mode follows whether a debug.txt file exists in the debug folder.
 */
#include "Model/App/AppConfig.h"

#include "Model/App/ApplicationFolders.h"
#include "Model/App/DictionaryReads.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>
#include <QtDebug>

AppConfig &AppConfig::defaultConfig()
{
    // The lambda runs once, on the first call; the language makes this first-time initialisation
    // of a function-local static thread-safe.
    static AppConfig *config = [] {
        auto *made = new AppConfig; // lives until the process ends: workers may read it during exit
        made->load();
        return made;
    }();
    return *config;
}

AppConfig::AppConfig() : m_debugMode(QFileInfo::exists(debugSwitchPath()))
{
}

QString AppConfig::preferencePath()
{
    return applicationSupportFolder() + QLatin1String("/Preference.plist");
}

QString AppConfig::debugSwitchPath()
{
    return debugFolder() + QLatin1String("/debug.txt");
}

void AppConfig::load()
{
    const QString path = preferencePath();
    // With no file, the constructor defaults stay and m_loadedValues stays empty, so the next save
    // finds no file and writes every setting.
    if (!QFileInfo::exists(path))
        return;
    QString error;
    const std::optional<QVariantMap> read = PropertyList::readFile(path, &error);
    if (!read) {
        qWarning().noquote()
            << QStringLiteral("The configuration %1 cannot be read and is left as it is: %2").arg(path, error);
        return;
    }
    const QVariantMap &file = *read;
    // An empty dictionary is treated like a missing file: defaults are kept and nothing is
    // recorded as loaded.
    if (file.isEmpty())
        return;

    m_showAdvancedOptions = boolValueForKey(file, QStringLiteral("showAdvancedOptions"), false);
    setSmtpHost(stringValueForKey(file, QStringLiteral("smtpHost"), QString()));
    setSmtpUser(stringValueForKey(file, QStringLiteral("smtpUser"), QString()));
    setSmtpPassword(stringValueForKey(file, QStringLiteral("smtpPassword"), QString()));
    // A missing or unreadable smtpPort falls back to 25.
    m_smtpPort = integerValueForKey(file, QStringLiteral("smtpPort"), 25);
    m_smtpSSL = boolValueForKey(file, QStringLiteral("smtpSSL"), false);
    setFromName(stringValueForKey(file, QStringLiteral("fromName"), QString()));
    setFromAddress(stringValueForKey(file, QStringLiteral("fromAddress"), QString()));
    setRecipients(stringValueForKey(file, QStringLiteral("recipients"), QString()));

    // Entries that hold no data cannot be bookmarks; the others are kept.
    BookmarkMap bookmarks;
    const QVariantMap stored = file.value(QStringLiteral("bookmarkScope")).toMap();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        // Only raw data values are kept; a string or number under bookmarkScope is dropped, and
        // the next save writes only the kept entries.
        if (it->typeId() == QMetaType::QByteArray)
            bookmarks.insert(it.key(), it->toByteArray());
    }
    setBookmarkScope(bookmarks);

    // Checked again here, so a debug.txt created after construction still turns debug mode on.
    m_debugMode = QFileInfo::exists(debugSwitchPath());
    // Computed before taking m_lock because the getters that storedValues calls take m_lock
    // themselves.
    const QVariantMap values = storedValues();
    std::lock_guard lock(m_lock);
    m_loadedValues = values;
}

QVariantMap AppConfig::storedValues() const
{
    QVariantMap bookmarks;
    const BookmarkMap scope = bookmarkScope();
    for (auto it = scope.constBegin(); it != scope.constEnd(); ++it)
        bookmarks.insert(it.key(), it.value());

    // Gives the same keys and value kinds that load reads, so after load these values compare
    // equal to m_loadedValues.
    return {
        {QStringLiteral("showAdvancedOptions"), bool(m_showAdvancedOptions)},
        {QStringLiteral("smtpHost"), smtpHost()},
        {QStringLiteral("smtpUser"), smtpUser()},
        {QStringLiteral("smtpPassword"), smtpPassword()},
        {QStringLiteral("smtpPort"), qint64(m_smtpPort)},
        {QStringLiteral("smtpSSL"), bool(m_smtpSSL)},
        {QStringLiteral("fromName"), fromName()},
        {QStringLiteral("fromAddress"), fromAddress()},
        {QStringLiteral("recipients"), recipients()},
        {QStringLiteral("bookmarkScope"), bookmarks},
    };
}

bool AppConfig::save(QString *error) const
{
    const QString path = preferencePath();
    const auto fail = [&](const QString &reason) {
        qWarning().noquote() << reason;
        if (error)
            *error = reason;
        return false;
    };
    // What the file holds now is kept where this process changed nothing:
    // keys of a newer version, a value hand-edited into a kind this version
    // cannot read, a setting another process saved meanwhile, a key removed
    // by hand or by another version (it reads as its default, and stays out).
    QVariantMap file;
    if (QFileInfo::exists(path)) {
        QString readError;
        std::optional<QVariantMap> read = PropertyList::readFile(path, &readError);
        // A hand edit gone wrong: what the file still holds is only there,
        // and written over from this process's values it would be lost.
        if (!read)
            return fail(QStringLiteral("The configuration %1 cannot be read (%2). It is left as it is, to be "
                                       "mended by hand; the preferences were not saved.")
                            .arg(QDir::toNativeSeparators(path), readError));
        file = std::move(*read);
    }
    const QVariantMap values = storedValues();
    QVariantMap loaded;
    {
        std::lock_guard lock(m_lock);
        loaded = m_loadedValues;
    }
    // A file that is not there (any more) or holds nothing gets every setting.
    const bool whole = file.isEmpty();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // For example, if smtpPort was loaded as 25 and is now 587, it is written; smtpHost, if
        // unchanged since load, keeps whatever the file holds now, even a value another process
        // saved.
        if (whole || it.value() != loaded.value(it.key()))
            file.insert(it.key(), it.value());
    }
    QString writeError;
    if (!PropertyList::writeFile(path, file, &writeError))
        return fail(QStringLiteral("The configuration %1 could not be saved: %2")
                        .arg(QDir::toNativeSeparators(path), writeError));
    std::lock_guard lock(m_lock);
    // The record is updated only after a successful write, so values that failed to save still
    // count as changed at the next save.
    m_loadedValues = values;
    return true;
}

// A pointer to member lets one locked read serve every string setting; setText does the same for
// writes.
QString AppConfig::text(const QString AppConfig::*member) const
{
    std::lock_guard lock(m_lock);
    return this->*member;
}

void AppConfig::setText(QString AppConfig::*member, const QString &value)
{
    std::lock_guard lock(m_lock);
    this->*member = value;
}

QString AppConfig::smtpHost() const
{
    return text(&AppConfig::m_smtpHost);
}
void AppConfig::setSmtpHost(const QString &value)
{
    setText(&AppConfig::m_smtpHost, value);
}
QString AppConfig::smtpUser() const
{
    return text(&AppConfig::m_smtpUser);
}
void AppConfig::setSmtpUser(const QString &value)
{
    setText(&AppConfig::m_smtpUser, value);
}
QString AppConfig::smtpPassword() const
{
    return text(&AppConfig::m_smtpPassword);
}
void AppConfig::setSmtpPassword(const QString &value)
{
    setText(&AppConfig::m_smtpPassword, value);
}
QString AppConfig::fromName() const
{
    return text(&AppConfig::m_fromName);
}
void AppConfig::setFromName(const QString &value)
{
    setText(&AppConfig::m_fromName, value);
}
QString AppConfig::fromAddress() const
{
    return text(&AppConfig::m_fromAddress);
}
void AppConfig::setFromAddress(const QString &value)
{
    setText(&AppConfig::m_fromAddress, value);
}
QString AppConfig::recipients() const
{
    return text(&AppConfig::m_recipients);
}
void AppConfig::setRecipients(const QString &value)
{
    setText(&AppConfig::m_recipients, value);
}

AppConfig::BookmarkMap AppConfig::bookmarkScope() const
{
    std::lock_guard lock(m_lock);
    return m_bookmarkScope;
}

void AppConfig::setBookmarkScope(const BookmarkMap &value)
{
    std::lock_guard lock(m_lock);
    m_bookmarkScope = value;
}
