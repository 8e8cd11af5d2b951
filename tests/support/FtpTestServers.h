#pragma once

// Starts the loopback FTP servers of tests/servers for a test and tells how to reach
// them. Header-only, so any test executable can use it:
//
//     FtpTestServer server;
//     ASSERT_TRUE(server.start({.kind = FtpTestServer::Kind::Vsftpd, .tls = FtpTestServer::Tls::Implicit}))
//         << server.process().log();
//     client.setHostname(QString::fromStdString(server.host())); client.setPort(server.port());
//     ... files appear in server.root() ...
//
// pyftpdlib (tests/servers/ftp_server.py): MLSD (or LIST only), plain or explicit TLS,
// fault options passed through `extra` (see the script's header: --drop-after,
// --refuse, --stall, --garbage, --listing-file, --disable, --masquerade).
// vsftpd (tests/servers/vsftpd_server.py): LIST only, plain, explicit or implicit TLS,
// anonymous log-in, TLS session reuse required on data connections.
// Certificates are self-signed and made at start; TLS clients must trust on first use.

#include "ServerProcess.h"
#include "TestEnvironment.h"

#include <ostream>
#include <string>
#include <vector>

namespace tidewell::test {

class FtpTestServer
{
public:
    enum class Kind
    {
        Pyftpdlib,
        Vsftpd,
    };
    enum class Tls
    {
        None,
        Explicit,
        Implicit, // vsftpd only
    };
    friend void PrintTo(Kind kind, std::ostream *out) { *out << (kind == Kind::Vsftpd ? "vsftpd" : "pyftpdlib"); }
    struct Options
    {
        Kind kind = Kind::Pyftpdlib;
        Tls tls = Tls::None;
        bool mlsd = true;               // pyftpdlib: offer MLSD / MLST
        std::string host = "127.0.0.1"; // pyftpdlib may listen on "::1"
        std::string root;               // empty: a fresh folder below the test root
        std::vector<std::string> extra; // further script options (faults)
    };

    // Starts the server; false when it did not come up (see process().log()).
    [[nodiscard]] bool start(const Options &options)
    {
        m_options = options;
        m_root = options.root.empty() ? makeTempFolder("ftproot") : options.root;
        std::vector<std::string> argv{kPython};
        if (options.kind == Kind::Vsftpd) {
            m_user = "anonymous";
            m_password = "anonymous";
            argv.push_back(sourceDir() + "/tests/servers/vsftpd_server.py");
            argv.insert(argv.end(), {"--root", m_root, "--tls", tlsName(options.tls)});
        } else {
            m_user = "user";
            m_password = "secret";
            argv.push_back(sourceDir() + "/tests/servers/ftp_server.py");
            argv.insert(argv.end(),
                        {"--root", m_root, "--user", m_user, "--password", m_password, "--host", options.host, "--tls",
                         tlsName(options.tls), "--mlsd", options.mlsd ? "on" : "off"});
        }
        argv.insert(argv.end(), options.extra.begin(), options.extra.end());
        return m_process.start(argv);
    }

    [[nodiscard]] const std::string &host() const { return m_options.host; }
    [[nodiscard]] int port() const { return m_process.port(); }
    [[nodiscard]] const std::string &user() const { return m_user; }
    [[nodiscard]] const std::string &password() const { return m_password; }
    // The folder the server serves (the user's home folder on the server).
    [[nodiscard]] const std::string &root() const { return m_root; }
    // The home folder as the server names it in PWD: "/" for pyftpdlib, the real path for vsftpd.
    [[nodiscard]] std::string homePath() const { return m_options.kind == Kind::Vsftpd ? m_root : "/"; }
    [[nodiscard]] const Options &options() const { return m_options; }
    [[nodiscard]] ServerProcess &process() { return m_process; }

private:
    static std::string tlsName(Tls tls)
    {
        switch (tls) {
        case Tls::Explicit:
            return "explicit";
        case Tls::Implicit:
            return "implicit";
        case Tls::None:
            break;
        }
        return "none";
    }

    Options m_options;
    std::string m_root;
    std::string m_user;
    std::string m_password;
    ServerProcess m_process;
};

} // namespace tidewell::test
