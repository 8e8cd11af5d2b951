#include "Listing/ListingParsers.h"
#include "Listing/ListingText.h"

namespace {

using T = ListingText;

// Fields as a shell would count them: runs separated by blanks, tabs, CR or LF,
// where text inside double quotes belongs to its field and a backslash takes the
// next character into the field.
std::size_t countFields(std::string_view line)
{
    std::size_t count = 0;
    bool inField = false;
    bool inQuotes = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!inQuotes && T::isSpace(c)) {
            inField = false;
            continue;
        }
        if (!inField) {
            ++count;
            inField = true;
        }
        if (c == '\\')
            ++i;
        else if (c == '"')
            inQuotes = !inQuotes;
    }
    return count;
}

// Reads the columns of one line left to right. Every read answers false when the
// line ends before the column's terminator: the line does not fit and is skipped.
class ColumnReader
{
public:
    explicit ColumnReader(std::string_view line) : m_line(line) {}

    // A column up to the next blank (tabs inside it belong to it).
    bool readToBlank(std::string_view &column) { return readUntil(column, false); }
    // A column up to the next blank or tab.
    bool readToBlankOrTab(std::string_view &column) { return readUntil(column, true); }

    void skipBlanks()
    {
        while (m_pos < m_line.size() && m_line[m_pos] == ' ')
            ++m_pos;
    }
    void skipBlanksAndTabs()
    {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t'))
            ++m_pos;
    }
    [[nodiscard]] bool atEnd() const { return m_pos >= m_line.size(); }
    [[nodiscard]] std::size_t position() const { return m_pos; }
    void seek(std::size_t position) { m_pos = position; }
    [[nodiscard]] std::string_view rest() const { return m_line.substr(m_pos); }

private:
    bool readUntil(std::string_view &column, bool tabEnds)
    {
        std::size_t end = m_pos;
        while (end < m_line.size() && m_line[end] != ' ' && !(tabEnds && m_line[end] == '\t'))
            ++end;
        if (end >= m_line.size())
            return false;
        column = m_line.substr(m_pos, end - m_pos);
        m_pos = end;
        return true;
    }

    std::string_view m_line;
    std::size_t m_pos = 0;
};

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

bool isDotName(std::string_view name)
{
    return name == "." || name == "..";
}

} // namespace

void parseUnixListing(ListingState &state, ListingLines &lines, CallLog &log, bool detail)
{
    // Set by a "." or ".." line of seven fields: that server lists neither owner nor
    // group, and every later line is read without them.
    bool noOwnerColumns = false;
    const std::string_view pattern = state.ListPattern;
    const bool everyName = pattern.empty() || pattern == "*" || pattern == "*.*";

    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines.trim(i);
        const std::string_view line = lines[i];
        if (line.size() < 12)
            continue;
        const std::size_t fieldCount = countFields(line);
        if (detail) {
            log.value("dirLine", line);
            log.value("fieldCount", static_cast<std::int64_t>(fieldCount));
        }
        const char type = line[0];
        const std::string_view permissions =
            (type == '-' || type == 'd') ? line.substr(0, 10) : std::string_view();

        ColumnReader reader(line);
        std::string_view column;
        if (!reader.readToBlank(column)) // type and permissions
            continue;
        reader.skipBlanks();
        std::string_view linkCount;
        if (!reader.readToBlank(linkCount))
            continue;
        reader.skipBlanksAndTabs();
        if (detail)
            log.value("refcount", linkCount);

        std::string_view owner, group;
        const bool hasOwnerColumns = !noOwnerColumns && fieldCount >= 8 && linkCount != "folder";
        if (hasOwnerColumns) {
            if (!reader.readToBlankOrTab(owner))
                continue;
            reader.skipBlanksAndTabs();
            if (!reader.readToBlankOrTab(group))
                continue;
            reader.skipBlanksAndTabs();
        }

        std::string_view size;
        if (!reader.readToBlank(size))
            continue;
        if ((type == 'c' || type == 'b') && !size.empty() && size.back() == ',') {
            // ls prints a device's "major, minor" where the size would be. Read as
            // one column, or the minor number would be taken for the month and the
            // date for the name. A device has no byte size.
            const std::size_t afterMajor = reader.position();
            reader.skipBlanks();
            std::string_view minor;
            if (reader.readToBlank(minor) && !minor.empty() && T::isDigitsOnly(minor))
                size = {};
            else
                reader.seek(afterMajor);
        }
        std::string_view month;
        bool haveMonth = false;
        if (containsLetter(size)) {
            // Only one of owner and group is listed: what was read as the group is the
            // size, and the size column is the month.
            month = size;
            haveMonth = true;
            size = group;
            group = {};
        }
        reader.skipBlanks();
        if (detail) {
            log.value("user", owner);
            log.value("group", group);
            log.value("size", size);
        }

        if (!haveMonth) {
            if (!reader.readToBlank(month))
                continue;
            reader.skipBlanks();
        }
        std::string_view day;
        if (!reader.readToBlank(day))
            continue;
        reader.skipBlanks();
        std::string_view timeOrYear;
        if (!reader.readToBlankOrTab(timeOrYear))
            continue;
        reader.skipBlanksAndTabs();
        if (reader.atEnd())
            continue;
        std::string_view name = reader.rest();
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);

        if (isDotName(name) && fieldCount == 7)
            noOwnerColumns = true;

        if (!everyName) {
            if (isDotName(name))
                continue;
            // The name as listed: for a link the arrow and the target take part.
            if (state.filterByPattern && !matchesPattern(name, pattern))
                continue;
        }

        FtpFileInfo entry;
        // Only a link's name carries "-> target"; a plain file may well be named
        // "a->b", and cutting it would make the sync lose track of that file.
        if (type == 'l') {
            entry.isSymlink = true;
            const std::size_t arrow = name.find("->");
            if (arrow != std::string_view::npos)
                name = T::trim(name.substr(0, arrow));
        }

        LocalDateTime when = state.dates.now();
        when.month = ListingDates::monthFromName(T::toLower(month));
        when.day = T::toInt(day);
        if (T::containsChar(timeOrYear, ':')) {
            when.year = state.dates.recentYear(when.month, when.day);
            const ListingText::Scanned hm = T::scan(timeOrYear, "%d:%d");
            when.hour = hm.complete ? hm.numbers[0] : 0;
            when.minute = hm.complete ? hm.numbers[1] : 0;
        } else {
            when.year = T::toInt(timeOrYear);
            when.hour = 0;
            when.minute = 0;
        }
        when.second = 0;
        const std::int64_t instant = state.dates.localEntryTime(when);

        entry.permType = "unix";
        entry.permissions = permissions;
        entry.owner = owner;
        entry.group = group;
        entry.lastModTime = instant;
        entry.createTime = instant;
        entry.lastAccessTime = instant;
        entry.fileSize = T::toInt64(size);
        entry.isDir = type == 'd';
        entry.isKnownFile = type != 'd';
        entry.filename = name;
        if (detail) {
            log.value("filename", entry.filename);
            log.value("fileSize", entry.fileSize);
        }
        state.appendEntry(std::move(entry));
    }
}
