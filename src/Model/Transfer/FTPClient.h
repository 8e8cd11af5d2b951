#pragma once

#include "Model/ItemTree/FileItem.h"
#include "Platform/Ftp/FtpComponent.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class FTPClientDelegate;
class FTPClientProgress;

// The engine's FTP client: the component, with the two listing helpers the scan
// and the transfer workers need and a delegate that receives the component's
// progress events. Made configured from a profile by Profile::newFTPClient();
// not connected until the caller connects. One thread at a time.
//
// Relative remote paths are resolved by the component against the folder the
// server gave at log-in, so a relative remote folder names the same folder
// before and after any ChangeRemoteDir.
class FTPClient : public FtpComponent
{
public:
    // Connect and read time-outs of 30 s, and the progress object installed.
    FTPClient();
    ~FTPClient() override;

    FTPClientProgress *progress() const { return m_progress.get(); }

    // Every Connect fails with `reason`, and LastErrorText gives it, before
    // anything goes to the server: for settings that must not be guessed at
    // (a protocol text that names none). The component's own Connect and
    // LastErrorText are hidden by these, so every caller of a client made by
    // Profile::newFTPClient goes through them.
    void refuseToConnect(const QString &reason) { m_refusal = reason; }
    // Why every Connect is refused; empty when it is not.
    [[nodiscard]] QString refusal() const { return m_refusal; }
    bool Connect();
    [[nodiscard]] QString LastErrorText() const;

    // Not owned: whoever sets a delegate keeps it alive while it is set (the
    // profile for its scan client, a transfer worker for its own client).
    FTPClientDelegate *delegate() const { return m_delegate; }
    void setDelegate(FTPClientDelegate *delegate) { m_delegate = delegate; }

    // Lists `path` (none: the current remote folder) into `items`: one new
    // root-less node per entry, local and remote name set to the entry's name,
    // folder flag, remote size and date from the listing. With includeFiles
    // false only folders. False, and `items` untouched, when the folder cannot
    // be entered or its listing fails or is not understood (an unreadable
    // listing is a failure, never an empty folder). Entries whose names cannot
    // be a file name here ("", ".", "..", "/" or NUL, CR, LF in them) are
    // dropped with a system-log line.
    [[nodiscard]] bool listDir(const std::optional<QString> &path, bool includeFiles, QList<FileItem::Ptr> &items);

    // The modification time of one remote file or folder (full path), as the
    // next scan will list it: MLST on servers that list with MLSD; on LIST
    // servers a LIST of that one name where the server takes one; else the
    // parent folder's listing, where the entry of that exact name gives the
    // time, or else the first whose name differs only in letter case. None
    // when nothing gives a time.
    [[nodiscard]] std::optional<QDateTime> getModification(const QString &path);

    // The modification times of several entries of one folder (`names` are
    // plain entry names), in the order of `names`, from one listing of the
    // folder: the listing the scan makes, so the times are the ones the next
    // scan sees. A name is matched as getModification matches it. None for a
    // name the listing lacks or gives no time, and for every name when the
    // folder cannot be listed.
    [[nodiscard]] QList<std::optional<QDateTime>> getModifications(const QString &folder, const QStringList &names);

    // The times of `names` in the entries of one listing, matched as
    // getModifications matches them.
    [[nodiscard]] static QList<std::optional<QDateTime>> datesIn(const QList<FileItem::Ptr> &entries,
                                                                 const QStringList &names);

    // One line of a protocol trace, "<time><sign> <text>\n": ">" for a command
    // ("FtpCmdSent"), " " for a reply ("FtpCmdResp"), the text without line
    // breaks at its ends. An empty text for any other event name. For the
    // trace writers (the profile's scan trace, each transfer worker's).
    [[nodiscard]] static QString traceLine(const QString &name, const QString &value);

    // True when `name` can be the name of an entry in a folder here.
    [[nodiscard]] static bool isUsableEntryName(const QString &name);

private:
    std::unique_ptr<FTPClientProgress> m_progress;
    FTPClientDelegate *m_delegate = nullptr;
    QString m_refusal;
};
