#include "Model/Record/SnapshotWriter.h"

#include "Listing/CivilDate.h"

#include <cstdio>

namespace {

// Property-list dates are written with four-digit years, and readers such as
// Python's plistlib accept nothing else.
constexpr qint64 kFirstWritableMs = -62135596800000; // 0001-01-01T00:00:00Z
constexpr qint64 kLastWritableMs = 253402300799000;  // 9999-12-31T23:59:59Z
constexpr qsizetype kWriteChunk = 1 << 20;

// Whole seconds: the file has no finer unit. Rounding down keeps a recorded
// date at or before the real one, so an unchanged side never looks a second
// newer than its record.
void appendDate(QByteArray &out, qint64 ms)
{
    qint64 seconds = ms / 1000;
    if (ms % 1000 < 0)
        --seconds;
    qint64 days = seconds / 86400;
    qint64 rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Dates are written a million times a run, far too often for QDateTime's
    // general formatter.
    const CivilDate date = CivilDate::civilFromDays(days);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02lld:%02lld:%02lldZ",
                                static_cast<long long>(date.year), date.month, date.day, static_cast<long long>(rest / 3600),
                                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    out.append(text, n);
}

// A key as XML text. False for a key that XML 1.0 cannot carry at all (control
// characters other than tab, line feed and carriage return; unpaired
// surrogates): such an item is left out of the record and is judged as new by
// the next run, which never plans a deletion for it.
bool appendEscapedKey(QByteArray &out, QStringView key)
{
    const qsizetype mark = out.size();
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        if (c < 0x80) {
            switch (c) {
            case u'&':
                out.append("&amp;");
                continue;
            case u'<':
                out.append("&lt;");
                continue;
            case u'>':
                out.append("&gt;");
                continue;
            case u'\r':
                // A literal CR would come back as LF after the reader's line-end handling.
                out.append("&#13;");
                continue;
            case u'\t':
            case u'\n':
                break;
            default:
                if (c < 0x20) {
                    out.truncate(mark);
                    return false;
                }
            }
            out.append(char(c));
        } else if (c < 0x800) {
            out.append(char(0xC0 | (c >> 6)));
            out.append(char(0x80 | (c & 0x3F)));
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= key.size() || !QChar::isLowSurrogate(key[i + 1].unicode())) {
                out.truncate(mark);
                return false;
            }
            const char32_t u = QChar::surrogateToUcs4(c, key[++i].unicode());
            out.append(char(0xF0 | (u >> 18)));
            out.append(char(0x80 | ((u >> 12) & 0x3F)));
            out.append(char(0x80 | ((u >> 6) & 0x3F)));
            out.append(char(0x80 | (u & 0x3F)));
        } else if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            out.truncate(mark);
            return false;
        } else {
            out.append(char(0xE0 | (c >> 12)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

} // namespace

std::optional<qint64> SnapshotWriter::writableDate(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    const qint64 ms = date.toMSecsSinceEpoch();
    if (ms < kFirstWritableMs || ms > kLastWritableMs)
        return std::nullopt;
    return ms;
}

qint64 SnapshotWriter::asWritten(qint64 ms)
{
    qint64 seconds = ms / 1000;
    if (ms % 1000 < 0)
        --seconds;
    return seconds * 1000;
}

bool SnapshotWriter::open()
{
    // The record names every file of the user's folders: owner-only.
    if (!m_file.open())
        return false;
    m_buffer.reserve(kWriteChunk + 4096);
    m_buffer.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                    "<plist version=\"1.0\">\n<dict>\n");
    return true;
}

bool SnapshotWriter::write(QStringView key, const Values &values)
{
    const qsizetype mark = m_buffer.size();
    m_buffer.append("\t<key>");
    if (!appendEscapedKey(m_buffer, key)) {
        m_buffer.truncate(mark);
        return false;
    }
    m_buffer.append("</key>\n");
    if (values.count == 0) {
        m_buffer.append("\t<array/>\n");
    } else {
        m_buffer.append("\t<array>\n");
        for (int i = 0; i < values.count; ++i) {
            if (i < 2) {
                m_buffer.append("\t\t<date>");
                appendDate(m_buffer, values.v[i]);
                m_buffer.append("</date>\n");
            } else {
                m_buffer.append("\t\t<integer>");
                m_buffer.append(QByteArray::number(values.v[i]));
                m_buffer.append("</integer>\n");
            }
        }
        m_buffer.append("\t</array>\n");
    }
    ++m_written;
    if (m_buffer.size() >= kWriteChunk)
        flush();
    return true;
}

bool SnapshotWriter::commit()
{
    m_buffer.append("</dict>\n</plist>\n");
    flush();
    return m_file.commit();
}

void SnapshotWriter::flush()
{
    // A failed write is remembered by the file, with its reason, and fails
    // the commit.
    m_file.write(m_buffer);
    m_buffer.resize(0);
}
