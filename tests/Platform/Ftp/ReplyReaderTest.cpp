// The reply reader on bytes handed in by a stand-in transport.
#include "Platform/Ftp/ReplyReader.h"

#include <gtest/gtest.h>

namespace {

// Hands out its bytes in chunks of a few bytes, then ends the stream.
class BytesTransport : public ByteTransport
{
public:
    // Takes the whole byte stream up front; the default chunk of 3 splits every reply over several
    // reads, so the reader has to join partial lines itself.
    explicit BytesTransport(QByteArray bytes, int chunk = 3) : m_bytes(std::move(bytes)), m_chunk(chunk) {}
    // Each read hands out the smallest of the caller's room, the chunk size and what is left, and
    // ignores the time-out argument.
    IoStatus read(char *buffer, size_t size, size_t &got, int) override
    {
        // Once every byte has gone out, each further read reports Closed; the first test's last
        // step relies on this to see the stream end.
        if (m_bytes.isEmpty())
            return IoStatus::Closed;
        // Example: with size 4096, chunk 3 and 10 bytes left, got is 3, and the following reads
        // give 3, 3 and then 1.
        got = std::min<size_t>({size, static_cast<size_t>(m_chunk), static_cast<size_t>(m_bytes.size())});
        memcpy(buffer, m_bytes.constData(), got);
        // Dropping the delivered bytes from the front makes the next read continue where this one
        // stopped.
        m_bytes.remove(0, static_cast<qsizetype>(got));
        return IoStatus::Ok;
    }
    IoStatus write(const char *, size_t, int) override { return IoStatus::Ok; }
    bool finish(int) override { return true; }
    void close() override {}
    bool peerHasClosed() const override { return false; }
    QString errorText() const override { return {}; }

private:
    QByteArray m_bytes;
    int m_chunk;
};

// A 211 line with a dash, a line opening with a blank and " 211 ..." all keep the multi-line reply
// open. Only "211 " at the start of a line ends it, so that reply has 5 lines. "150 no CR" ends
// with LF alone, and "226" carries a code with no text.
TEST(ReplyReader, singleAndMultiLineReplies)
{
    BytesTransport transport(
        "220 Ready\r\n"
        "211-Features:\r\n MLST type*;\r\n211-not the end\r\n 211 not the end either\r\n211 End\r\n"
        "150 no CR\n"
        "226\r\n");
    ReplyReader reader;
    reader.setTransport(&transport);
    FtpReply reply;
    ASSERT_EQ(reader.read(reply, 1000), ReplyReader::Status::Ok);
    EXPECT_EQ(reply.code, 220);
    EXPECT_EQ(reply.lastLineText(), "Ready");
    ASSERT_EQ(reader.read(reply, 1000), ReplyReader::Status::Ok);
    EXPECT_EQ(reply.code, 211);
    EXPECT_EQ(reply.lines.size(), 5);
    EXPECT_EQ(reply.lines[1], " MLST type*;");
    ASSERT_EQ(reader.read(reply, 1000), ReplyReader::Status::Ok);
    EXPECT_EQ(reply.code, 150);
    EXPECT_TRUE(reply.isPreliminary());
    ASSERT_EQ(reader.read(reply, 1000), ReplyReader::Status::Ok);
    EXPECT_EQ(reply.code, 226);
    // Nothing from the four replies is left in the reader, so the next read goes to the transport
    // and gets Closed.
    EXPECT_FALSE(reader.hasBufferedBytes());
    EXPECT_EQ(reader.read(reply, 1000), ReplyReader::Status::Closed);
}

// Every case must give Garbage and leave code at 0. The "endless line" case never sends a line
// end, and the line-cap cases run 10 bytes past kMaxLineLength.
TEST(ReplyReader, whatIsNoReplyIsGarbage)
{
    const std::pair<const char *, QByteArray> cases[] = {
        {"no code", "hello\r\n"},
        {"code out of range", "600 x\r\n"},
        {"letter after code", "220x\r\n"},
        {"line over the cap", "220 " + QByteArray(ReplyReader::kMaxLineLength + 10, 'a') + "\r\n"},
        {"endless line", QByteArray(ReplyReader::kMaxLineLength + 10, 'a')},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        BytesTransport transport(bytes, 4096);
        ReplyReader reader;
        reader.setTransport(&transport);
        FtpReply reply;
        EXPECT_EQ(reader.read(reply, 1000), ReplyReader::Status::Garbage);
        EXPECT_EQ(reply.code, 0);
    }
    // One start line and kMaxLines + 1 continuation lines make kMaxLines + 2 lines with no closing
    // "211 " line; the 1 MiB chunk hands all of it over in a single read.
    QByteArray endless = "211-start\r\n";
    for (int i = 0; i <= ReplyReader::kMaxLines; ++i)
        endless += " x\r\n";
    BytesTransport transport(endless, 1 << 20);
    ReplyReader reader;
    reader.setTransport(&transport);
    FtpReply reply;
    EXPECT_EQ(reader.read(reply, 1000), ReplyReader::Status::Garbage) << "a multi-line reply that never ends";
}

// A complete reply followed by more bytes: the extra line is neither dropped nor read into the
// reply, and it stays visible through hasBufferedBytes.
TEST(ReplyReader, bytesAfterAReplyStayBuffered)
{
    BytesTransport transport("234 Go ahead\r\nINJECTED\r\n", 4096);
    ReplyReader reader;
    reader.setTransport(&transport);
    FtpReply reply;
    ASSERT_EQ(reader.read(reply, 1000), ReplyReader::Status::Ok);
    EXPECT_TRUE(reader.hasBufferedBytes());
}

} // namespace
