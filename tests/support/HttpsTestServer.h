#pragma once

// Starts tests/servers/https_server.py on loopback for a test: HTTPS with a
// generated certificate (or plain HTTP), answering per path with a version
// file, an error or nothing at all (see the script's header).
//
//     HttpsTestServer https;
//     ASSERT_TRUE(https.start());
//     settings.versionUrl = https.url("/int/150");
//     settings.caFile = https.caFile();

#include "ServerProcess.h"
#include "TestEnvironment.h"

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace tidewell::test {

class HttpsTestServer
{
public:
    [[nodiscard]] bool start(bool plain = false)
    {
        m_plain = plain;
        m_tlsFolder = makeTempFolder("https") + "/tls";
        std::vector<std::string> argv{kPython, sourceDir() + "/tests/servers/https_server.py", "--tls-dir",
                                      m_tlsFolder};
        if (plain)
            argv.push_back("--plain");
        return m_process.start(argv);
    }

    [[nodiscard]] int port() const { return m_process.port(); }
    // The address of a path on this server ("/int/150").
    [[nodiscard]] QString url(const QString &path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_plain ? "http" : "https").arg(port()).arg(path);
    }
    // The CA that signed the server's certificate.
    [[nodiscard]] QString caFile() const { return QString::fromStdString(m_tlsFolder + "/ca.pem"); }
    // The paths asked for so far, in order.
    [[nodiscard]] QStringList requests() const
    {
        QStringList paths;
        for (const QString &line : QString::fromStdString(m_process.log()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("GET ")))
                paths << line.mid(4);
        return paths;
    }
    [[nodiscard]] ServerProcess &process() { return m_process; }

private:
    ServerProcess m_process;
    std::string m_tlsFolder;
    bool m_plain = false;
};

} // namespace tidewell::test
