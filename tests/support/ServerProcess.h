#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tidewell::test {

// A server that a test starts on loopback and stops when the object dies.
// The server must print a line "PORT <number>" on standard output once it
// accepts connections; everything it prints goes to `logPath()`.
class ServerProcess
{
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;
    ~ServerProcess();

    // Starts argv[0] (found on PATH when it has no '/') with the arguments and
    // waits for its port line. Returns false (and leaves the log for reading) on failure.
    [[nodiscard]] bool start(const std::vector<std::string> &argv,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // SIGTERM, then SIGKILL after a grace period; waits for the process.
    void stop();
    // Freezes or resumes the server (a server that stops answering).
    void pause();
    void resume();

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] pid_t pid() const { return m_pid; }
    [[nodiscard]] bool isRunning() const { return m_pid > 0; }
    [[nodiscard]] const std::string &logPath() const { return m_logPath; }
    // What the server printed so far.
    [[nodiscard]] std::string log() const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_logPath;
};

} // namespace tidewell::test
