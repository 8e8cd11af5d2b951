// Servers that misbehave: refused commands, stalls, garbage, NAT'd PASV addresses,
// failed log-ins; and what the client refuses to send.
#include "FtpClientFixture.h"
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <filesystem>
#include <thread>

using namespace tidewell::test;
namespace fs = std::filesystem;

namespace {

// Builds the options a Session starts its server with: the extra command-line arguments and
// whether the control connection uses no TLS, explicit TLS or implicit TLS. Every other option
// keeps its default.
FtpTestServer::Options withArguments(std::vector<std::string> extra, FtpTestServer::Tls tls)
{
    FtpTestServer::Options options;
    options.extra = std::move(extra);
    options.tls = tls;
    return options;
}

// Not connected yet: some tests look at the connection attempt itself.
struct Session : ServerAndClient
{
    // Starts the server and sets up the client through ServerAndClient, but never connects. Each
    // test decides when Connect runs and can change settings before it.
    explicit Session(std::vector<std::string> extra = {}, FtpTestServer::Tls tls = FtpTestServer::Tls::None)
        : ServerAndClient(withArguments(std::move(extra), tls))
    {
    }
};

// Stops the test when the server did not start or the log-in failed, and prints the client's last
// error. Unlike ASSERT_CONNECTED, this macro calls connect() itself.
#define ASSERT_CONNECT(s)                                                                                              \
    ASSERT_STARTED(s);                                                                                                 \
    ASSERT_TRUE((s).connect()) << (s).client.LastErrorText().toStdString()

// The server refuses RNFR, MKD, RMD and DELE. Each of those calls must fail on its own, and the
// connection must stay usable for the commands after it.
TEST(FtpComponentFaults, refusedCommandsFailTheirOperationOnly)
{
    Session s({"--refuse", "RNFR,MKD,RMD,DELE"});
    ASSERT_CONNECT(s);
    writeFile(s.server.root() + "/a.txt", "a");
    fs::create_directory(s.server.root() + "/d");
    EXPECT_FALSE(s.client.RenameRemoteFile(QStringLiteral("a.txt"), QStringLiteral("b.txt")));
    // A rename is two commands. After a refused first command, the client must stop rather than
    // send the second.
    EXPECT_EQ(s.recorder.sent(QStringLiteral("RNTO")), 0) << "no RNTO after a refused RNFR";
    EXPECT_FALSE(s.client.CreateRemoteDir(QStringLiteral("new")));
    EXPECT_FALSE(s.client.RemoveRemoteDir(QStringLiteral("d")));
    EXPECT_FALSE(s.client.DeleteRemoteFile(QStringLiteral("a.txt")));
    // Checked after the last refused call, DELE, so the error text comes from that call.
    EXPECT_TRUE(s.client.LastErrorText().contains(QStringLiteral("Refused by test server")))
        << s.client.LastErrorText().toStdString();
    // The refused commands changed nothing on disk: the file and folder remain, and no new folder
    // appeared.
    EXPECT_TRUE(fs::exists(s.server.root() + "/a.txt"));
    EXPECT_TRUE(fs::exists(s.server.root() + "/d"));
    EXPECT_FALSE(fs::exists(s.server.root() + "/new"));

    const std::string local = makeTempFolder("local");
    writeFile(local + "/x.refuse", "x");
    // The refusal follows the remote name: the same local file put as x.ok is stored with its
    // bytes intact.
    EXPECT_FALSE(s.client.PutFile(q(local + "/x.refuse"), QStringLiteral("x.refuse")));
    EXPECT_FALSE(fs::exists(s.server.root() + "/x.refuse"));
    // A refused upload must not drop the control connection.
    EXPECT_TRUE(s.client.IsConnected());
    ASSERT_TRUE(s.client.PutFile(q(local + "/x.refuse"), QStringLiteral("x.ok")));
    EXPECT_EQ(readFile(s.server.root() + "/x.ok"), "x");
}

TEST(FtpComponentFaults, refusedRntoLeavesTheFileInPlace)
{
    // This server accepts RNFR but refuses RNTO, the second half of the rename.
    Session s({"--refuse", "RNTO"});
    ASSERT_CONNECT(s);
    writeFile(s.server.root() + "/a.txt", "a");
    EXPECT_FALSE(s.client.RenameRemoteFile(QStringLiteral("a.txt"), QStringLiteral("b.txt")));
    EXPECT_TRUE(fs::exists(s.server.root() + "/a.txt"));
    EXPECT_FALSE(fs::exists(s.server.root() + "/b.txt"));
}

TEST(FtpComponentFaults, aStalledReplyFailsAfterTheReadTimeoutAndTheClientReconnects)
{
    // MLSD and SIZE get no reply at all.
    Session s({"--stall", "MLSD,SIZE"});
    ASSERT_CONNECT(s);
    // A one-second read time-out, so the wait on the stalled MLSD ends well inside the 5 s bound
    // checked below.
    s.client.setReadTimeout(1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(s.client.GetDirCount(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(s.client.LastErrorText().contains(QStringLiteral("did not answer")))
        << s.client.LastErrorText().toStdString();
    // After a time-out a late reply could be read as the answer to the next command, so the
    // connection has to go.
    EXPECT_FALSE(s.client.IsConnected()) << "a reply stream out of step is never reused";
    // A fresh connection works, and the second stalled command, SIZE, fails the same way: -1 and
    // another disconnect.
    ASSERT_TRUE(s.client.Connect());
    EXPECT_EQ(s.client.GetSizeByName64(QStringLiteral("x")), -1);
    EXPECT_FALSE(s.client.IsConnected());
}

TEST(FtpComponentFaults, aFrozenServerFailsATransferAfterTheReadTimeout)
{
    Session s;
    ASSERT_CONNECT(s);
    // Larger than what the socket buffers hold, so the rest must come from the server.
    constexpr int kSize = 40 * 1024 * 1024;
    writeFile(s.server.root() + "/big.bin", std::string(kSize, 'x'));
    s.client.setReadTimeout(1);
    // Pauses the server process at the first progress event, when data is already flowing. It then
    // clears its pointer so the pause happens only once. It never sets abort, so only the read
    // time-out can end the get.
    struct Freezer : EventRecorder
    {
        ServerProcess *server = nullptr;
        void PercentDone(int percent, bool &abort) override
        {
            if (server) {
                server->pause();
                server = nullptr;
            }
        }
    } freezer;
    freezer.server = &s.server.process();
    s.client.setEventCallbackObject(&freezer);
    // Percentages are computed against kSize, so PercentDone fires while the download runs.
    s.client.setProgressMonSize64(kSize);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.client.GetFile(QStringLiteral("big.bin"), q(makeTempFolder("l") + "/big.bin")));
    // The one-second read time-out must end the get long before the 40 MB could arrive.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The server is resumed first, or it could not answer a new log-in.
    s.server.process().resume();
    // The test does not require the connection to survive a data time-out. It reconnects only if
    // needed, then checks that the server's file is still whole.
    if (!s.client.IsConnected()) {
        ASSERT_TRUE(s.client.Connect()) << s.client.LastErrorText().toStdString();
    }
    EXPECT_EQ(s.client.GetSizeByName64(QStringLiteral("big.bin")), kSize);
}

TEST(FtpComponentFaults, garbageInsteadOfAReplyDropsTheConnection)
{
    // SIZE is answered with bytes that do not form an FTP reply.
    Session s({"--garbage", "SIZE"});
    ASSERT_CONNECT(s);
    EXPECT_EQ(s.client.GetSizeByName64(QStringLiteral("x")), -1);
    EXPECT_TRUE(s.client.LastErrorText().contains(QStringLiteral("not an FTP reply")));
    // A reply stream that cannot be parsed is not reused. On a fresh connection the listing of the
    // root, which holds no file yet, gives 0 entries.
    EXPECT_FALSE(s.client.IsConnected());
    ASSERT_TRUE(s.client.Connect());
    EXPECT_EQ(s.client.GetDirCount(), 0);
}

// Without EPSV the client falls back to PASV, and connects to the control
// connection's host whatever address the PASV reply names.
TEST(FtpComponentFaults, pasvAddressOtherThanTheServersIsIgnored)
{
    // EPSV is disabled, so PASV is used, and its replies name an address that is not the server's.
    // The listing only works if the client dials the control connection's host instead.
    Session s({"--disable", "EPSV", "--masquerade", "10.255.254.253"});
    ASSERT_CONNECT(s);
    writeFile(s.server.root() + "/a.txt", "a");
    ASSERT_EQ(s.client.GetDirCount(), 1) << s.client.LastErrorText().toStdString();
    ASSERT_EQ(s.client.GetDirCount(), 1);
    // Two PASV replies carried the masqueraded address, one per listing, and both listings still
    // succeeded.
    EXPECT_TRUE(s.recorder.trace.filter(QStringLiteral("(10,255,254,253,")).size() == 2);
    // The refused EPSV is remembered for the connection, so the second listing goes straight to
    // PASV.
    EXPECT_EQ(s.recorder.sent(QStringLiteral("EPSV")), 1) << "EPSV is asked once per connection";
    EXPECT_EQ(s.recorder.sent(QStringLiteral("PASV")), 2);
}

TEST(FtpComponentFaults, activeModeFallsBackToPort)
{
    // With EPRT disabled, active mode must fall back to PORT.
    Session s({"--disable", "EPRT"});
    ASSERT_STARTED(s);
    // Passive mode is switched off before Connect, so active mode holds from the first transfer.
    s.client.setPassive(false);
    ASSERT_TRUE(s.client.Connect());
    writeFile(s.server.root() + "/a.txt", "a");
    ASSERT_EQ(s.client.GetDirCount(), 1) << s.client.LastErrorText().toStdString();
    // The PORT argument begins with the loopback address in the comma form; one listing means one
    // PORT.
    EXPECT_EQ(s.recorder.sent(QStringLiteral("PORT 127,0,0,1,")), 1);
}

TEST(FtpComponentFaults, timesFallBackWhenMfmtIsMissing)
{
    // pyftpdlib knows neither MDTM with a time nor SITE UTIME: every form is tried, in order.
    Session s({"--disable", "MFMT"});
    ASSERT_CONNECT(s);
    writeFile(s.server.root() + "/a.txt", "a");
    // Every remaining form fails, so the call returns false. MDTM with a time and SITE UTIME are
    // each tried once, and MFMT, disabled on the server, is never sent.
    EXPECT_FALSE(s.client.SetRemoteFileDateTime(QDateTime::currentDateTimeUtc(), QStringLiteral("a.txt")));
    EXPECT_EQ(s.recorder.sent(QStringLiteral("MFMT")), 0);
    EXPECT_EQ(s.recorder.sent(QStringLiteral("MDTM ")), 1);
    EXPECT_EQ(s.recorder.sent(QStringLiteral("SITE UTIME ")), 1);
    // Commands the server does not know fail the operation without dropping the connection.
    EXPECT_TRUE(s.client.IsConnected());
}

TEST(FtpComponentFaults, modificationTimeFallsBackToMdtmWithoutMlst)
{
    // With MLST and MLSD disabled, a file's time can only be read with MDTM.
    Session s({"--disable", "MLST,MLSD"});
    ASSERT_CONNECT(s);
    writeFile(s.server.root() + "/a.txt", "a");
    // A fixed UTC time in whole seconds, so the value set and the value read back can be compared
    // exactly.
    const QDateTime stamp(QDate(2021, 2, 3), QTime(4, 5, 6), Qt::UTC);
    ASSERT_TRUE(s.client.SetRemoteFileDateTime(stamp, QStringLiteral("a.txt")));
    const auto time = s.client.GetRemoteModificationTime(QStringLiteral("a.txt"));
    ASSERT_TRUE(time.has_value()) << s.client.LastErrorText().toStdString();
    EXPECT_EQ(*time, stamp);
    EXPECT_EQ(s.recorder.sent(QStringLiteral("MLST")), 0);
    // A missing file gives an empty optional rather than a time.
    EXPECT_FALSE(s.client.GetRemoteModificationTime(QStringLiteral("missing.txt")).has_value());
}

TEST(FtpComponentFaults, mlsdUnknownToTheServerFallsBackToList)
{
    Session s({"--disable", "MLSD"}); // MLST stays in FEAT
    ASSERT_CONNECT(s);
    writeFile(s.server.root() + "/a.txt", "a");
    // MLSD fails and LIST answers instead; the names are read from LIST's output.
    ASSERT_EQ(s.client.GetDirCount(), 1) << s.client.LastErrorText().toStdString();
    EXPECT_EQ(s.client.GetFilename(0), QStringLiteral("a.txt"));
    ASSERT_EQ(s.client.GetDirCount(), 1);
    // MLSD is tried once per connection. The second listing goes straight to LIST, which is why
    // LIST is sent twice.
    EXPECT_EQ(s.recorder.sent(QStringLiteral("MLSD")), 1) << "asked once per connection";
    EXPECT_EQ(s.recorder.sent(QStringLiteral("LIST")), 2);
}

TEST(FtpComponentFaults, connectFailuresAreReported)
{
    // Three connect failures: a wrong password, a port with no server behind it, and no host at
    // all.
    Session s;
    ASSERT_STARTED(s);
    s.client.setPassword(QStringLiteral("wrong"));
    EXPECT_FALSE(s.client.Connect());
    EXPECT_TRUE(s.client.LastErrorText().contains(QStringLiteral("Log-in failed")));
    EXPECT_FALSE(s.client.IsConnected());

    // A second client aimed at the port of a server that is stopped before it connects, so nothing
    // listens there.
    FtpComponent nobody;
    nobody.setHostname(QStringLiteral("127.0.0.1"));
    nobody.setPort(s.server.port());
    s.server.process().stop();
    EXPECT_FALSE(nobody.Connect());
    EXPECT_FALSE(nobody.LastErrorText().isEmpty());

    // A default client with no hostname must fail Connect.
    FtpComponent noHost;
    EXPECT_FALSE(noHost.Connect());
}

TEST(FtpComponentFaults, aServerThatNeverGreetsFailsAfterTheReadTimeout)
{
    Session s;
    ASSERT_STARTED(s);
    // The server is paused, so the kernel still completes the TCP handshake, but no greeting ever
    // comes. Only the read time-out can end Connect.
    s.server.process().pause();
    s.client.setReadTimeout(1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.client.Connect());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    s.server.process().resume();
}

TEST(FtpComponentFaults, aServerThatClosesIsSeenByIsConnected)
{
    Session s;
    ASSERT_CONNECT(s);
    s.server.process().stop();
    // Polls up to 100 times at 20 ms, about 2 s in all, for IsConnected to notice that the peer
    // closed.
    for (int i = 0; i < 100 && s.client.IsConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(s.client.IsConnected());
}

} // namespace

namespace {

// A listener whose queue is full drops further connection attempts, so connecting
// hangs: the connect time-out, not the read time-out, must end it.
TEST(FtpComponentFaults, connectTimesOutWhenNobodyAccepts)
{
    // A bare loopback listener; the zeroed sin_port makes bind pick a free port.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // A backlog of 0 keeps the kernel's queue of pending connections as short as it allows.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    // Reads back the port the kernel chose, since the address was bound with port 0.
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::vector<int> fillers;
    // Four non-blocking connects fill the queue. Their results are ignored, since each may still
    // be in progress or be dropped.
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        fillers.push_back(fd);
    }
    // Gives the kernel time to settle the fillers' handshakes before the client tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    FtpComponent client;
    client.setHostname(QStringLiteral("127.0.0.1"));
    client.setPort(ntohs(address.sin_port));
    client.setConnectTimeout(1);
    // The read time-out is far above the 5 s bound, so passing shows that the 1 s connect time-out
    // ended the attempt.
    client.setReadTimeout(30);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Connect());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(client.LastErrorText().contains(QStringLiteral("timed out"))) << client.LastErrorText().toStdString();
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

} // namespace

// A user who cancels a connection test or a folder listing must not wait out the
// time-outs: abort from another thread ends the wait at once, whichever call waits.
TEST(FtpComponentFaults, abortFromAnotherThreadEndsTheWaitAtOnce)
{
    // Runs twice. A stalled USER makes Connect hang during log-in, and a stalled MLSD makes a
    // listing hang after a good log-in.
    for (const char *stalled : {"USER", "MLSD"}) {
        Session s({"--stall", stalled});
        ASSERT_STARTED(s);
        s.client.setReadTimeout(30);
        // Only the MLSD case logs in first; in the USER case Connect itself is the call that
        // hangs.
        if (std::string(stalled) == "MLSD")
            ASSERT_TRUE(s.client.Connect()) << s.client.LastErrorText().toStdString();
        // The abort comes 300 ms in, when the call is already waiting.
        std::thread aborter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            s.client.Abort();
        });
        const auto started = std::chrono::steady_clock::now();
        // GetDirCount counts as success when it is 0 or more, giving the same kind of bool as
        // Connect.
        const bool done = std::string(stalled) == "USER" ? s.client.Connect() : s.client.GetDirCount() >= 0;
        const auto took = std::chrono::steady_clock::now() - started;
        // Joined before the checks, so the thread is done before s goes out of scope at the end of
        // the loop.
        aborter.join();
        EXPECT_FALSE(done) << stalled;
        EXPECT_LT(took, std::chrono::seconds(10)) << stalled << ": the 30 s read time-out was waited out";
        // Abort persists: a later Connect on the same client fails too.
        EXPECT_FALSE(s.client.Connect()) << "an aborted client stays aborted";
    }
}

// Once a connection has seen EPSV work, a transfer's command goes out with the
// EPSV: that data connection must end at an abort too, not at the time-out.
TEST(FtpComponentFaults, abortEndsAStalledDownloadWhoseCommandWentWithTheEpsv)
{
    // Uses its own server script, which stalls the data after the first 4096 bytes of a 1 MiB
    // random file.
    const std::string root = makeTempFolder("ftproot");
    writeFile(root + "/big.bin", randomBytes(1 << 20));
    ServerProcess server;
    ASSERT_TRUE(server.start(
        {kPython, sourceDir() + "/tests/servers/transfer_fault_server.py", "--root", root, "--stall-after", "4096"}))
        << server.log();
    FtpComponent client;
    client.setHostname(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setUsername(QStringLiteral("user"));
    client.setPassword(QStringLiteral("secret"));
    client.setConnectTimeout(10);
    client.setReadTimeout(30);
    ASSERT_TRUE(client.Connect()) << client.LastErrorText().toStdString();
    // A listing first, so the connection has already seen EPSV work before the download starts.
    ASSERT_GE(client.GetDirCount(), 0) << client.LastErrorText().toStdString();

    // The abort comes 500 ms in, while the data connection waits for bytes that never come.
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        client.Abort();
    });
    const auto started = std::chrono::steady_clock::now();
    const bool done = client.GetFile(QStringLiteral("big.bin"), q(root + "/copy.bin"));
    const auto took = std::chrono::steady_clock::now() - started;
    aborter.join();
    EXPECT_FALSE(done);
    EXPECT_LT(took, std::chrono::seconds(10)) << "the 30 s read time-out was waited out";
}

// A Stop during an upload to a slow server whose kernel took in megabytes
// ahead: the put ends at once, the server keeps what it wrote and no more
// (it would otherwise write on through what its kernel acknowledged, for
// seconds after), and the same connection answers at once what it holds.
TEST(FtpComponentFaults, aStoppedUploadKeepsTheConnectionAndTheServerKeepsOnlyWhatItWrote)
{
    constexpr int kRate = 256 * 1024;
    // The server writes 256 KiB per second, while an automatic receive buffer lets its kernel take
    // in far more than that.
    Session s({"--throttle", std::to_string(kRate), "--receive-buffer", "auto"});
    ASSERT_STARTED(s);
    ASSERT_TRUE(s.client.Connect()) << s.client.LastErrorText().toStdString();
    const std::string local = makeTempFolder("local");
    writeFile(local + "/big.bin", randomBytes(6 * 1024 * 1024));
    const std::string onServer = s.server.root() + "/big.bin";

    // Set once PutFile returns, so the stopper stops polling even if the file never reaches 256
    // KiB, and join cannot hang.
    std::atomic<bool> returned{false};
    std::thread stopper([&] {
        // Once the server has written a little, and its kernel holds far more.
        while (!returned && (!fs::exists(onServer) || fs::file_size(onServer) < 256 * 1024))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Ends only the current transfer. The earlier Abort tests show an aborted client staying
        // aborted; here the connection is checked again and reused below.
        s.client.StopTransfer();
    });
    const bool done = s.client.PutFile(q(local + "/big.bin"), QStringLiteral("big.bin"));
    const auto stoppedAt = std::chrono::steady_clock::now();
    returned = true;
    stopper.join();
    EXPECT_FALSE(done);
    EXPECT_TRUE(s.client.LastErrorText().contains(QStringLiteral("aborted"))) << s.client.LastErrorText().toStdString();
    ASSERT_TRUE(s.client.IsConnected()) << s.client.LastErrorText().toStdString();
    // kAnswerAfterStopMs bounds the wait for the SIZE reply after a stop; the next check requires
    // the answer within a second.
    const qint64 held = s.client.GetSizeByName64(QStringLiteral("big.bin"), FtpComponent::kAnswerAfterStopMs);
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(1)) << "the size came at once";
    // The size the server reports equals the file on its disk, and it stays below 3 MiB of the 6
    // MiB sent.
    EXPECT_EQ(held, static_cast<qint64>(fs::file_size(onServer)));
    EXPECT_LT(held, 3 * 1024 * 1024);
    // Two of the server's seconds later, it has written nothing more.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Two seconds later the file has not grown, so the server did not go on writing what its
    // kernel had buffered.
    EXPECT_EQ(static_cast<qint64>(fs::file_size(onServer)), held);
    // The next transfer goes as usual: the stop was for the one it ended.
    writeFile(local + "/small.txt", "small");
    EXPECT_TRUE(s.client.PutFile(q(local + "/small.txt"), QStringLiteral("small.txt")))
        << s.client.LastErrorText().toStdString();
}
