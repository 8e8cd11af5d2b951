#pragma once

// A loopback port that greets like an FTP server and records every byte that
// any client sends it, for tests that must show that nothing was sent: a
// client that fell back to plain FTP would send its USER and PASS here.
//
//     RecordingListener listener;
//     ASSERT_TRUE(listener.isListening()) << listener.error();
//     ... point a client at listener.port() ...
//     EXPECT_EQ(listener.connections(), 0);
//     EXPECT_EQ(listener.received(), "");

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tidewell::test {

class RecordingListener
{
public:
    // On `port`, or on a free one when 0.
    explicit RecordingListener(int port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0) {
            m_error = std::strerror(errno);
            return;
        }
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    RecordingListener(const RecordingListener &) = delete;
    RecordingListener &operator=(const RecordingListener &) = delete;
    ~RecordingListener()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    [[nodiscard]] bool isListening() const { return m_port > 0; }
    [[nodiscard]] const std::string &error() const { return m_error; }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] int connections() const { return m_connections.load(); }
    // Every byte received so far, from every connection, in arrival order.
    [[nodiscard]] std::string received() const
    {
        std::lock_guard lock(m_lock);
        return m_received;
    }

private:
    void serve()
    {
        std::vector<pollfd> fds{{m_fd, POLLIN, 0}};
        std::vector<std::string> pending{std::string()};
        char buffer[4096];
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                if (i == 0) {
                    const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (client < 0)
                        continue;
                    ++m_connections;
                    reply(client, "220 Recording listener\r\n");
                    fds.push_back({client, POLLIN, 0});
                    pending.emplace_back();
                    continue;
                }
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    continue;
                }
                {
                    std::lock_guard lock(m_lock);
                    m_received.append(buffer, size_t(got));
                }
                // Answers each command line so that a client goes on and
                // shows all it would send: USER asks for the password.
                pending[i].append(buffer, size_t(got));
                for (size_t end; (end = pending[i].find("\r\n")) != std::string::npos;) {
                    const bool user = pending[i].compare(0, 5, "USER ") == 0;
                    pending[i].erase(0, end + 2);
                    reply(fds[i].fd, user ? "331 Password required\r\n" : "530 Not logged in\r\n");
                }
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].fd >= 0)
                ::close(fds[i].fd);
        }
    }

    static void reply(int fd, const char *text) { (void)::send(fd, text, std::strlen(text), MSG_NOSIGNAL); }

    int m_fd = -1;
    int m_port = 0;
    std::string m_error;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_lock;
    std::string m_received;
    std::thread m_thread;
};

} // namespace tidewell::test
