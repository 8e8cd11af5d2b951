#pragma once

// Whole runs of one profile against a scripted server of tests/servers, which
// serves a folder of the test's own: a local and a remote folder, one
// connection, and a run that a watchdog ends when it does not.

#include "Model/Profile/LogFile.h"
#include "Model/Profile/Profile.h"

#include "QtText.h"
#include "RunTestSupport.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tidewell::test {

// The three sync methods as the parameters of a test run in each, named
// Upload, Download and TwoWay.
inline auto everySyncMethod()
{
    return ::testing::Values("Upload files to FTP server", "Download files from FTP server", "Two-way Sync");
}

inline std::string syncMethodTestName(const ::testing::TestParamInfo<const char *> &info)
{
    const std::string method(info.param);
    return method.starts_with("Two") ? std::string("TwoWay") : method.substr(0, method.find(' '));
}

class ScriptedServerRun
{
protected:
    // The two folders and a profile `id` named `name` that logs in as the
    // scripted servers do, over one connection.
    void setUpProfile(const QString &id, const QString &name)
    {
        m_local = q(makeTempFolder("local"));
        m_remote = q(makeTempFolder("ftproot"));
        m_profile.setProfileID(id);
        m_profile.setName(name);
        m_profile.setConnectionNumber(1);
        useScriptedServerLogIn(m_profile, m_local);
    }

    // Starts tests/servers/`script` with `options` (the remote folder as its
    // root unless `withRoot` is false) and points the profile at it.
    void startServer(const std::string &script, const std::vector<std::string> &options, bool withRoot = true)
    {
        std::vector<std::string> argv{kPython, sourceDir() + "/tests/servers/" + script};
        if (withRoot)
            argv.insert(argv.end(), {"--root", m_remote.toStdString()});
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(m_server.start(argv)) << m_server.log();
        m_profile.setPort(m_server.port());
    }

    // A RunTypePreviewAndSync run on this thread; one that has not ended after
    // `limit` is cancelled (and its server stopped, for a transfer that no
    // cancel reaches), and the test fails.
    void runToEnd(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        runWithWatchdog(m_profile, RunTypePreviewAndSync, limit, [this] {
            m_profile.cancel();
            m_server.stop();
        });
    }

    std::string log() { return readFile(m_profile.logFile().path().toStdString()); }

    ServerProcess m_server;
    Profile m_profile;
    QString m_local;
    QString m_remote;
};

} // namespace tidewell::test
