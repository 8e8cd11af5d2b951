#pragma once

#include "Platform/Ftp/ByteTransport.h"
#include "Platform/Ftp/FtpReply.h"

#include <QByteArray>
#include <chrono>

// Reads FTP replies (RFC 959 4.2) from the control connection: single-line
// "xyz text" and multi-line "xyz-" ... "xyz " replies. Lines and replies are capped,
// so a server that streams garbage cannot make the client grow without bound.
class ReplyReader
{
public:
    enum class Status
    {
        Ok,
        TimedOut,
        Closed,
        Garbage, // not an FTP reply, or over the caps
        Failed,
    };

    static constexpr int kMaxLineLength = 8 * 1024;
    static constexpr int kMaxLines = 20000;

    void setTransport(ByteTransport *transport) { m_transport = transport; }
    // Reads one complete reply, which must arrive whole within `timeoutMs`.
    [[nodiscard]] Status read(FtpReply &reply, int timeoutMs);
    // Bytes received beyond the last reply. After "234" to AUTH TLS there must be none:
    // bytes sent in the clear before the handshake would otherwise be taken as replies
    // of the protected session (command injection).
    [[nodiscard]] bool hasBufferedBytes() const { return !m_buffer.isEmpty(); }
    void clear() { m_buffer.clear(); }

private:
    using Deadline = std::chrono::steady_clock::time_point;
    [[nodiscard]] Status readLine(QByteArray &line, Deadline deadline);

    ByteTransport *m_transport = nullptr;
    QByteArray m_buffer;
};
