#include "Listing/UnixDateShape.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

struct Token
{
    std::size_t begin;
    std::string_view text;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads 1 to `most` digits at `at`; false when none.
bool readNumber(std::string_view text, std::size_t &at, std::size_t most, int &value)
{
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && at - start < most && isDigit(text[at]))
        value = value * 10 + (text[at++] - '0');
    return at > start;
}

// "5", "05", "5." (German), "05," (before a year: "Dec 05, 2026").
bool readDay(std::string_view t, int &day, char &punctuation)
{
    std::size_t at = 0;
    if (!readNumber(t, at, 2, day) || day < 1 || day > 31)
        return false;
    punctuation = 0;
    if (at < t.size() && (t[at] == '.' || t[at] == ','))
        punctuation = t[at++];
    return at == t.size();
}

bool readYear(std::string_view t, int &year)
{
    std::size_t at = 0;
    return t.size() == 4 && readNumber(t, at, 4, year) && at == 4 && year >= 1000;
}

// "10:00", "9:05", "10:00:59", "10:00:59.000000000".
bool readTime(std::string_view t, LocalDateTime &when)
{
    std::size_t at = 0;
    int hour = 0, minute = 0, second = 0;
    if (!readNumber(t, at, 2, hour) || at >= t.size() || t[at++] != ':')
        return false;
    const std::size_t minuteStart = at;
    if (!readNumber(t, at, 2, minute) || at - minuteStart != 2)
        return false;
    if (at < t.size() && t[at] == ':') {
        const std::size_t secondStart = ++at;
        if (!readNumber(t, at, 2, second) || at - secondStart != 2)
            return false;
        if (at < t.size() && t[at] == '.') {
            ++at;
            while (at < t.size() && isDigit(t[at]))
                ++at;
        }
    }
    if (at != t.size() || hour > 23 || minute > 59 || second > 60)
        return false;
    when.hour = hour;
    when.minute = minute;
    when.second = second;
    return true;
}

// "+0100", "-0500".
bool readZone(std::string_view t, std::int64_t &offset)
{
    if (t.size() != 5 || (t[0] != '+' && t[0] != '-'))
        return false;
    std::size_t at = 1;
    int hhmm = 0;
    if (!readNumber(t, at, 4, hhmm) || at != 5 || hhmm % 100 > 59)
        return false;
    offset = (hhmm / 100 * 3600 + hhmm % 100 * 60) * (t[0] == '-' ? -1 : 1);
    return true;
}

bool validDate(int year, int month, int day, LocalDateTime &when)
{
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    when.year = year;
    when.month = month;
    when.day = day;
    return true;
}

// "2026-12-01", "2026/12/01".
bool readYearFirstDate(std::string_view t, LocalDateTime &when)
{
    std::size_t at = 0;
    int year = 0, month = 0, day = 0;
    if (!readNumber(t, at, 4, year) || at != 4 || at >= t.size())
        return false;
    const char separator = t[at++];
    if (separator != '-' && separator != '/')
        return false;
    if (!readNumber(t, at, 2, month) || at >= t.size() || t[at++] != separator || !readNumber(t, at, 2, day) ||
        at != t.size())
        return false;
    return validDate(year, month, day, when);
}

// "01-12-2026", "01.12.2026" (day first, as the countries that write them do);
// "12/01/2026" month first, as slashes are written in the US, unless the first
// number cannot be a month.
bool readYearLastDate(std::string_view t, LocalDateTime &when)
{
    std::size_t at = 0;
    int first = 0, second = 0, year = 0;
    if (!readNumber(t, at, 2, first) || at >= t.size())
        return false;
    const char separator = t[at++];
    if (separator != '-' && separator != '.' && separator != '/')
        return false;
    if (!readNumber(t, at, 2, second) || at >= t.size() || t[at++] != separator)
        return false;
    const std::size_t yearStart = at;
    if (!readNumber(t, at, 4, year) || at - yearStart != 4 || at != t.size())
        return false;
    const bool monthFirst = separator == '/' ? first <= 12 : second > 12;
    return monthFirst ? validDate(year, first, second, when) : validDate(year, second, first, when);
}

} // namespace

std::optional<std::int64_t> readSizeWithUnit(std::string_view column)
{
    std::size_t at = 0;
    std::int64_t whole = 0;
    while (at < column.size() && isDigit(column[at])) {
        if (whole > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
            return std::nullopt;
        whole = whole * 10 + (column[at++] - '0');
    }
    if (at == 0)
        return std::nullopt;
    if (at == column.size())
        return whole;
    double fraction = 0;
    if (column[at] == '.' || column[at] == ',') {
        double scale = 0.1;
        const std::size_t start = ++at;
        while (at < column.size() && isDigit(column[at])) {
            fraction += (column[at++] - '0') * scale;
            scale /= 10;
        }
        if (at == start || at == column.size())
            return std::nullopt;
    }
    int power = 0;
    switch (column[at]) {
    case 'k':
    case 'K':
        power = 1;
        break;
    case 'm':
    case 'M':
        power = 2;
        break;
    case 'g':
    case 'G':
        power = 3;
        break;
    case 't':
    case 'T':
        power = 4;
        break;
    case 'p':
    case 'P':
        power = 5;
        break;
    case 'b':
    case 'B':
        if (at + 1 != column.size() || fraction != 0)
            return std::nullopt;
        return whole;
    default:
        return std::nullopt;
    }
    const std::string_view suffix = column.substr(at + 1);
    if (!suffix.empty() && suffix != "B" && suffix != "iB" && suffix != "b")
        return std::nullopt;
    const double bytes = (static_cast<double>(whole) + fraction) * std::pow(1024.0, power);
    if (!(bytes < 9.2e18))
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(bytes));
}

std::optional<UnixLineByDate> readUnixLineByDate(std::string_view line, const ListingDates &dates)
{
    // Owner, group and size take a few columns; a date further right than this is
    // inside the name.
    constexpr std::size_t kMostColumns = 24;
    std::array<Token, kMostColumns> tokens;
    std::size_t count = 0;
    for (std::size_t at = 0; at < line.size() && count < kMostColumns;) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        const std::size_t begin = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        if (at > begin)
            tokens[count++] = {begin, line.substr(begin, at - begin)};
    }
    const auto token = [&](std::size_t i) { return i < count ? tokens[i].text : std::string_view(); };

    // Columns 0 and 1 are the permissions and the link count; at least one column
    // (the size) stands before the date.
    for (std::size_t k = 3; k < count; ++k) {
        LocalDateTime when = dates.now();
        when.second = 0;
        std::size_t end = 0; // index of the first column after the date
        bool zoned = false;
        std::int64_t offset = 0;
        int day = 0, year = 0;
        char punctuation = 0;
        const auto timeOrYear = [&](std::size_t i, int month, int listedDay) {
            if (readYear(token(i), year)) {
                when.year = year;
                when.hour = when.minute = 0;
            } else if (readTime(token(i), when)) {
                when.year = dates.recentYear(month, listedDay);
            } else {
                return false;
            }
            when.month = month;
            when.day = listedDay;
            return true;
        };
        if (const int month = ListingDates::monthOfWord(token(k));
            month && readDay(token(k + 1), day, punctuation) && punctuation != '.' && timeOrYear(k + 2, month, day)) {
            // "Dec 1 10:00", "Dec 1 2026", "Dec 01, 2026 10:00"
            end = k + 3;
            if (punctuation == ',' && readYear(token(k + 2), year) && readTime(token(k + 3), when))
                ++end;
        } else if (readDay(token(k), day, punctuation) && punctuation != ',') {
            // "01 Dec 10:00", "1. Dez. 2026", "01 dic 2026"
            const int dayFirstMonth = ListingDates::monthOfWord(token(k + 1));
            if (dayFirstMonth && timeOrYear(k + 2, dayFirstMonth, day))
                end = k + 3;
        } else if (readYearFirstDate(token(k), when) || readYearLastDate(token(k), when)) {
            // "2026-12-01 10:00", "2026-12-01 10:00:59.000000000 +0100", "01-12-2026", "2026/12/01"
            end = k + 1;
            when.hour = when.minute = when.second = 0;
            if (readTime(token(k + 1), when)) {
                end = k + 2;
                if (readZone(token(k + 2), offset)) {
                    zoned = true;
                    end = k + 3;
                }
            }
        }
        if (end == 0)
            continue;
        if (end >= count)
            return std::nullopt; // a date, but no name after it

        UnixLineByDate found;
        found.when = when;
        found.zoned = zoned;
        found.offsetSeconds = offset;
        found.name = line.substr(tokens[end].begin);
        while (!found.name.empty() && (found.name.back() == ' ' || found.name.back() == '\t'))
            found.name.remove_suffix(1);

        // The column before the date is the size; a group glued to it ("staff1024")
        // gives its letters back to the group. A column that holds no number at
        // all belongs to owner and group, and the size is unknown.
        std::size_t lastOwnerColumn = k - 1; // one past
        std::string_view gluedGroup;
        const std::string_view sizeColumn = tokens[k - 1].text;
        if (const std::optional<std::int64_t> size = readSizeWithUnit(sizeColumn)) {
            found.fileSize = *size;
        } else {
            std::size_t digits = sizeColumn.size();
            while (digits > 0 && isDigit(sizeColumn[digits - 1]))
                --digits;
            bool letterBefore = false;
            for (std::size_t c = 0; c < digits; ++c)
                letterBefore |=
                    (sizeColumn[c] >= 'A' && sizeColumn[c] <= 'Z') || (sizeColumn[c] >= 'a' && sizeColumn[c] <= 'z');
            const std::optional<std::int64_t> glued =
                digits < sizeColumn.size() && letterBefore ? readSizeWithUnit(sizeColumn.substr(digits)) : std::nullopt;
            if (glued) {
                found.fileSize = *glued;
                gluedGroup = sizeColumn.substr(0, digits);
            } else if (isDigit(sizeColumn[0])) {
                // "4096;" and the like: the digits it begins with, as servers mean them.
                std::size_t end = 0;
                while (end < sizeColumn.size() && isDigit(sizeColumn[end]))
                    ++end;
                found.fileSize = readSizeWithUnit(sizeColumn.substr(0, end)).value_or(0);
            } else {
                lastOwnerColumn = k;
            }
        }
        if (lastOwnerColumn > 2) {
            found.owner = tokens[2].text;
            if (lastOwnerColumn > 3) {
                const std::size_t groupBegin = tokens[3].begin;
                const Token &last = tokens[lastOwnerColumn - 1];
                found.group = line.substr(groupBegin, last.begin + last.text.size() - groupBegin);
            }
        }
        if (!gluedGroup.empty()) {
            if (found.owner.empty())
                found.owner = gluedGroup;
            else if (found.group.empty())
                found.group = gluedGroup;
        }
        return found;
    }
    return std::nullopt;
}
