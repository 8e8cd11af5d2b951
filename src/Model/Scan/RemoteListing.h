#pragma once

#include "Model/ItemTree/FileItem.h"

#include <QList>
#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class FTPClient;
class FTPClientDelegate;
class FtpServerKnowledge;
class Profile;

// The folders the remote scan has still to merge, in the order of the
// one-connection walk, and the listing threads that fetch them ahead of the
// merge. The scanning thread lists the folder it is to merge next itself when
// no listing thread has taken it, so one connection needs no thread at all.
// Listing threads never touch the tree: they get a path and hand back
// root-less entries, which reach the scanning thread as a value.
class RemoteListing
{
public:
    // One folder's listing as the merge takes it.
    struct Result
    {
        FileItem *folder = nullptr;
        bool listed = false;
        // The server listed this entry as a folder (not so for a local folder
        // that is a file on the server).
        bool remoteIsFolder = true;
        QString error;
        QList<FileItem::Ptr> entries;
    };

    // `connectionLimit`: connections to the server at once, the scanning
    // thread's own included. `trace`: every connection's delegate, or null.
    // The profile makes the connections and aborts them on a stop.
    RemoteListing(const Profile &profile, qint64 connectionLimit, FTPClientDelegate *trace,
                  std::shared_ptr<FtpServerKnowledge> knowledge);
    RemoteListing(const RemoteListing &) = delete;
    RemoteListing &operator=(const RemoteListing &) = delete;
    ~RemoteListing() { stop(); }

    void append(FileItem *folder, bool remoteIsFolder = true);
    [[nodiscard]] bool isEmpty() const { return m_folders.empty(); }

    // The listing of the next folder to merge: fetched by `client` here when
    // no listing thread took it, else by the thread that did, waited for.
    [[nodiscard]] Result fetchFront(FTPClient &client);
    // Drops the merged front folder and lets the listing threads move ahead.
    void popFront();

    // Opens another connection while folders wait that no idle one will take,
    // up to the limit. A server that refused one is not asked for more.
    void startListersForWaitingFolders();
    // Ends the listing threads after their present listing; each closes its
    // connection before it ends.
    void stop();

private:
    // One folder of the scan: its path is taken on the scanning thread, the
    // listing may be fetched on another, and the result waits here until the
    // scanning thread takes it.
    struct FolderListing
    {
        QString remotePath;
        bool taken = false;
        bool done = false;
        Result result;
    };

    // Listing results are held until the merge reaches them: a few dozen folders
    // ahead per connection keep every connection busy without letting a slow
    // folder at the front pile up the rest of a huge tree in memory.
    static constexpr size_t kFoldersAheadPerConnection = 32;

    // Fetches one listing; false once the connection is gone for good.
    static bool fetch(FTPClient &client, FolderListing &listing, bool usable);
    void listerMain();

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
