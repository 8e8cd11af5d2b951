#pragma once

#include <QString>

// Trust on first use for FTPS server certificates that the system trust store does
// not vouch for (self-signed certificates are the rule on FTP servers). The record is
// a property list at a path the caller chooses: host:port -> SHA-256 fingerprint.
class CertificateTrust
{
public:
    enum class Verdict
    {
        Trusted,    // verified by the system, or equal to the recorded fingerprint
        FirstUse,   // not verifiable, nothing recorded: recorded now and accepted
        Changed,    // not verifiable and different from the recorded fingerprint
        Untrusted,  // not verifiable and no record can be kept (no path, write failed)
        Unreadable, // not verifiable, and the record file exists but cannot be read:
                    // nothing is trusted on first use, and the file stays as it is
        Busy,       // not verifiable, nothing recorded, and another process kept the
                    // record locked too long for this one to be added to it
    };

    explicit CertificateTrust(QString path) : m_path(std::move(path)) {}

    // Decides on the certificate that `host`:`port` presented. A certificate that the
    // system verified is accepted and (re)recorded, so a renewed certificate from a
    // real authority never locks the user out. With `record` false nothing is written:
    // a certificate that would be recorded on first use answers FirstUse all the same.
    [[nodiscard]] Verdict decide(const QString &host, int port, const QString &fingerprint, bool systemVerified,
                                 bool record = true);
    // The fingerprint recorded for host:port, empty when none.
    [[nodiscard]] QString recorded(const QString &host, int port) const;

    [[nodiscard]] static QString key(const QString &host, int port);

private:
    QString m_path;
};
