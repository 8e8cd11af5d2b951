#include "Model/Snapshot.h"

#include "Model/ApplicationFolders.h"
#include "Model/Profile.h"
#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QHashSeed>
#include <QSaveFile>
#include <QVariantList>
#include <algorithm>
#include <cstring>
#include <deque>
#include <string_view>
#include <sys/stat.h>

namespace {

constexpr qint64 kMsPerDay = 86400000;
// Property-list dates are written with four-digit years, and readers such as
// Python's plistlib accept nothing else.
constexpr qint64 kFirstWritableMs = -62135596800000; // 0001-01-01T00:00:00Z
constexpr qint64 kLastWritableMs = 253402300799000;  // 9999-12-31T23:59:59Z
constexpr qsizetype kWriteChunk = 1 << 20;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// civil-date algorithms): dates are written and read a million times a run,
// far too often for QDateTime's general parser and formatter.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

void civilFromDays(qint64 z, qint64 &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = qint64(yoe) + era * 400 + (m <= 2);
}

int digitsAt(std::string_view text, size_t at, size_t count)
{
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isXmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// "YYYY-MM-DDTHH:MM:SSZ", the only form property lists use; anything else goes
// through the general ISO reader. Milliseconds since the epoch, or none.
std::optional<qint64> parseDate(std::string_view text)
{
    text = trimmed(text);
    if (text.size() == 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
        text[16] == ':' && text[19] == 'Z') {
        const int year = digitsAt(text, 0, 4);
        const int month = digitsAt(text, 5, 2);
        const int day = digitsAt(text, 8, 2);
        const int hour = digitsAt(text, 11, 2);
        const int minute = digitsAt(text, 14, 2);
        const int second = digitsAt(text, 17, 2);
        if (year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour < 24 && minute >= 0 &&
            minute < 60 && second >= 0 && second < 60) {
            return daysFromCivil(year, unsigned(month), unsigned(day)) * kMsPerDay +
                   ((hour * 60 + minute) * 60 + second) * qint64(1000);
        }
        return std::nullopt;
    }
    const QDateTime date = QDateTime::fromString(QString::fromLatin1(text.data(), qsizetype(text.size())), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toMSecsSinceEpoch();
}

// Decimal, or hexadecimal after "0x" as some writers use; nothing else.
std::optional<qint64> parseInteger(std::string_view text)
{
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    quint64 base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    constexpr quint64 kLimit = quint64(1) << 63;
    quint64 value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0 || value > (kLimit - quint64(digit)) / base)
            return std::nullopt;
        value = value * base + quint64(digit);
    }
    if (!negative && value == kLimit)
        return std::nullopt;
    return negative ? qint64(0 - value) : qint64(value);
}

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
    qint64 year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                                static_cast<long long>(year), month, day, static_cast<long long>(rest / 3600),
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

// What one item records: `count` values of the four, the array ending at the
// first date the item does not have.
struct Values
{
    qint64 v[4] = {0, 0, -1, -1};
    int count = 0;
};

std::optional<qint64> writableDate(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    const qint64 ms = date.toMSecsSinceEpoch();
    if (ms < kFirstWritableMs || ms > kLastWritableMs)
        return std::nullopt;
    return ms;
}

Values presentValues(const FileItem &item)
{
    Values values;
    values.v[2] = item.localSize();
    values.v[3] = item.remoteSize();
    const std::optional<qint64> local = writableDate(item.localModification());
    if (!local)
        return values;
    values.v[0] = *local;
    values.count = 1;
    const std::optional<qint64> remote = writableDate(item.remoteModification());
    if (!remote)
        return values;
    values.v[1] = *remote;
    values.count = 4;
    return values;
}

// The streaming writer of the file: header, entries, footer, in chunks.
class RecordWriter
{
public:
    explicit RecordWriter(const QString &path) : m_file(path) {}

    bool open()
    {
        if (!m_file.open(QIODevice::WriteOnly))
            return false;
        // The record names every file of the user's folders: owner-only
        // before a byte is written.
        m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_buffer.reserve(kWriteChunk + 4096);
        m_buffer.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                        "<plist version=\"1.0\">\n<dict>\n");
        return true;
    }

    // False when the key cannot be written (nothing is written then).
    bool write(QStringView key, const Values &values)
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

    qint64 written() const { return m_written; }

    bool commit()
    {
        m_buffer.append("</dict>\n</plist>\n");
        flush();
        if (!m_ok) {
            m_file.cancelWriting();
            return false;
        }
        return m_file.commit();
    }

    void cancel() { m_file.cancelWriting(); }

private:
    void flush()
    {
        if (m_ok && m_file.write(m_buffer) != m_buffer.size())
            m_ok = false;
        m_buffer.resize(0);
    }

    QSaveFile m_file;
    QByteArray m_buffer;
    qint64 m_written = 0;
    bool m_ok = true;
};

// Breadth-first over every item of the tree, roots included, a folder before
// its children: the order of the profile's walk without a child filter. A
// visit that answers false ends the walk; so does the walk's answer.
template <typename Visit> bool visitTree(const QList<FileItem::Ptr> &roots, Visit &&visit)
{
    std::deque<const FileItem *> queue;
    for (const FileItem::Ptr &root : roots) {
        if (!root)
            continue;
        if (!visit(*root))
            return false;
        queue.push_back(root.get());
        while (!queue.empty()) {
            const FileItem *folder = queue.front();
            queue.pop_front();
            for (const FileItem *child : folder->children()) {
                if (!visit(*child))
                    return false;
                if (child->isDirectory())
                    queue.push_back(child);
            }
        }
    }
    return true;
}

// A date as the file gives it back: whole seconds, rounded down as written.
qint64 asWritten(qint64 ms)
{
    qint64 seconds = ms / 1000;
    if (ms % 1000 < 0)
        --seconds;
    return seconds * 1000;
}

} // namespace

// Reads the XML form straight from the file's bytes into the table: the
// property-list subset of XML (declaration, document type, comments, elements
// without meaningful attributes, text with entity and character references and
// CDATA sections). Anything else is a malformed file, which counts as an empty
// record. A friend of Snapshot, so that it fills the table without an
// intermediate copy of the file.
class SnapshotReader
{
public:
    explicit SnapshotReader(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    bool read(Snapshot &snapshot)
    {
        reserveFor(snapshot);
        Tag tag;
        if (!nextTag(tag))
            return false;
        if (tag.kind == Tag::Open && tag.name == "plist" && !nextTag(tag))
            return false;
        if (tag.name != "dict" || tag.kind == Tag::Close)
            return false;
        if (tag.kind == Tag::Empty)
            return true;
        QByteArray keyBytes;
        QByteArray valueBytes;
        for (;;) {
            if (!nextTag(tag))
                return false;
            if (tag.kind == Tag::Close && tag.name == "dict")
                return true;
            if (tag.name != "key" || tag.kind == Tag::Close)
                return false; // a value without its key
            keyBytes.resize(0);
            if (tag.kind == Tag::Open && !readText("key", keyBytes))
                return false;
            if (!nextTag(tag) || tag.kind == Tag::Close)
                return false;
            qint64 values[4] = {0, 0, -1, -1};
            bool valid = false;
            if (tag.name == "array") {
                if (tag.kind == Tag::Open && !readArray(values, valid, valueBytes))
                    return false;
            } else if (tag.kind == Tag::Open && !skipElement(tag.name)) {
                return false;
            }
            snapshot.insert(std::string_view(keyBytes.constData(), size_t(keyBytes.size())), values, valid);
        }
    }

private:
    // Sizes the table for the keys of the file at once: grown step by step, a
    // record of a million entries would hold half as much again in slack.
    void reserveFor(Snapshot &snapshot) const
    {
        const std::string_view text(m_p, size_t(m_end - m_p));
        size_t entries = 0;
        size_t keyBytes = 0;
        for (size_t at = text.find("<key>"); at != std::string_view::npos; at = text.find("<key>", at)) {
            at += 5;
            const size_t end = text.find("</key>", at);
            if (end == std::string_view::npos)
                break;
            ++entries;
            keyBytes += end - at;
            at = end;
        }
        snapshot.reserve(entries, keyBytes);
    }

    struct Tag
    {
        enum Kind
        {
            Open,
            Close,
            Empty,
        } kind = Open;
        std::string_view name;
    };

    bool startsWith(std::string_view prefix) const
    {
        return size_t(m_end - m_p) >= prefix.size() && std::string_view(m_p, prefix.size()) == prefix;
    }

    // Moves past `terminator`; false when the file ends first.
    bool skipPast(std::string_view terminator)
    {
        const std::string_view rest(m_p, size_t(m_end - m_p));
        const size_t at = rest.find(terminator);
        if (at == std::string_view::npos)
            return false;
        m_p += at + terminator.size();
        return true;
    }

    // The next element tag, passing over text, comments, processing
    // instructions and the document type.
    bool nextTag(Tag &tag)
    {
        for (;;) {
            m_p = static_cast<const char *>(std::memchr(m_p, '<', size_t(m_end - m_p)));
            if (!m_p)
                return false;
            if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return false;
            } else if (startsWith("<!--")) {
                if (!skipPast("-->"))
                    return false;
            } else if (startsWith("<!")) {
                // <!DOCTYPE ...>, with an internal subset in brackets when there is one.
                const char *close = static_cast<const char *>(std::memchr(m_p, '>', size_t(m_end - m_p)));
                const char *open = static_cast<const char *>(std::memchr(m_p, '[', size_t(m_end - m_p)));
                if (!close)
                    return false;
                if (open && open < close) {
                    if (!skipPast("]>"))
                        return false;
                } else {
                    m_p = close + 1;
                }
            } else {
                return readTag(tag);
            }
        }
    }

    bool readTag(Tag &tag)
    {
        ++m_p; // '<'
        tag.kind = Tag::Open;
        if (m_p < m_end && *m_p == '/') {
            tag.kind = Tag::Close;
            ++m_p;
        }
        const char *name = m_p;
        while (m_p < m_end && *m_p != '>' && *m_p != '/' && *m_p != ' ' && *m_p != '\t' && *m_p != '\n' && *m_p != '\r')
            ++m_p;
        tag.name = std::string_view(name, size_t(m_p - name));
        // Attributes (plist version="1.0") are passed over, quoted values whole.
        char quote = 0;
        const char *last = nullptr;
        for (; m_p < m_end; ++m_p) {
            const char c = *m_p;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                if (last && *last == '/' && tag.kind == Tag::Open)
                    tag.kind = Tag::Empty;
                ++m_p;
                return !tag.name.empty();
            } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                last = m_p;
            }
        }
        return false;
    }

    // Appends text, the line ends of the file turned into LF as XML reads them.
    static void appendText(QByteArray &out, const char *begin, const char *end)
    {
        if (!std::memchr(begin, '\r', size_t(end - begin))) {
            out.append(begin, qsizetype(end - begin));
            return;
        }
        for (const char *c = begin; c < end; ++c) {
            if (*c != '\r')
                out.append(*c);
            else if (c + 1 >= end || c[1] != '\n')
                out.append('\n');
        }
    }

    static bool appendCodePoint(QByteArray &out, quint32 u)
    {
        if (u == 0 || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            return false;
        if (u < 0x80) {
            out.append(char(u));
        } else if (u < 0x800) {
            out.append(char(0xC0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out.append(char(0xE0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3F)));
            out.append(char(0x80 | (u & 0x3F)));
        } else {
            out.append(char(0xF0 | (u >> 18)));
            out.append(char(0x80 | ((u >> 12) & 0x3F)));
            out.append(char(0x80 | ((u >> 6) & 0x3F)));
            out.append(char(0x80 | (u & 0x3F)));
        }
        return true;
    }

    bool appendReference(QByteArray &out)
    {
        const char *semicolon =
            static_cast<const char *>(std::memchr(m_p, ';', size_t(std::min<qint64>(m_end - m_p, 12))));
        if (!semicolon)
            return false;
        const std::string_view name(m_p + 1, size_t(semicolon - m_p - 1));
        m_p = semicolon + 1;
        if (name == "amp")
            out.append('&');
        else if (name == "lt")
            out.append('<');
        else if (name == "gt")
            out.append('>');
        else if (name == "quot")
            out.append('"');
        else if (name == "apos")
            out.append('\'');
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty())
                return false;
            quint32 u = 0;
            for (const char c : digits) {
                int digit = -1;
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                if (digit < 0 || u > 0x10FFFF)
                    return false;
                u = u * (hex ? 16 : 10) + quint32(digit);
            }
            return appendCodePoint(out, u);
        } else {
            return false;
        }
        return true;
    }

    // The text of an element whose start tag was just read, up to its end tag.
    bool readText(std::string_view name, QByteArray &out)
    {
        for (;;) {
            const char *start = m_p;
            while (m_p < m_end && *m_p != '<' && *m_p != '&')
                ++m_p;
            appendText(out, start, m_p);
            if (m_p >= m_end)
                return false;
            if (*m_p == '&') {
                if (!appendReference(out))
                    return false;
            } else if (startsWith("<![CDATA[")) {
                m_p += 9;
                const char *data = m_p;
                if (!skipPast("]]>"))
                    return false;
                appendText(out, data, m_p - 3);
            } else if (startsWith("<!--")) {
                if (!skipPast("-->"))
                    return false;
            } else {
                Tag tag;
                return readTag(tag) && tag.kind == Tag::Close && tag.name == name;
            }
        }
    }

    // Passes over an element whose start tag was just read, with all it holds.
    bool skipElement(std::string_view name)
    {
        int depth = 1;
        Tag tag;
        while (depth > 0) {
            if (!nextTag(tag))
                return false;
            if (tag.kind == Tag::Open)
                ++depth;
            else if (tag.kind == Tag::Close)
                --depth;
        }
        return tag.name == name;
    }

    // Two dates and two integers, nothing else, make an entry that counts.
    bool readArray(qint64 (&values)[4], bool &valid, QByteArray &text)
    {
        int count = 0;
        bool typesMatch = true;
        Tag tag;
        for (;;) {
            if (!nextTag(tag))
                return false;
            if (tag.kind == Tag::Close)
                break;
            const bool isDate = tag.name == "date";
            const bool isInteger = tag.name == "integer";
            if (tag.kind == Tag::Open && count < 4 && ((count < 2 && isDate) || (count >= 2 && isInteger))) {
                text.resize(0);
                if (!readText(tag.name, text))
                    return false;
                const std::string_view value(text.constData(), size_t(text.size()));
                const std::optional<qint64> parsed = isDate ? parseDate(value) : parseInteger(value);
                typesMatch = typesMatch && parsed.has_value();
                values[count] = parsed.value_or(0);
            } else {
                typesMatch = false;
                if (tag.kind == Tag::Open && !skipElement(tag.name))
                    return false;
            }
            ++count;
        }
        valid = typesMatch && count == 4 && tag.name == "array";
        return tag.name == "array";
    }

    const char *m_p;
    const char *m_end;
};

Snapshot::Snapshot(Profile *profile)
    : m_profile(profile),
      m_journal([profile] {
          return snapshotFolder() + QLatin1Char('/') + profile->profileID() + QLatin1String(".journal");
      })
{
}

Snapshot::~Snapshot()
{
    waitForLoading();
}

void Snapshot::startLoading()
{
    waitForLoading();
    m_loading = std::thread([this] { read(); });
}

void Snapshot::waitForLoading()
{
    if (m_loading.joinable())
        m_loading.join();
}

bool Snapshot::isCurrent() const
{
    if (m_loadedPath.isEmpty())
        return false;
    const QString file = path();
    return file == m_loadedPath && stampOf(file, -1) == m_loadedStamp;
}

bool Snapshot::loadCurrent()
{
    waitForLoading();
    if (!isCurrent())
        load();
    return true;
}

QString Snapshot::path() const
{
    return snapshotFolder() + QLatin1Char('/') + m_profile->profileID() + QLatin1String(".snapshot");
}

bool Snapshot::load()
{
    waitForLoading();
    read();
    return true;
}

void Snapshot::read()
{
    // Dropped without waiting: this may be the reading-ahead thread itself.
    m_loaded = false;
    m_keptForSave = false;
    m_loadedPath.clear();
    m_loadedStamp = {};
    std::vector<Entry>().swap(m_entries);
    std::vector<char>().swap(m_keyText);
    std::vector<quint32>().swap(m_index);
    const QString file = path();
    m_hashSeed = QHashSeed::globalSeed();
    m_loadedPath = file;
    QFile device(file);
    if (!device.open(QIODevice::ReadOnly)) {
        m_loadedStamp = stampOf(file, -1);
        return;
    }
    // Taken from the open file, so it describes the bytes read below even
    // when the file is replaced meanwhile.
    m_loadedStamp = stampOf(file, device.handle());
    // Mapped, not read: the file of a large tree stays in the page cache
    // rather than in a second copy on the heap.
    const qint64 size = device.size();
    const uchar *mapped = size > 0 ? device.map(0, size) : nullptr;
    QByteArray contents;
    std::string_view text;
    if (mapped) {
        text = std::string_view(reinterpret_cast<const char *>(mapped), size_t(size));
    } else {
        contents = device.readAll();
        text = std::string_view(contents.constData(), size_t(contents.size()));
    }
    const bool xmlForm = text.substr(0, 6) != "bplist";
    m_loaded = xmlForm ? SnapshotReader(text).read(*this) : readOtherForm(file);
    if (!m_loaded) {
        // A malformed file holds nothing, but it was read: kept as read, so
        // that the file is not read again while it stays as it is.
        std::vector<Entry>().swap(m_entries);
        std::vector<char>().swap(m_keyText);
        std::vector<quint32>().swap(m_index);
    }
}

bool Snapshot::readOtherForm(const QString &file)
{
    const std::optional<QVariantMap> map = PropertyList::readFile(file);
    if (!map)
        return false;
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        const QVariantList list = it.value().toList();
        qint64 values[4] = {0, 0, -1, -1};
        bool valid = it.value().typeId() == QMetaType::QVariantList && list.size() == 4;
        for (int i = 0; valid && i < 4; ++i) {
            const QVariant &value = list.at(i);
            if (i < 2 && value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
                values[i] = value.toDateTime().toMSecsSinceEpoch();
            else if (i >= 2 && value.typeId() == QMetaType::LongLong)
                values[i] = value.toLongLong();
            else
                valid = false;
        }
        const QByteArray key = it.key().toUtf8();
        insert(std::string_view(key.constData(), size_t(key.size())), values, valid);
    }
    return true;
}

Snapshot::FileStamp Snapshot::stampOf(const QString &path, int fd)
{
    struct stat attributes
    {
    };
    const int result = fd >= 0 ? ::fstat(fd, &attributes) : ::stat(QFile::encodeName(path).constData(), &attributes);
    if (result != 0)
        return {};
    return {true,
            quint64(attributes.st_dev),
            quint64(attributes.st_ino),
            qint64(attributes.st_size),
            qint64(attributes.st_mtim.tv_sec) * 1000000000 + attributes.st_mtim.tv_nsec,
            qint64(attributes.st_ctim.tv_sec) * 1000000000 + attributes.st_ctim.tv_nsec};
}

void Snapshot::keepForSave()
{
    m_keptForSave = true;
}

void Snapshot::unload()
{
    waitForLoading();
    m_loaded = false;
    m_keptForSave = false;
    m_loadedPath.clear();
    m_loadedStamp = {};
    std::vector<Entry>().swap(m_entries);
    std::vector<char>().swap(m_keyText);
    std::vector<quint32>().swap(m_index);
}

std::string_view Snapshot::keyOf(const Entry &entry) const
{
    return std::string_view(m_keyText.data() + entry.keyOffset, size_t(entry.keyLength));
}

const Snapshot::Entry *Snapshot::find(std::string_view key) const
{
    if (m_index.empty())
        return nullptr;
    const size_t mask = m_index.size() - 1;
    for (size_t i = qHash(QByteArrayView(key.data(), qsizetype(key.size())), m_hashSeed) & mask;; i = (i + 1) & mask) {
        const quint32 slot = m_index[i];
        if (slot == 0)
            return nullptr;
        const Entry &entry = m_entries[slot - 1];
        if (keyOf(entry) == key)
            return &entry;
    }
}

const Snapshot::Entry *Snapshot::find(QStringView key) const
{
    if (m_index.empty())
        return nullptr;
    const QByteArray utf8 = key.toUtf8();
    return find(std::string_view(utf8.constData(), size_t(utf8.size())));
}

void Snapshot::reserve(size_t entries, size_t keyBytes)
{
    m_entries.reserve(entries);
    m_keyText.reserve(keyBytes);
    growIndex(entries);
}

void Snapshot::insert(std::string_view key, const qint64 (&values)[4], bool valid)
{
    // A dictionary keeps the last value of a key that appears twice.
    if (const Entry *existing = find(key)) {
        Entry &entry = m_entries[size_t(existing - m_entries.data())];
        std::copy(std::begin(values), std::end(values), entry.values);
        entry.valid = valid;
        return;
    }
    if ((m_entries.size() + 1) * 2 > m_index.size())
        growIndex(m_entries.size() + 1);
    Entry entry{};
    std::copy(std::begin(values), std::end(values), entry.values);
    entry.keyOffset = qint64(m_keyText.size());
    entry.keyLength = qint32(key.size());
    entry.valid = valid;
    m_keyText.insert(m_keyText.end(), key.begin(), key.end());
    m_entries.push_back(entry);
    const size_t mask = m_index.size() - 1;
    size_t i = qHash(QByteArrayView(key.data(), qsizetype(key.size())), m_hashSeed) & mask;
    while (m_index[i] != 0)
        i = (i + 1) & mask;
    m_index[i] = quint32(m_entries.size());
}

// At most half the slots in use, so that a probe ends after a slot or two.
void Snapshot::growIndex(size_t minimumEntries)
{
    size_t slotCount = std::max<size_t>(1024, m_index.size());
    while (slotCount < minimumEntries * 2)
        slotCount *= 2;
    if (slotCount == m_index.size())
        slotCount *= 2;
    std::vector<quint32> index(slotCount, 0);
    const size_t mask = index.size() - 1;
    for (size_t n = 0; n < m_entries.size(); ++n) {
        const std::string_view key = keyOf(m_entries[n]);
        size_t i = qHash(QByteArrayView(key.data(), qsizetype(key.size())), m_hashSeed) & mask;
        while (index[i] != 0)
            i = (i + 1) & mask;
        index[i] = quint32(n + 1);
    }
    m_index.swap(index);
}

std::optional<SnapshotItem> Snapshot::getSnapshotInfo(QStringView itemKey) const
{
    const Entry *entry = find(itemKey);
    if (!entry || !entry->valid)
        return std::nullopt;
    return SnapshotItem(QDateTime::fromMSecsSinceEpoch(entry->values[0], Qt::UTC),
                        QDateTime::fromMSecsSinceEpoch(entry->values[1], Qt::UTC), entry->values[2], entry->values[3]);
}

bool Snapshot::save()
{
    return saveItems(m_profile->rootItems(), m_profile->fastSync());
}

bool Snapshot::saveItems(const QList<FileItem::Ptr> &roots, bool remoteSideUnlisted)
{
    // The record merged below must be what the file holds now: another run of
    // this profile (the command line beside the window) may have saved since.
    waitForLoading();
    if (!m_keptForSave || !isCurrent())
        load();
    m_keptForSave = false;

    // What an item records, or false for no entry.
    const auto recordOf = [&](const FileItem &item, const QString &key, Values &values) {
        const FileItemAction action = item.action();
        const bool completed = item.isCompleted();
        if (completed && (action == FileItemAction::DeleteRemote || action == FileItemAction::DeleteLocal))
            return false;
        if (completed || action == FileItemAction::Skip) {
            values = presentValues(item);
            // Only a skipped item can still lack a remote side that was never
            // listed: a carried-out one holds what the transfer left, and a
            // remote side that a post action removed must stay absent.
            if (remoteSideUnlisted && !completed && item.remoteSize() == -1 && values.count == 4) {
                if (const Entry *entry = find(key); entry && entry->valid) {
                    values.v[1] = entry->values[1];
                    values.v[3] = entry->values[3];
                }
            }
            return true;
        }
        const Entry *entry = find(key);
        if (!entry || !entry->valid)
            return false;
        std::copy(std::begin(entry->values), std::end(entry->values), values.v);
        values.count = 4;
        // A transfer that failed after its target was removed (a server that
        // would not rename the buffer over the old file, a part file taken
        // away) leaves that side gone. Kept as present, the record would make
        // the next run take it for deleted by the user and delete the other,
        // only remaining, side.
        const bool towardRemote = action == FileItemAction::AddRemote || action == FileItemAction::UpdateRemote;
        const bool towardLocal = action == FileItemAction::AddLocal || action == FileItemAction::UpdateLocal;
        const std::optional<qint64> absentDate = writableDate(FileItem::defaultDate());
        if (towardRemote && item.remoteSize() == -1 && absentDate) {
            values.v[1] = *absentDate;
            values.v[3] = -1;
        }
        if (towardLocal && item.localSize() == -1 && absentDate) {
            values.v[0] = *absentDate;
            values.v[2] = -1;
        }
        return true;
    };

    // A run that changed nothing (the usual re-run) would write what the file
    // holds already: every key of the record once, each with the values it
    // has. Checked first, without formatting anything, and the file is then
    // left as it is. The first difference ends the check.
    if (m_loaded) {
        std::vector<bool> matched(m_entries.size(), false);
        size_t matchedCount = 0;
        const bool same = visitTree(roots, [&](const FileItem &item) {
            const QString key = item.itemKey();
            Values values;
            const Entry *entry = find(key);
            if (!recordOf(item, key, values))
                return entry == nullptr;
            if (values.count != 4 || !entry || !entry->valid || asWritten(values.v[0]) != entry->values[0] ||
                asWritten(values.v[1]) != entry->values[1] || values.v[2] != entry->values[2] ||
                values.v[3] != entry->values[3])
                return false;
            const size_t index = size_t(entry - m_entries.data());
            if (!matched[index]) {
                matched[index] = true;
                ++matchedCount;
            }
            return true;
        });
        if (same && matchedCount == m_entries.size()) {
            unload();
            return true;
        }
    }

    // Keys of one tree are unique (a folder's entries have distinct names);
    // only several roots over the same folders repeat one. A repeated key is
    // written again, and every property-list reader keeps the last value of a
    // key, so the later item wins.
    RecordWriter writer(path());
    if (!writer.open()) {
        unload();
        return false;
    }
    visitTree(roots, [&](const FileItem &item) {
        const QString key = item.itemKey();
        Values values;
        if (recordOf(item, key, values))
            writer.write(key, values);
        return true;
    });
    unload();
    if (writer.written() == 0) {
        // Nothing to record: the previous file stays as it is.
        writer.cancel();
        return true;
    }
    return writer.commit();
}
