#pragma once

// Shared by the tests of a profile's run: stand-in transfer workers, a
// server address that refuses at once, the log-in of the fault servers and
// the items of a scanned tree by path.

#include "Model/ItemTree/FileItem.h"
#include "Model/Profile/Profile.h"
#include "Platform/MainThread.h"
#include "Platform/Operation.h"

#include <arpa/inet.h>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tidewell::test {

// Runs `profile` with `type` on this thread. A run that has not ended after
// `limit` fails the test and is cut short by `onOvertime` (a cancel, and for a
// transfer that no cancel reaches, the server stopped).
inline void runWithWatchdog(Profile &profile, RunType type, std::chrono::seconds limit,
                            const std::function<void()> &onOvertime)
{
    std::promise<void> ended;
    std::thread watchdog([limit, &onOvertime, done = ended.get_future()] {
        if (done.wait_for(limit) == std::future_status::ready)
            return;
        ADD_FAILURE() << "the run did not end";
        onOvertime();
    });
    profile.start(type);
    ended.set_value();
    watchdog.join();
}

// A worker that takes items through the main thread, as the real one does,
// and books each as the test says; it stops between items once cancelled.
class ScriptedWorker : public Operation
{
public:
    ScriptedWorker(Profile &profile, qint64 index, std::function<void(ScriptedWorker &, FileItem &)> onItem)
        : m_profile(profile), m_index(index), m_onItem(std::move(onItem))
    {
    }

    void start() override
    {
        while (!isCancelled()) {
            const FileItem::Ptr item = MainThread::runSyncResult([this] { return m_profile.takeNextPendingItem(); });
            if (!item)
                break;
            taken.push_back(item);
            if (m_onItem)
                m_onItem(*this, *item);
        }
    }

    Profile &m_profile;
    qint64 m_index;
    std::function<void(ScriptedWorker &, FileItem &)> m_onItem;
    std::vector<FileItem::Ptr> taken;
};

// A port on which nothing listens: connecting to it is refused at once.
inline int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The profile logs in as the scripted servers of tests/servers (user "user",
// password "secret") on 127.0.0.1, plain FTP, passive, and pairs `local`
// with the server's root. The port is the test's to set.
inline void useScriptedServerLogIn(Profile &profile, const QString &local)
{
    profile.setAddress(QStringLiteral("127.0.0.1"));
    profile.setUserName(QStringLiteral("user"));
    profile.setPassword(QStringLiteral("secret"));
    profile.setAnomymous(false);
    profile.setPassive(true);
    profile.setProtocolType(QStringLiteral("ProtocolFTP"));
    profile.setFolders({local, QStringLiteral("/")});
}

// Every item of the profile's tree by its path below the root.
inline std::map<QString, FileItem::Ptr> itemsOf(const Profile &profile)
{
    std::map<QString, FileItem::Ptr> items;
    for (const FileItem::Ptr &root : profile.rootItems()) {
        std::deque<FileItem *> folders{root.get()};
        while (!folders.empty()) {
            const FileItem *folder = folders.front();
            folders.pop_front();
            for (FileItem *child : folder->children()) {
                if (child->isDirectory())
                    folders.push_back(child);
                items[child->localPath().mid(root->localPath().size() + 1)] = FileItem::Ptr(child);
            }
        }
    }
    return items;
}

} // namespace tidewell::test
