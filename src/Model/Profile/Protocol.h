#pragma once

#include <QString>
#include <optional>

// How a profile's connections reach the server. A profile file stores the
// protocol as its text, so the texts never change.
enum class Protocol
{
    Ftp,     // "ProtocolFTP": plain FTP
    AuthTls, // "ProtocolAuthTLS": explicit TLS after connecting
    Ssl,     // "ProtocolSSL": implicit TLS from the first byte
};

[[nodiscard]] inline QString textOf(Protocol protocol)
{
    switch (protocol) {
    case Protocol::Ftp:
        return QStringLiteral("ProtocolFTP");
    case Protocol::AuthTls:
        return QStringLiteral("ProtocolAuthTLS");
    case Protocol::Ssl:
        break;
    }
    return QStringLiteral("ProtocolSSL");
}

// The protocol a stored text names exactly; none for every other text, the
// empty one included. What a text that names none means is the reader's
// choice: a connection takes it as plain FTP.
[[nodiscard]] inline std::optional<Protocol> protocolFromText(const QString &text)
{
    for (const Protocol protocol : {Protocol::Ftp, Protocol::AuthTls, Protocol::Ssl}) {
        if (text == textOf(protocol))
            return protocol;
    }
    return std::nullopt;
}
