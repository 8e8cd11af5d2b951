#pragma once

#include "Model/Profile/Protocol.h"
#include "Model/Profile/SyncMethod.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>
#include <optional>

// How items changed on both sides since the last run are settled. Stored as an
// integer in the profile file, so the values are fixed.
enum class ConflictAction : int
{
    None = 0,     // conflicted items are skipped, and left as they are when the action is re-applied
    Skip = 1,     // conflicted items are skipped
    Upload = 2,   // the local side wins
    Download = 3, // the remote side wins
};

// Every setting that a profile keeps in its profile file, as one value, so that
// a run reading it while the editor replaces it sees either the old or the new
// setting, never half of one. The values here are those of a new profile; the
// values of a file that lacks a key are the load rules in Profile.cpp, and some
// of them differ from these on purpose (`passive`, `useTempFile`,
// `updateRemoteTime`, `updateLocalTime`, `port`, `lastSyncSuccess`).
struct ProfileSettings
{
    // Absent until the profile list names the profile.
    std::optional<QString> name;
    // The text of a SyncMethod, kept as stored: every other value, absent
    // included, runs as two-way (Profile::syncMethodForRun).
    std::optional<QString> syncMethod = textOf(SyncMethod::Upload);
    bool deleteObsolete = false;

    QString address;
    QString userName;
    QString password;       // in the clear: the file format has it so, hence the owner-only files
    bool anomymous = false; // spelt so in the file
    // The text of a Protocol, kept as stored: the empty text connects as plain
    // FTP, and no connection starts with any other text.
    QString protocolType = textOf(Protocol::Ftp);
    // Kept as stored; no connection starts with a port outside 1 to 65535.
    qint64 port = 21;
    bool passive = true;
    // The connection settings that the file holds as a value of another kind
    // than theirs (a `Port` that is text or a real, a `ProtocolType` that is
    // an array, a password that is data...), by file key (ConnectionKey), as
    // the file holds them. Whatever was read in their place could be a weaker
    // setting than the one meant (plain FTP, an empty password, a log-in with
    // the password instead of an anonymous one), so no connection starts
    // while one is here (connectionRefusal); a save or a copy writes them back
    // as they are. A setter of the profile that gives the setting a value
    // anew takes its entry out.
    QVariantMap unreadableConnectionValues;

    // Flat pairs: local folder path, remote folder path, ...; a run uses the first pair.
    QStringList folders;
    qint64 connectionNumber = 1;
    bool useTempFile = true;
    bool fastSync = false;
    ConflictAction conflictAction = ConflictAction::None;
    // Entries separated by ";".
    QString exclusionExts;
    QString inclusionExts;

    bool updateRemoteTime = true;
    qint64 remoteTimeOffset = 0; // seconds
    bool deleteLocalFiles = false;
    bool moveLocalFiles = false;
    QString moveLocalFilesFolder;
    bool updateLocalTime = true;
    qint64 localTimeOffset = 0; // seconds
    bool deleteRemoteFiles = false;
    // Addresses separated by ";".
    QString recipients;
    bool notificationEnabled = false;

    // Invalid while absent (the profile never synchronised).
    QDateTime lastSyncDate;
    bool lastSyncSuccess = false;

    bool operator==(const ProfileSettings &) const = default;
};

// The profile file's keys of the settings that a connection uses; their
// spelling (and case) is the file format.
namespace ConnectionKey {
inline const QString address = QStringLiteral("Address");
inline const QString userName = QStringLiteral("UserName");
inline const QString password = QStringLiteral("password");
inline const QString anomymous = QStringLiteral("anomymous");
inline const QString protocolType = QStringLiteral("ProtocolType");
inline const QString port = QStringLiteral("Port");
inline const QString passive = QStringLiteral("Passive");
} // namespace ConnectionKey
