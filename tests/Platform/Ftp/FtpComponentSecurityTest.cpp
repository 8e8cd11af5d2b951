// What the client never does: send a line break inside a command, show a password,
// fall back to the clear, or accept a certificate it cannot vouch for.
#include "FtpClientFixture.h"

#include "Platform/Ftp/CertificateTrust.h"
#include "Platform/PropertyList.h"

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace tidewell::test;
namespace fs = std::filesystem;

namespace {

TEST(FtpComponentSecurity, lineBreaksAndNulNeverReachACommand)
{
    // Default options give a plain server with no TLS.
    FtpTestServer server;
    ASSERT_TRUE(server.start({})) << server.process().log();
    EventRecorder recorder;
    FtpComponent client;
    configureClient(client, server, recorder);
    ASSERT_TRUE(client.Connect());
    writeFile(server.root() + "/victim.txt", "keep");
    // A CR LF followed by a second command, which would delete victim.txt if it reached the server
    // as written.
    const QString injected = QStringLiteral("x\r\nDELE victim.txt");
    const QString local = q(makeTempFolder("l") + "/f");
    writeFile(local.toStdString(), "f");

    // Each pair is the verb a call would send and the call itself. Every call carries a break in
    // one of its names: CR LF, CR alone, LF alone or NUL.
    const std::vector<std::pair<const char *, std::function<bool()>>> calls = {
        {"MKD", [&] { return client.CreateRemoteDir(injected); }},
        {"RMD", [&] { return client.RemoveRemoteDir(injected); }},
        {"DELE", [&] { return client.DeleteRemoteFile(injected); }},
        {"RNFR", [&] { return client.RenameRemoteFile(QStringLiteral("victim.txt"), injected); }},
        {"RNFR", [&] { return client.RenameRemoteFile(injected, QStringLiteral("y")); }},
        {"CWD", [&] { return client.ChangeRemoteDir(QStringLiteral("a\nb")); }},
        {"STOR", [&] { return client.PutFile(local, injected); }},
        {"RETR", [&] { return client.GetFile(QStringLiteral("a\rb"), local); }},
        {"SIZE", [&] { return client.GetSizeByName64(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) >= 0; }},
        {"MFMT", [&] { return client.SetRemoteFileDateTime(QDateTime::currentDateTimeUtc(), injected); }},
        {"MLST", [&] { return client.GetRemoteModificationTime(injected).has_value(); }},
    };
    for (const auto &[verb, call] : calls) {
        SCOPED_TRACE(verb);
        // Cleared for each call, so the verb count below belongs to that call alone.
        recorder.trace.clear();
        EXPECT_FALSE(call());
        // The command is refused before sending, so its verb never shows in the trace.
        EXPECT_EQ(recorder.sent(QString::fromLatin1(verb)), 0);
        EXPECT_TRUE(client.LastErrorText().contains(QStringLiteral("line break")))
            << client.LastErrorText().toStdString();
    }
    // The file is unchanged, so no DELE ran, and the refusals left the connection up.
    EXPECT_EQ(readFile(server.root() + "/victim.txt"), "keep");
    EXPECT_TRUE(client.IsConnected());

    FtpComponent login;
    configureClient(login, server, recorder);
    // The same injection in the user name must stop the log-in.
    login.setUsername(QStringLiteral("user\r\nDELE victim.txt"));
    EXPECT_FALSE(login.Connect());
    EXPECT_EQ(readFile(server.root() + "/victim.txt"), "keep");
}

TEST(FtpComponentSecurity, authTlsRefusedNeverFallsBackToTheClear)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start({})) << server.process().log(); // no TLS
    EventRecorder recorder;
    FtpComponent client;
    configureClient(client, server, recorder);
    // TLS is required, but the server offers none. The connection fails, and USER and PASS never
    // go out in the clear.
    client.setAuthTls(true);
    EXPECT_FALSE(client.Connect());
    EXPECT_TRUE(client.LastErrorText().contains(QStringLiteral("does not offer TLS")));
    EXPECT_EQ(recorder.sent(QStringLiteral("USER")), 0);
    EXPECT_EQ(recorder.sent(QStringLiteral("PASS")), 0);
}

// Self-signed certificates are trusted on first use; a different certificate later
// for the same host and port fails the connection with a message that says so.
TEST(FtpComponentSecurity, certificatesAreTrustedOnFirstUseAndAChangeIsRefused)
{
    // Explicit TLS runs on pyftpdlib and implicit TLS on vsftpd.
    for (const auto tls : {FtpTestServer::Tls::Explicit, FtpTestServer::Tls::Implicit}) {
        FtpTestServer server;
        FtpTestServer::Options options;
        options.kind =
            tls == FtpTestServer::Tls::Implicit ? FtpTestServer::Kind::Vsftpd : FtpTestServer::Kind::Pyftpdlib;
        options.tls = tls;
        ASSERT_TRUE(server.start(options)) << server.process().log();
        EventRecorder recorder;
        const std::string record = makeTempFolder("trust") + "/certificates.plist";
        FtpComponent first;
        configureClient(first, server, recorder);
        first.setTrustStorePath(q(record));
        ASSERT_TRUE(first.Connect()) << first.LastErrorText().toStdString();
        const auto stored = PropertyList::readFile(q(record));
        ASSERT_TRUE(stored.has_value());
        const QString key = QStringLiteral("127.0.0.1:%1").arg(server.port());
        const QString fingerprint = stored->value(key).toString();
        // 32 bytes written as two hex digits each, with a separator between pairs, make 64 + 31 =
        // 95 characters.
        EXPECT_EQ(fingerprint.size(), 32 * 3 - 1) << "SHA-256 as hex pairs";
        // Only the file's owner may read and write it; no group or other bits are set.
        EXPECT_EQ(fs::status(record).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

        FtpComponent again;
        configureClient(again, server, recorder);
        again.setTrustStorePath(q(record));
        ASSERT_TRUE(again.Connect()) << again.LastErrorText().toStdString();
        // The stored certificate is trusted now, and listing the empty root over a protected data
        // connection gives 0.
        EXPECT_EQ(again.GetDirCount(), 0) << "data connections are protected and pass too";

        QVariantMap changed = *stored;
        // Replaces the first two hex digits with "00", or with "11" if they already were "00". The
        // stored fingerprint then always differs from the server's.
        changed.insert(key,
                       QString(fingerprint).replace(0, 2, fingerprint.startsWith(QLatin1String("00")) ? "11" : "00"));
        ASSERT_TRUE(PropertyList::writeFile(q(record), changed));
        FtpComponent later;
        configureClient(later, server, recorder);
        later.setTrustStorePath(q(record));
        // Cleared so that the USER count below belongs to the later client alone.
        recorder.trace.clear();
        EXPECT_FALSE(later.Connect());
        EXPECT_TRUE(later.LastErrorText().contains(QStringLiteral("has changed")))
            << later.LastErrorText().toStdString();
        EXPECT_EQ(recorder.sent(QStringLiteral("USER")), 0) << "nothing is sent to a server that failed the check";

        FtpComponent noRecord;
        configureClient(noRecord, server, recorder);
        // With no record path, a self-signed certificate has nowhere to be trusted from, and the
        // connection fails.
        noRecord.setTrustStorePath(QString());
        EXPECT_FALSE(noRecord.Connect());
        EXPECT_TRUE(noRecord.LastErrorText().contains(QStringLiteral("cannot be verified")));
    }
}

// A connection test may defer recording: the certificate is accepted for that client
// only, says it failed verification, and is recorded only when asked.
TEST(FtpComponentSecurity, firstUseCanBeRecordedOnlyAfterTheConnectionPassed)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start({.tls = FtpTestServer::Tls::Explicit})) << server.process().log();
    EventRecorder recorder;
    const std::string record = makeTempFolder("trust") + "/certificates.plist";
    const QString key = QStringLiteral("127.0.0.1:%1").arg(server.port());

    FtpComponent wrongPassword;
    configureClient(wrongPassword, server, recorder);
    wrongPassword.setTrustStorePath(q(record));
    // Recording waits for RecordServerCertificate instead of happening on first use.
    wrongPassword.setRecordFirstUse(false);
    wrongPassword.setPassword(QStringLiteral("wrong"));
    EXPECT_FALSE(wrongPassword.Connect());
    // The log-in fails, but the certificate seen is kept. It is a first use, not verified by the
    // system, with a 95-character fingerprint, and nothing is recorded.
    EXPECT_TRUE(wrongPassword.GetServerCertificate().firstUse);
    EXPECT_FALSE(wrongPassword.GetServerCertificate().systemVerified);
    EXPECT_EQ(wrongPassword.GetServerCertificate().fingerprint.size(), 32 * 3 - 1);
    EXPECT_FALSE(PropertyList::readFile(q(record)).value_or(QVariantMap()).contains(key));

    FtpComponent passing;
    configureClient(passing, server, recorder);
    passing.setTrustStorePath(q(record));
    passing.setRecordFirstUse(false);
    ASSERT_TRUE(passing.Connect()) << passing.LastErrorText().toStdString();
    EXPECT_FALSE(PropertyList::readFile(q(record)).value_or(QVariantMap()).contains(key));
    // Records the certificate this client saw, only once its connection has passed.
    EXPECT_TRUE(passing.RecordServerCertificate());
    EXPECT_EQ(PropertyList::readFile(q(record)).value_or(QVariantMap()).value(key).toString(),
              passing.GetServerCertificate().fingerprint);

    FtpComponent again;
    configureClient(again, server, recorder);
    again.setTrustStorePath(q(record));
    again.setRecordFirstUse(false);
    ASSERT_TRUE(again.Connect());
    // A third client finds the recorded fingerprint, so the certificate is no longer a first use.
    EXPECT_FALSE(again.GetServerCertificate().firstUse) << "the recorded certificate is trusted now";
}

TEST(FtpComponentSecurity, trustDecisions)
{
    const QString path = q(makeTempFolder("trust") + "/t.plist");
    // Verdicts come from the host, port, fingerprint and system verification alone; no server is
    // involved.
    CertificateTrust trust(path);
    using V = CertificateTrust::Verdict;
    // A first use both accepts the fingerprint and records it.
    EXPECT_EQ(trust.decide(QStringLiteral("Host"), 21, QStringLiteral("AA"), false), V::FirstUse);
    EXPECT_EQ(trust.recorded(QStringLiteral("host"), 21), QStringLiteral("AA")) << "host names ignore case";
    EXPECT_EQ(trust.decide(QStringLiteral("host"), 21, QStringLiteral("AA"), false), V::Trusted);
    EXPECT_EQ(trust.decide(QStringLiteral("host"), 990, QStringLiteral("BB"), false), V::FirstUse) << "per port";
    // A different unverified fingerprint for the same host and port is Changed.
    EXPECT_EQ(trust.decide(QStringLiteral("host"), 21, QStringLiteral("CC"), false), V::Changed);
    EXPECT_EQ(trust.recorded(QStringLiteral("host"), 21), QStringLiteral("AA")) << "a refused change is not recorded";
    // A certificate that the system verifies (a renewed one from a real authority) replaces the record.
    EXPECT_EQ(trust.decide(QStringLiteral("host"), 21, QStringLiteral("CC"), true), V::Trusted);
    EXPECT_EQ(trust.recorded(QStringLiteral("host"), 21), QStringLiteral("CC"));
    // An empty fingerprint is Untrusted even when the system verified the certificate.
    EXPECT_EQ(trust.decide(QStringLiteral("host"), 21, QString(), true), V::Untrusted);
    // With no record path, an unverified certificate is Untrusted and a system-verified one is
    // Trusted.
    EXPECT_EQ(CertificateTrust(QString()).decide(QStringLiteral("h"), 1, QStringLiteral("AA"), false), V::Untrusted);
    EXPECT_EQ(CertificateTrust(QString()).decide(QStringLiteral("h"), 1, QStringLiteral("AA"), true), V::Trusted);
}

// Two processes meet new servers at once (two scheduled profiles, or a run
// beside the windows): neither may drop the other's record, or the next
// connection to that server would be a first use again and accept any
// certificate.
TEST(FtpComponentSecurity, twoProcessesRecordingAtOnceKeepEachOthersRecords)
{
    const QString path = q(makeTempFolder("trust") + "/t.plist");
    // The file holds one record before the fork, so both processes start from an existing file.
    ASSERT_EQ(CertificateTrust(path).decide(QStringLiteral("first"), 21, QStringLiteral("00"), false),
              CertificateTrust::Verdict::FirstUse);
    constexpr int kHosts = 60;
    const auto recordHosts = [&path](const char *prefix) {
        CertificateTrust trust(path);
        for (int i = 0; i < kHosts; ++i)
            (void)trust.decide(QStringLiteral("%1-%2").arg(prefix).arg(i), 21, QStringLiteral("AA"), false);
    };
    // Both processes record 60 hosts each at the same time under their own prefixes, so 120
    // records must survive.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child records its hosts and leaves with _exit. That skips exit handlers and stdio
        // flushing, so the test framework's teardown never runs in the child.
        recordHosts("child");
        ::_exit(0);
    }
    recordHosts("parent");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must have exited normally with status 0.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const CertificateTrust trust(path);
    QStringList missing;
    for (const char *prefix : {"parent", "child"}) {
        for (int i = 0; i < kHosts; ++i) {
            // An empty record for any host means one process wrote over the other's.
            if (trust.recorded(QStringLiteral("%1-%2").arg(prefix).arg(i), 21).isEmpty())
                missing << QStringLiteral("%1-%2").arg(prefix).arg(i);
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString();
}

// A certificate from an authority in the trust store, for the host connected to,
// needs no record at all.
TEST(FtpComponentSecurity, aCertificateVerifiedByTheTrustStoreNeedsNoRecord)
{
    const std::string folder = makeTempFolder("ca");
    // Builds a certificate authority valid for two days and a server certificate it signs for the
    // IP address 127.0.0.1.
    const std::string script =
        "cd '" + folder +
        "' && "
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestCA -keyout ca.key -out ca.pem 2>/dev/null && "
        "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr 2>/dev/null && "
        "printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf "
        "-out server.pem 2>/dev/null";
    ASSERT_EQ(std::system(script.c_str()), 0);
    // OpenSSL takes its default trust file from SSL_CERT_FILE, so the new authority passes the
    // system check.
    setenv("SSL_CERT_FILE", (folder + "/ca.pem").c_str(), 1);

    FtpTestServer server;
    FtpTestServer::Options options;
    options.tls = FtpTestServer::Tls::Explicit;
    options.extra = {"--cert", folder + "/server.pem", "--key", folder + "/server.key"};
    ASSERT_TRUE(server.start(options)) << server.process().log();
    EventRecorder recorder;
    FtpComponent client;
    configureClient(client, server, recorder);
    // With no record path, the connection can pass only through system verification.
    client.setTrustStorePath(QString());
    EXPECT_TRUE(client.Connect()) << client.LastErrorText().toStdString();

    // The same certificate under another name fails the host check.
    FtpComponent wrongName;
    configureClient(wrongName, server, recorder);
    // The certificate names only the IP address, so "localhost" does not match it.
    wrongName.setHostname(QStringLiteral("localhost"));
    wrongName.setTrustStorePath(QString());
    EXPECT_FALSE(wrongName.Connect());
    // Removes the trust file setting, so later tests use the normal system store.
    unsetenv("SSL_CERT_FILE");
}

} // namespace
