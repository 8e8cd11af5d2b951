// The scans of a profile on a tree of many files, local and remote alike.
//   - scanLocal alone (files per second);
//   - scanRemote against pyftpdlib (MLSD) and vsftpd (LIST) on loopback: time,
//     commands sent and listings per folder (one is the goal).
// Usage: bench_scan [files=100000] [files-per-folder=100]
// Needs /usr/bin/python3 with the test servers of tests/servers.

#include "Model/App/AppConfig.h"
#include "Model/Profile/Profile.h"

#include "FtpTestServers.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

using namespace tidewell::test;

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void makeTree(const std::string &root, long files, long perFolder)
{
    for (long i = 0; i < files; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / perFolder);
        if (i % perFolder == 0)
            ::mkdir(folder.c_str(), 0755);
        std::ofstream(folder + "/f" + std::to_string(i) + ".txt") << i;
    }
}

// Counts the commands of the scan's connection through the profile's trace.
long countOf(const QString &trace, const QString &verb)
{
    return trace.count(QStringLiteral("> ") + verb);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    prepareEnvironment();
    const long files = argc > 1 ? std::atol(argv[1]) : 100000;
    const long perFolder = argc > 2 ? std::atol(argv[2]) : 100;
    const long folders = (files + perFolder - 1) / perFolder;

    const std::string local = makeTempFolder("local");
    auto start = std::chrono::steady_clock::now();
    makeTree(local, files, perFolder);
    std::printf("tree of %ld files in %ld folders made in %.1f s\n", files, folders, seconds(start));

    Profile profile;
    profile.setFolders({QString::fromStdString(local), QStringLiteral("/")});
    profile.refreshFilters();
    start = std::chrono::steady_clock::now();
    profile.scanLocal();
    const double localTime = seconds(start);
    std::printf("scanLocal: %lld items in %.2f s (%.0f items/s)\n", profile.scannedLocalFiles(), localTime,
                profile.scannedLocalFiles() / localTime);

    for (const auto kind : {FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Kind::Vsftpd}) {
        FtpTestServer server;
        FtpTestServer::Options options;
        options.kind = kind;
        options.root = local; // the same tree on both sides
        if (!server.start(options)) {
            std::fprintf(stderr, "server did not start: %s\n", server.process().log().c_str());
            return 1;
        }
        profile.setAddress(QString::fromStdString(server.host()));
        profile.setPort(server.port());
        profile.setUserName(QString::fromStdString(server.user()));
        profile.setPassword(QString::fromStdString(server.password()));
        profile.setFolders({QString::fromStdString(local), QString::fromStdString(server.homePath())});
        profile.setSyncMethod(QStringLiteral("Synchronize both sides"));
        profile.refreshFilters();
        profile.setIsCancelled(false);
        profile.scanLocal();
        // In debug mode the scan keeps its protocol trace, which counts the listings.
        AppConfig::defaultConfig().setDebugMode(true);
        start = std::chrono::steady_clock::now();
        profile.scanRemote();
        const double remoteTime = seconds(start);
        std::printf("scanRemote (%s): %lld entries merged in %.2f s (%.0f entries/s), scan failed: %s\n",
                    kind == FtpTestServer::Kind::Vsftpd ? "vsftpd, LIST" : "pyftpdlib, MLSD",
                    profile.scannedRemoteFiles(), remoteTime, profile.scannedRemoteFiles() / remoteTime,
                    profile.scanFailed() ? "yes" : "no");
        const QString trace = profile.debugLogs();
        std::printf("  %ld folders: %ld MLSD, %ld LIST, %ld CWD commands\n", folders + 1,
                    countOf(trace, QStringLiteral("MLSD")), countOf(trace, QStringLiteral("LIST")),
                    countOf(trace, QStringLiteral("CWD")));
    }

    return 0;
}
