// A process that meets a new FTPS server, as a run does: it decides on a
// certificate that no authority vouches for, which records it on first use.
//
// trust_recorder RECORD HOST PORT FINGERPRINT GO: prints "ready" once it has
// started, waits until the file GO exists (so that several such processes
// record at the same instant), then decides. Exits 0 when the certificate was
// recorded (a first use), 1 for any other verdict, 2 on bad arguments.
#include "Platform/Ftp/CertificateTrust.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 6)
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    while (!QFileInfo::exists(arguments[5]))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    CertificateTrust trust(arguments[1]);
    const auto verdict = trust.decide(arguments[2], arguments[3].toInt(), arguments[4], false);
    return verdict == CertificateTrust::Verdict::FirstUse ? 0 : 1;
}
