// Transfers: progress events, restarts after a cut data connection, abort, IPv6.
#include "FtpClientFixture.h"

#include <QDateTime>
#include <QFileInfo>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

using namespace tidewell::test;
namespace fs = std::filesystem;

namespace {

// Fixture for most tests here: it sets the data-connection mode before calling connect(), so the
// mode is already in place for the session's first command. connect()'s result is not checked
// here, so each test asserts it with ASSERT_CONNECTED.
struct Connected : ServerAndClient
{
    // Options default to the fixture server's defaults and passive mode; only the IPv6 test passes
    // false to get active mode.
    explicit Connected(const FtpTestServer::Options &options = {}, bool passive = true) : ServerAndClient(options)
    {
        client.setPassive(passive);
        connect();
    }
};

TEST(FtpComponentTransfer, eventsReportPercentRatesAndEveryCommandAndReply)
{
    Connected c;
    ASSERT_CONNECTED(c);
    // The 5 extra bytes keep the size off a whole number of MiB.
    const std::string payload = randomBytes(3 * 1024 * 1024 + 5);
    const std::string local = makeTempFolder("local");
    writeFile(local + "/a.bin", payload);

    ASSERT_TRUE(c.client.PutFile(q(local + "/a.bin"), QStringLiteral("a.bin")))
        << c.client.LastErrorText().toStdString();
    // An upload has a known local size, so percentages are reported even though no expected size
    // was set.
    ASSERT_FALSE(c.recorder.percents.empty());
    // Sorted together with no equal neighbours means strictly increasing: a repeated value or a
    // step back fails one of the two checks.
    EXPECT_TRUE(std::is_sorted(c.recorder.percents.begin(), c.recorder.percents.end()));
    EXPECT_EQ(std::adjacent_find(c.recorder.percents.begin(), c.recorder.percents.end()), c.recorder.percents.end())
        << "a percentage is reported only when it grows";
    EXPECT_EQ(c.recorder.percents.back(), 100);
    ASSERT_FALSE(c.recorder.uploads.empty());
    // The rate events carry a running byte count, so the last one equals the payload size: 3 *
    // 1024 * 1024 + 5 = 3145733.
    EXPECT_EQ(c.recorder.uploads.back(), static_cast<qint64>(payload.size())) << "the last rate event has every byte";
    EXPECT_GT(c.recorder.rates.back(), 0);
    // Upload and download counts are kept apart: an upload adds nothing to downloads.
    EXPECT_TRUE(c.recorder.downloads.empty());

    // The base of the percentage is the expected size, when one is given; and it
    // applies to the next transfer only.
    c.recorder.percents.clear();
    // The expected size is four times the real one, so the transfer ends a quarter of the way:
    // 3145733 of 12582932 bytes gives 25.
    c.client.setProgressMonSize64(static_cast<qint64>(payload.size()) * 4);
    ASSERT_TRUE(c.client.GetFile(QStringLiteral("a.bin"), q(local + "/b.bin")));
    EXPECT_EQ(readFile(local + "/b.bin"), payload);
    ASSERT_FALSE(c.recorder.percents.empty());
    EXPECT_EQ(c.recorder.percents.back(), 25);
    EXPECT_EQ(c.recorder.downloads.back(), static_cast<qint64>(payload.size()));
    // Both lists are cleared so the next checks see only the second download.
    c.recorder.percents.clear();
    c.recorder.downloads.clear();
    ASSERT_TRUE(c.client.GetFile(QStringLiteral("a.bin"), q(local + "/b.bin")));
    // No size was set again before this call, so an empty list shows the earlier
    // setProgressMonSize64 value did not carry over.
    EXPECT_TRUE(c.recorder.percents.empty()) << "pyftpdlib announces no size, and none was set";
    // The list was cleared, but back() also equals one payload and not two, which shows the count
    // restarts at 0 for each call.
    EXPECT_EQ(c.recorder.downloads.back(), static_cast<qint64>(payload.size())) << "rates count from 0 for each call";

    // Trace lines start with "> " for commands sent and "< " for replies received.
    EXPECT_TRUE(c.recorder.trace.contains(QStringLiteral("> USER user")));
    // The password goes out masked as ****.
    EXPECT_TRUE(c.recorder.trace.contains(QStringLiteral("> PASS ****")));
    // The whole trace is joined into one string, so "secret" appearing anywhere in any event fails
    // the check.
    EXPECT_FALSE(c.recorder.trace.join(QLatin1Char('\n')).contains(QStringLiteral("secret")));
    // The relative name a.bin is sent as the absolute path /a.bin.
    EXPECT_TRUE(c.recorder.trace.contains(QStringLiteral("> STOR /a.bin")));
    EXPECT_TRUE(c.recorder.trace.contains(QStringLiteral("< 226 Transfer complete.")));
    // filter() counts the events that contain the FEAT reply's first line; a split reply would
    // give one event per line and still match only once, so this also rests on the other lines not
    // repeating that header.
    EXPECT_TRUE(c.recorder.trace.filter(QStringLiteral("< 211-Features supported:")).size() == 1)
        << "a multi-line reply is one event";
}

// The first transfer loses its data connection part way; the restarted one sends or
// fetches only the rest, and the file comes out whole; also over TLS data
// channels, where the cut comes in the middle of the records a read takes in.
TEST(FtpComponentTransfer, restartContinuesAfterACutDataConnection)
{
    // Each direction is run plainly and over explicit TLS, four runs in all, each with its own
    // server.
    for (const auto &[upload, tls] : {std::pair{true, FtpTestServer::Tls::None},
                                      std::pair{false, FtpTestServer::Tls::None},
                                      std::pair{true, FtpTestServer::Tls::Explicit},
                                      std::pair{false, FtpTestServer::Tls::Explicit}}) {
        SCOPED_TRACE(std::string(upload ? "upload" : "download") +
                     (tls == FtpTestServer::Tls::Explicit ? ", explicit TLS" : ""));
        FtpTestServer::Options options;
        options.tls = tls;
        // The server is started with --drop-after 400000 and --drop-times 1; the run below expects
        // the first transfer to fail with 426 after part of the file has arrived.
        options.extra = {"--drop-after", "400000", "--drop-times", "1"};
        Connected c(options);
        ASSERT_CONNECTED(c);
        const std::string payload = randomBytes(2 * 1024 * 1024 + 77);
        const std::string local = makeTempFolder("local");
        const std::string localFile = local + "/f.bin";
        const QString remote = QStringLiteral("f.bin");
        // The source of the transfer is the local file for an upload and the file in the server
        // root for a download.
        if (upload)
            writeFile(localFile, payload);
        else
            writeFile(c.server.root() + "/f.bin", payload);
        // run repeats the same direction every time, so the failed try, the restart and the fresh
        // start all move the same file.
        auto run = [&] {
            return upload ? c.client.PutFile(q(localFile), remote) : c.client.GetFile(remote, q(localFile));
        };

        EXPECT_FALSE(run());
        EXPECT_TRUE(c.client.LastErrorText().contains(QStringLiteral("426"))) << c.client.LastErrorText().toStdString();
        // The cut may also have closed the control connection; reconnecting keeps the restart test
        // independent of which way the client handled it.
        if (!c.client.IsConnected()) {
            ASSERT_TRUE(c.client.Connect()) << c.client.LastErrorText().toStdString();
        }
        // The destination's current length is the offset the restart must use.
        const std::string partial = readFile(upload ? c.server.root() + "/f.bin" : localFile);
        // An offset strictly between 0 and the full size is needed for a real restart; 0 or the
        // full size would not test resuming.
        ASSERT_GT(partial.size(), 0u);
        ASSERT_LT(partial.size(), payload.size());

        // Cleared so the back() values below count only the restarted transfer.
        c.recorder.uploads.clear();
        c.recorder.downloads.clear();
        c.client.setRestartNext(true);
        ASSERT_TRUE(run()) << c.client.LastErrorText().toStdString() << "\n" << c.server.process().log();
        EXPECT_EQ(readFile(c.server.root() + "/f.bin"), payload);
        EXPECT_EQ(readFile(localFile), payload);
        const std::vector<qint64> &rates = upload ? c.recorder.uploads : c.recorder.downloads;
        ASSERT_FALSE(rates.empty());
        // Only the rest is moved: with 2097229 bytes in all and, say, 400000 already there, back()
        // is 1697229.
        EXPECT_EQ(rates.back(), static_cast<qint64>(payload.size() - partial.size()));
        // Exactly one REST, carrying the partial length as its offset.
        EXPECT_EQ(c.recorder.sent(QStringLiteral("REST ") + QString::number(partial.size())), 1);

        // Restart applies to one transfer: the next one starts over.
        c.recorder.trace.clear();
        // The restart flag was used up by the previous call, so this run must send no REST and
        // rewrite the whole file.
        ASSERT_TRUE(run());
        EXPECT_EQ(c.recorder.sent(QStringLiteral("REST")), 0);
        EXPECT_EQ(readFile(upload ? c.server.root() + "/f.bin" : localFile), payload);
    }
}

// A download restarted over a local file that is already longer than the remote one
// must not leave stale bytes behind; an upload over a longer remote file starts over.
TEST(FtpComponentTransfer, restartOverALongerDestinationStartsOver)
{
    // Upload half: a 1000-byte local file over a 5000-byte remote one, with the restart flag set.
    Connected c;
    ASSERT_CONNECTED(c);
    const std::string payload = randomBytes(1000);
    const std::string local = makeTempFolder("local");
    writeFile(local + "/up.bin", payload);
    // The remote file is longer than the local one, so a restart offset taken from it would lie
    // past the end of the source.
    writeFile(c.server.root() + "/up.bin", randomBytes(5000, 3));
    c.client.setRestartNext(true);
    ASSERT_TRUE(c.client.PutFile(q(local + "/up.bin"), QStringLiteral("up.bin")));
    // The remote file must be exactly the 1000 new bytes, with no tail left over from the old
    // 5000.
    EXPECT_EQ(readFile(c.server.root() + "/up.bin"), payload);

    // Download half: a 5000-byte local file stands in front of the 1000-byte remote one.
    writeFile(local + "/down.bin", randomBytes(5000, 4));
    c.client.setRestartNext(true);
    ASSERT_TRUE(c.client.GetFile(QStringLiteral("up.bin"), q(local + "/down.bin")));
    EXPECT_EQ(readFile(local + "/down.bin"), payload);
}

// Whatever the local file held before, a download leaves exactly the server's bytes:
// no stale tail of a longer file, nothing lost of a restart from a file that is
// exactly as long as its offset, and an empty server file empties the local one.
// Also over TLS from vsftpd, where the file spans many records and file writes.
TEST(FtpComponentTransfer, aDownloadLeavesExactlyTheServersBytes)
{
    // Plain pyftpdlib, and vsftpd over explicit TLS.
    for (const auto &[kind, tls] : {std::pair{FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None},
                                    std::pair{FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::Explicit}}) {
        SCOPED_TRACE(kind == FtpTestServer::Kind::Vsftpd ? "vsftpd, explicit TLS" : "pyftpdlib, plain");
        FtpTestServer::Options options;
        options.kind = kind;
        options.tls = tls;
        Connected c(options);
        ASSERT_CONNECTED(c);
        // 700 KiB plus 3 bytes, so the file spans many reads and does not end on a KiB boundary.
        const std::string payload = randomBytes(700 * 1024 + 3);
        writeFile(c.server.root() + "/f.bin", payload);
        // A zero-length remote file, for the case that must truncate a longer local file to
        // nothing.
        writeFile(c.server.root() + "/empty.bin", "");
        const std::string local = makeTempFolder("local");
        // before holds the local content to write before the download, or nullopt when no local
        // file should exist; restart sets the restart flag for that one call; expected is what the
        // file must hold afterwards.
        struct Case
        {
            const char *name;
            const char *remote;
            std::optional<std::string> before;
            bool restart;
            std::string expected;
        };
        // Restart from the first part: the local file is exactly the first 300 KiB of the payload,
        // so the download resumes at that offset. Restart over a longer file: the local file is
        // one byte longer than the remote one, so resuming is impossible and the download must
        // start over.
        const Case cases[] = {
            {"no local file", "f.bin", std::nullopt, false, payload},
            {"an empty local file", "f.bin", std::string(), false, payload},
            {"a shorter local file", "f.bin", randomBytes(1000, 3), false, payload},
            {"a longer local file", "f.bin", randomBytes(payload.size() + 5000, 4), false, payload},
            {"a longer local file, empty server file", "empty.bin", randomBytes(5000, 5), false, ""},
            {"a restart from the first part", "f.bin", payload.substr(0, 300 * 1024), true, payload},
            {"a restart over a longer local file", "f.bin", randomBytes(payload.size() + 1, 6), true, payload},
        };
        // A fresh file name per case keeps leftovers from one case out of the next.
        int index = 0;
        for (const Case &each : cases) {
            SCOPED_TRACE(each.name);
            const std::string path = local + "/" + std::to_string(index++) + ".bin";
            // When before is nullopt nothing is written, so the path does not exist when the
            // download starts.
            if (each.before)
                writeFile(path, *each.before);
            // Set on every case, false included, so each case runs in the mode it names.
            c.client.setRestartNext(each.restart);
            ASSERT_TRUE(c.client.GetFile(QString::fromLatin1(each.remote), q(path)))
                << c.client.LastErrorText().toStdString();
            const std::string after = readFile(path);
            // A plain comparison with EXPECT_TRUE prints the two sizes on failure instead of
            // dumping hundreds of KiB of bytes.
            EXPECT_TRUE(after == each.expected) << after.size() << " bytes, expected " << each.expected.size();
        }
    }
}

// Writing starts only when the server sends: a refused download keeps the old local
// file whole, and leaves no empty file where there was none.
TEST(FtpComponentTransfer, aRefusedDownloadLeavesTheLocalFileAlone)
{
    Connected c;
    ASSERT_CONNECTED(c);
    const std::string local = makeTempFolder("local");
    writeFile(local + "/keep.txt", "precious");
    // vanished.txt does not exist on the server, so the download is refused and the old local
    // content must survive.
    EXPECT_FALSE(c.client.GetFile(QStringLiteral("vanished.txt"), q(local + "/keep.txt")));
    EXPECT_EQ(readFile(local + "/keep.txt"), "precious");
    // A refused download must not create an empty file at a new path.
    EXPECT_FALSE(c.client.GetFile(QStringLiteral("vanished.txt"), q(local + "/new.txt")));
    EXPECT_FALSE(fs::exists(local + "/new.txt"));
    // With restart set, a refusal must also leave the local file untouched.
    c.client.setRestartNext(true);
    EXPECT_FALSE(c.client.GetFile(QStringLiteral("vanished.txt"), q(local + "/keep.txt")));
    EXPECT_EQ(readFile(local + "/keep.txt"), "precious");
}

TEST(FtpComponentTransfer, abortEndsTheTransferAndLeavesTheClientUsable)
{
    // Plain, explicit and implicit TLS, so the abort is tried on both kinds of data channel.
    const std::pair<FtpTestServer::Kind, FtpTestServer::Tls> servers[] = {
        {FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::None},
        {FtpTestServer::Kind::Pyftpdlib, FtpTestServer::Tls::Explicit},
        {FtpTestServer::Kind::Vsftpd, FtpTestServer::Tls::Implicit},
    };
    for (const bool upload : {true, false}) {
        for (const auto &[kind, tls] : servers) {
            SCOPED_TRACE(std::string(upload ? "upload to " : "download from ") +
                         (kind == FtpTestServer::Kind::Vsftpd ? "vsftpd" : "pyftpdlib") +
                         (tls == FtpTestServer::Tls::None ? " plain" : " TLS"));
            FtpTestServer::Options options;
            options.kind = kind;
            options.tls = tls;
            Connected c(options);
            ASSERT_CONNECTED(c);
            // 24 MiB, so an abort at 5 percent comes long before the end.
            const std::string payload = randomBytes(24 * 1024 * 1024);
            const std::string local = makeTempFolder("local");
            writeFile(upload ? local + "/big.bin" : c.server.root() + "/big.bin", payload);
            // The recorder is set to abort at 5 percent. The size is given so that downloads
            // report percentages as well.
            c.recorder.abortAt = 5;
            c.client.setProgressMonSize64(static_cast<qint64>(payload.size()));
            const bool ok = upload ? c.client.PutFile(q(local + "/big.bin"), QStringLiteral("big.bin"))
                                   : c.client.GetFile(QStringLiteral("big.bin"), q(local + "/big.bin"));
            EXPECT_FALSE(ok);
            EXPECT_TRUE(c.client.LastErrorText().contains(QStringLiteral("aborted")))
                << c.client.LastErrorText().toStdString();
            // Exactly one event at or above 5: the one that raised the abort. Any later event
            // would add a second.
            EXPECT_EQ(
                std::count_if(c.recorder.percents.begin(), c.recorder.percents.end(), [](int p) { return p >= 5; }), 1)
                << "no event after the abort";
            const std::vector<qint64> &rates = upload ? c.recorder.uploads : c.recorder.downloads;
            ASSERT_FALSE(rates.empty());
            // The last byte count stays under half of the file, so the transfer stopped soon after
            // the abort.
            EXPECT_LT(rates.back(), static_cast<qint64>(payload.size()) / 2);

            // Usable, or cleanly reconnectable.
            c.recorder.abortAt = -1;
            // An abort may close the control connection; a reconnect is accepted as long as it
            // works.
            if (!c.client.IsConnected()) {
                ASSERT_TRUE(c.client.Connect()) << c.client.LastErrorText().toStdString();
            }
            // A SIZE reply after the abort shows the replies are still matched to their commands.
            // big.bin exists in both directions: a partial upload or the source of the download.
            EXPECT_EQ(c.client.GetSizeByName64(QStringLiteral("big.bin")) >= 0, true)
                << c.client.LastErrorText().toStdString();
            writeFile(local + "/small.txt", "small");
            EXPECT_TRUE(c.client.PutFile(q(local + "/small.txt"), QStringLiteral("small.txt")))
                << c.client.LastErrorText().toStdString();
            EXPECT_EQ(readFile(c.server.root() + "/small.txt"), "small");
        }
    }
}

TEST(FtpComponentTransfer, ipv6PassiveAndActive)
{
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        FtpTestServer::Options options;
        // Server and client meet on the IPv6 loopback address.
        options.host = "::1";
        Connected c(options, passive);
        ASSERT_CONNECTED(c);
        const std::string local = makeTempFolder("local");
        writeFile(local + "/six.txt", "over IPv6");
        ASSERT_TRUE(c.client.PutFile(q(local + "/six.txt"), QStringLiteral("six.txt")))
            << c.client.LastErrorText().toStdString();
        EXPECT_EQ(readFile(c.server.root() + "/six.txt"), "over IPv6");
        // A listing of the server root that holds only the uploaded file.
        ASSERT_EQ(c.client.GetDirCount(), 1);
        EXPECT_EQ(c.client.GetFilename(0), QStringLiteral("six.txt"));
        // Two data connections, one for the upload and one for the listing. In active mode each is
        // announced with EPRT, where network protocol 2 means IPv6.
        EXPECT_EQ(c.recorder.sent(passive ? QStringLiteral("EPSV") : QStringLiteral("EPRT |2|::1|")), 2);
    }
}

TEST(FtpComponentTransfer, localFileProblemsFailBeforeAnyTransfer)
{
    Connected c;
    ASSERT_CONNECTED(c);
    // The missing local source is named in the error text.
    EXPECT_FALSE(c.client.PutFile(QStringLiteral("/nonexistent/file"), QStringLiteral("x.bin")));
    EXPECT_TRUE(c.client.LastErrorText().contains(QStringLiteral("/nonexistent/file")));
    writeFile(c.server.root() + "/y.bin", "data");
    // The trace is cleared so the count below covers only the failed download.
    c.recorder.trace.clear();
    c.client.setRestartNext(true);
    // The local folder does not exist, so the download fails before any command goes out, even
    // with restart set.
    EXPECT_FALSE(c.client.GetFile(QStringLiteral("y.bin"), QStringLiteral("/nonexistent/dir/y.bin")));
    EXPECT_EQ(c.recorder.sent(QString()), 0) << "no command at all, so no REST is left pending";
    // A download the server refuses must leave the control connection up.
    EXPECT_FALSE(c.client.GetFile(QStringLiteral("missing.bin"), q(makeTempFolder("l") + "/m.bin")));
    EXPECT_TRUE(c.client.IsConnected());
}

} // namespace

namespace {

// Every data connection resumes a TLS session; with single-use tickets (vsftpd) the
// pool must be refilled by each transfer, uploads included.
TEST(FtpComponentTransfer, manyTransfersOnOneTlsConnection)
{
    // vsftpd first, where each TLS session ticket can be used only once.
    for (const auto kind : {FtpTestServer::Kind::Vsftpd, FtpTestServer::Kind::Pyftpdlib}) {
        SCOPED_TRACE(kind == FtpTestServer::Kind::Vsftpd ? "vsftpd" : "pyftpdlib");
        FtpTestServer::Options options;
        options.kind = kind;
        options.tls = FtpTestServer::Tls::Explicit;
        Connected c(options);
        ASSERT_CONNECTED(c);
        const std::string local = makeTempFolder("local");
        // Thirty rounds of upload, download and listing, each with its own data connection.
        for (int i = 0; i < 30; ++i) {
            const std::string name = "f" + std::to_string(i);
            writeFile(local + "/" + name, name);
            ASSERT_TRUE(c.client.PutFile(q(local + "/" + name), q(name)))
                << i << c.client.LastErrorText().toStdString();
            // Every download reuses the same local file name, so a stale byte from a previous
            // round would show in the next comparison.
            ASSERT_TRUE(c.client.GetFile(q(name), q(local + "/back"))) << i << c.client.LastErrorText().toStdString();
            ASSERT_EQ(readFile(local + "/back"), name);
            // The server root gains one file per round; "back" exists only locally.
            ASSERT_EQ(c.client.GetDirCount(), i + 1) << i << c.client.LastErrorText().toStdString();
        }
        // A single USER shows the client never reconnected.
        EXPECT_EQ(c.recorder.sent(QStringLiteral("USER")), 1);
    }
}

// Once EPSV has worked on a connection, the transfer command goes out with the
// next EPSV: a refused one must leave the replies in step and the connection
// usable, plain and over TLS.
TEST(FtpComponentTransfer, aCommandSentWithItsEpsvThatIsRefusedKeepsTheRepliesInStep)
{
    for (const auto kind : {FtpTestServer::Kind::Vsftpd, FtpTestServer::Kind::Pyftpdlib}) {
        for (const auto tls : {FtpTestServer::Tls::None, FtpTestServer::Tls::Explicit}) {
            SCOPED_TRACE(std::string(kind == FtpTestServer::Kind::Vsftpd ? "vsftpd" : "pyftpdlib") +
                         (tls == FtpTestServer::Tls::None ? " plain" : " TLS"));
            FtpTestServer::Options options;
            options.kind = kind;
            options.tls = tls;
            Connected c(options);
            ASSERT_CONNECTED(c);
            const std::string local = makeTempFolder("local");
            writeFile(local + "/a", "first");
            writeFile(local + "/b", "second");
            // This first transfer succeeds, so EPSV has worked before the refused commands below.
            ASSERT_TRUE(c.client.PutFile(q(local + "/a"), QStringLiteral("a"))) << c.client.LastErrorText().toStdString();
            // Refused because the remote folder does not exist.
            EXPECT_FALSE(c.client.PutFile(q(local + "/a"), QStringLiteral("no/such/folder/a")));
            // A refused download must not create the local file.
            EXPECT_FALSE(c.client.GetFile(QStringLiteral("missing"), q(local + "/missing")));
            EXPECT_FALSE(fs::exists(local + "/missing"));
            // If the replies had slipped by one after the two refusals, this upload, the download
            // and the checks below would see the wrong replies.
            ASSERT_TRUE(c.client.PutFile(q(local + "/b"), QStringLiteral("b"))) << c.client.LastErrorText().toStdString();
            ASSERT_TRUE(c.client.GetFile(QStringLiteral("a"), q(local + "/back")))
                << c.client.LastErrorText().toStdString();
            EXPECT_EQ(readFile(local + "/back"), "first");
            EXPECT_EQ(readFile(c.server.root() + "/b"), "second");
            ASSERT_EQ(c.client.GetDirCount(), 2) << c.client.LastErrorText().toStdString();
            // "second" is 6 bytes.
            EXPECT_EQ(c.client.GetSizeByName64(QStringLiteral("b")), 6);
            // The trace is printed on failure to show where the replies went out of step.
            EXPECT_EQ(c.recorder.sent(QStringLiteral("USER")), 1) << c.recorder.trace.join('\n').toStdString();
        }
    }
}

// The times and renames of several buffers leave in one write: a buffer
// that is missing fails its RNFR, the RNTO behind it must rename nothing
// (both servers answer 503) and the next buffers' replies stay in step.
TEST(FtpComponentTransfer, buffersRenamedTogetherRenameOnlyThoseWhoseRnfrWorked)
{
    for (const auto kind : {FtpTestServer::Kind::Vsftpd, FtpTestServer::Kind::Pyftpdlib}) {
        SCOPED_TRACE(kind == FtpTestServer::Kind::Vsftpd ? "vsftpd" : "pyftpdlib");
        FtpTestServer::Options options;
        options.kind = kind;
        Connected c(options);
        ASSERT_CONNECTED(c);
        // a.buf exists and a does not; b.buf is missing while b holds older content; c.buf and c
        // both exist, so the rename replaces c.
        const std::string root = c.server.root();
        writeFile(root + "/a.buf", "new a");
        writeFile(root + "/b", "old b");
        writeFile(root + "/c.buf", "new c");
        writeFile(root + "/c", "old c");
        // A fixed UTC time, so it can be compared with the file time read back below.
        const QDateTime time = QDateTime::fromString(QStringLiteral("2024-03-10T08:00:00Z"), Qt::ISODate);
        // Each entry names a buffer, the final name and the time to set. RenameBuffers writes the
        // results back into the list.
        QList<FtpComponent::BufferRename> renames{{QStringLiteral("a.buf"), QStringLiteral("a"), time},
                                                  {QStringLiteral("b.buf"), QStringLiteral("b"), time},
                                                  {QStringLiteral("c.buf"), QStringLiteral("c"), time}};

        // The list is passed so the renamed and timeSet results can be read from it afterwards.
        c.client.RenameBuffers(renames);

        EXPECT_TRUE(renames[0].renamed);
        // b.buf does not exist, so its RNFR fails and it counts as not renamed.
        EXPECT_FALSE(renames[1].renamed);
        EXPECT_TRUE(renames[2].renamed) << c.recorder.trace.join('\n').toStdString();
        EXPECT_EQ(readFile(root + "/a"), "new a");
        // b keeps its old content: the RNTO sent after the failed RNFR renamed nothing.
        EXPECT_EQ(readFile(root + "/b"), "old b");
        EXPECT_EQ(readFile(root + "/c"), "new c");
        // Both renamed buffers are gone under their old names.
        EXPECT_FALSE(fs::exists(root + "/a.buf") || fs::exists(root + "/c.buf"));
        // pyftpdlib offers MFMT; vsftpd's time verb is not known on this
        // connection yet, so no time goes out ahead of the replies there.
        if (kind == FtpTestServer::Kind::Pyftpdlib) {
            EXPECT_TRUE(renames[2].timeSet);
            EXPECT_EQ(QFileInfo(q(root + "/c")).lastModified().toUTC(), time);
        } else {
            EXPECT_EQ(c.recorder.sent(QStringLiteral("MDTM")), 0);
        }
        // A SIZE reply of 5, the length of "new c", shows the replies after the batch are still
        // matched to their commands.
        EXPECT_EQ(c.client.GetSizeByName64(QStringLiteral("c")), 5);
    }
}

} // namespace

namespace {

// Transfer workers: one client per thread, all at once, against one TLS server,
// meeting its certificate for the first time together.
TEST(FtpComponentTransfer, clientsOnSeveralThreadsWorkAtOnce)
{
    // A separate server of its own instead of a fixture, because every thread builds its own
    // client.
    FtpTestServer server;
    FtpTestServer::Options options;
    options.kind = FtpTestServer::Kind::Vsftpd;
    options.tls = FtpTestServer::Tls::Implicit;
    ASSERT_TRUE(server.start(options)) << server.process().log();
    const std::string local = makeTempFolder("local");
    constexpr int kClients = 4;
    constexpr int kFiles = 10;
    // Atomic, because all the workers increment it at the same time.
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kClients; ++w) {
        // w is captured by value, since the loop variable changes while the threads run;
        // everything else is captured by reference.
        workers.emplace_back([&, w] {
            // Each thread has its own recorder and client; the threads share only the server and
            // the local folder.
            EventRecorder recorder;
            FtpComponent client;
            configureClient(client, server, recorder);
            // A failed connect counts once and ends that worker without transfers.
            if (!client.Connect()) {
                ++failures;
                return;
            }
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
                // Names carry the worker and round, so no two threads write the same file. Size
                // and the second argument differ for every file.
                writeFile(local + "/" + name, randomBytes(100 * 1024 + i, static_cast<unsigned>(w * 100 + i)));
                if (!client.PutFile(q(local + "/" + name), q(name)) ||
                    !client.GetFile(q(name), q(local + "/" + name + ".back")))
                    ++failures;
            }
            client.Disconnect();
        });
    }
    // Every thread is joined before any result is read.
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_EQ(failures.load(), 0);
    for (int w = 0; w < kClients; ++w) {
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
            // Each uploaded file must match its source, and each download must match it too.
            EXPECT_EQ(readFile(server.root() + "/" + name), readFile(local + "/" + name)) << name;
            EXPECT_EQ(readFile(local + "/" + name + ".back"), readFile(local + "/" + name)) << name;
        }
    }
}

} // namespace

namespace {

// A server that refuses REST: a restarted upload appends with APPE, a restarted
// download starts over; both end with the whole file.
TEST(FtpComponentTransfer, withoutRestAnUploadAppendsAndADownloadStartsOver)
{
    FtpTestServer::Options options;
    // The server refuses the REST command.
    options.extra = {"--refuse", "REST"};
    Connected c(options);
    ASSERT_CONNECTED(c);
    const std::string payload = randomBytes(300000);
    const std::string local = makeTempFolder("local");
    writeFile(local + "/up.bin", payload);
    // The remote file holds the first 100000 bytes of the payload.
    writeFile(c.server.root() + "/up.bin", payload.substr(0, 100000));
    c.client.setRestartNext(true);
    ASSERT_TRUE(c.client.PutFile(q(local + "/up.bin"), QStringLiteral("up.bin"))) << c.client.LastErrorText().toStdString();
    EXPECT_EQ(readFile(c.server.root() + "/up.bin"), payload);
    // With REST refused, the restarted upload appends with APPE. It sends 300000 - 100000 = 200000
    // bytes.
    EXPECT_EQ(c.recorder.sent(QStringLiteral("APPE /up.bin")), 1);
    EXPECT_EQ(c.recorder.uploads.back(), 200000);

    // The local file holds the first 1000 bytes; without REST the download fetches all 300000
    // bytes and replaces them.
    writeFile(local + "/down.bin", payload.substr(0, 1000));
    c.client.setRestartNext(true);
    ASSERT_TRUE(c.client.GetFile(QStringLiteral("up.bin"), q(local + "/down.bin")))
        << c.client.LastErrorText().toStdString();
    EXPECT_EQ(readFile(local + "/down.bin"), payload);
    EXPECT_EQ(c.recorder.downloads.back(), 300000);
}

} // namespace
