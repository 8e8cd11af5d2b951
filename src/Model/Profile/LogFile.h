#pragma once

#include <QString>
#include <mutex>
#include <shared_mutex>

class FileItem;
class Profile;

// The log of a profile's synchronising runs. While a run goes on it is a
// temporary file in the system's temporary folder, which the report e-mail
// takes as its body; when the run ends, a footer is added and the whole
// temporary log is appended to the profile's cumulative log in the Logs folder.
class LogFile
{
public:
    explicit LogFile(Profile *profile);
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    [[nodiscard]] Profile *profile() const { return m_profile; }

    // The cumulative log for the profile's present name and id.
    [[nodiscard]] QString path() const;
    // The cumulative log that the profile wrote under an earlier name (found by
    // its id), or "" when there is none.
    [[nodiscard]] QString oldPath() const;
    // Path of the temporary log of the last run; "" before the first run and
    // when the last run could not open one safely.
    [[nodiscard]] QString tempLog() const;
    [[nodiscard]] bool isOpen() const;

    // Starts the temporary log of a run: creates or empties it and writes the header.
    void beginWriteLog();
    // Appends one line; from any thread. Does nothing while no log is open.
    void writeLine(const QString &text);
    // "<date and time> <the item's description>", with why an item that did
    // not complete stopped there (see FileItem::description).
    void writeFileItem(const FileItem &item, const QString &reason = {}, bool stopped = false);
    // Writes the footer, closes the temporary log and appends it to the
    // cumulative log. False when any part of the run's log could not be
    // written (writeError says what): the run then does not count as a success.
    bool endWriteLog();
    // The first failure to write the log since beginWriteLog, "" when none.
    [[nodiscard]] QString writeError() const;

    // The file name of the temporary log: "profile-<id>.log" in the temporary folder.
    [[nodiscard]] static QString tempLogPath(const QString &profileID);
    // The file name of the cumulative log; a '/' in the name, which would leave
    // the Logs folder, is replaced, and a name too long for a file name is cut.
    [[nodiscard]] static QString cumulativeFileName(const QString &name, const QString &profileID);

private:
    // Appends `content` to the cumulative log at `target` whole, or leaves
    // the log as it was (none, when there was none) and notes why.
    void appendWhole(const QString &target, const QByteArray &content);
    void closeLog();
    void noteWriteError(const QString &error);

    Profile *m_profile;
    // Guards the descriptor's lifetime, not the writes: lines are written under
    // the shared lock, each in one write(2) to a file opened for appending, so
    // whole lines from several workers follow each other; opening and closing
    // take the lock exclusively, so no worker writes into a descriptor number
    // that was closed and given to another file meanwhile.
    mutable std::shared_mutex m_lock;
    int m_log = -1;
    QString m_tempLog;
    mutable std::mutex m_errorLock;
    QString m_writeError;
};
