/*
 * Turns MLSD and MLST fact lines into MlsdEntry values. parseListing splits a body into lines and
 * hands each one to parseLine, which splits the facts at ';' and reads type, size or sizd, and
 * modify, the last through parseTime. Unknown facts and facts without '=' are skipped. An
 * unreadable size or time leaves -1 or no time instead of rejecting the line.
 */
#include "Platform/Ftp/MlsdFacts.h"

#include "Listing/CivilDate.h"

#include <limits>

namespace {

// Folds only ASCII A-Z, so "TYPE" matches "type" while every other byte compares as it is.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A run of decimal digits only; nothing on overflow or any other character.
std::optional<std::int64_t> parseCount(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (!isDigit(c))
            return std::nullopt;
        const int digit = c - '0';
        // Checked before multiplying, so value*10+digit never passes the int64 maximum; a 20-digit
        // size gives nothing instead of wrapping.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Callers must have checked that every byte in the range is a digit; nothing is checked here.
int digitsValue(std::string_view text, size_t from, size_t count)
{
    int value = 0;
    for (size_t i = from; i < from + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

} // namespace

std::optional<std::int64_t> MlsdFacts::parseTime(std::string_view text)
{
    if (text.size() < 14)
        return std::nullopt;
    for (size_t i = 0; i < 14; ++i) {
        if (!isDigit(text[i]))
            return std::nullopt;
    }
    if (text.size() > 14) {
        // Only a fraction of a second may follow.
        if (text[14] != '.' || text.size() == 15)
            return std::nullopt;
        for (size_t i = 15; i < text.size(); ++i) {
            if (!isDigit(text[i]))
                return std::nullopt;
        }
    }
    const int year = digitsValue(text, 0, 4);
    const int month = digitsValue(text, 4, 2);
    const int day = digitsValue(text, 6, 2);
    const int hour = digitsValue(text, 8, 2);
    const int minute = digitsValue(text, 10, 2);
    int second = digitsValue(text, 12, 2);
    // Date validity is left to CivilDate::isDateOf; the time fields are range-checked here, with
    // 60 allowed for a leap second.
    if (!CivilDate::isDateOf(year, month, day) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    if (second == 60) // a leap second is stored as the last second of its minute
        second = 59;
    // For "20240101120000" the time part adds 12*3600 = 43200 seconds to the seconds of that day.
    return CivilDate::daysFromCivil(year, month, day) * 86400 + hour * 3600 +
           minute * 60 + second;
}

std::optional<MlsdEntry> MlsdFacts::parseLine(std::string_view line)
{
    // The facts end at the first blank; everything after that one blank is the name,
    // which may itself hold blanks, semicolons and '='.
    const size_t blank = line.find(' ');
    // A line with no blank, or with a blank as its last byte (an empty name), gives no entry. A
    // leading blank gives empty facts and an entry of type Other with size -1.
    if (blank == std::string_view::npos || blank + 1 >= line.size())
        return std::nullopt;
    MlsdEntry entry;
    entry.name = std::string(line.substr(blank + 1));
    std::string_view facts = line.substr(0, blank);
    // A later duplicate fact overwrites an earlier one. Empty pieces from ";;" have no '=' and are
    // skipped, and a trailing ';' just ends the loop.
    while (!facts.empty()) {
        const size_t end = facts.find(';');
        const std::string_view fact = facts.substr(0, end);
        facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
        const size_t equals = fact.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = fact.substr(0, equals);
        const std::string_view value = fact.substr(equals + 1);
        if (equalsIgnoringCase(key, "type")) {
            if (equalsIgnoringCase(value, "file"))
                entry.type = MlsdEntry::Type::File;
            else if (equalsIgnoringCase(value, "dir"))
                entry.type = MlsdEntry::Type::Directory;
            else if (equalsIgnoringCase(value, "cdir"))
                entry.type = MlsdEntry::Type::CurrentDirectory;
            else if (equalsIgnoringCase(value, "pdir"))
                entry.type = MlsdEntry::Type::ParentDirectory;
            else
                entry.type = MlsdEntry::Type::Other;
        } else if (equalsIgnoringCase(key, "size") || equalsIgnoringCase(key, "sizd")) {
            // An unreadable size resets the size to -1, even when an earlier size fact was read.
            entry.size = parseCount(value).value_or(-1);
        } else if (equalsIgnoringCase(key, "modify")) {
            // Likewise, a malformed modify clears any time read before it.
            entry.modified = parseTime(value);
        }
    }
    return entry;
}

std::vector<MlsdEntry> MlsdFacts::parseListing(std::string_view data, size_t *unreadable)
{
    std::vector<MlsdEntry> entries;
    if (unreadable)
        *unreadable = 0;
    // A final LF leaves data empty and ends the loop without an extra line. Rejected lines count
    // as unreadable unless they hold only blanks and tabs.
    while (!data.empty()) {
        const size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (auto entry = parseLine(line))
            entries.push_back(std::move(*entry));
        else if (unreadable && line.find_first_not_of(" \t") != std::string_view::npos)
            ++*unreadable;
    }
    return entries;
}
