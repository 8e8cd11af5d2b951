/*
 * Fills a Snapshot's table from the bytes of a snapshot file, through a cursor `m_p` that moves
 * towards `m_end` and is the only state the reader's methods share. read first has reserveFor
 * count the keys so the table is sized once. It then takes tags one after another through nextTag
 * and readTag. readText gathers a key's text, and readArray turns each value into four numbers
 * through parseDate and parseInteger. Each pair goes into the table with insert. readOtherForm is
 * a separate path that takes the map PropertyList gives and inserts the same way.
 */
#include "Model/Record/SnapshotReader.h"

#include "Listing/CivilDate.h"
#include "Model/Record/Snapshot.h"
#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Milliseconds in a day, which turns the day count from daysFromCivil into milliseconds.
constexpr qint64 kMsPerDay = 86400000;

// The caller has checked that `at + count` lies inside `text`; one non-digit makes the whole field
// -1, which fails the range checks below.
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

// Strips XML whitespace at both ends; text of spaces alone becomes empty and then fails to parse.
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
    // Read a million times a run: the common form without QDateTime's general parser.
    if (text.size() == 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
        text[16] == ':' && text[19] == 'Z') {
        const int year = digitsAt(text, 0, 4);
        const int month = digitsAt(text, 5, 2);
        const int day = digitsAt(text, 8, 2);
        const int hour = digitsAt(text, 11, 2);
        const int minute = digitsAt(text, 14, 2);
        const int second = digitsAt(text, 17, 2);
        // A text of the fixed shape whose fields are out of range is rejected here and never
        // reaches the general parser.
        if (year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour < 24 && minute >= 0 &&
            minute < 60 && second >= 0 && second < 60) {
            // Example: 12:30:05 gives (12*60+30)*60+5 = 45005 seconds, so 45005000 ms are added to
            // the day's start.
            return CivilDate::daysFromCivil(year, month, day) * kMsPerDay +
                   ((hour * 60 + minute) * 60 + second) * qint64(1000);
        }
        return std::nullopt;
    }
    // Other ISO forms, such as fractions of a second or offsets, are read by Qt, with the bytes
    // taken as Latin-1.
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
    // The prefix needs a digit after it, so a lone "0x" stays decimal and then fails at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    // The limit is 2^63, the magnitude of the smallest qint64, so "-9223372036854775808" still
    // parses.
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
        // Rejects a step where value*base+digit would pass 2^63, before it can overflow; a sign
        // with no digits fails above.
        if (digit < 0 || value > (kLimit - quint64(digit)) / base)
            return std::nullopt;
        value = value * base + quint64(digit);
    }
    // A positive 2^63 does not fit in qint64.
    if (!negative && value == kLimit)
        return std::nullopt;
    // Negating in unsigned arithmetic keeps 2^63 well defined; it becomes the smallest qint64.
    return negative ? qint64(0 - value) : qint64(value);
}

// Appends text, the line ends of the file turned into LF as XML reads them.
inline void appendText(QByteArray &out, const char *begin, const char *end)
{
    // Fast path: without a CR the bytes are copied in one append.
    if (!std::memchr(begin, '\r', size_t(end - begin))) {
        out.append(begin, qsizetype(end - begin));
        return;
    }
    // A CR followed by LF is dropped; a lone CR becomes LF.
    for (const char *c = begin; c < end; ++c) {
        if (*c != '\r')
            out.append(*c);
        else if (c + 1 >= end || c[1] != '\n')
            out.append('\n');
    }
}

// Encodes as UTF-8 and rejects NUL, values past U+10FFFF and surrogates. Example: U+00E9 gives
// 0xC0|(0xE9>>6) = 0xC3, then 0x80|0x29 = 0xA9.
inline bool appendCodePoint(QByteArray &out, quint32 u)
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

} // namespace

// The helpers below are declared inline: a million entries pass through them
// on every load, and the compiler inlines them into the loop only with the hint.

struct SnapshotReader::Tag
{
    enum Kind
    {
        Open,
        Close,
        // A self-closing tag such as <dict/>.
        Empty,
    } kind = Open;
    // Points into the mapped text, so it lives only as long as that text.
    std::string_view name;
};

bool SnapshotReader::read(Snapshot &snapshot)
{
    reserveFor(snapshot);
    Tag tag;
    if (!nextTag(tag))
        return false;
    // The plist element is optional, so a bare dict at the top is also read.
    if (tag.kind == Tag::Open && tag.name == "plist" && !nextTag(tag))
        return false;
    if (tag.name != "dict" || tag.kind == Tag::Close)
        return false;
    // An empty <dict/> is a valid, empty record.
    if (tag.kind == Tag::Empty)
        return true;
    // Reused for every entry, so most entries need no new allocation.
    QByteArray keyBytes;
    QByteArray valueBytes;
    for (;;) {
        if (!nextTag(tag))
            return false;
        if (tag.kind == Tag::Close && tag.name == "dict")
            return true;
        // A self-closing <key/> leaves the key empty.
        if (tag.name != "key" || tag.kind == Tag::Close)
            return false; // a value without its key
        keyBytes.resize(0);
        if (tag.kind == Tag::Open && !readText("key", keyBytes))
            return false;
        // A dictionary that ends right after a key is malformed.
        if (!nextTag(tag) || tag.kind == Tag::Close)
            return false;
        // Defaults stored for entries that do not count: dates 0, sizes -1.
        qint64 values[4] = {0, 0, -1, -1};
        bool valid = false;
        // Non-array values and <array/> are passed over and inserted as entries that do not count.
        if (tag.name == "array") {
            if (tag.kind == Tag::Open && !readArray(values, valid, valueBytes))
                return false;
        } else if (tag.kind == Tag::Open && !skipElement(tag.name)) {
            return false;
        }
        // Entries that do not count are inserted too, which is why count includes them.
        snapshot.insert(std::string_view(keyBytes.constData(), size_t(keyBytes.size())), values, valid);
    }
}

// Sizes the table for the keys of the file at once: grown step by step, a
// record of a million entries would hold half as much again in slack.
inline void SnapshotReader::reserveFor(Snapshot &snapshot) const
{
    // A textual count of <key> ... </key> pairs, so it is only an estimate. keyBytes counts raw
    // bytes, so "&amp;" counts five for one.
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
        // The next search starts after this key's end tag.
        at = end;
    }
    snapshot.reserve(entries, keyBytes);
}

inline bool SnapshotReader::startsWith(std::string_view prefix) const
{
    // Checks the length first, so a prefix is never compared past the end of the text.
    return size_t(m_end - m_p) >= prefix.size() && std::string_view(m_p, prefix.size()) == prefix;
}

// Moves past `terminator`; false when the file ends first.
inline bool SnapshotReader::skipPast(std::string_view terminator)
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
inline bool SnapshotReader::nextTag(Tag &tag)
{
    for (;;) {
        // Text between tags, such as indentation, is jumped over; null when no '<' is left.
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
            // A '[' before the first '>' marks an internal subset, which may itself hold '>'.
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

inline bool SnapshotReader::readTag(Tag &tag)
{
    ++m_p; // '<'
    tag.kind = Tag::Open;
    if (m_p < m_end && *m_p == '/') {
        tag.kind = Tag::Close;
        ++m_p;
    }
    const char *name = m_p;
    // The name stops at '>', '/' or whitespace, so "<dict/>" gives "dict".
    while (m_p < m_end && *m_p != '>' && *m_p != '/' && *m_p != ' ' && *m_p != '\t' && *m_p != '\n' && *m_p != '\r')
        ++m_p;
    tag.name = std::string_view(name, size_t(m_p - name));
    // Attributes (plist version="1.0") are passed over, quoted values whole.
    char quote = 0;
    // The last non-space character outside quotes, so "<dict />" is Empty too, while a '/' inside
    // a quoted attribute is not.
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
            // A tag without a name, such as "</>", is malformed.
            return !tag.name.empty();
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            last = m_p;
        }
    }
    return false;
}

inline bool SnapshotReader::appendReference(QByteArray &out)
{
    // The semicolon must lie within 12 bytes of '&', which is room for "&#x10FFFF;"; anything
    // longer, or an unknown name, fails.
    const char *semicolon = static_cast<const char *>(std::memchr(m_p, ';', size_t(std::min<qint64>(m_end - m_p, 12))));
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
        // Only a lowercase 'x' marks hex; in "&#X41;" the 'X' is not a digit, so it fails.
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
            // Checking before each multiply keeps u below 0x10FFFF*16+16, inside 32 bits.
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
inline bool SnapshotReader::readText(std::string_view name, QByteArray &out)
{
    for (;;) {
        const char *start = m_p;
        // Plain text runs up to the next markup or reference.
        while (m_p < m_end && *m_p != '<' && *m_p != '&')
            ++m_p;
        appendText(out, start, m_p);
        // A file that ends inside an element is malformed.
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
            // CDATA is copied as it is; m_p - 3 leaves out "]]>".
            appendText(out, data, m_p - 3);
        } else if (startsWith("<!--")) {
            if (!skipPast("-->"))
                return false;
        } else {
            Tag tag;
            // Any other tag must be this element's own end tag; a nested element makes the file
            // malformed.
            return readTag(tag) && tag.kind == Tag::Close && tag.name == name;
        }
    }
}

// Passes over an element whose start tag was just read, with all it holds.
inline bool SnapshotReader::skipElement(std::string_view name)
{
    // Self-closing tags leave the depth as it is; only the name of the final end tag is compared.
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
inline bool SnapshotReader::readArray(qint64 (&values)[4], bool &valid, QByteArray &text)
{
    // Every child is counted, extras past four included, so five children give an entry that does
    // not count.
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
        // Only <date> in the first two places and <integer> in the last two are parsed; <date/> or
        // an <integer> in first place marks the entry as not counting.
        if (tag.kind == Tag::Open && count < 4 && ((count < 2 && isDate) || (count >= 2 && isInteger))) {
            text.resize(0);
            if (!readText(tag.name, text))
                return false;
            const std::string_view value(text.constData(), size_t(text.size()));
            const std::optional<qint64> parsed = isDate ? parseDate(value) : parseInteger(value);
            typesMatch = typesMatch && parsed.has_value();
            // An unparsable value is stored as 0, and the entry does not count.
            values[count] = parsed.value_or(0);
        } else {
            typesMatch = false;
            if (tag.kind == Tag::Open && !skipElement(tag.name))
                return false;
        }
        ++count;
    }
    valid = typesMatch && count == 4 && tag.name == "array";
    // An end tag other than </array> makes the whole read fail.
    return tag.name == "array";
}

bool SnapshotReader::readOtherForm(const QString &file, Snapshot &snapshot)
{
    const std::optional<QVariantMap> map = PropertyList::readFile(file);
    if (!map)
        return false;
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        const QVariantList list = it.value().toList();
        qint64 values[4] = {0, 0, -1, -1};
        // The value must be a list of exactly four.
        bool valid = it.value().typeId() == QMetaType::QVariantList && list.size() == 4;
        for (int i = 0; valid && i < 4; ++i) {
            const QVariant &value = list.at(i);
            // Dates must be valid QDateTime values and sizes must be LongLong variants; any other
            // type makes the entry not count.
            if (i < 2 && value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
                values[i] = value.toDateTime().toMSecsSinceEpoch();
            else if (i >= 2 && value.typeId() == QMetaType::LongLong)
                values[i] = value.toLongLong();
            else
                valid = false;
        }
        // Keys go into the table as UTF-8.
        const QByteArray key = it.key().toUtf8();
        snapshot.insert(std::string_view(key.constData(), size_t(key.size())), values, valid);
    }
    return true;
}
