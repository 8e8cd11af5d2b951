// bench/latency-proxy, which the benchmarks put between every tool and its
// server: what goes through it arrives whole, data connections included, and
// every command waits for its reply twice the delay.
#include "FtpClientFixture.h"

#include <QFile>
#include <chrono>

using namespace tidewell::test;

namespace {

// One proxy setup: its name labels the test instance, and its server options are passed to the
// test server.
struct ProxyCase
{
    const char *name;
    std::vector<std::string> serverOptions; // EPSV refused: the client falls back to PASV
    // Lets gtest print the case by its name instead of its raw bytes.
    friend void PrintTo(const ProxyCase &c, std::ostream *out) { *out << c.name; }
};

class LatencyProxy : public ::testing::TestWithParam<ProxyCase>
{
};

TEST_P(LatencyProxy, carriesTransfersWholeAndDelaysEachRoundTrip)
{
    FtpTestServer::Options options;
    options.extra = GetParam().serverOptions;
    ServerAndClient s(options);
    ASSERT_STARTED(s);
    // Delay given to the proxy; the timing check below expects at least twice this for one
    // command.
    constexpr int kDelayMs = 40;
    ServerProcess proxy;
    // The proxy is started pointed at the test server's port.
    ASSERT_TRUE(proxy.start({kPython, sourceDir() + "/bench/latency-proxy", "--server-port",
                             std::to_string(s.server.port()), "--delay", std::to_string(kDelayMs)}))
        << proxy.log();
    // The client is sent to the proxy's port before connecting, so the control connection and its
    // data connections all go through the proxy.
    s.client.setPort(proxy.port());
    ASSERT_TRUE(s.connect()) << s.client.LastErrorText().toStdString();

    const std::string content = randomBytes(3 * 1024 * 1024 + 17);
    const std::string local = makeTempFolder("proxy") + "/up.bin";
    writeFile(local, content);
    ASSERT_TRUE(s.client.PutFile(q(local), QStringLiteral("up.bin"))) << s.client.LastErrorText().toStdString();
    EXPECT_EQ(readFile(s.server.root() + "/up.bin"), content);
    const std::string back = makeTempFolder("proxy") + "/back.bin";
    ASSERT_TRUE(s.client.GetFile(QStringLiteral("up.bin"), q(back))) << s.client.LastErrorText().toStdString();
    EXPECT_EQ(readFile(back), content);
    // Two data connections, one per transfer, opened with EPSV, or with PASV when EPSV is
    // disabled.
    EXPECT_EQ(s.recorder.sent(GetParam().serverOptions.empty() ? QStringLiteral("EPSV") : QStringLiteral("PASV")), 2);

    // One SIZE round trip must take at least 2 * 40 = 80 ms.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.client.GetSizeByName64(QStringLiteral("up.bin")), static_cast<qint64>(content.size()));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * kDelayMs));
}

// The case names become the test-name suffixes, Epsv and Pasv.
INSTANTIATE_TEST_SUITE_P(Replies, LatencyProxy,
                         ::testing::Values(ProxyCase{"Epsv", {}}, ProxyCase{"Pasv", {"--disable", "EPSV"}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
