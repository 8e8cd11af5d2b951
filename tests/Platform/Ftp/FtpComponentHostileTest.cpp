// Servers that misbehave on purpose (tests/servers/hostile_server.py): replies
// and data sent a byte at a time, a RETR that never ends, a RETR that fails
// after its 150, unreadable MLSD lines, and a damaged record of trusted
// certificates. Every call ends, and no local file is lost.
#include "FtpClientFixture.h"
#include "Platform/Ftp/CertificateTrust.h"

#include <QFile>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>

using namespace tidewell::test;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The hostile server in `mode`, and a client set up for it (not connected).
struct HostileSession
{
    explicit HostileSession(const std::string &mode, std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv{kPython, sourceDir() + "/tests/servers/hostile_server.py", "--mode", mode};
        argv.insert(argv.end(), extra.begin(), extra.end());
        started = process.start(argv);
        client.setHostname(QStringLiteral("127.0.0.1"));
        client.setPort(process.port());
        client.setUsername(QStringLiteral("user"));
        client.setPassword(QStringLiteral("secret"));
        client.setConnectTimeout(5);
        client.setReadTimeout(2);
        client.setEventCallbackObject(&recorder);
    }

    ServerProcess process;
    EventRecorder recorder;
    FtpComponent client;
    bool started = false;
};

struct SlowCase
{
    friend void PrintTo(const SlowCase &c, std::ostream *out) { *out << c.name; }
    const char *name;
    const char *mode;
};

class FtpComponentDribble : public ::testing::TestWithParam<SlowCase>
{
};

// One byte every 0.3 s: each wait for bytes is far below the read time-out of
// 2 s, so only a bound on the whole reply and a floor under the data rate end
// these calls soon (the bytes would otherwise take 15 s and more).
TEST_P(FtpComponentDribble, aServerThatSendsAByteNowAndThenIsGivenUp)
{
    HostileSession s(GetParam().mode, {"--delay", "0.3", "--size", "60"});
    ASSERT_TRUE(s.started) << s.process.log();
    const std::string local = makeTempFolder("local");
    const auto started = Clock::now();
    bool ok = s.client.Connect();
    if (ok && std::string(GetParam().mode) == "dribble-listing")
        ok = s.client.GetDirCount() >= 0;
    if (ok && std::string(GetParam().mode) == "dribble-data")
        ok = s.client.GetFile(QStringLiteral("a.txt"), q(local + "/a.txt"));
    EXPECT_FALSE(ok);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(8)) << s.client.LastErrorText().toStdString();
    EXPECT_FALSE(s.client.LastErrorText().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FtpComponentDribble,
                         ::testing::Values(SlowCase{"greeting", "dribble-greeting"},
                                           SlowCase{"multi_line_reply", "dribble-reply"},
                                           SlowCase{"listing", "dribble-listing"},
                                           SlowCase{"file_data", "dribble-data"}),
                         [](const ::testing::TestParamInfo<SlowCase> &info) { return std::string(info.param.name); });

// Aborts a get once it has written far more than any bound in these tests.
struct RunawayStopper : EventRecorder
{
    void PercentDone(int percent, bool &abort) override
    {
        EventRecorder::PercentDone(percent, abort);
        abort = abort || percent >= 10;
    }
};

TEST(FtpComponentHostile, aRetrThatNeverEndsStopsAtTheSizeBound)
{
    HostileSession s("endless-data", {"--size", "5000"});
    ASSERT_TRUE(s.started) << s.process.log();
    RunawayStopper stopper;
    s.client.setEventCallbackObject(&stopper);
    ASSERT_TRUE(s.client.Connect()) << s.client.LastErrorText().toStdString();
    const std::string local = makeTempFolder("local") + "/big.bin";

    // The percentages run against 100 MB, so the stopper acts only after 10 MB.
    s.client.setProgressMonSize64(100 * 1000 * 1000);
    s.client.setMaxDownloadSize64(5000);
    EXPECT_FALSE(s.client.GetFile(QStringLiteral("big.bin"), q(local)));
    EXPECT_LE(fs::file_size(local), 5000u);
    EXPECT_TRUE(s.client.LastErrorText().contains(QStringLiteral("more than the 5000 bytes")))
        << s.client.LastErrorText().toStdString();
}

TEST(FtpComponentHostile, aRetrThatFailsBeforeItsFirstByteLeavesTheLocalFileAsItWas)
{
    HostileSession s("empty-then-550");
    ASSERT_TRUE(s.started) << s.process.log();
    ASSERT_TRUE(s.client.Connect()) << s.client.LastErrorText().toStdString();
    const std::string local = makeTempFolder("local") + "/a.txt";
    writeFile(local, "the only good copy");

    EXPECT_FALSE(s.client.GetFile(QStringLiteral("a.txt"), q(local)));
    EXPECT_EQ(readFile(local), "the only good copy");
}

TEST(FtpComponentHostile, anMlsdListingWithAnUnreadableLineFailsAsAWhole)
{
    const std::string folder = makeTempFolder("listing");
    const std::string good = "type=file;size=3;modify=20240101120000; a.txt\r\n"
                             "type=file;size=4;modify=20240101120000; b.txt\r\n";
    for (const std::string &bad : {std::string("type=file;size=5;modify=20240101120000;c.txt\r\n"),
                                   std::string("garbage\r\n"), std::string("type=file;size=1; \r\n")}) {
        SCOPED_TRACE(bad);
        writeFile(folder + "/listing.txt", good + bad);
        FtpTestServer::Options options;
        options.extra = {"--listing-file", folder + "/listing.txt"};
        ServerAndClient s(options);
        ASSERT_TRUE(s.connect()) << s.client.LastErrorText().toStdString();
        EXPECT_EQ(s.client.GetDirCount(), -1);
        EXPECT_TRUE(s.client.LastErrorText().contains(QStringLiteral("Unreadable MLSD")))
            << s.client.LastErrorText().toStdString();
    }
    // Blank lines are no entries, and no fault.
    writeFile(folder + "/listing.txt", good + "\r\n\r\n");
    FtpTestServer::Options options;
    options.extra = {"--listing-file", folder + "/listing.txt"};
    ServerAndClient s(options);
    ASSERT_TRUE(s.connect()) << s.client.LastErrorText().toStdString();
    EXPECT_EQ(s.client.GetDirCount(), 2);
}

TEST(FtpComponentHostile, aDamagedTrustRecordTrustsNothingOnFirstUseAndStaysAsItWas)
{
    ServerAndClient s({.tls = FtpTestServer::Tls::Explicit});
    ASSERT_STARTED(s);
    const std::string record = makeTempFolder("trust") + "/TrustedCertificates.plist";
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>other:21</key><str";
    writeFile(record, damaged);
    s.client.setTrustStorePath(q(record));

    EXPECT_FALSE(s.client.Connect());
    EXPECT_TRUE(s.client.LastErrorText().contains(QStringLiteral("cannot be read")))
        << s.client.LastErrorText().toStdString();
    EXPECT_EQ(readFile(record), damaged);

    // A connection test records on request only; a record damaged meanwhile
    // takes nothing in, and says so.
    QFile::remove(q(record));
    FtpComponent tested;
    EventRecorder recorder;
    configureClient(tested, s.server, recorder);
    tested.setTrustStorePath(q(record));
    tested.setRecordFirstUse(false);
    ASSERT_TRUE(tested.Connect()) << tested.LastErrorText().toStdString();
    writeFile(record, damaged);
    EXPECT_FALSE(tested.RecordServerCertificate());
    EXPECT_EQ(readFile(record), damaged);

    // A certificate the system vouches for needs no record, and writes none.
    CertificateTrust trust(q(record));
    EXPECT_EQ(trust.decide(QStringLiteral("host"), 21, QStringLiteral("AA"), true), CertificateTrust::Verdict::Trusted);
    EXPECT_EQ(trust.decide(QStringLiteral("host"), 21, QStringLiteral("AA"), false),
              CertificateTrust::Verdict::Unreadable);
    EXPECT_EQ(readFile(record), damaged);
}

} // namespace
