/*
 * Runs a test server as a child in its own process group, with its standard output on a pipe and
 * its standard input from /dev/null, then waits until it prints its port line. Output is appended
 * to a per-start log file, and after the port line a detached thread keeps doing so, so the pipe
 * never fills. stop, pause and resume signal the whole group, which also reaches children the
 * server spawned; the destructor stops it.
 */
#include "ServerProcess.h"

#include "TestEnvironment.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tidewell::test {

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::start(const std::vector<std::string> &argv, std::chrono::milliseconds timeout)
{
    // Refuses a second start while a child is tracked: m_pid is -1 until fork succeeds and becomes
    // -1 again after stop.
    if (argv.empty() || m_pid > 0)
        return false;
    static int counter = 0;
    // The parent's pid plus a per-process counter keep apart the log names of successive servers
    // and of parallel test processes.
    m_logPath = testRoot() + "/server-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".log";

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Child and parent both set the group, so it exists before either side relies on it,
        // whichever runs first.
        setpgid(0, 0);
        int logFd = open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(pipeFds[1], STDOUT_FILENO);
        if (logFd >= 0)
            dup2(logFd, STDERR_FILENO);
        int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            dup2(devNull, STDIN_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    setpgid(pid, pid);
    m_pid = pid;
    close(pipeFds[1]);

    // Read standard output until the port line, copying it to the log.
    FILE *logFile = fopen(m_logPath.c_str(), "a");
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ready = false;
    bool open = true;
    while (!ready && open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{pipeFds[0], POLLIN, 0};
        int n = poll(&pfd, 1, static_cast<int>(left.count()));
        if (n <= 0)
            continue;
        char buf[512];
        ssize_t got = read(pipeFds[0], buf, sizeof buf);
        if (got <= 0) {
            open = false;
            break;
        }
        if (logFile)
            fwrite(buf, 1, static_cast<size_t>(got), logFile);
        for (ssize_t i = 0; i < got && !ready; ++i) {
            if (buf[i] != '\n') {
                line += buf[i];
                continue;
            }
            // A line such as "PORT 40123" gives 40123. atoi yields 0 for a malformed number, so
            // reading goes on.
            if (line.rfind("PORT ", 0) == 0) {
                m_port = std::atoi(line.c_str() + 5);
                ready = m_port > 0;
            }
            line.clear();
        }
    }
    if (logFile)
        fclose(logFile);
    // After a time-out or an early end of output, the child is stopped but m_logPath stays set, so
    // log() can still show what it printed.
    if (!ready) {
        close(pipeFds[0]);
        stop();
        return false;
    }
    // Keep draining standard output into the log so the server never blocks on a full pipe.
    std::thread([fd = pipeFds[0], path = m_logPath] {
        FILE *out = fopen(path.c_str(), "a");
        char buf[4096];
        ssize_t got;
        while ((got = read(fd, buf, sizeof buf)) > 0) {
            if (out) {
                fwrite(buf, 1, static_cast<size_t>(got), out);
                fflush(out);
            }
        }
        if (out)
            fclose(out);
        close(fd);
    }).detach();
    return true;
}

void ServerProcess::stop()
{
    if (m_pid <= 0)
        return;
    // SIGCONT goes first so that a paused group can act on SIGTERM.
    kill(-m_pid, SIGCONT);
    kill(-m_pid, SIGTERM);
    // Polls for up to 50 × 20 ms, about one second. Once the leader has exited, any group members
    // left behind are killed.
    for (int i = 0; i < 50; ++i) {
        int status;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            kill(-m_pid, SIGKILL);
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void ServerProcess::pause()
{
    if (m_pid > 0)
        kill(-m_pid, SIGSTOP);
}

void ServerProcess::resume()
{
    if (m_pid > 0)
        kill(-m_pid, SIGCONT);
}

std::string ServerProcess::log() const
{
    return readFile(m_logPath);
}

} // namespace tidewell::test
