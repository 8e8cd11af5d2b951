#pragma once

// Shared by the FTP client and scan tests: the server kinds and TLS modes they
// run against, a profile that reaches a started server, and files with a
// chosen modification time.

#include "Model/Profile/Profile.h"

#include "FtpTestServers.h"
#include "QtText.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tidewell::test {

struct ServerMode
{
    const char *name;
    FtpTestServer::Kind kind;
    FtpTestServer::Tls tls;
    friend void PrintTo(const ServerMode &c, std::ostream *out) { *out << c.name; }
};

// pyftpdlib lists with MLSD, vsftpd with LIST; both in each TLS mode they speak.
inline const ServerMode kServerModes[] = {
    {"MlsdPlain", FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None},
    {"MlsdExplicitTls", FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::Explicit},
    {"ListPlain", FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::None},
    {"ListExplicitTls", FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::Explicit},
    {"ListImplicitTls", FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::Implicit},
};

inline FtpTestServer::Options serverOptions(FtpTestServer::Kind kind = FtpTestServer::Kind::Pyftpdlib,
                                            FtpTestServer::Tls tls = FtpTestServer::Tls::None, bool mlsd = true,
                                            std::vector<std::string> extra = {})
{
    FtpTestServer::Options options;
    options.kind = kind;
    options.tls = tls;
    options.mlsd = mlsd;
    options.extra = std::move(extra);
    return options;
}

// The profile's connection settings for `server`; folders: `local` and the
// server's home folder (or `remote` when given).
inline void connectProfile(Profile &profile, const FtpTestServer &server, const QString &local = {},
                           const QString &remote = {})
{
    profile.setAddress(q(server.host()));
    profile.setPort(server.port());
    profile.setUserName(q(server.user()));
    profile.setPassword(q(server.password()));
    profile.setAnomymous(false);
    profile.setPassive(true);
    switch (server.options().tls) {
    case FtpTestServer::Tls::Explicit:
        profile.setProtocolType(QStringLiteral("ProtocolAuthTLS"));
        break;
    case FtpTestServer::Tls::Implicit:
        profile.setProtocolType(QStringLiteral("ProtocolSSL"));
        break;
    case FtpTestServer::Tls::None:
        profile.setProtocolType(QStringLiteral("ProtocolFTP"));
        break;
    }
    profile.setFolders({local, remote.isEmpty() ? q(server.homePath()) : remote});
}

// Writes `path` (making its folders) and gives it the modification time `time`.
inline void writeFileAt(const QString &path, const QByteArray &bytes, const QDateTime &time = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.flush();
    if (time.isValid()) {
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
}

// A recent time on a whole minute: LIST listings give recent files to the minute.
inline QDateTime recentMinute(int minutesAgo)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return QDateTime::fromSecsSinceEpoch((now / 60 - minutesAgo) * 60, Qt::UTC);
}

// Both scans of a run, as the run driver starts them, after resetting what an
// earlier scan of the same profile left.
inline void scanBothSides(Profile &profile)
{
    profile.setIsCancelled(false);
    profile.setScanFailed(false);
    profile.setRuntimeExclusion({});
    profile.refreshFilters();
    profile.scanLocal();
    profile.scanRemote();
}

// A local folder and a started server of the parameter's kind, with a two-way
// profile that reaches both.
class ServerScanTest : public ::testing::TestWithParam<ServerMode>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start(serverOptions(GetParam().kind, GetParam().tls))) << m_server.process().log();
        m_local = q(makeTempFolder("local"));
        m_remote = q(m_server.root());
        connectProfile(m_profile, m_server, m_local);
        m_profile.setSyncMethod(QStringLiteral("Synchronize both sides"));
    }

    void scan() { scanBothSides(m_profile); }

    FtpTestServer m_server;
    Profile m_profile;
    QString m_local;
    QString m_remote;
};

} // namespace tidewell::test
