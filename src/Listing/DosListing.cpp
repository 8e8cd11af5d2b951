#include "Listing/ColumnCursor.h"
#include "Listing/ListingParsers.h"
#include "Listing/ListingText.h"

// DOS/IIS ("Type 1") listings, the default style of Microsoft IIS:
//
//     04-27-00  09:09PM       <DIR>          public
//     04-14-00  03:47PM                  589 readme.htm
//     12-31-1999  11:59PM          104857600 big file.iso
//
// A numeric date (month-day-year), a 12-hour time (24-hour on some locales), a
// size or a folder mark, and the name, which may hold blanks.

namespace {

using T = ListingText;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

struct ListedTime
{
    int hour = 0;
    int minute = 0;
};

// "09:09PM", "12:15AM", "21:09".
ListedTime readTime(std::string_view column)
{
    bool morning = false;
    bool afternoon = false;
    if (column.ends_with("AM") || column.ends_with("am")) {
        morning = true;
        column.remove_suffix(2);
    } else if (column.ends_with("PM") || column.ends_with("pm")) {
        afternoon = true;
        column.remove_suffix(2);
    }
    const T::Scanned hm = T::scan(column, "%d:%d");
    if (!hm.complete)
        return {hm.count >= 1 ? hm.numbers[0] : 0, 0};
    ListedTime time{hm.numbers[0], hm.numbers[1]};
    if (afternoon && time.hour < 12)
        time.hour += 12;
    else if (morning && time.hour == 12)
        time.hour = 0;
    return time;
}

} // namespace

void parseType1Listing(ListingState &state, ListingLines &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.size() < 12)
            continue;

        const T::Scanned month = T::scan(line.substr(0, 2), "%02d");
        if (!month.complete || month.numbers[0] < 1 || month.numbers[0] > 12)
            continue;

        std::size_t pos = 3;
        while (pos < line.size() && isDigit(line[pos]))
            ++pos;
        const int day = T::toInt(line.substr(3, pos - 3));

        // `pos` is the separator before the year. IIS writes two-digit years by
        // default and four-digit ones when told to, of any century ("12-31-1999"):
        // reading "19" there as 2019 would shift every later column by two.
        const std::size_t yearStart = pos + 1;
        if (yearStart >= line.size())
            continue;
        int year = 0;
        std::size_t yearEnd = 0;
        if (line.size() - yearStart >= 4 && isDigit(line[yearStart]) && isDigit(line[yearStart + 1]) &&
            isDigit(line[yearStart + 2]) && isDigit(line[yearStart + 3])) {
            year = T::toInt(line.substr(yearStart, 4));
            yearEnd = yearStart + 4;
        } else {
            const T::Scanned twoDigits = T::scan(line.substr(yearStart, 2), "%02d");
            if (!twoDigits.complete)
                continue;
            year = ListingDates::fullYear(twoDigits.numbers[0], 75);
            yearEnd = yearStart + 2;
        }
        // The character after the year (a blank in every real listing) is passed over.
        ColumnCursor cursor(line, yearEnd + 1);

        cursor.skipBlanksAndTabs();
        std::string_view timeColumn;
        if (!cursor.readToBlankOrTab(timeColumn))
            continue;
        cursor.skipBlanksAndTabs();
        std::string_view sizeColumn;
        if (!cursor.readToBlankOrTab(sizeColumn))
            continue;
        cursor.skipBlanksAndTabs();
        const std::string_view name = cursor.restWithoutTrailingBlanks();
        if (name.empty())
            continue;

        const ListedTime time = readTime(timeColumn);
        LocalDateTime when = state.dates.now();
        when.year = year;
        when.month = month.numbers[0];
        when.day = day;
        when.hour = time.hour;
        when.minute = time.minute;
        when.second = 0;
        const std::int64_t instant = state.dates.localEntryTime(when);

        FtpFileInfo entry;
        if (T::containsChar(sizeColumn, '<')) {
            // "<DIR>" where a file lists its size.
            entry.isDir = true;
            entry.fileSize = 0;
        } else {
            entry.isKnownFile = true;
            entry.fileSize = T::toInt64(sizeColumn);
        }
        entry.lastModTime = instant;
        entry.createTime = instant;
        entry.lastAccessTime = instant;
        entry.filename = name;
        state.appendEntry(std::move(entry));
    }
}
