#include "Listing/CivilDate.h"
#include "Listing/ListingColumns.h"
#include "Listing/ListingParsers.h"
#include "Listing/ListingText.h"

#include <utility>

// AS/400 (IBM i) and NonStop Tandem listings. Both normalise their lines
// themselves (trim, collapse blank runs) before they split them.

namespace {

using T = ListingText;

// "01/31/05" is month/day/year, "31.01.05" day.month.year, as the job's date
// format has it. A job set to the other order shows itself by a month above 12
// ("23/02/00"): that date is read the other way round, never carried over into a
// later month or year. A date that fits neither order is not read.
void readAs400Date(std::string_view field, LocalDateTime &when)
{
    const bool slashes = T::containsChar(field, '/');
    const T::Scanned date = T::scan(field, slashes ? "%d/%d/%d" : "%d.%d.%d");
    if (!date.complete)
        return;
    const int year = ListingDates::fullYear(date.numbers[2], 50);
    int month = slashes ? date.numbers[0] : date.numbers[1];
    int day = slashes ? date.numbers[1] : date.numbers[0];
    if (!CivilDate::isDateOf(year, month, day))
        std::swap(month, day);
    if (!CivilDate::isDateOf(year, month, day))
        return;
    when.month = month;
    when.day = day;
    when.year = year;
}

} // namespace

// An IBM i object list (owner, size, date, time, object type, name); the members
// of a file follow it with owner, "*MEM" and their name only:
//
//     QSYS           77824 02/23/00 15:09:55 *DIR       QDLS/
//     MYUSER         61440 11/04/22 09:00:12 *FILE      MYLIB.LIB/QCLSRC.FILE
//     MYUSER                                 *MEM       MYLIB.LIB/QCLSRC.FILE/HELLO.MBR
//     MYUSER          4096 11/04/22 09:00:12 *STMF      Annual Report 2022.pdf
//
// The name is the rest of the line after the object type, blanks and all. A "*DIR"
// (and a "*FLR" of the document library) is a folder, listed with a '/' after its
// name; the listing's own folder comes as "/" and gives no entry.
void parseAs400Listing(ListingState &state, ListingLines &lines, CallLog &log, bool detail)
{
    bool replyPassed = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines.trimAndCollapse(i);
        const std::string_view line = lines[i];
        if (!replyPassed && line.starts_with("250 ")) {
            replyPassed = true;
            continue;
        }
        const std::vector<std::string_view> fields = T::splitFields(line);
        const int typeColumn = ListingColumns::as400TypeColumn(fields);
        std::size_t columns = fields.size();
        if (typeColumn == 1)
            columns = 3;
        else if (typeColumn == 3)
            columns = 5;
        else if (typeColumn == 4)
            columns = 6;
        else if (columns != 3 && columns != 5 && columns != 6)
            continue;
        // Without an object type in its place the line is read by its field count.
        const std::string_view name =
            typeColumn >= 0 ? line.substr(static_cast<std::size_t>(fields[typeColumn + 1].data() - line.data()))
                            : fields.back();
        const std::string_view objectType = fields[columns - 2];

        FtpFileInfo entry;
        LocalDateTime when = state.dates.now();
        entry.owner = fields[0];
        if (columns == 3) {
            entry.fileSize = 0;
            when.hour = 0;
            when.minute = 0;
            when.second = 0;
        } else if (columns == 5) {
            entry.fileSize = T::toInt64(fields[0]);
            readAs400Date(fields[1], when);
            ListingColumns::readTimeOfDay(fields[2], "%d:%d:%d", when);
        } else {
            entry.fileSize = T::toInt64(fields[1]);
            readAs400Date(fields[2], when);
            ListingColumns::readTimeOfDay(fields[3], "%d:%d:%d", when);
        }
        const bool isDir = objectType == "*DIR" || objectType == "*FLR";
        entry.filename = isDir && name.ends_with('/') ? name.substr(0, name.size() - 1) : name;
        if (entry.filename.empty())
            continue;
        ListingColumns::appendObject(state, std::move(entry), when, isDir, &log, detail);
    }
}

// A NonStop (Guardian) file list under its heading:
//
//     File         Code             EOF  Last Modification    Owner  RWEP
//     ALARMS        101            2048  22-Jan-09 10:31:21 255,255 oooo
void parseTandemListing(ListingState &state, ListingLines &lines)
{
    std::size_t first = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with("File") && lines[i].ends_with("RWEP")) {
            first = i + 1;
            break;
        }
    }
    for (std::size_t i = first; i < lines.size(); ++i) {
        lines.trimAndCollapse(i);
        const std::vector<std::string_view> fields = T::splitFields(lines[i]);
        if (fields.size() < 5 || ListingColumns::countOf(fields[3], '-') != 2 ||
            ListingColumns::countOf(fields[4], ':') != 2)
            continue;
        const std::string_view name = fields[0];
        if (name == "." || name == "..")
            continue;

        LocalDateTime when = state.dates.now();
        const T::Scanned date = T::scan(fields[3], "%02d-%3s-%02d");
        if (date.complete) {
            when.day = date.numbers[0];
            when.month = ListingDates::monthFromName(T::toLower(date.texts[0]));
            when.year = ListingDates::fullYear(date.numbers[1], 51);
        }
        ListingColumns::readTimeOfDay(fields[4], "%02d:%02d:%02d", when);

        if (state.hasEntryName(name))
            continue;
        FtpFileInfo entry;
        entry.filename = name;
        entry.fileSize = 0;
        ListingColumns::appendFile(state, std::move(entry), when);
    }
}
