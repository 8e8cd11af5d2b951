/*
 * Reads FTP replies from the transport. readLine pulls chunks into m_buffer until it finds a LF,
 * returns one line without CR LF and keeps any bytes after it for the next call. read checks the
 * code and, for a multi-line reply, collects lines up to the closing one. Both work against one
 * deadline per reply, and line length and line count are capped so that neither the buffer nor the
 * reply can grow without end.
 */
#include "Platform/Ftp/ReplyReader.h"

namespace {

// A code is a first digit from 1 to 5 and two more digits, followed by the end of the line, a
// blank or a dash. "600 x" and "12" are refused.
bool startsWithCode(const QByteArray &line)
{
    return line.size() >= 3 && line[0] >= '1' && line[0] <= '5' && line[1] >= '0' && line[1] <= '9' && line[2] >= '0' &&
           line[2] <= '9' && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

} // namespace

ReplyReader::Status ReplyReader::readLine(QByteArray &line, Deadline deadline)
{
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            // A line can be too long even after its LF has arrived, so its own length is checked,
            // not only the size of the buffer.
            if (end > kMaxLineLength)
                return Status::Garbage;
            line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            return Status::Ok;
        }
        if (m_buffer.size() > kMaxLineLength)
            return Status::Garbage;
        if (!m_transport)
            return Status::Failed;
        // Rounded up so that a wait under one millisecond is not cut to 0 and reported as a
        // time-out before a last read.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Status::TimedOut;
        char chunk[4096];
        size_t got = 0;
        switch (m_transport->read(chunk, sizeof chunk, got, static_cast<int>(left.count()))) {
        case IoStatus::Ok:
            m_buffer.append(chunk, static_cast<qsizetype>(got));
            break;
        case IoStatus::Closed:
            return Status::Closed;
        case IoStatus::TimedOut:
            return Status::TimedOut;
        case IoStatus::Failed:
            return Status::Failed;
        }
    }
}

ReplyReader::Status ReplyReader::read(FtpReply &reply, int timeoutMs)
{
    // The code is set only at the end, so it stays 0 on any failure, even after some lines were
    // kept.
    reply = FtpReply{};
    // One bound for the whole reply: a server that sends a byte now and then
    // would otherwise never time out.
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray line;
    Status status = readLine(line, deadline);
    if (status != Status::Ok)
        return status;
    if (!startsWithCode(line))
        return Status::Garbage;
    const int code = line.left(3).toInt();
    reply.lines << line;
    if (line.size() > 3 && line[3] == '-') {
        // Lines of a multi-line reply may begin with anything, even another code with
        // a dash; only the same code followed by a blank (or nothing) ends it.
        const QByteArray end = line.left(3);
        for (;;) {
            if (reply.lines.size() >= kMaxLines)
                return Status::Garbage;
            status = readLine(line, deadline);
            if (status != Status::Ok)
                return status;
            reply.lines << line;
            if (line.startsWith(end) && (line.size() == 3 || line[3] == ' '))
                break;
        }
    }
    reply.code = code;
    return Status::Ok;
}
