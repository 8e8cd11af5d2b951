#include "Listing/UnixDateShape.h"

#include "Listing/ListingMonthLanguage.h"
#include "Listing/ListingText.h"
#include "Listing/LocalizedMonths.h"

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

// "10:00", "9:05", "10:00:59", "10:00:59.000000000"; "12.34" as ls writes the time
// of day under locales that separate hours by a dot (Italian, Finnish, Hungarian):
// a time, never a year. The dotted form only where ls puts its time or year.
bool readTime(std::string_view t, LocalDateTime &when, bool dotted = false)
{
    std::size_t at = 0;
    int hour = 0, minute = 0, second = 0;
    if (!readNumber(t, at, 2, hour) || at >= t.size() || (t[at] != ':' && !(dotted && t[at] == '.')))
        return false;
    const char separator = t[at++];
    const std::size_t minuteStart = at;
    if (!readNumber(t, at, 2, minute) || at - minuteStart != 2)
        return false;
    if (separator == '.' && at != t.size())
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

// "2026-12-01", "2026/12/01", "2004.07.15".
bool readYearFirstDate(std::string_view t, LocalDateTime &when)
{
    std::size_t at = 0;
    int year = 0, month = 0, day = 0;
    if (!readNumber(t, at, 4, year) || at != 4 || at >= t.size())
        return false;
    const char separator = t[at++];
    if (separator != '-' && separator != '/' && separator != '.')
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

// "09-26": month and day without a year, before a year or a time of day.
bool readMonthDay(std::string_view t, int &month, int &day)
{
    std::size_t at = 0;
    if (!readNumber(t, at, 2, month) || at >= t.size() || t[at++] != '-' || !readNumber(t, at, 2, day) ||
        at != t.size())
        return false;
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// "01-jun-99", "01-Jun-1999": day, month name and year.
bool readDayMonthNameYear(std::string_view t, LocalDateTime &when)
{
    std::size_t at = 0;
    int day = 0, year = 0;
    if (!readNumber(t, at, 2, day) || at >= t.size() || t[at++] != '-')
        return false;
    const std::size_t monthEnd = t.find('-', at);
    if (monthEnd == std::string_view::npos)
        return false;
    const int month = ListingDates::monthOfWord(t.substr(at, monthEnd - at));
    at = monthEnd + 1;
    const std::size_t yearStart = at;
    if (!month || !readNumber(t, at, 4, year) || at != t.size() || (at - yearStart != 2 && at - yearStart != 4))
        return false;
    return validDate(at - yearStart == 2 ? ListingDates::fullYear(year, 70) : year, month, day, when);
}

// Which word of a line the locale table read as a month, and whether it means
// different months in different languages.
struct LocalizedWord
{
    std::string_view word;
    bool ambiguous = false;
};

// A month name in English or the other languages servers print, or an abbreviation
// ls printed under one of the C library's locales ("апр", "úno", "Φεβ"); `localized`
// receives a word read from the locale table. A word that means different months in
// different languages is month `ambiguousAs` (0: no month).
int monthWord(std::string_view word, int ambiguousAs, LocalizedWord &localized)
{
    if (const int byPrefix = ListingDates::monthOfWord(word)) {
        bool fromTable = false;
        const int month = ListingMonthLanguage::wholeWordMonth(word, byPrefix, fromTable);
        if (fromTable)
            localized = {word, false};
        return month;
    }
    int month = localizedMonthAbbreviation(word);
    // Serbian ls closes the abbreviation with a dot of its own: "дец.".
    if (month == 0 && word.size() > 1 && word.back() == '.')
        month = localizedMonthAbbreviation(word.substr(0, word.size() - 1));
    if (month != 0) {
        localized = {word, false};
        return month;
    }
    if (ambiguousAs != 0 && ListingMonthLanguage::isAmbiguous(word)) {
        localized = {word, true};
        return ambiguousAs;
    }
    return 0;
}

// Day and month as numbers, each closed by a dot, as Finnish ls writes them: in one
// column ("11.12.") or in two ("28." " 2."). `columns` is how many columns they took.
bool readDayDotMonth(std::string_view first, std::string_view second, int &day, int &month, std::size_t &columns)
{
    std::size_t at = 0;
    if (!readNumber(first, at, 2, day) || at >= first.size() || first[at++] != '.' || day < 1 || day > 31)
        return false;
    std::string_view monthText = first.substr(at);
    columns = 1;
    if (monthText.empty()) {
        monthText = second;
        columns = 2;
    }
    at = 0;
    return readNumber(monthText, at, 2, month) && at + 1 == monthText.size() && monthText[at] == '.' && month >= 1 &&
           month <= 12;
}

// Digits followed by `mark` (UTF-8, empty for none) and nothing else.
bool readMarkedNumber(std::string_view t, std::string_view mark, std::size_t most, int &value)
{
    std::size_t at = 0;
    return readNumber(t, at, most, value) && t.substr(at) == mark;
}

// The marks East Asian locales print after a year, a month and a day.
struct DateMarks
{
    std::string_view year;
    std::string_view month;
    std::string_view day;
};
constexpr DateMarks kDateMarks[] = {{"年", "月", "日"}, {"년", "월", "일"}};

// Month first, the month with its mark, as ls prints the abbreviated month name of
// these locales: " 3月  2" (Japanese), " 9月29日" and "12月 1日" (Chinese),
// "12월  1일" (Korean). A time or a year follows. `columns` is how many columns month
// and day took; `marks` the language they were written in.
bool readMarkedMonthDay(std::string_view first, std::string_view second, int &month, int &day, std::size_t &columns,
                        const DateMarks *&marks)
{
    for (const DateMarks &m : kDateMarks) {
        const std::size_t monthEnd = first.find(m.month);
        if (monthEnd == std::string_view::npos)
            continue;
        if (!readMarkedNumber(first.substr(0, monthEnd), "", 2, month) || month < 1 || month > 12)
            return false;
        const std::string_view rest = first.substr(monthEnd + m.month.size());
        columns = rest.empty() ? 2 : 1;
        const std::string_view dayText = rest.empty() ? second : rest;
        // In one column the day carries its mark ("9月29日"); in a column of its own
        // it may stand bare (" 3月  2").
        if (!readMarkedNumber(dayText, m.day, 2, day) && !(rest.empty() && readMarkedNumber(dayText, "", 2, day)))
            return false;
        marks = &m;
        return day >= 1 && day <= 31;
    }
    return false;
}

// A month ls writes as its number with a word: "12g" (Taiwanese in Latin letters) in
// one column, "12-р сар" (Mongolian) in two. How many columns it takes; 0 for none.
std::size_t numberedMonth(std::string_view first, std::string_view second, int &month)
{
    if (readMarkedNumber(first, "g", 2, month) && month >= 1 && month <= 12)
        return 1;
    if (readMarkedNumber(first, "-р", 2, month) && month >= 1 && month <= 12 && second == "сар")
        return 2;
    return 0;
}

// Month and day as bare numbers ("3 29"), as ls prints them where the abbreviated
// month name of the locale is a number without a mark.
bool readNumericMonthDay(std::string_view first, std::string_view second, int &month, int &day)
{
    return readMarkedNumber(first, "", 2, month) && month >= 1 && month <= 12 && readMarkedNumber(second, "", 2, day) &&
           day >= 1 && day <= 31;
}

// Year, month and day with the marks East Asian locales print: "2003年3月20日" in
// one column, "2005년 1월 6일" and "2003 3月 20" in three. `columns` is how many
// columns the date took. A year without its mark is a bare number, which may as
// well be the size before a month-first date ("4096  3月  2 15:13"): it is taken
// only when `bareYear` allows it.
bool readEastAsianDate(std::string_view first, std::string_view second, std::string_view third, LocalDateTime &when,
                       std::size_t &columns, bool bareYear)
{
    static constexpr std::string_view kYear[] = {"年", "년", ""};
    static constexpr std::string_view kMonth[] = {"月", "월"};
    static constexpr std::string_view kDay[] = {"日", "일", ""};
    int year = 0, month = 0, day = 0;
    // One column: each number ends at its mark.
    for (std::size_t m = 0; m < 2; ++m) {
        const std::size_t yearEnd = first.find(kYear[m]);
        const std::size_t monthEnd = first.find(kMonth[m]);
        if (yearEnd == std::string_view::npos || monthEnd == std::string_view::npos || monthEnd < yearEnd)
            continue;
        const std::string_view monthPart =
            first.substr(yearEnd + kYear[m].size(), monthEnd - yearEnd - kYear[m].size());
        const std::string_view dayPart = first.substr(monthEnd + kMonth[m].size());
        if (readMarkedNumber(first.substr(0, yearEnd), "", 4, year) && year >= 1000 &&
            readMarkedNumber(monthPart, "", 2, month) &&
            (readMarkedNumber(dayPart, kDay[m], 2, day) || readMarkedNumber(dayPart, "", 2, day)) &&
            validDate(year, month, day, when)) {
            columns = 1;
            return true;
        }
    }
    // Two columns: the year with its mark, then month and day ("2025年 2月11日", where
    // ls pads a one-digit month).
    for (std::size_t m = 0; m < 2; ++m) {
        const std::size_t monthEnd = second.find(kMonth[m]);
        if (monthEnd == std::string_view::npos || !readMarkedNumber(first, kYear[m], 4, year) || year < 1000)
            continue;
        if (readMarkedNumber(second.substr(0, monthEnd), "", 2, month) &&
            readMarkedNumber(second.substr(monthEnd + kMonth[m].size()), kDay[m], 2, day) &&
            validDate(year, month, day, when)) {
            columns = 2;
            return true;
        }
    }
    // Two columns the other way: year and month, then the day ("2025年12月 5日", where
    // ls pads a one-digit day). The day carries its mark, so no name is taken for it.
    for (std::size_t m = 0; m < 2; ++m) {
        const std::size_t yearEnd = first.find(kYear[m]);
        const std::size_t monthEnd = first.find(kMonth[m]);
        if (yearEnd == std::string_view::npos || monthEnd == std::string_view::npos || monthEnd < yearEnd ||
            monthEnd + kMonth[m].size() != first.size())
            continue;
        if (readMarkedNumber(first.substr(0, yearEnd), "", 4, year) && year >= 1000 &&
            readMarkedNumber(first.substr(yearEnd + kYear[m].size(), monthEnd - yearEnd - kYear[m].size()), "", 2,
                             month) &&
            readMarkedNumber(second, kDay[m], 2, day) && validDate(year, month, day, when)) {
            columns = 2;
            return true;
        }
    }
    for (std::string_view yearMark : kYear) {
        if ((yearMark.empty() && !bareYear) || !readMarkedNumber(first, yearMark, 4, year) || year < 1000)
            continue;
        for (std::size_t m = 0; m < 2; ++m) {
            if (readMarkedNumber(second, kMonth[m], 2, month) &&
                (readMarkedNumber(third, kDay[m], 2, day) || readMarkedNumber(third, "", 2, day)) &&
                validDate(year, month, day, when)) {
                columns = 3;
                return true;
            }
        }
    }
    return false;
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

std::optional<UnixLineByDate> readUnixLineByDate(std::string_view line, const ListingDates &dates, bool &sawDate,
                                                 int ambiguousAs)
{
    sawDate = false;
    // Owner, group and size take a few columns; a date further right than this is
    // inside the name.
    constexpr std::size_t kMostColumns = 24;
    std::array<Token, kMostColumns> tokens;
    std::size_t count = 0;
    // Czech ls writes a no-break space (UTF-8 C2 A0) between day and month: "24. pro".
    const auto separatorAt = [&](std::size_t at) -> std::size_t {
        if (line[at] == ' ' || line[at] == '\t')
            return 1;
        return line[at] == '\xC2' && at + 1 < line.size() && line[at + 1] == '\xA0' ? 2 : 0;
    };
    for (std::size_t at = 0; at < line.size() && count < kMostColumns;) {
        while (at < line.size() && separatorAt(at))
            at += separatorAt(at);
        const std::size_t begin = at;
        while (at < line.size() && !separatorAt(at))
            ++at;
        if (at > begin)
            tokens[count++] = {begin, line.substr(begin, at - begin)};
    }
    const auto token = [&](std::size_t i) { return i < count ? tokens[i].text : std::string_view(); };

    // Columns 0 and 1 are the permissions and the link count; at least one column
    // (the size) stands before the date.
    LocalizedWord localized;
    const auto monthWord = [&](std::string_view word) { return ::monthWord(word, ambiguousAs, localized); };
    for (std::size_t k = 3; k < count; ++k) {
        LocalDateTime when = dates.now();
        when.second = 0;
        std::size_t end = 0; // index of the first column after the date
        bool zoned = false;
        std::int64_t offset = 0;
        int day = 0, year = 0;
        char punctuation = 0;
        // ls writes exactly one blank between its date (month name, day, time or
        // year) and the name, so the blanks after that one are the name's own.
        // Servers that write the other shapes often pad their columns: there the
        // name starts at its first character that is not a blank.
        bool lsShape = false;
        // `yearMark` is the mark a year may carry after a month-first date ("2003年").
        const auto timeOrYear = [&](std::string_view text, int month, int listedDay, std::string_view yearMark = {}) {
            if (!yearMark.empty() && text.ends_with(yearMark))
                text.remove_suffix(yearMark.size());
            if (readYear(text, year) ||
                (text.size() == 5 && text.back() == '.' && readYear(text.substr(0, 4), year))) {
                // "2025", and "2025." as ls writes an old date in Serbian
                when.year = year;
                when.hour = when.minute = 0;
            } else if (readTime(text, when, true)) {
                when.year = dates.recentYear(month, listedDay);
            } else {
                return false;
            }
            when.month = month;
            when.day = listedDay;
            return true;
        };
        // ls prints the size right before a month-first date. Asked of the numbers
        // that can start one, so that a month name followed by two numbers ("Dec 2 4
        // 2025", a line cut apart) or a year with its mark is not read as size and date.
        const auto sizeBefore = [&](std::size_t i) { return readSizeWithUnit(token(i - 1)).has_value(); };
        // A month-first date with marks starting at column i, and how many columns it takes.
        const auto markedMonthFirst = [&](std::size_t i, std::size_t &columns) {
            int month = 0, listedDay = 0;
            const DateMarks *marks = nullptr;
            std::size_t monthDayColumns = 0;
            if (!sizeBefore(i) ||
                !readMarkedMonthDay(token(i), token(i + 1), month, listedDay, monthDayColumns, marks) ||
                !timeOrYear(token(i + monthDayColumns), month, listedDay, marks->year))
                return false;
            columns = monthDayColumns + 1;
            return true;
        };
        // Whether a month-first date with marks starts at column i; `when` stays as it is.
        const auto markedMonthFirstAt = [&](std::size_t i) {
            const LocalDateTime saved = when;
            std::size_t ignored = 0;
            const bool fits = markedMonthFirst(i, ignored);
            when = saved;
            return fits;
        };
        // Whether column i holds a time of day or a year; `when` stays as it is.
        const auto timeOrYearAt = [&](std::size_t i) {
            LocalDateTime probe = when;
            int probeYear = 0;
            return readYear(token(i), probeYear) || readTime(token(i), probe, true);
        };
        std::size_t columns = 0;
        int monthFirst = 0;
        if (const int month = monthWord(token(k)); month && readDay(token(k + 1), day, punctuation) &&
                                                                   punctuation != '.' &&
                                                                   timeOrYear(token(k + 2), month, day)) {
            // "Dec 1 10:00", "Dec 1 2026", "Dec 01, 2026 10:00"
            end = k + 3;
            lsShape = punctuation == 0;
            if (punctuation == ',' && readYear(token(k + 2), year) && readTime(token(k + 3), when))
                ++end;
        } else if (int dayFirstMonth = 0; readDay(token(k), day, punctuation) && punctuation != ',' &&
                                          (dayFirstMonth = monthWord(token(k + 1))) != 0 &&
                                          timeOrYear(token(k + 2), dayFirstMonth, day)) {
            // "01 Dec 10:00", "1. Dez. 2026", "01 dic 2026", "28. úno  2025", "11 дек 12:34"
            end = k + 3;
        } else if (readDay(token(k), day, punctuation) && punctuation == '.' &&
                   (dayFirstMonth = monthWord(token(k + 1))) != 0 && (token(k + 2) == "у" || token(k + 2) == "u") &&
                   timeOrYear(token(k + 3), dayFirstMonth, day)) {
            // "11. дец. у 12:34": Serbian puts "at" before the time of day
            end = k + 4;
        } else if (int numericMonth = 0; readDayDotMonth(token(k), token(k + 1), day, numericMonth, columns) &&
                                         timeOrYear(token(k + columns), numericMonth, day)) {
            // "11.12. 12:34", "28. 2.  2025" (Finnish)
            end = k + columns + 1;
        } else if (readYear(token(k), year) && year >= 1970 && year <= dates.now().year + 1 &&
                   (monthFirst = monthWord(token(k + 1))) != 0 &&
                   readDay(token(k + 2), day, punctuation) && punctuation == 0 && !timeOrYearAt(k + 3) &&
                   validDate(year, monthFirst, day, when)) {
            // "2025 febr  28" (Hungarian), "2025  ots 28" (Basque): an old date, year
            // first. Where a time or year follows, the first number is the size
            // before a month-first date ("2025 febr  28 12.34"); a size such as 4096
            // before a line cut after its day is no year either.
            when.hour = when.minute = 0;
            end = k + 3;
        } else if (readDay(token(k), day, punctuation) && punctuation == 0 && token(k + 1) == "Thg" &&
                   readNumericMonthDay(token(k + 2), token(k), monthFirst, day) &&
                   timeOrYear(token(k + 3), monthFirst, day)) {
            // "24 Thg 12  2025": Vietnamese, day, "month" and its number
            end = k + 4;
        } else if (readDay(token(k + 1), day, punctuation) && punctuation == 0 && token(k + 2) == "Thg" &&
                   readMarkedNumber(token(k + 3), "", 2, monthFirst) && monthFirst >= 1 && monthFirst <= 12 &&
                   sizeBefore(k) && readTime(token(k), when, false)) {
            // "23:59  9 Thg 12": recent Vietnamese lines put the time of day first;
            // the year is the recent one, never read from the time
            when.year = dates.recentYear(monthFirst, day);
            when.month = monthFirst;
            when.day = day;
            end = k + 4;
        } else if (readDay(token(k), day, punctuation) && punctuation == 0 && token(k + 1) == "de" &&
                   (dayFirstMonth = monthWord(token(k + 2))) != 0 && timeOrYear(token(k + 3), dayFirstMonth, day)) {
            // "11 de des.  12:34", as ls writes dates in Catalan
            end = k + 4;
        } else if (readMonthDay(token(k), monthFirst, day) && timeOrYear(token(k + 1), monthFirst, day)) {
            // "09-26 2000", "09-26 13:45"
            end = k + 2;
        } else if (markedMonthFirst(k, columns)) {
            // " 3月  2 15:13", "12月 25  2003", " 9月29日 03:26", "12월  1일  08:05", "6月 3日 2003年"
            end = k + columns;
            lsShape = true;
        } else if (const std::size_t monthColumns = numberedMonth(token(k), token(k + 1), monthFirst);
                   monthColumns && sizeBefore(k) && readDay(token(k + monthColumns), day, punctuation) &&
                   punctuation == 0 && timeOrYear(token(k + monthColumns + 1), monthFirst, day)) {
            // "12g  9 23:59", "12-р сар  5  2025": the month as its number and a word
            end = k + monthColumns + 2;
            lsShape = true;
        } else if (readNumericMonthDay(token(k), token(k + 1), monthFirst, day) && sizeBefore(k) &&
                   timeOrYear(token(k + 2), monthFirst, day)) {
            // "3 29 03:26", "12 5 2003"
            end = k + 3;
        } else if (readYearFirstDate(token(k), when) || readYearLastDate(token(k), when) ||
                   readDayMonthNameYear(token(k), when) ||
                   readEastAsianDate(token(k), token(k + 1), token(k + 2), when, columns, !markedMonthFirstAt(k + 1))) {
            // "2026-12-01 10:00", "2026-12-01 10:00:59.000000000 +0100", "01-12-2026", "2026/12/01",
            // "2004.07.15", "01-jun-99", "2003年3月20日", "2005년 1월 6일", "2003 3月 20"
            end = k + (columns ? columns : 1);
            when.hour = when.minute = when.second = 0;
            if (readTime(token(end), when)) {
                ++end;
                if (readZone(token(end), offset)) {
                    zoned = true;
                    ++end;
                }
            }
        }
        if (end == 0)
            continue;
        sawDate = true;
        const Token &lastOfDate = tokens[end - 1];
        std::size_t nameStart = lastOfDate.begin + lastOfDate.text.size();
        if (lsShape) {
            ++nameStart;
        } else {
            while (nameStart < line.size() && (line[nameStart] == ' ' || line[nameStart] == '\t'))
                ++nameStart;
        }
        if (end >= count || nameStart >= line.size())
            return std::nullopt; // a date, but no name after it

        UnixLineByDate found;
        found.dateEnd = lastOfDate.begin + lastOfDate.text.size();
        found.lsShape = lsShape;
        found.dateStart = tokens[k].begin;
        found.when = when;
        found.zoned = zoned;
        found.offsetSeconds = offset;
        found.name = line.substr(nameStart);
        if (ListingText::isBlankOnly(found.name))
            return std::nullopt;
        // Only a word of this date counts; the shapes tried before it may have read others.
        if (localized.word.data() >= line.data() + tokens[k].begin && localized.word.data() < line.data() + found.dateEnd) {
            found.localizedMonth = localized.word;
            found.ambiguousMonth = localized.ambiguous;
        }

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
