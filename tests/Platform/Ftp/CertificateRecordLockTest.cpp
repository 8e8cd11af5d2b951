// The record of trusted certificates as several processes meet servers at
// once: every first use is kept, also the very first one, and a connection
// never waits for a record it does not need to write.
#include "FileLockHolder.h"
#include "FtpClientFixture.h"

#include "Platform/Ftp/CertificateTrust.h"
#include "Platform/PropertyList.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <memory>
#include <vector>

using namespace tidewell::test;

namespace {

struct RecordCase
{
    const char *name;
    bool recordExists;

    friend void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.name; }
};

class CertificateRecordAtOnce : public testing::TestWithParam<RecordCase>
{
};

// Several runs meet new servers at the same instant (scheduled profiles, a
// run beside the windows). A record written without a lock would keep only
// the last writer's server: the next connection to the others would be a
// first use again and accept any certificate.
TEST_P(CertificateRecordAtOnce, keepsEveryProcesssRecord)
{
    constexpr int kProcesses = 6;
    constexpr int kRounds = 8;
    const QString recorder = QString::fromStdString(binaryDir()) + "/tests/tidewell_trust_recorder";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const QString folder = q(makeTempFolder("record"));
        const QString path = folder + "/TrustedCertificates.plist";
        const QString go = folder + "/go";
        if (GetParam().recordExists)
            ASSERT_TRUE(PropertyList::writeFile(path, {{QStringLiteral("earlier:21"), QStringLiteral("00")}}));
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < kProcesses; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(recorder,
                           {path, QStringLiteral("server-%1").arg(i), "990", QStringLiteral("AA:%1").arg(i), go});
            processes.push_back(std::move(process));
        }
        for (auto &process : processes) {
            while (!process->canReadLine())
                ASSERT_TRUE(process->waitForReadyRead(30000));
        }
        QFile start(go);
        ASSERT_TRUE(start.open(QIODevice::WriteOnly));
        start.close();
        for (auto &process : processes) {
            ASSERT_TRUE(process->waitForFinished(60000));
            EXPECT_EQ(process->exitCode(), 0) << "a first use that was not recorded";
        }
        const auto record = PropertyList::readFile(path);
        ASSERT_TRUE(record.has_value());
        for (int i = 0; i < kProcesses; ++i)
            EXPECT_EQ(record->value(QStringLiteral("server-%1:990").arg(i)).toString(), QStringLiteral("AA:%1").arg(i))
                << "server-" << i;
        if (GetParam().recordExists)
            EXPECT_EQ(record->value(QStringLiteral("earlier:21")).toString(), QStringLiteral("00"));
        if (testing::Test::HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(FileAbsentOrPresent, CertificateRecordAtOnce,
                         testing::Values(RecordCase{"FileAbsent", false}, RecordCase{"FilePresent", true}),
                         [](const testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });

// While another process holds the record to add a server of its own: a
// certificate already on record passes at once, and a first use that cannot
// get its turn says that the record is busy, not that the certificate is
// untrusted.
TEST(CertificateRecordBusy, aKnownCertificatePassesAtOnceAndAFirstUseSaysTheRecordIsBusy)
{
    FtpTestServer server;
    FtpTestServer::Options options;
    options.tls = FtpTestServer::Tls::Explicit;
    ASSERT_TRUE(server.start(options)) << server.process().log();
    EventRecorder recorder;
    const QString folder = q(makeTempFolder("trust"));
    const QString known = folder + "/known.plist";
    {
        FtpComponent first;
        configureClient(first, server, recorder);
        first.setTrustStorePath(known);
        ASSERT_TRUE(first.Connect()) << first.LastErrorText().toStdString();
    }

    {
        FileLockHolder holder;
        ASSERT_TRUE(holder.hold(known));
        FtpComponent again;
        configureClient(again, server, recorder);
        again.setTrustStorePath(known);
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(again.Connect()) << again.LastErrorText().toStdString();
        EXPECT_LT(timer.elapsed(), 5000) << "waited for the record's lock";
    }

    // A record with another server only: this one is a first use.
    const QString other = folder + "/other.plist";
    ASSERT_TRUE(PropertyList::writeFile(other, {{QStringLiteral("elsewhere:21"), QStringLiteral("00")}}));
    FileLockHolder holder;
    ASSERT_TRUE(holder.hold(other));
    FtpComponent firstUse;
    configureClient(firstUse, server, recorder);
    firstUse.setTrustStorePath(other);
    recorder.trace.clear();
    EXPECT_FALSE(firstUse.Connect());
    EXPECT_TRUE(firstUse.LastErrorText().contains(QStringLiteral("is busy"))) << firstUse.LastErrorText().toStdString();
    EXPECT_TRUE(firstUse.LastErrorText().contains(other)) << firstUse.LastErrorText().toStdString();
    EXPECT_EQ(recorder.sent(QStringLiteral("USER")), 0) << "nothing is sent to a server that was not trusted";
    holder.release();
    const auto record = PropertyList::readFile(other);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->size(), 1) << "nothing recorded";
}

} // namespace
