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
// empty one included. For what a connection makes of a text, see
// protocolForConnection.
[[nodiscard]] inline std::optional<Protocol> protocolFromText(const QString &text)
{
    for (const Protocol protocol : {Protocol::Ftp, Protocol::AuthTls, Protocol::Ssl}) {
        if (text == textOf(protocol))
            return protocol;
    }
    return std::nullopt;
}

// The protocol a connection uses for a stored text: the empty text (a profile
// written before the protocol was chosen) is plain FTP; any other text that
// names no protocol (a hand edit, "ProtocolSFTP") is none, and nothing may
// connect with it: taken for plain FTP it would send the password in the
// clear to a server the user meant to reach encrypted.
[[nodiscard]] inline std::optional<Protocol> protocolForConnection(const QString &text)
{
    if (text.isEmpty())
        return Protocol::Ftp;
    return protocolFromText(text);
}
