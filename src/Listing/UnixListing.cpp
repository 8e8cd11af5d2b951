#include "Listing/ColumnCursor.h"
#include "Listing/ListingMonthLanguage.h"
#include "Listing/ListingParsers.h"
#include "Listing/ListingText.h"
#include "Listing/LocalizedMonths.h"
#include "Listing/UnixDateShape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

using T = ListingText;

// Eight bytes at a time: the high bit of each byte of the result is set where
// that byte of `word` equals `c`, exactly (no carries between bytes).
inline std::uint64_t bytesEqual(std::uint64_t word, unsigned char c)
{
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    const std::uint64_t y = word ^ (0x0101010101010101ULL * c);
    return ~(((y & low7) + low7) | y | low7);
}

// The field count of a line without quotes or backslashes: a field starts wherever
// a character that is not a separator follows a separator (or the line's start).
// Counted over eight bytes at a time, which matters on a million-line listing.
// Nothing when the line holds a quote or a backslash.
std::optional<std::size_t> countPlainFields(std::string_view line)
{
    // Byte i of the line is byte i of the word, from the low end up.
    if constexpr (std::endian::native != std::endian::little)
        return std::nullopt;
    std::size_t count = 0;
    std::uint64_t previousSeparator = 0x80; // the line's start counts as a separator
    for (std::size_t at = 0; at < line.size(); at += 8) {
        // The last word is padded with blanks, which start no field.
        std::uint64_t word = 0x2020202020202020ULL;
        std::memcpy(&word, line.data() + at, std::min<std::size_t>(8, line.size() - at));
        if (bytesEqual(word, '"') | bytesEqual(word, '\\'))
            return std::nullopt;
        const std::uint64_t separator =
            bytesEqual(word, ' ') | bytesEqual(word, '\t') | bytesEqual(word, '\r') | bytesEqual(word, '\n');
        const std::uint64_t other = ~separator & 0x8080808080808080ULL;
        count += static_cast<std::size_t>(std::popcount(other & ((separator << 8) | previousSeparator)));
        previousSeparator = separator >> 56;
    }
    return count;
}

// Fields as a shell would count them: runs separated by blanks, tabs, CR or LF,
// where text inside double quotes belongs to its field and a backslash takes the
// next character into the field. Counting stops when it reaches `enough`: the
// reader only asks whether a line has fewer than eight fields or exactly seven.
std::size_t countFields(std::string_view line, std::size_t enough)
{
    if (const std::optional<std::size_t> plain = countPlainFields(line))
        return std::min(*plain, enough);
    enum : unsigned char
    {
        Plain,
        Space,
        Quote,
        Escape
    };
    static constexpr auto classes = [] {
        std::array<unsigned char, 256> table{};
        table[' '] = table['\t'] = table['\r'] = table['\n'] = Space;
        table['"'] = Quote;
        table['\\'] = Escape;
        return table;
    }();
    const auto kind = [&](std::size_t i) { return classes[static_cast<unsigned char>(line[i])]; };
    const std::size_t n = line.size();
    std::size_t count = 0;
    std::size_t i = 0;
    bool inQuotes = false;
    while (i < n) {
        while (i < n && kind(i) == Space)
            ++i;
        if (i >= n)
            break;
        if (++count >= enough)
            return count;
        // One field: up to a blank outside quotes.
        while (i < n) {
            const unsigned char k = kind(i);
            if (k == Plain) {
                ++i;
            } else if (k == Space) {
                if (!inQuotes)
                    break;
                ++i;
            } else if (k == Escape) {
                i += 2;
            } else {
                inQuotes = !inQuotes;
                ++i;
            }
        }
    }
    return count;
}

bool containsLetter(std::string_view text)
{
    for (char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return true;
    return false;
}

// '*' matches any run of characters, including none; every other character only
// itself, case counting. Greedy with one backtrack point: linear in the name for a
// given pattern, whatever the server sends.
bool matchesPattern(std::string_view name, std::string_view pattern)
{
    std::size_t n = 0, p = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool containsDigit(std::string_view text)
{
    for (char c : text)
        if (c >= '0' && c <= '9')
            return true;
    return false;
}

// A line that has the shape of an entry: a type-and-permission column (a type
// letter, nine permission characters, perhaps one mark for an ACL, an SELinux
// context or extended attributes), then at least two more columns (a link count
// and a size; owner and group may be missing). "total 48", blank lines and a
// server's notes do not have it. A line of this shape that the reader cannot
// read stands for an entry all the same.
bool isEntryShaped(std::string_view line)
{
    std::size_t end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
        ++end;
    if (end != 10 && !(end == 11 && std::string_view("+.@").find(line[10]) != std::string_view::npos))
        return false;
    if (std::string_view("-bcdlps").find(line[0]) == std::string_view::npos)
        return false;
    for (std::size_t c = 1; c < 10; ++c)
        if (std::string_view("-rwxsStTlLAR").find(line[c]) == std::string_view::npos)
            return false;
    std::size_t columns = 1;
    for (std::size_t at = end; at < line.size() && columns < 3;) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at < line.size())
            ++columns;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
    }
    return columns >= 3;
}

bool isDotName(std::string_view name)
{
    return name == "." || name == "..";
}

// The columns of a line as the column count places them: owner and group when the
// line has enough fields, a size, then "Mon DD HH:MM|YYYY" and the name.
struct CountedColumns
{
    std::string_view owner;
    std::string_view group;
    std::string_view size;
    std::string_view month;
    std::string_view day;
    std::string_view timeOrYear;
    std::string_view name;
    std::size_t dateEnd = 0; // where the time-or-year column ends in the line
    bool isDevice = false;   // "major, minor" stood where the size would be
};

bool readCountedColumns(std::string_view line, bool hasOwnerColumns, char type, CountedColumns &out,
                        std::string_view &linkCount)
{
    ColumnCursor reader(line);
    std::string_view column;
    if (!reader.readToBlank(column)) // type and permissions
        return false;
    reader.skipBlanks();
    if (!reader.readToBlank(linkCount))
        return false;
    reader.skipBlanksAndTabs();

    if (hasOwnerColumns && linkCount != "folder") {
        if (!reader.readToBlankOrTab(out.owner))
            return false;
        reader.skipBlanksAndTabs();
        if (!reader.readToBlankOrTab(out.group))
            return false;
        reader.skipBlanksAndTabs();
    }

    if (!reader.readToBlank(out.size))
        return false;
    if ((type == 'c' || type == 'b') && !out.size.empty() && out.size.back() == ',') {
        // ls prints a device's "major, minor" where the size would be. Read as
        // one column, or the minor number would be taken for the month and the
        // date for the name. A device has no byte size.
        const std::size_t afterMajor = reader.position();
        reader.skipBlanks();
        std::string_view minor;
        if (reader.readToBlank(minor) && !minor.empty() && T::isDigitsOnly(minor)) {
            out.size = {};
            out.isDevice = true;
        } else {
            reader.seek(afterMajor);
        }
    }
    bool haveMonth = false;
    if (containsLetter(out.size)) {
        // Only one of owner and group is listed: what was read as the group is the
        // size, and the size column is the month.
        out.month = out.size;
        haveMonth = true;
        out.size = out.group;
        out.group = {};
    }
    reader.skipBlanks();

    if (!haveMonth) {
        if (!reader.readToBlank(out.month))
            return false;
        reader.skipBlanks();
    }
    if (!reader.readToBlank(out.day))
        return false;
    reader.skipBlanks();
    if (!reader.readToBlankOrTab(out.timeOrYear))
        return false;
    // The name is the rest of the line after the one blank (or tab) that ends the
    // date: ls puts exactly one there, so further blanks are the name's own, as
    // are the blanks it ends in ("  zxbox", "notes ").
    // A name of blanks alone is no name a reader can tell from a line cut short;
    // such a line is not read (and, having the shape of an entry, fails the listing).
    out.dateEnd = reader.position();
    out.name = line.substr(reader.position() + 1);
    return !T::isBlankOnly(out.name);
}

// The counted columns are believed when they look like what they stand for: a
// month name, a day of one or two digits and a size of digits. A shifted line
// (an owner with a blank, a glued group, another date layout) puts a word or a
// number where the month should be, or text where the size should be.
// "Jan" to "Dec" in any letter case, as nearly every server prints them; 0 for
// anything else. Asked on every line of a listing, so it comes before the slower
// rules that also know longer and localized names.
int threeLetterEnglishMonth(std::string_view word)
{
    if (word.size() != 3)
        return 0;
    // OR-ing 0x20 lowers ASCII letters; no other byte lands on a lower-case letter.
    const auto lower = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(word[i]) | 0x20);
    };
    switch (lower(0) << 16 | lower(1) << 8 | lower(2)) {
    case 'j' << 16 | 'a' << 8 | 'n':
        return 1;
    case 'f' << 16 | 'e' << 8 | 'b':
        return 2;
    case 'm' << 16 | 'a' << 8 | 'r':
        return 3;
    case 'a' << 16 | 'p' << 8 | 'r':
        return 4;
    case 'm' << 16 | 'a' << 8 | 'y':
        return 5;
    case 'j' << 16 | 'u' << 8 | 'n':
        return 6;
    case 'j' << 16 | 'u' << 8 | 'l':
        return 7;
    case 'a' << 16 | 'u' << 8 | 'g':
        return 8;
    case 's' << 16 | 'e' << 8 | 'p':
        return 9;
    case 'o' << 16 | 'c' << 8 | 't':
        return 10;
    case 'n' << 16 | 'o' << 8 | 'v':
        return 11;
    case 'd' << 16 | 'e' << 8 | 'c':
        return 12;
    default:
        return 0;
    }
}

// "12.34": the time of day as ls writes it under locales that separate hours by a
// dot. Read as a year, it gave the year 12.
bool isDottedTime(std::string_view t)
{
    const std::size_t dot = t.find('.');
    return dot >= 1 && dot <= 2 && t.size() == dot + 3 && T::isDigitsOnly(t.substr(0, dot)) &&
           T::isDigitsOnly(t.substr(dot + 1));
}

LocalDateTime countedDate(const ListingDates &dates, int month, const CountedColumns &c)
{
    if (isDottedTime(c.timeOrYear)) {
        std::string colon(c.timeOrYear);
        colon[colon.find('.')] = ':';
        return dates.unixStyleDate(month, c.day, colon);
    }
    return dates.unixStyleDate(month, c.day, c.timeOrYear);
}

// `localized` tells that the month came from the locale table.
bool countedColumnsFit(const CountedColumns &c, int &month, bool &localized)
{
    localized = false;
    month = threeLetterEnglishMonth(c.month);
    if (month == 0 && (month = ListingDates::monthOfWord(c.month)) != 0)
        month = ListingMonthLanguage::wholeWordMonth(c.month, month, localized);
    // A month ls abbreviated under another locale: read here, the first date after
    // the size, an English date further on ("апр 10  2025 Mar  2 15:13 x") stays
    // in the name it belongs to.
    if (month == 0) {
        month = localizedMonthAbbreviation(c.month);
        localized = month != 0;
    }
    if (month == 0 || c.month.back() == '.' || c.month.back() == ',')
        return false;
    if (c.day.empty() || c.day.size() > 2 || !T::isDigitsOnly(c.day))
        return false;
    return (!c.size.empty() || c.isDevice) && T::isDigitsOnly(c.size);
}

// Only a link's name carries "-> target"; a plain file may well be named "a->b", and
// cutting it would make the sync lose track of that file. ls writes "name -> target":
// one blank before the arrow; the name's own blanks stay.
std::string_view withoutLinkTarget(std::string_view name, bool isLink)
{
    if (!isLink)
        return name;
    const std::size_t arrow = name.find("->");
    if (arrow == std::string_view::npos)
        return name;
    name = name.substr(0, arrow);
    if (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    return name;
}

// Where one entry's name may start, kept beside the entry until the whole listing is
// read: the entry's name holds the line after its date, blanks and all, until then.
// Small, as a listing may have millions of lines.
struct NamePlacement
{
    std::uint32_t line = 0;       // the entry's line
    std::uint32_t dateEnd = 0;    // where the date ends in that line
    std::uint16_t gap = 0;        // blanks between the date and the name's first character
    std::uint16_t todaysSkip = 0; // blanks the line alone gives up: the one blank ls
                                  // writes after its date, or every blank after the
                                  // other date shapes
    std::uint16_t dateLength = 0; // the date's text ends at dateEnd
    bool lsShape = false;         // the date has a shape ls writes
};

std::size_t blanksAtStart(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && (text[n] == ' ' || text[n] == '\t'))
        ++n;
    return n;
}

// Where a listing's entries align their names: `ls` pads its columns to one width, and
// servers that pad after their dates line the names up as well. When every line's
// date ends before the first column at which any name starts, that column is the
// listing's name column: blanks before it are padding, blanks at or after it belong
// to the name (" lead" after "20. Jun 08:05"). Some locales give ls dates of two
// widths (recent and old lines, short and long month words), so no one column holds
// across the listing; then the lines whose date ends at the same column show their
// own. Lines that show no column (one entry, every name after the same run of blanks,
// dates that end at or after it) keep what the line alone gives. `skips` receives the
// padding blanks after each entry's date; false when no line shows a column.
// The shape of a date's text: its runs of digits, of blanks and of letters, and its
// marks as they stand, in order ("23 ное 08:05" and " 5 дек 10:00" share one;
// "1. Dez. 2025", "01-05-2026" and "2026/05/01" each have another).
std::uint64_t dateShape(std::string_view date)
{
    std::uint64_t shape = 1;
    unsigned last = 0;
    for (const char c : date) {
        const unsigned u = static_cast<unsigned char>(c);
        const bool letter = u >= 0x80 || (u | 0x20) - 'a' < 26;
        const unsigned kind = (c == ' ' || c == '\t') ? 1 : (c >= '0' && c <= '9') ? 2 : letter ? 3 : 4 + u;
        if (kind != last || kind >= 4)
            shape = shape * 131 + kind;
        last = kind;
    }
    return shape;
}

bool nameSkips(const std::vector<NamePlacement> &placed, const ListingLines &lines, std::vector<std::size_t> &skips)
{
    if (placed.size() < 2)
        return false;
    bool sameGap = true;
    for (const NamePlacement &p : placed)
        sameGap &= p.gap == placed.front().gap;
    if (sameGap)
        return false;
    std::vector<std::size_t> dateColumns;
    dateColumns.reserve(placed.size());
    std::size_t column = SIZE_MAX, lastDateEnd = 0;
    for (const NamePlacement &p : placed) {
        const std::size_t dateColumn = T::displayWidth(lines[p.line].substr(0, p.dateEnd));
        dateColumns.push_back(dateColumn);
        column = std::min(column, dateColumn + p.gap);
        lastDateEnd = std::max(lastDateEnd, dateColumn);
    }
    skips.resize(placed.size());
    if (lastDateEnd < column) {
        for (std::size_t k = 0; k < placed.size(); ++k)
            skips[k] = column - dateColumns[k];
        return true;
    }
    struct Group
    {
        std::size_t lines = 0;
        std::uint16_t minGap = UINT16_MAX;
        std::uint16_t maxGap = 0;
    };
    // Lines from one server that end their dates at one column and write them in one
    // shape ("23 ное 08:05", " 5 дек 10:00"); a listing joined from several servers may
    // end other shapes at that column ("01 Dec 10:00", "1. Dez. 2025").
    std::vector<std::pair<std::size_t, std::uint64_t>> keys;
    keys.reserve(placed.size());
    for (std::size_t k = 0; k < placed.size(); ++k) {
        const NamePlacement &p = placed[k];
        keys.emplace_back(dateColumns[k], dateShape(lines[p.line].substr(p.dateEnd - p.dateLength, p.dateLength)));
    }
    std::map<std::pair<std::size_t, std::uint64_t>, Group> groups;
    for (std::size_t k = 0; k < placed.size(); ++k) {
        if (placed[k].lsShape)
            continue;
        Group &g = groups[keys[k]];
        ++g.lines;
        g.minGap = std::min(g.minGap, placed[k].gap);
        g.maxGap = std::max(g.maxGap, placed[k].gap);
    }
    bool moved = false;
    for (std::size_t k = 0; k < placed.size(); ++k) {
        // After an ls date the line alone tells where the name starts.
        const Group g = placed[k].lsShape ? Group() : groups[keys[k]];
        // A name right after its date (no blank) tells no column.
        const bool showsColumn = g.lines >= 2 && g.minGap != g.maxGap && g.minGap >= 1;
        skips[k] = showsColumn ? g.minGap : placed[k].todaysSkip;
        moved |= showsColumn;
    }
    return moved;
}

// An entry whose month word means different months in different languages, read as
// the line alone gives it until the whole listing tells the language.
struct AmbiguousDate
{
    std::size_t entry = 0; // among the entries this listing adds
    std::string_view word;
    // The counted columns the date was read from; empty when the line was read by
    // its date's shape.
    std::string_view day;
    std::string_view timeOrYear;
    // Without the listing's language the line is not read at all (it fails the
    // listing, as a line that cannot be read does).
    bool unreadableAlone = false;
};

// The dates of the entries whose month word the listing's language tells. Where it
// does not, an entry keeps the date its line alone gave, and one whose line alone
// cannot be read leaves the listing and fails it. `placed` loses the entries that leave.
void readAmbiguousDates(ListingState &state, const ListingLines &lines, std::size_t first,
                        std::vector<NamePlacement> &placed, const std::vector<AmbiguousDate> &ambiguous,
                        const ListingMonthLanguage &language, std::size_t firstUnreadable)
{
    std::vector<std::size_t> leaving;
    for (const AmbiguousDate &a : ambiguous) {
        FtpFileInfo &entry = state.dirEntries[first + a.entry];
        const std::string_view line = lines[placed[a.entry].line];
        const int month = language.monthOf(a.word);
        std::optional<std::int64_t> instant;
        if (month != 0 && !a.day.empty()) {
            CountedColumns c;
            c.day = a.day;
            c.timeOrYear = a.timeOrYear;
            instant = state.dates.localEntryTime(countedDate(state.dates, month, c));
        } else if (month != 0) {
            bool sawDate = false;
            if (const std::optional<UnixLineByDate> byDate = readUnixLineByDate(line, state.dates, sawDate, month))
                instant = byDate->zoned ? ListingDates::zonedEntryTime(byDate->when, byDate->offsetSeconds)
                                        : state.dates.localEntryTime(byDate->when);
        }
        if (instant) {
            entry.lastModTime = entry.createTime = entry.lastAccessTime = *instant;
        } else if (a.unreadableAlone) {
            if (state.unreadableLines++ == 0 || placed[a.entry].line < firstUnreadable)
                state.firstUnreadableLine = line;
            firstUnreadable = std::min<std::size_t>(firstUnreadable, placed[a.entry].line);
            leaving.push_back(a.entry);
        }
    }
    for (auto k = leaving.rbegin(); k != leaving.rend(); ++k) {
        state.dirEntries.erase(state.dirEntries.begin() + static_cast<std::ptrdiff_t>(first + *k));
        placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(*k));
    }
}

} // namespace

void parseUnixListing(ListingState &state, ListingLines &lines, CallLog &log, bool detail)
{
    // Set by a "." or ".." line of seven fields: that server lists neither owner nor
    // group, and every later line is read without them.
    bool noOwnerColumns = false;
    const std::string_view pattern = state.ListPattern;
    const bool everyName = pattern.empty() || pattern == "*" || pattern == "*.*";

    // Each line is read first; where its name starts is then decided from the whole
    // listing, which one line cannot tell.
    const std::size_t first = state.dirEntries.size();
    std::vector<NamePlacement> placed;
    placed.reserve(lines.size());
    ListingMonthLanguage language;
    std::vector<AmbiguousDate> ambiguous;
    std::size_t firstUnreadable = SIZE_MAX;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines.trimKeepingTrailingBlanks(i);
        const std::string_view line = lines[i];
        if (line.size() < 12)
            continue;
        const std::size_t fieldCount = countFields(line, detail ? SIZE_MAX : 8);
        if (detail) {
            log.value("dirLine", line);
            log.value("fieldCount", static_cast<std::int64_t>(fieldCount));
        }
        const char type = line[0];

        CountedColumns counted;
        std::string_view linkCount;
        const bool countedRead = readCountedColumns(line, !noOwnerColumns && fieldCount >= 8, type, counted, linkCount);
        if (detail)
            log.value("refcount", linkCount);

        std::string_view owner, group;
        std::int64_t fileSize = 0;
        std::int64_t instant = 0;
        std::size_t dateEnd = 0, dateStart = 0;
        int month = 0;
        bool sawDate = false;
        bool lsShape = true;
        bool localizedMonth = false;
        const auto takeByDate = [&](const UnixLineByDate &byDate) {
            if (!byDate.localizedMonth.empty())
                language.note(byDate.localizedMonth);
            owner = byDate.owner;
            group = byDate.group;
            dateEnd = byDate.dateEnd;
            dateStart = byDate.dateStart;
            lsShape = byDate.lsShape;
            fileSize = byDate.fileSize;
            instant = byDate.zoned ? ListingDates::zonedEntryTime(byDate.when, byDate.offsetSeconds)
                                   : state.dates.localEntryTime(byDate.when);
        };
        if (countedRead && countedColumnsFit(counted, month, localizedMonth)) {
            if (localizedMonth)
                language.note(counted.month);
            owner = counted.owner;
            group = counted.group;
            dateEnd = counted.dateEnd;
            dateStart = static_cast<std::size_t>(counted.month.data() - line.data());
            fileSize = T::toInt64(counted.size);
            instant = state.dates.localEntryTime(countedDate(state.dates, month, counted));
        } else if (const std::optional<UnixLineByDate> byDate = readUnixLineByDate(line, state.dates, sawDate)) {
            takeByDate(*byDate);
        } else if (countedRead && !sawDate && !containsDigit(counted.month) && !counted.day.empty() &&
                   T::isDigitsOnly(counted.day)) {
            // No date anywhere, but a word where the month stands and a number where
            // the day does: the line reads as it always has. Anything else there is
            // a date of a shape not known here, or columns shifted, and the name
            // read would be another file's.
            owner = counted.owner;
            group = counted.group;
            dateEnd = counted.dateEnd;
            dateStart = static_cast<std::size_t>(counted.month.data() - line.data());
            fileSize = T::toInt64(counted.size);
            // A month name ls printed under another locale ("апр", "Nis") is
            // read as that month; any other word by its first letters, as ever.
            const int localized = localizedMonthAbbreviation(counted.month);
            const bool ambiguousMonth = localized == 0 && ListingMonthLanguage::isAmbiguous(counted.month);
            if (ambiguousMonth)
                ambiguous.push_back({placed.size(), counted.month, counted.day, counted.timeOrYear, false});
            if (localized != 0 || ambiguousMonth)
                language.note(counted.month);
            instant = state.dates.localEntryTime(
                localized ? state.dates.unixStyleDate(localized, counted.day, counted.timeOrYear)
                          : state.dates.unixStyleDate(counted.month, counted.day, counted.timeOrYear));
        } else if (const std::optional<UnixLineByDate> byDate = readUnixLineByDate(line, state.dates, sawDate, 1);
                   byDate && byDate->ambiguousMonth) {
            // A month word that means different months in different languages
            // ("23. lis 08.05"): a line that cannot be read without it waits for
            // the listing to tell its language.
            ambiguous.push_back({placed.size(), byDate->localizedMonth, {}, {}, true});
            takeByDate(*byDate);
        } else {
            // Left out, the entry would look deleted to a sync: the listing is not whole.
            if (isEntryShaped(line)) {
                state.noteUnreadableLine(line);
                firstUnreadable = std::min(firstUnreadable, i);
            }
            continue;
        }
        const std::string_view rest = line.substr(dateEnd);
        NamePlacement p;
        p.line = static_cast<std::uint32_t>(i);
        p.dateEnd = static_cast<std::uint32_t>(dateEnd);
        p.dateLength = static_cast<std::uint16_t>(std::min<std::size_t>(dateEnd - dateStart, UINT16_MAX));
        const std::size_t gap = blanksAtStart(rest);
        // A run of blanks too long to count here is padding as far as it goes.
        p.gap = static_cast<std::uint16_t>(std::min<std::size_t>(gap, UINT16_MAX));
        // ls writes exactly one blank after its date, so further blanks are the
        // name's own; after the other shapes servers often pad, and the name starts
        // at its first character that is not a blank.
        p.todaysSkip = lsShape ? std::min<std::uint16_t>(1, p.gap) : p.gap;
        p.lsShape = lsShape;
        if (detail) {
            log.value("user", owner);
            log.value("group", group);
            log.value("size", fileSize);
        }
        if (isDotName(rest.substr(p.todaysSkip)) && fieldCount == 7)
            noOwnerColumns = true;

        FtpFileInfo &entry = state.addEntry();
        entry.permType = "unix";
        entry.permissions = (type == '-' || type == 'd') ? line.substr(0, 10) : std::string_view();
        entry.owner = owner;
        entry.group = group;
        entry.lastModTime = instant;
        entry.createTime = instant;
        entry.lastAccessTime = instant;
        entry.fileSize = fileSize;
        entry.isSymlink = type == 'l';
        entry.isDir = type == 'd';
        entry.isKnownFile = type != 'd';
        // The name one line gives; the listing may move its start below. A pattern
        // is matched against the name as listed, so a link keeps its target until then.
        std::string_view name = rest.substr(p.todaysSkip);
        if (everyName)
            name = withoutLinkTarget(name, type == 'l');
        entry.filename = name;
        placed.push_back(p);
    }

    // The names, now that the listing tells where they start; the entries that the
    // pattern drops leave. Nothing has looked an entry up by name yet.
    if (!ambiguous.empty())
        readAmbiguousDates(state, lines, first, placed, ambiguous, language, firstUnreadable);
    std::vector<std::size_t> skips;
    const bool column = nameSkips(placed, lines, skips);
    if (everyName && !detail) {
        // Only the names the column moves are touched: a listing of a million lines
        // is not walked through again.
        for (std::size_t k = 0; column && k < placed.size(); ++k) {
            const NamePlacement &p = placed[k];
            const std::size_t skip = skips[k];
            if (skip < p.todaysSkip)
                state.dirEntries[first + k].filename.insert(0, lines[p.line].substr(p.dateEnd + skip, p.todaysSkip - skip));
            else if (skip > p.todaysSkip)
                state.dirEntries[first + k].filename.erase(0, skip - p.todaysSkip);
        }
        return;
    }
    std::size_t kept = first;
    for (std::size_t k = 0; k < placed.size(); ++k) {
        FtpFileInfo &entry = state.dirEntries[first + k];
        const NamePlacement &p = placed[k];
        if (column) {
            // The blanks from the name column on are the name's own.
            const std::size_t skip = skips[k];
            if (skip < p.todaysSkip)
                entry.filename.insert(0, lines[p.line].substr(p.dateEnd + skip, p.todaysSkip - skip));
            else if (skip > p.todaysSkip)
                entry.filename.erase(0, skip - p.todaysSkip);
        }
        if (!everyName) {
            const std::string_view name = entry.filename;
            if (isDotName(name))
                continue;
            // The name as listed: for a link the arrow and the target take part.
            if (state.filterByPattern && !matchesPattern(name, pattern))
                continue;
            entry.filename.resize(withoutLinkTarget(name, entry.isSymlink).size());
        }
        if (detail) {
            log.value("filename", entry.filename);
            log.value("fileSize", entry.fileSize);
        }
        if (kept != first + k)
            state.dirEntries[kept] = std::move(entry);
        ++kept;
    }
    state.dirEntries.erase(state.dirEntries.begin() + static_cast<std::ptrdiff_t>(kept), state.dirEntries.end());
}
