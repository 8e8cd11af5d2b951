/*
 * Runs the FTP client against loopback test servers and checks what it reports. Each test points a
 * profile at a started server, asks the profile for a new client, connects it, and compares what
 * listDir, getModification, PutFile or GetFile return with the files written into the server's
 * root. byName and namesOf turn a listing into values that can be compared: a map of entry facts
 * and a sorted list of names. TraceDelegate records every progress line the client sends to its
 * delegate, formatted through FTPClient::traceLine, so a test can check which commands went out.
 */
#include "Model/Transfer/FTPClient.h"
#include "Model/Transfer/FTPClientDelegate.h"
#include "Model/Transfer/FTPClientProgress.h"
#include "Model/Profile/Profile.h"
#include "Platform/SystemLog.h"

#include "ScanTestSupport.h"

#include <QRegularExpression>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <map>

using namespace tidewell::test;

namespace {

// The facts of one listed entry that the tests compare. They all come from the remote side,
// because a listing sees nothing local.
struct Listed
{
    bool isDirectory;
    qint64 size;
    QDateTime modified;
};

// Maps each remote name to its kind, size and date. Assigning into the map means a repeated name
// keeps the last entry seen. It also checks that every listed item is a root, carries the same
// local and remote name, and has local size -1, the value these items use for "absent".
std::map<QString, Listed> byName(const QList<FileItem::Ptr> &items)
{
    std::map<QString, Listed> result;
    for (const FileItem::Ptr &item : items) {
        EXPECT_EQ(item->localName(), item->remoteName());
        EXPECT_EQ(item->localSize(), -1) << "a listed entry exists only on the remote side";
        EXPECT_TRUE(item->isRoot());
        result[item->remoteName()] = {item->isDirectory(), item->remoteSize(), item->remoteModification()};
    }
    return result;
}

// The names are sorted so that a comparison does not depend on the order in which the server sent
// its entries.
QStringList namesOf(const QList<FileItem::Ptr> &items)
{
    QStringList names;
    for (const FileItem::Ptr &item : items)
        names << item->remoteName();
    names.sort();
    return names;
}

// Collects what a client's delegate receives.
struct TraceDelegate : FTPClientDelegate
{
    // traceLine gives an empty string for names other than a sent command or a reply (see the
    // checks in the trace test), so lines can hold empty entries. join() makes them disappear.
    void ftpclientProgressInfo(FTPClient *, const QString &name, const QString &value) override
    {
        lines << FTPClient::traceLine(name, value);
    }
    QStringList lines;
};

// Parameterised over kServerModes, so every test here runs once for each server kind and TLS mode.
// SetUp asserts that the server started, which ends the test early if it did not.
class FTPClientServerTest : public ::testing::TestWithParam<ServerMode>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start(serverOptions(GetParam().kind, GetParam().tls))) << m_server.process().log();
        m_home = q(m_server.homePath());
        m_root = q(m_server.root());
        connectProfile(m_profile, m_server);
    }

    // Builds an absolute remote path from the login home without doubling the slash. With home "/"
    // and "sub" the result is "/sub"; with home "/srv/ftp" it is "/srv/ftp/sub".
    QString remote(const QString &relative) const
    {
        return m_home == QLatin1String("/") ? "/" + relative : m_home + "/" + relative;
    }

    FtpTestServer m_server;
    Profile m_profile;
    QString m_home;
    QString m_root;
};

TEST_P(FTPClientServerTest, ListsEntriesOfAFolderAndNothingOfOneThatCannotBeEntered)
{
    // Every file gets the same date, so the one date check below can stand for all of them.
    const QDateTime time = recentMinute(90);
    writeFileAt(m_root + "/a.txt", "abc", time);
    writeFileAt(m_root + "/sub/inner.txt", "12345", time);
    QDir().mkpath(m_root + "/empty");
    writeFileAt(m_root + "/.hidden", "x", time);

    // newFTPClient returns a client that is not connected yet (see the settings test). Connect
    // must succeed before anything is listed.
    std::unique_ptr<FTPClient> client = m_profile.newFTPClient();
    ASSERT_TRUE(client->Connect()) << client->LastErrorText().toStdString();

    QList<FileItem::Ptr> items;
    ASSERT_TRUE(client->listDir(m_home, true, items)) << client->LastErrorText().toStdString();
    const auto listed = byName(items);
    // With files included, the listing has the hidden entry and the empty folder, but "." and ".."
    // never appear.
    EXPECT_EQ(namesOf(items), (QStringList{".hidden", "a.txt", "empty", "sub"})) << "never . or ..";
    ASSERT_TRUE(listed.count("a.txt"));
    EXPECT_FALSE(listed.at("a.txt").isDirectory);
    EXPECT_EQ(listed.at("a.txt").size, 3);
    // Only the pyftpdlib listing is expected to give the exact date. For the other kind, the test
    // only requires a date within a day of it.
    if (GetParam().kind == FtpTestServer::Kind::Pyftpdlib)
        EXPECT_EQ(listed.at("a.txt").modified, time);
    else
        EXPECT_LE(qAbs(listed.at("a.txt").modified.secsTo(time)), 24 * 3600);
    EXPECT_TRUE(listed.at("sub").isDirectory);

    // The second argument false asks for folders only. "sub" holds just a file, so nothing is left
    // in the result.
    ASSERT_TRUE(client->listDir(remote("sub"), false, items));
    EXPECT_TRUE(items.isEmpty()) << "folders only: the one file is left out";
    // Folders only at the home gives the two folders, with a.txt and .hidden dropped.
    ASSERT_TRUE(client->listDir(m_home, false, items));
    EXPECT_EQ(namesOf(items), (QStringList{"empty", "sub"}));
    ASSERT_TRUE(client->listDir(remote("empty"), true, items));
    EXPECT_TRUE(items.isEmpty());

    // Fills items with a known listing first, so the two failing calls that follow can be shown to
    // leave it untouched.
    ASSERT_TRUE(client->listDir(m_home, true, items));
    // Both a missing path and a path that names a file count as a failed listing.
    EXPECT_FALSE(client->listDir(remote("missing"), true, items));
    EXPECT_FALSE(client->listDir(remote("a.txt"), true, items));
    EXPECT_EQ(namesOf(items), (QStringList{".hidden", "a.txt", "empty", "sub"}))
        << "a failed listing keeps the old list";
}

TEST_P(FTPClientServerTest, RelativeFolderNamesTheSameFolderAfterEveryChangeOfFolder)
{
    // data/data holds only deeper.txt. If "data" were resolved against the folder just entered,
    // listing it after entering remote("data") would give {"deeper.txt"}. Getting
    // {"data","one.txt"} every time shows it names the same folder.
    writeFileAt(m_root + "/data/one.txt", "1");
    writeFileAt(m_root + "/data/data/deeper.txt", "2");
    writeFileAt(m_root + "/other/two.txt", "2");

    std::unique_ptr<FTPClient> client = m_profile.newFTPClient();
    ASSERT_TRUE(client->Connect()) << client->LastErrorText().toStdString();
    QList<FileItem::Ptr> items;
    // The loop starts from a sibling folder, then from the folder of the same name, then from the
    // home.
    for (const QString &before : {remote("other"), remote("data"), m_home}) {
        ASSERT_TRUE(client->ChangeRemoteDir(before));
        ASSERT_TRUE(client->listDir(QStringLiteral("data"), true, items)) << before.toStdString();
        EXPECT_EQ(namesOf(items), (QStringList{"data", "one.txt"})) << "after entering " << before.toStdString();
    }
    ASSERT_TRUE(client->ChangeRemoteDir(remote("other")));
    // std::nullopt names no path, so the listing is of the current folder, which the line above
    // set to "other".
    ASSERT_TRUE(client->listDir(std::nullopt, true, items));
    EXPECT_EQ(namesOf(items), (QStringList{"two.txt"})) << "no path: the current folder";
}

TEST_P(FTPClientServerTest, ModificationOfOneEntryIsTheDateTheScanLists)
{
    // The case twins get different dates, so taking the sibling instead of the exact name would
    // show up as a wrong date.
    const QDateTime older = recentMinute(300);
    const QDateTime newer = recentMinute(30);
    writeFileAt(m_root + "/dir/Report.txt", "upper", older);
    writeFileAt(m_root + "/dir/report.txt", "lower", newer);
    writeFileAt(m_root + "/dir/Only.txt", "only", older);
    writeFileAt(m_root + "/dir/my report.txt", "blank", newer);
    for (int i = 0; i < 20; ++i)
        writeFileAt(m_root + QStringLiteral("/dir/f%1.txt").arg(i), "x", older);

    std::unique_ptr<FTPClient> client = m_profile.newFTPClient();
    // The delegate is set before Connect, so the trace also covers the log-in. It is cleared again
    // before the date queries.
    TraceDelegate trace;
    client->setDelegate(&trace);
    ASSERT_TRUE(client->Connect()) << client->LastErrorText().toStdString();
    QList<FileItem::Ptr> items;
    ASSERT_TRUE(client->listDir(remote("dir"), true, items));
    std::map<QString, Listed> listed = byName(items);

    // Clearing here leaves only the commands sent by the getModification calls below for the check
    // at the end.
    trace.lines.clear();
    const std::optional<QDateTime> lower = client->getModification(remote("dir/report.txt"));
    const std::optional<QDateTime> upper = client->getModification(remote("dir/Report.txt"));
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, listed.at("report.txt").modified) << "the exact name, not its sibling in another case";
    EXPECT_EQ(*upper, listed.at("Report.txt").modified);
    EXPECT_NE(*lower, *upper);
    // A name with a blank in it must still come back with the date the listing gave.
    EXPECT_EQ(client->getModification(remote("dir/my report.txt")), listed.at("my report.txt").modified);
    const QString sent = trace.lines.join(QString());
    // The pattern matches MLSD or LIST sent with no argument, which is a listing of the whole
    // current folder. It must not appear for a single entry.
    EXPECT_FALSE(sent.contains(QRegularExpression(QStringLiteral(">\\s*(MLSD|LIST)\\s*\\n"))))
        << "no listing of the whole folder per entry:\n"
        << sent.toStdString();

    // ONLY.TXT has no exact match, so the one entry that differs only in case supplies the date.
    const std::optional<QDateTime> otherCase = client->getModification(remote("dir/ONLY.TXT"));
    ASSERT_TRUE(otherCase) << "a name that differs only in case, when no exact one exists";
    EXPECT_EQ(*otherCase, listed.at("Only.txt").modified);
    // A missing file and a file in a missing folder both give std::nullopt rather than a date.
    EXPECT_FALSE(client->getModification(remote("dir/none.txt")));
    EXPECT_FALSE(client->getModification(remote("nowhere/a.txt")));
}

INSTANTIATE_TEST_SUITE_P(Servers, FTPClientServerTest, ::testing::ValuesIn(kServerModes),
                         [](const auto &info) { return std::string(info.param.name); });

// A server that answers only by listing: the parent folder gives the date. The
// bracket in the names keeps them from being sent as a LIST argument (a pattern).
TEST(FTPClientTest, ModificationFromTheParentListingPrefersTheExactName)
{
    // MDTM is switched off and the server is started without MLSD, so the parent folder's LIST is
    // the only source of a date.
    FtpTestServer server;
    ASSERT_TRUE(server.start(serverOptions(FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None, false,
                                           {"--disable", "MDTM"})))
        << server.process().log();
    const QString root = q(server.root());
    // The two names differ only in case and have different dates, so the checks below can tell
    // which entry was picked.
    writeFileAt(root + "/B[1].dat", "1", recentMinute(400));
    writeFileAt(root + "/b[1].dat", "2", recentMinute(20));
    Profile profile;
    connectProfile(profile, server);
    std::unique_ptr<FTPClient> client = profile.newFTPClient();
    ASSERT_TRUE(client->Connect()) << client->LastErrorText().toStdString();
    QList<FileItem::Ptr> items;
    ASSERT_TRUE(client->listDir(QStringLiteral("/"), true, items));
    const auto listed = byName(items);
    ASSERT_EQ(listed.size(), 2u);
    // Each exact name gets its own date, even though the other case also matches.
    EXPECT_EQ(client->getModification(QStringLiteral("/b[1].dat")), listed.at("b[1].dat").modified);
    EXPECT_EQ(client->getModification(QStringLiteral("/B[1].dat")), listed.at("B[1].dat").modified);
    // An all-caps extension matches neither name exactly. The test expects the date of B[1].dat.
    EXPECT_EQ(client->getModification(QStringLiteral("/B[1].DAT")), listed.at("B[1].dat").modified)
        << "the first of the names that differ only in case";
}

// What a server names an entry never becomes a path outside the listed folder.
TEST(FTPClientTest, UnusableNamesAndUnreadableListingsNeverBecomeEntries)
{
    // The listing files are written by hand, and the fault option --listing-file has the server
    // send their text in place of a real listing.
    const std::string folder = makeTempFolder("listings");
    writeFile(folder + "/names.txt", "-rw-r--r--   1 owner    group          10 Jan 10 12:00 good.txt\r\n"
                                     "-rw-r--r--   1 owner    group          10 Jan 10 12:00 ../escape.txt\r\n"
                                     "-rw-r--r--   1 owner    group          10 Jan 10 12:00 ..\r\n"
                                     "drwxr-xr-x   2 owner    group        4096 Jan 10 12:00 .\r\n"
                                     "-rw-r--r--   1 owner    group          10 Jan 10 12:00 a/b\r\n");
    writeFile(folder + "/garbage.txt", "this is no listing at all\r\n%%%% ####\r\n");

    FtpTestServer names;
    ASSERT_TRUE(names.start(serverOptions(FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None, false,
                                          {"--listing-file", folder + "/names.txt"})))
        << names.process().log();
    Profile profile;
    connectProfile(profile, names);
    std::unique_ptr<FTPClient> client = profile.newFTPClient();
    ASSERT_TRUE(client->Connect()) << client->LastErrorText().toStdString();
    QList<FileItem::Ptr> items;
    ASSERT_TRUE(client->listDir(QStringLiteral("/"), true, items)) << client->LastErrorText().toStdString();
    // Of the five lines, only good.txt is kept. A name with a slash, "..", "." and "../escape.txt"
    // are all dropped.
    EXPECT_EQ(namesOf(items), (QStringList{"good.txt"}));

    // MLSD facts name entries the same way.
    writeFile(folder + "/names.mlsd", "type=file;size=1;modify=20240101000000; good.txt\r\n"
                                      "type=file;size=1;modify=20240101000000; ../escape.txt\r\n"
                                      "type=dir;modify=20240101000000; a/b\r\n"
                                      "type=file;size=1;modify=20240101000000; ..\r\n");
    // The same hostile names, given as MLSD facts on a server started with MLSD on.
    FtpTestServer mlsd;
    ASSERT_TRUE(mlsd.start(serverOptions(FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None, true,
                                         {"--listing-file", folder + "/names.mlsd"})))
        << mlsd.process().log();
    // The profile is pointed at the next server, and a new client is made after each change of
    // server.
    connectProfile(profile, mlsd);
    client = profile.newFTPClient();
    ASSERT_TRUE(client->Connect()) << client->LastErrorText().toStdString();
    ASSERT_TRUE(client->listDir(QStringLiteral("/"), true, items)) << client->LastErrorText().toStdString();
    EXPECT_EQ(namesOf(items), (QStringList{"good.txt"}));

    FtpTestServer garbage;
    ASSERT_TRUE(garbage.start(serverOptions(FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None, false,
                                            {"--listing-file", folder + "/garbage.txt"})))
        << garbage.process().log();
    connectProfile(profile, garbage);
    client = profile.newFTPClient();
    ASSERT_TRUE(client->Connect()) << client->LastErrorText().toStdString();
    // Seeded with one item so the check below can show that a failed parse keeps the list as it
    // was instead of emptying it.
    items = {FileItem::create()};
    EXPECT_FALSE(client->listDir(QStringLiteral("/"), true, items))
        << "an unreadable listing is a failure, never an empty folder";
    EXPECT_EQ(items.size(), 1);
}

TEST(FTPClientTest, ClientTakesTheProfilesConnectionSettings)
{
    // Each case pairs a protocol string and an anonymous flag with the TLS flags and user name the
    // client should end up with.
    struct Case
    {
        const char *protocol;
        bool anonymous;
        bool authTls;
        bool ssl;
        const char *user;
    };
    // An empty string and "SomethingElse" both give neither TLS flag. "ProtocolSSL" sets only Ssl,
    // and anonymous replaces the stored user "alice" with "anonymous".
    const Case cases[] = {
        {"ProtocolFTP", false, false, false, "alice"},      {"", false, false, false, "alice"},
        {"ProtocolAuthTLS", false, true, false, "alice"},   {"ProtocolSSL", true, false, true, "anonymous"},
        {"SomethingElse", true, false, false, "anonymous"},
    };
    for (const Case &c : cases) {
        Profile profile;
        profile.setAddress(QStringLiteral("ftp.example.org"));
        profile.setPort(2121);
        profile.setUserName(QStringLiteral("alice"));
        profile.setPassword(QStringLiteral("pw"));
        profile.setPassive(false);
        profile.setAnomymous(c.anonymous);
        profile.setProtocolType(QString::fromLatin1(c.protocol));
        const std::unique_ptr<FTPClient> client = profile.newFTPClient();
        SCOPED_TRACE(c.protocol);
        // Host, port and passive mode are copied from the profile for every protocol string.
        EXPECT_EQ(client->Hostname(), QStringLiteral("ftp.example.org"));
        EXPECT_EQ(client->Port(), 2121);
        EXPECT_FALSE(client->Passive());
        EXPECT_EQ(client->Username(), QString::fromLatin1(c.user));
        EXPECT_EQ(client->AuthTls(), c.authTls);
        EXPECT_EQ(client->Ssl(), c.ssl);
        // A new client always starts with time-outs of 20 and 30, no delegate and no connection,
        // whatever the profile holds.
        EXPECT_EQ(client->ConnectTimeout(), 20);
        EXPECT_EQ(client->ReadTimeout(), 30);
        EXPECT_EQ(client->delegate(), nullptr);
        EXPECT_FALSE(client->IsConnected());
    }
}

// The anonymous flag logs in as "anonymous", whatever user is stored.
TEST(FTPClientTest, AnonymousProfileLogsInAsAnonymous)
{
    // The server is started with --anonymous. The stored user and password are wrong, so only the
    // anonymous flag lets Connect succeed.
    FtpTestServer server;
    ASSERT_TRUE(
        server.start(serverOptions(FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None, true, {"--anonymous"})))
        << server.process().log();
    Profile profile;
    connectProfile(profile, server);
    profile.setUserName(QStringLiteral("nobody"));
    profile.setPassword(QStringLiteral("wrong"));
    // Before the flag is set, the wrong stored user and password make the log-in fail.
    EXPECT_FALSE(profile.newFTPClient()->Connect());
    profile.setAnomymous(true);
    std::unique_ptr<FTPClient> client = profile.newFTPClient();
    EXPECT_TRUE(client->Connect()) << client->LastErrorText().toStdString();
}

TEST(FTPClientTest, TraceLinesMarkCommandsAndRepliesAndHideThePassword)
{
    // A command line ends in "> " plus the command, and a reply line in two blanks plus the reply.
    // CRLF becomes LF and the reply's leading newline is dropped. The text before the marker must
    // start and end with a non-blank character.
    const QRegularExpression command(QStringLiteral("^\\S.*\\S> USER user\\n$"));
    const QRegularExpression reply(QStringLiteral("^\\S.*\\S  230 Logged in\\.\\n$"));
    EXPECT_TRUE(command.match(FTPClient::traceLine("FtpCmdSent", "USER user\r\n")).hasMatch())
        << FTPClient::traceLine("FtpCmdSent", "USER user\r\n").toStdString();
    EXPECT_TRUE(reply.match(FTPClient::traceLine("FtpCmdResp", "\n230 Logged in.\r\n")).hasMatch());
    // A progress name that is neither a sent command nor a reply gives an empty line, so no trace
    // entry is made for it.
    EXPECT_TRUE(FTPClient::traceLine("PercentDone", "12").isEmpty());
    EXPECT_TRUE(FTPClient::traceLine("", "x").isEmpty());

    // The profile as the delegate collects the log-in of a real connection.
    FtpTestServer server;
    // Explicit TLS is used so that the trace must also show AUTH TLS before the log-in.
    ASSERT_TRUE(server.start(serverOptions(FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::Explicit)))
        << server.process().log();
    Profile profile;
    connectProfile(profile, server);
    std::unique_ptr<FTPClient> client = profile.newFTPClient();
    // With the profile as the delegate, every trace line lands in profile.debugLogs().
    client->setDelegate(&profile);
    ASSERT_TRUE(client->Connect()) << client->LastErrorText().toStdString();
    const QString trace = profile.debugLogs();
    // The password is traced as four asterisks, and the check below requires that the word
    // "secret" never appears in the trace.
    EXPECT_TRUE(trace.contains(QStringLiteral("> PASS ****\n"))) << trace.toStdString();
    EXPECT_TRUE(trace.contains(QStringLiteral("> AUTH TLS\n")));
    EXPECT_FALSE(trace.contains(QStringLiteral("secret")));
}

// A cancelled run aborts whatever its client is transferring; a delegate
// without an answer leaves the transfer alone.
TEST(FTPClientTest, CancelledProfileAbortsTheTransferOfItsClient)
{
    // 4 << 20 is 4 MiB, enough data for a cancel to cut the transfer off before its end.
    FtpTestServer server;
    ASSERT_TRUE(server.start(serverOptions())) << server.process().log();
    const QString local = q(makeTempFolder("local")) + "/big.bin";
    writeFileAt(local, QByteArray(4 << 20, 'z'));
    Profile profile;
    connectProfile(profile, server);

    std::unique_ptr<FTPClient> client = profile.newFTPClient();
    TraceDelegate silent;
    // TraceDelegate gives no answer on cancel, so the upload below runs to its end.
    client->setDelegate(&silent);
    ASSERT_TRUE(client->Connect()) << client->LastErrorText().toStdString();
    ASSERT_TRUE(client->PutFile(local, QStringLiteral("/kept.bin"))) << client->LastErrorText().toStdString();
    EXPECT_EQ(QFileInfo(q(server.root()) + "/kept.bin").size(), 4 << 20);
    {
        // A download tells its rate to the system log.
        SystemLog::Capture systemLog;
        // SystemLog::Capture collects what is written to the system log while it is in scope. A
        // finished download must write a line "DownloadRate=" followed by digits.
        ASSERT_TRUE(client->GetFile(QStringLiteral("/kept.bin"), local + ".back"))
            << client->LastErrorText().toStdString();
        EXPECT_FALSE(systemLog.lines().filter(QRegularExpression("^DownloadRate=[0-9]+$")).isEmpty())
            << systemLog.lines().join('\n').toStdString();
    }

    // With the cancelled profile as the delegate, the next upload fails and the server keeps fewer
    // than the 4 MiB sent.
    client->setDelegate(&profile);
    profile.setIsCancelled(true);
    EXPECT_FALSE(client->PutFile(local, QStringLiteral("/aborted.bin")));
    EXPECT_LT(QFileInfo(q(server.root()) + "/aborted.bin").size(), 4 << 20);

    // With no delegate, PercentDone leaves abort false. With a delegate that gives no answer,
    // abort keeps the true it was set to.
    bool abort = false;
    client->setDelegate(nullptr);
    client->progress()->PercentDone(50, abort);
    EXPECT_FALSE(abort);
    abort = true;
    client->setDelegate(&silent);
    client->progress()->PercentDone(50, abort);
    EXPECT_TRUE(abort) << "the flag stays as the component set it";
}

} // namespace
