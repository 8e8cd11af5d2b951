#pragma once

// Shared by the tests of a profile's run: stand-in transfer workers and a
// server address that refuses at once.

#include "Model/FileItem.h"
#include "Model/Profile.h"
#include "Platform/MainThread.h"
#include "Platform/Operation.h"

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tidewell::test {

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

} // namespace tidewell::test
