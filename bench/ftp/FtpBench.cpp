// FtpComponent against vsftpd on loopback, side by side with curl on the same server:
//   - one large file up and down (MB/s), plain and with implicit TLS (curl: plain only,
//     since curl 7.88 fails FTPS data connections against vsftpd's session-reuse check);
//     an upload is timed up to the server's answer to the command after it, as curl's
//     is timed up to the answer to its QUIT;
//   - many small files up on one connection (files per second, commands per file).
// Usage: bench_ftp [large-file-MiB=256] [small-files=500]
// Needs root (vsftpd) and /usr/bin/python3 with the test servers of tests/servers.

#include "Platform/Ftp/FtpComponent.h"
#include "Platform/Ftp/FtpComponentProgress.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace tidewell::test;
namespace fs = std::filesystem;

namespace {

struct CommandCounter : FtpComponentProgress
{
    void ProgressInfo(const QString &name, const QString &) override
    {
        if (name == QLatin1String("FtpCmdSent"))
            ++commands;
    }
    long commands = 0;
};

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void makeFile(const std::string &path, size_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(1);
    std::string block(1 << 20, '\0');
    for (size_t done = 0; done < bytes; done += block.size()) {
        for (size_t i = 0; i < block.size(); i += 8) {
            const auto value = random();
            std::memcpy(&block[i], &value, 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
    }
}

bool startVsftpd(ServerProcess &server, const std::string &root, const char *tls)
{
    return server.start({kPython, sourceDir() + "/tests/servers/vsftpd_server.py", "--root", root, "--tls", tls});
}

void configure(FtpComponent &client, int port, bool implicitTls)
{
    client.setHostname(QStringLiteral("127.0.0.1"));
    client.setPort(port);
    client.setUsername(QStringLiteral("anonymous"));
    client.setPassword(QStringLiteral("anonymous"));
    client.setSsl(implicitTls);
    client.setTrustStorePath(QString::fromStdString(testRoot() + "/trust.plist"));
}

double curlSeconds(const std::string &arguments)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string command = "curl -s -S " + arguments + " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return -1;
    return seconds(start);
}

} // namespace

int main(int argc, char **argv)
{
    prepareEnvironment();
    const size_t largeMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const int smallCount = argc > 2 ? std::atoi(argv[2]) : 500;
    const std::string local = makeTempFolder("bench-local");
    const std::string root = makeTempFolder("bench-root");
    const std::string big = local + "/big.bin";
    makeFile(big, largeMiB << 20);
    const double mib = static_cast<double>(largeMiB);

    std::printf("one %zu MiB file, vsftpd on loopback (MB/s = MiB/s)\n", largeMiB);
    std::printf("%-28s %10s %10s\n", "", "up MB/s", "down MB/s");
    for (const bool tls : {false, true}) {
        ServerProcess server;
        if (!startVsftpd(server, root, tls ? "implicit" : "none")) {
            std::fprintf(stderr, "vsftpd did not start: %s\n", server.log().c_str());
            return 1;
        }
        FtpComponent client;
        configure(client, server.port(), tls);
        if (!client.Connect()) {
            std::fprintf(stderr, "connect: %s\n", client.LastErrorText().toUtf8().constData());
            return 1;
        }
        const QString remote = QString::fromStdString(root + "/big.bin");
        auto start = std::chrono::steady_clock::now();
        const bool up = client.PutFile(QString::fromStdString(big), remote);
        const double putSeconds = seconds(start);
        // vsftpd answers the first command after a large upload late (0.3 to 0.8 s
        // here: closing the file makes the file system allocate and write it). curl
        // waits for that answer to its QUIT within its upload; the upload is timed
        // here up to the answer to the next command too, which also checks the size
        // stored. Timed into the download instead, that wait once made the download
        // look half as fast as curl's.
        const bool stored = up && client.GetSizeByName64(remote) == static_cast<qint64>(largeMiB << 20);
        const double upSeconds = seconds(start);
        start = std::chrono::steady_clock::now();
        const bool down = client.GetFile(remote, QString::fromStdString(local + "/back.bin"));
        const double downSeconds = seconds(start);
        if (!stored || !down || fs::file_size(local + "/back.bin") != fs::file_size(big)) {
            std::fprintf(stderr, "transfer failed: %s\n", client.LastErrorText().toUtf8().constData());
            return 1;
        }
        std::printf("%-28s %10.0f %10.0f   (the server's answer after the upload: %.2f s)\n",
                    tls ? "FtpComponent, implicit TLS" : "FtpComponent, plain", mib / upSeconds, mib / downSeconds,
                    upSeconds - putSeconds);
        if (!tls) {
            // curl's paths are relative to the log-in folder, which is `root`.
            const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port());
            const double curlUp = curlSeconds("-T '" + big + "' '" + url + "/curl.bin'");
            const double curlDown = curlSeconds("-o '" + local + "/curl-back.bin' '" + url + "/curl.bin'");
            std::printf("%-28s %10.0f %10.0f   (FtpComponent / curl: up %.2f, down %.2f)\n", "curl, plain",
                        mib / curlUp, mib / curlDown, curlUp / upSeconds, curlDown / downSeconds);
        }
        fs::remove(root + "/big.bin");
        fs::remove(root + "/curl.bin");
        // The next round (TLS) downloads into a new file too: emptying the gibibyte
        // left here makes ext4 write the new file out at its close, a cost the plain
        // round did not carry.
        fs::remove(local + "/back.bin");
        fs::remove(local + "/curl-back.bin");
    }

    std::printf("\n%d files of 1 KiB uploaded on one connection, vsftpd plain\n", smallCount);
    const std::string smallFolder = local + "/small";
    fs::create_directories(smallFolder);
    std::string curlList;
    for (int i = 0; i < smallCount; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        makeFile(smallFolder + "/" + name, 1024);
        curlList += (curlList.empty() ? "" : ",") + name;
    }
    ServerProcess server;
    if (!startVsftpd(server, root, "none"))
        return 1;
    FtpComponent client;
    CommandCounter counter;
    configure(client, server.port(), false);
    client.setEventCallbackObject(&counter);
    if (!client.Connect())
        return 1;
    const long loginCommands = counter.commands;
    fs::create_directories(root + "/ours");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < smallCount; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        if (!client.PutFile(QString::fromStdString(smallFolder + "/" + name),
                            QString::fromStdString(root + "/ours/" + name))) {
            std::fprintf(stderr, "upload failed: %s\n", client.LastErrorText().toUtf8().constData());
            return 1;
        }
    }
    const double ours = seconds(start);
    client.setEventCallbackObject(nullptr);
    fs::create_directories(root + "/curl");
    const double theirs = curlSeconds("-T '" + smallFolder + "/{" + curlList +
                                      "}' 'ftp://127.0.0.1:" + std::to_string(server.port()) + "/curl/'");
    std::printf("%-28s %10.0f files/s, %.1f commands per file\n", "FtpComponent", smallCount / ours,
                static_cast<double>(counter.commands - loginCommands) / smallCount);
    std::printf("%-28s %10.0f files/s   (FtpComponent / curl: %.2f)\n", "curl (one invocation)", smallCount / theirs,
                theirs / ours);
    return 0;
}
