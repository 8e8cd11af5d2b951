#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>
#include <atomic>
#include <mutex>

// The settings that belong to the application rather than to a profile, kept in
// Preference.plist in the application folder, and the debug flag, which follows
// the presence of Debug/debug.txt at start-up and is never stored.
//
// Members are written on the main thread (preference panes, folders page, debug
// command) and read on run threads and transfer workers, so every member is read
// and replaced whole under a small lock.
class AppConfig
{
public:
    // Local folder path -> bookmark data of that folder.
    using BookmarkMap = QMap<QString, QByteArray>;

    // The one configuration of the process, made and loaded on first use. The
    // first use happens on the main thread (start-up, or the command-line run).
    static AppConfig &defaultConfig();

    // The values of a first launch; debugMode follows the switch file.
    AppConfig();
    AppConfig(const AppConfig &) = delete;
    AppConfig &operator=(const AppConfig &) = delete;

    // Reads Preference.plist. A missing file, or one holding an empty dictionary,
    // changes nothing (debugMode included); an unreadable one changes nothing
    // either and says so on standard error.
    void load();
    // Writes every member but debugMode to Preference.plist, atomically and
    // owner-only (it holds the SMTP password). A setting this process did not
    // change since its load or last save keeps what the file holds (a key the
    // file lacks stays out), and so do keys it does not know. A file that is
    // there but cannot be read is left as it is. False, with the reason (the
    // path and the system's or the reader's error) in `error` and on standard
    // error, when the file was not written; the old file then stays.
    bool save(QString *error = nullptr) const;

    // Where the configuration lives: <applicationSupportFolder>/Preference.plist.
    [[nodiscard]] static QString preferencePath();
    // Where the debug switch lives: <debugFolder>/debug.txt.
    [[nodiscard]] static QString debugSwitchPath();

    bool showAdvancedOptions() const { return m_showAdvancedOptions; }
    void setShowAdvancedOptions(bool value) { m_showAdvancedOptions = value; }
    QString smtpHost() const;
    void setSmtpHost(const QString &value);
    QString smtpUser() const;
    void setSmtpUser(const QString &value);
    QString smtpPassword() const;
    void setSmtpPassword(const QString &value);
    qint64 smtpPort() const { return m_smtpPort; }
    void setSmtpPort(qint64 value) { m_smtpPort = value; }
    bool smtpSSL() const { return m_smtpSSL; }
    void setSmtpSSL(bool value) { m_smtpSSL = value; }
    QString fromName() const;
    void setFromName(const QString &value);
    QString fromAddress() const;
    void setFromAddress(const QString &value);
    // Addresses separated by ";" that receive every report e-mail.
    QString recipients() const;
    void setRecipients(const QString &value);
    // Always a map (empty on a first launch), so a folder chosen before the first
    // save keeps its bookmark.
    BookmarkMap bookmarkScope() const;
    void setBookmarkScope(const BookmarkMap &value);
    bool debugMode() const { return m_debugMode; }
    void setDebugMode(bool value) { m_debugMode = value; }

private:
    QString text(const QString AppConfig::*member) const;
    void setText(QString AppConfig::*member, const QString &value);
    // Every stored setting under its key, as save writes it.
    QVariantMap storedValues() const;

    mutable std::mutex m_lock; // guards the texts and the maps
    std::atomic<bool> m_showAdvancedOptions{false};
    QString m_smtpHost;
    QString m_smtpUser;
    QString m_smtpPassword;
    std::atomic<qint64> m_smtpPort{25};
    std::atomic<bool> m_smtpSSL{false};
    QString m_fromName;
    QString m_fromAddress;
    QString m_recipients;
    BookmarkMap m_bookmarkScope;
    // The stored settings as the file gave them at load or took them at the
    // last save: a save writes a setting only where it differs from them.
    mutable QVariantMap m_loadedValues;
    std::atomic<bool> m_debugMode{false};
};
