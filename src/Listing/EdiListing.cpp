#include "Listing/ListingColumns.h"
#include "Listing/ListingParsers.h"
#include "Listing/ListingText.h"

// EDI and gateway listings: Connect:Enterprise, EDI, GXS, U1, Enterprise Gateway,
// CWAY. Mailboxes of batches or messages; every entry is a file. All but the EDI
// parser normalise their lines themselves (trim, collapse blank runs).

namespace {

using T = ListingText;

// The normalised fields of line i.
std::vector<std::string_view> normalisedFields(ListingLines &lines, std::size_t i)
{
    lines.trimAndCollapse(i);
    return T::splitFields(lines[i]);
}

// The first ten characters of a Connect:Enterprise batch status column
// ("-CR--M----": collected, received, multi-transmittable, ...).
void takeBatchStatusFlags(std::string_view column, FtpFileInfo &entry)
{
    if (column.size() < 10)
        return;
    entry.permissions = column.substr(0, 10);
    entry.permType = "batchStatusFlags";
}

} // namespace

// A Connect:Enterprise batch list; the batch name may hold blanks:
//
//     -CR--M----  TCP A  123456   1024 Jan 15 10:30 MY BATCH
//     Total number of batches listed: 1
void parseConnectEnterpriseListing(ListingState &state, ListingLines &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = normalisedFields(lines, i);
        if (fields.size() <= 8)
            continue;
        FtpFileInfo entry;
        takeBatchStatusFlags(fields[0], entry);
        entry.owner = fields[3];
        entry.fileSize = T::toInt64(fields[4]);
        // The line is collapsed: from the 9th field on it is the name with single blanks.
        const std::string_view line = lines[i];
        entry.filename = line.substr(static_cast<std::size_t>(fields[8].data() - line.data()));

        ListingColumns::appendFile(state, std::move(entry), state.dates.unixStyleDate(fields[5], fields[6], fields[7]));
    }
}

// An EDI mailbox under its column header; a message is named by its type and its
// control number:
//
//     Control #  Type  Status  Sender ID  Size  Date/Time  Filename
//     12345 A B SENDER1 2048 0131/1230 INVOICE
void parseEdiListing(ListingState &state, ListingLines &lines, CallLog &log, bool detail)
{
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = ListingColumns::splitKeepingQuotes(lines[i]);
        if (fields.size() <= 6)
            continue;
        LocalDateTime when = state.dates.now();
        // mmdd/hhmm: the year is not listed; the current one is taken as it stands.
        const T::Scanned stamp = T::scan(fields[5], "%02d%02d/%02d%02d");
        if (stamp.complete) {
            when.month = stamp.numbers[0];
            when.day = stamp.numbers[1];
            when.hour = stamp.numbers[2];
            when.minute = stamp.numbers[3];
            when.second = 0;
        }
        FtpFileInfo entry;
        entry.filename = std::string(fields[6]) + "." + std::string(fields[0]);
        entry.fileSize = T::toInt64(fields[4]);
        entry.owner = fields[3];
        ListingColumns::appendFile(state, std::move(entry), when, &log, detail);
    }
}

// A GXS mailbox; a server reply may be mixed into the data:
//
//     Filename  Sender   Class   Flags  Size      Date    Time
//     FILE1     SENDERA  CLASSB  X      00001234  230115  134501
void parseGxsListing(ListingState &state, ListingLines &lines)
{
    std::size_t first = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (T::contains(line, "Filename") && T::contains(line, "Sender") && T::contains(line, "Class") &&
            T::contains(line, "Size")) {
            first = i + 1;
            break;
        }
    }
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (lines[i].starts_with("250"))
            continue;
        const std::vector<std::string_view> fields = normalisedFields(lines, i);
        if (fields.size() != 7)
            continue;
        LocalDateTime when = state.dates.now();
        const T::Scanned date = T::scan(fields[5], "%02d%02d%02d");
        if (date.complete) {
            when.year = ListingDates::fullYear(date.numbers[0], 50);
            when.month = date.numbers[1];
            when.day = date.numbers[2];
        }
        ListingColumns::readTimeOfDay(fields[6], "%02d%02d%02d", when);

        FtpFileInfo entry;
        entry.filename = fields[0];
        entry.owner = fields[1];
        entry.group = fields[2];
        entry.fileSize = T::toInt64(fields[4]);
        ListingColumns::appendFile(state, std::move(entry), when);
    }
}

// A list under the header "size date time name":
//
//     size     date        time     name
//     00001234 Jan-15-2023 13:45:01 report.txt
void parseU1Listing(ListingState &state, ListingLines &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = normalisedFields(lines, i);
        const bool fieldsFit = fields.size() == 4 || (fields.size() == 5 && T::contains(lines[i], "<DIR>"));
        if (!fieldsFit || ListingColumns::countOf(fields[1], '-') != 2 ||
            ListingColumns::countOf(fields[2], ':') != 2 || fields[3] == "." || fields[3] == "..")
            continue;

        LocalDateTime when = state.dates.now();
        const T::Scanned date = T::scan(fields[1], "%3s-%02d-%04d");
        if (date.complete) {
            when.month = ListingDates::monthFromName(T::toLower(date.texts[0]));
            when.day = date.numbers[0];
            when.year = date.numbers[1];
        }
        ListingColumns::readTimeOfDay(fields[2], "%02d:%02d:%02d", when);

        const std::string_view name = fields[3];
        if (state.hasEntryName(name))
            continue;
        FtpFileInfo entry;
        entry.filename = name;
        entry.fileSize = T::toInt64(fields[0]); // "<DIR>" reads as 0
        ListingColumns::appendFile(state, std::move(entry), when);
    }
}

// An Enterprise Gateway batch list, Connect:Enterprise's columns in nine fields:
//
//     -AR--M----  1  OWNER1  1024  5  Mar 15 10:30 NAME1
void parseEntGatewayListing(ListingState &state, ListingLines &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = normalisedFields(lines, i);
        if (fields.size() != 9)
            continue;
        FtpFileInfo entry;
        takeBatchStatusFlags(fields[0], entry);
        entry.owner = fields[2];
        entry.fileSize = T::toInt64(fields[3]);
        entry.filename = fields[8];

        // No year is listed, and the current one is taken as it stands.
        LocalDateTime when = state.dates.now();
        when.month = ListingDates::monthFromName(T::toLower(fields[5]));
        when.day = T::toInt(fields[6]);
        const T::Scanned hm = T::scan(fields[7], "%02d:%02d");
        when.hour = hm.complete ? hm.numbers[0] : 0;
        when.minute = hm.complete ? hm.numbers[1] : 0;
        when.second = 0;
        ListingColumns::appendFile(state, std::move(entry), when);
    }
}

// A CWAY message list:
//
//     OWNER X 1234 15.03 2023 10.30.00 NAME
void parseCwayListing(ListingState &state, ListingLines &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = normalisedFields(lines, i);
        if (fields.size() != 7)
            continue;
        LocalDateTime when = state.dates.now();
        const T::Scanned dayMonth = T::scan(fields[3], "%02d.%02d");
        if (dayMonth.complete) {
            when.day = dayMonth.numbers[0];
            when.month = dayMonth.numbers[1];
            when.year = T::toInt(fields[4]);
        }
        ListingColumns::readTimeOfDay(fields[5], "%02d.%02d.%02d", when);

        FtpFileInfo entry;
        entry.owner = fields[0];
        entry.fileSize = T::toInt64(fields[2]);
        entry.filename = fields[6];
        ListingColumns::appendFile(state, std::move(entry), when);
    }
}
