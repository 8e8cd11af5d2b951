#pragma once

#include "Listing/CallLog.h"
#include "Listing/ListingState.h"
#include "Platform/Ftp/FtpReply.h"
#include "Platform/Ftp/FtpServerKnowledge.h"
#include "Platform/Ftp/ReplyReader.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <sys/socket.h>

class ByteTransport;
class FtpComponentProgress;
class SocketTransport;
class TlsSession;
class TlsTransport;
struct MlsdEntry;

// A synchronous FTP / FTPS client: plain FTP (RFC 959), explicit TLS with AUTH TLS
// (RFC 4217) or implicit TLS, passive (EPSV, PASV) or active (EPRT, PORT) data
// connections, SIZE / MDTM / MLSD / MLST (RFC 3659), restarted transfers, and the
// progress events of FtpComponentProgress.
//
// One control connection for the client's whole life; every call runs on the
// caller's thread and returns when done. A client is used by one thread at a time;
// several clients may work at once. Failures are answered by results; LastErrorText
// tells why the last call failed.
//
// Remote paths: an absolute path is used as given; a relative one is taken relative
// to the folder the server gave at log-in (not to the current folder), so it names
// the same folder however often ChangeRemoteDir was called. A path with CR, LF or
// NUL is refused before any command is sent.
class FtpComponent
{
public:
    FtpComponent();
    virtual ~FtpComponent();
    FtpComponent(const FtpComponent &) = delete;
    FtpComponent &operator=(const FtpComponent &) = delete;

    // --- Settings (take effect at the next Connect)
    void setConnectTimeout(int seconds) { m_connectTimeout = seconds; }
    [[nodiscard]] int ConnectTimeout() const { return m_connectTimeout; }
    void setReadTimeout(int seconds) { m_readTimeout = seconds; }
    [[nodiscard]] int ReadTimeout() const { return m_readTimeout; }
    // The least a listing, a get or a put must move on average over each read time-out;
    // a server that sends less fails the call (as does one whose control reply
    // takes longer than the read time-out in all).
    void setLowSpeedLimit(qint64 bytesPerSecond) { m_lowSpeedLimit = bytesPerSecond; }
    [[nodiscard]] qint64 LowSpeedLimit() const { return m_lowSpeedLimit; }
    // Not owned; may be null. It must outlive every call that can raise an event
    // (the destructor raises none).
    void setEventCallbackObject(FtpComponentProgress *progress) { m_progress = progress; }
    [[nodiscard]] FtpComponentProgress *EventCallbackObject() const { return m_progress; }
    void setHostname(const QString &host) { m_host = host; }
    [[nodiscard]] QString Hostname() const { return m_host; }
    void setUsername(const QString &user) { m_user = user; }
    [[nodiscard]] QString Username() const { return m_user; }
    void setPassword(const QString &password) { m_password = password; }
    void setPort(int port) { m_port = port; }
    [[nodiscard]] int Port() const { return m_port; }
    void setPassive(bool passive) { m_passive = passive; }
    [[nodiscard]] bool Passive() const { return m_passive; }
    void setAuthTls(bool authTls) { m_authTls = authTls; }
    [[nodiscard]] bool AuthTls() const { return m_authTls; }
    void setSsl(bool ssl) { m_ssl = ssl; }
    [[nodiscard]] bool Ssl() const { return m_ssl; }
    // Property list of certificates trusted on first use (host:port -> SHA-256). Without
    // it, a certificate that the system trust store does not verify fails the connection.
    void setTrustStorePath(const QString &path) { m_trustStorePath = path; }
    [[nodiscard]] QString TrustStorePath() const { return m_trustStorePath; }
    // With false, a certificate met for the first time is accepted for this client
    // only and not recorded until RecordServerCertificate() (a connection test records
    // nothing unless it passes). Default true.
    void setRecordFirstUse(bool record) { m_recordFirstUse = record; }
    // Name pattern of LIST listings, default "*".
    void setListPattern(const QString &pattern);
    [[nodiscard]] QString ListPattern() const;
    // Character set of listings and of names in commands; empty or "UTF-8" for UTF-8
    // (the default), else a name such as "ISO-8859-1".
    void setDirListingCharset(const QString &charset) { m_charset = charset; }
    [[nodiscard]] QString DirListingCharset() const { return m_charset; }
    // Shared with the other connections of a run to the same server (may be
    // null): what one learned there, another logged in with the same
    // settings takes at its log-in, and adds to it what it learns.
    void setServerKnowledge(std::shared_ptr<FtpServerKnowledge> knowledge) { m_knowledge = std::move(knowledge); }
    // Same server, log-in, TLS, trust and time-out settings: a connection made
    // with the one serves the other as well.
    [[nodiscard]] bool HasSameSettingsAs(const FtpComponent &other) const;

    // --- Connection
    // Connects, negotiates TLS as set, logs in, reads FEAT and the log-in folder.
    // False on any failure (LastErrorText says which). Does nothing while connected.
    bool Connect();
    // True while connected and logged in, and the server has not closed the connection.
    [[nodiscard]] bool IsConnected();
    // QUIT and close. Harmless when not connected.
    void Disconnect();
    // From any thread: ends the wait of the call running now, and of every later one,
    // at once (connect, TLS handshake, reply, data). The client is of no further use
    // but to be destroyed; it must outlive this call.
    void Abort();
    // From any thread: ends the put or get running now (or else the next one,
    // before it sends anything) as aborted, and keeps the client in use. The
    // server is told at once (an upload: ABOR, then a reset of the data
    // connection, so that it keeps what it wrote and not what its kernel had
    // only acknowledged), and its replies are read as after any abort.
    void StopTransfer();
    // How long a size asked right after a stopped transfer is waited for: a
    // Stop is never held up by a server that cannot say at once.
    static constexpr int kAnswerAfterStopMs = 500;

    // The certificate the server presented on the control connection at the last
    // Connect (empty fingerprint: none, or plain FTP), kept when the connection failed
    // after the handshake.
    struct ServerCertificate
    {
        QString fingerprint;       // SHA-256, hex pairs
        bool systemVerified = false;
        QString verificationError; // why the system did not verify it
        bool firstUse = false;     // accepted as met for the first time
    };
    [[nodiscard]] const ServerCertificate &GetServerCertificate() const { return m_serverCertificate; }
    // Records a certificate accepted on first use without recording (see
    // setRecordFirstUse); true when there was nothing to record or it was recorded.
    bool RecordServerCertificate();

    // --- Folders and listings
    // The current remote folder: right after log-in the folder the server gave (PWD).
    [[nodiscard]] QString GetCurrentRemoteDir() const { return m_currentDir; }
    // CWD; sends nothing when the folder is the current one already.
    [[nodiscard]] bool ChangeRemoteDir(const QString &path);
    // Lists the current folder (MLSD when offered, else LIST) and answers the number of
    // entries, or -1 when the listing failed: also when no LIST format was recognised,
    // or the LIST text gave no entry and is not what an empty folder sends. Entries
    // named "", ".", ".." or with "/", NUL, CR or LF are dropped (one system-log line).
    [[nodiscard]] int GetDirCount();
    // Lists `path` as GetDirCount lists the current folder, with MLSD or LIST and
    // the path where the server takes one (the current folder stays), else
    // after a CWD into it.
    [[nodiscard]] int GetDirCountOf(const QString &path);
    // Finds out now, where it is not known yet, whether this server lists the
    // folder that a listing names (a path that names nothing is listed once),
    // so that connections which log in later with the same knowledge need not
    // find out themselves. Replaces the entries of the last listing.
    void CheckPathListing();
    // The entries of the last listing by position 0 .. count - 1.
    [[nodiscard]] QString GetFilename(int index) const;
    [[nodiscard]] bool GetIsDirectory(int index) const;
    [[nodiscard]] qint64 GetSize64(int index) const;
    // Invalid QDateTime when the listing gave no time.
    [[nodiscard]] QDateTime GetLastModifiedTime(int index) const;
    // Parses `text` as a LIST listing (CR LF or LF lines) into the entries, with details
    // in LastErrorText; answers the count or -1 when no format was recognised.
    int TestParse(const QString &text);
    // Format code of the last LIST listing (0 Unix, 1 DOS/IIS, 3 OpenVMS, ...).
    [[nodiscard]] int LastListingFormat() const { return static_cast<int>(m_listing.listingFormat); }
    // The server ignores LIST patterns (set from SYST).
    [[nodiscard]] bool FilterByPattern() const { return m_listing.filterByPattern; }

    // --- Transfers
    // Expected size of the next transfer, the base of its percentage events (0: the
    // local file's size for a put, the server's for a get).
    void setProgressMonSize64(qint64 bytes) { m_progressSize = bytes; }
    // The next put continues from the size of the remote file, the next get from the
    // size of the local file. Applies to one transfer.
    void setRestartNext(bool restart) { m_restartNext = restart; }
    // The next get fails once the server sends more than `bytes` of the file in all
    // (the restart offset included), before writing them: a server that never ends a
    // RETR cannot fill the disk. -1: no bound. Applies to one transfer.
    void setMaxDownloadSize64(qint64 bytes) { m_maxDownloadSize = bytes; }
    // False on failure or abort. A get writes the local file only once the server has
    // begun to send, so a refused one leaves an existing file as it was.
    bool PutFile(const QString &localPath, const QString &remotePath);
    bool GetFile(const QString &remotePath, const QString &localPath);

    // --- Remote files
    // SIZE; -1 when the server cannot say.
    [[nodiscard]] qint64 GetSizeByName64(const QString &remotePath);
    // The same, with its answer waited for at most `answerWithinMs`; a server
    // that is later is dropped (its late answer would be taken for the next
    // command's), and -1.
    [[nodiscard]] qint64 GetSizeByName64(const QString &remotePath, int answerWithinMs);
    bool CreateRemoteDir(const QString &path);
    bool RemoveRemoteDir(const QString &path);
    bool DeleteRemoteFile(const QString &path);
    bool RenameRemoteFile(const QString &oldPath, const QString &newPath);
    // What CommitBuffer did.
    struct BufferCommit
    {
        qint64 size = -1;         // what SIZE gave for the buffer; -1: nothing
        bool sizeDiffers = false; // the buffer does not hold the expected bytes: not renamed
        bool timeSet = false;     // the buffer's time was set before the rename
        bool renamed = false;     // the buffer now has the destination's name
    };
    // Replaces `destination` with `buffer` only when the server holds
    // `expectedSize` bytes in it (or cannot tell its size), after setting the
    // buffer's modification time to `time` where this server is known to take
    // a command for it (a rename keeps the time). SIZE, the time and RNFR go
    // out together; the RNTO follows the size's answer. Nothing is renamed on
    // any failure.
    [[nodiscard]] BufferCommit CommitBuffer(const QString &buffer, const QString &destination, qint64 expectedSize,
                                            const QDateTime &time);
    // One buffer of RenameBuffers: what goes where, and what became of it.
    struct BufferRename
    {
        QString buffer;
        QString destination;
        QDateTime time;       // invalid: no time to set
        bool timeSet = false; // the buffer's time was set before its rename
        bool renamed = false; // the buffer now has the destination's name
    };
    // Renames every buffer over its destination, each after setting its time
    // where this server is known to take a command for it. The size of none is
    // checked here: the caller knows each holds what it should. The commands of
    // several buffers go out together, a bounded number at a time so that the
    // server's replies cannot fill the socket while the commands are written;
    // an RNTO whose RNFR failed is answered 503 and renames nothing. Stops at a
    // lost connection (the rest stay not renamed).
    void RenameBuffers(QList<BufferRename> &renames);
    // MFMT when offered, else MDTM with a time, else SITE UTIME.
    bool SetRemoteFileDateTime(const QDateTime &time, const QString &remotePath);
    // One entry's modification time: MLST when offered, else MDTM. Nothing on failure.
    [[nodiscard]] std::optional<QDateTime> GetRemoteModificationTime(const QString &remotePath);

    // Whether the server's FEAT reply offered `name` ("MLST", "MDTM", ...).
    [[nodiscard]] bool OffersFeature(const char *name) const { return hasFeature(name); }

    // Why the last call failed (and, after listings, what the LIST reader logged).
    [[nodiscard]] QString LastErrorText() const { return m_lastError; }

    // The absolute path that `path` names (see the class comment).
    [[nodiscard]] QString ResolvePath(const QString &path) const;

private:
    struct Entry
    {
        QString name;
        bool isDirectory = false;
        qint64 size = 0;
        QDateTime modified;
    };
    enum class Direction
    {
        Download,
        Upload,
    };

    // Connection (FtpComponent.cpp)
    [[nodiscard]] bool connectAndLogIn();
    [[nodiscard]] bool startControlTls();
    // Runs the TLS handshake on the control connection's socket and checks the
    // server's certificate; only then does the TLS connection become m_control.
    [[nodiscard]] bool secureControl(std::unique_ptr<SocketTransport> socket);
    [[nodiscard]] bool checkCertificate(const TlsTransport &tls);
    void takeFeatures(const FtpReply &reply);
    // What a SYST reply tells of LIST patterns (see ListingState::filterByPattern).
    void takeSystReply(const FtpReply &reply);
    [[nodiscard]] FtpServerKnowledge::Key knowledgeKey() const;
    [[nodiscard]] FtpServerKnowledge::Facts knownFacts() const;
    void adoptKnowledge(const FtpServerKnowledge::Facts &facts);
    // Tells the run's other connections what this one knows, when it knows more.
    void shareKnowledge();
    void dropConnection(const QString &why);
    void fail(const QString &message);
    // Sends one command; refuses CR, LF and NUL in it. Writes "PASS ****" to the trace.
    [[nodiscard]] bool send(const QByteArray &verb, const QString &argument = {});
    // Sends several commands at once, before any of their replies is read; the
    // caller reads one reply for each.
    [[nodiscard]] bool sendAll(const std::vector<std::pair<QByteArray, QString>> &commands);
    [[nodiscard]] FtpReply readReply(int timeoutMs = -1);
    [[nodiscard]] FtpReply command(const QByteArray &verb, const QString &argument = {});
    [[nodiscard]] bool simpleCommand(const QByteArray &verb, const QString &argument, int expectedClass);
    [[nodiscard]] bool ensureConnected();
    // The size of a SIZE reply, -1 (and LastErrorText) when it gives none.
    [[nodiscard]] qint64 sizeFromReply(const FtpReply &reply);
    [[nodiscard]] bool ensureBinary();
    // True once when StopTransfer() was called since the last time; the stop
    // is then served.
    [[nodiscard]] bool takeStopRequest();
    [[nodiscard]] int timeoutMs() const { return m_readTimeout * 1000; }
    [[nodiscard]] QByteArray encode(const QString &text) const;
    [[nodiscard]] QString decode(const QByteArray &bytes) const;
    [[nodiscard]] bool hasFeature(const char *name) const;
    void emitInfo(const char *name, const QByteArray &text);

    // Data connections (FtpComponentData.cpp)
    [[nodiscard]] std::unique_ptr<ByteTransport> openDataChannel(const QByteArray &verb, const QString &argument,
                                                                 FtpReply &preliminary);
    [[nodiscard]] bool finishTransfer(ByteTransport &data, bool aborted, bool dataOk);
    // The transfer's final reply once its data connection is closed (cleanly or not);
    // true only for a success after a transfer that did not fail.
    [[nodiscard]] bool readFinalReply(bool closedCleanly, bool failed);
    // Ends an upload that was stopped: the server is told to drop the rest
    // and its replies are read.
    void endStoppedUpload(ByteTransport &data);
    [[nodiscard]] bool readWholeDataChannel(const QByteArray &verb, const QString &argument, QByteArray &data);

    // Transfers (FtpComponentTransfer.cpp)
    [[nodiscard]] bool transfer(Direction direction, const QString &localPath, const QString &remotePath);
    // Waits until the server has acknowledged the `moved` bytes of an upload
    // (`delivered` tells how many it has), telling the progress meanwhile.
    // False, with `error`, when it stopped taking them or the transfer was
    // stopped (the progress answered abort, or Abort()).
    [[nodiscard]] bool drainUpload(ByteTransport &data, const std::function<qint64()> &delivered, qint64 moved,
                                   const std::function<bool()> &reportProgress, QString &error);

    // Listings (FtpComponentListing.cpp)
    void clearEntries();
    // The listing of `path` (empty: the current folder) into the entries.
    [[nodiscard]] int fetchListing(const QString &path);
    enum class PathCheck
    {
        UsePath,
        UseCwd,
        Lost, // the connection went while finding out
    };
    // Whether a listing may name `folder` here; checked once per server.
    [[nodiscard]] PathCheck pathListingFor(const QString &folder);
    // The listing of `folder` without a CWD, or -2 when only a CWD can list it
    // on this server.
    [[nodiscard]] int listByPath(const QString &folder);
    // The listing of the absolute `folder`: by its path, else after a CWD.
    [[nodiscard]] int listFolder(const QString &folder);
    void takeMlsdEntries(const std::vector<MlsdEntry> &entries, const QString &folder);
    [[nodiscard]] int takeListingEntries(const QString &folder);

    // Settings
    QString m_host;
    QString m_user;
    QString m_password;
    int m_port = 21;
    bool m_passive = true;
    bool m_authTls = false;
    bool m_ssl = false;
    int m_connectTimeout = 30;
    int m_readTimeout = 30;
    qint64 m_lowSpeedLimit = 1024;
    QString m_trustStorePath;
    bool m_recordFirstUse = true;
    QString m_charset;
    FtpComponentProgress *m_progress = nullptr;
    std::shared_ptr<FtpServerKnowledge> m_knowledge;
    // What this connection last told m_knowledge.
    FtpServerKnowledge::Facts m_sharedFacts;

    // Session
    std::unique_ptr<TlsSession> m_tls;
    std::unique_ptr<ByteTransport> m_control;
    // The buffer every put and get moves its data through.
    std::unique_ptr<char[]> m_transferBuffer;
    ReplyReader m_reader;
    sockaddr_storage m_peer{};
    sockaddr_storage m_local{};
    bool m_loggedIn = false;
    bool m_protectData = false;
    bool m_binary = false;
    bool m_epsvRefused = false;
    // An EPSV was answered and its port reached, on this connection or on
    // another of the shared knowledge's.
    bool m_epsvWorks = false;
    // The command that set a modification time on this server ("MFMT", "MDTM").
    QByteArray m_dateVerb;
    bool m_systAsked = false;
    // The format of this server's LIST listings, from the last one that held
    // entries: an empty listing shows nothing of it.
    std::optional<ListingFormat> m_listFormat;
    bool m_mlsdRefused = false;
    bool m_pathListingRefused = false;
    bool m_pathListingTrusted = false;
    int m_lastReplyCode = 0;
    QString m_lastReplyText;
    QString m_controlFingerprint;
    ServerCertificate m_serverCertificate;
    int m_abortFd = -1; // eventfd written by Abort()
    int m_stopFd = -1;  // eventfd written by StopTransfer(), emptied by the transfer it ended
    std::atomic<bool> m_stopRequested{false};
    QSet<QByteArray> m_features;
    QString m_homeDir;
    QString m_currentDir;

    // Transfers
    qint64 m_progressSize = 0;
    bool m_restartNext = false;
    qint64 m_maxDownloadSize = -1;

    // Listing
    ListingState m_listing;
    CallLog m_callLog;
    std::vector<Entry> m_entries;
    // The entries of the last listing of the current folder.
    int m_currentDirEntries = 0;
    QString m_currentDirListed;

    QString m_lastError;
};
