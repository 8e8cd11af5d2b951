/*
 * Loads the text fixtures that drive the listing tests and turns expected and parsed entries into
 * the same one-line text so the two can be compared. `load` walks a file line by line through
 * three sections: header keys, verbatim listing lines, then entry lines that `parseEntry` splits
 * at " | ". The listing lines are joined afterwards with the chosen line ending. `render` and
 * `localTimeOf` write parser results in the fixture's own notation, and `instantOf` turns the
 * fixture's local times into instants for the parser's clock.
 */
#include "ListingFixture.h"

#include "TestEnvironment.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>

namespace {

// Only blanks, tabs and CR are stripped, not LF. A line of nothing but those gives an empty
// string.
std::string trimmed(const std::string &text)
{
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Columns are separated by exactly " | ", so a bar without blanks on both sides stays inside a
// column. The result always has at least one column: "a | b" gives {"a", "b"}, and "" gives {""}.
std::vector<std::string> splitColumns(const std::string &line)
{
    std::vector<std::string> columns;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = line.find(" | ", start);
        if (bar == std::string::npos) {
            columns.push_back(trimmed(line.substr(start)));
            return columns;
        }
        columns.push_back(trimmed(line.substr(start, bar - start)));
        start = bar + 3;
    }
}

} // namespace

std::vector<std::string> ListingFixture::allFiles()
{
    std::vector<std::string> files;
    const std::filesystem::path folder = tidewell::test::sourceDir() + "/tests/Listing/fixtures";
    for (const auto &item : std::filesystem::directory_iterator(folder))
        if (item.path().extension() == ".listing")
            files.push_back(item.path().string());
    // Sorting gives the parameterised tests a fixed order whatever order the directory yields.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<ListingFixture> ListingFixture::load(const std::string &path, std::string &error)
{
    ListingFixture fixture;
    fixture.path = path;
    std::istringstream in(tidewell::test::readFile(path));
    enum class Section
    {
        Header,
        Listing,
        Entries
    } section = Section::Header;
    std::vector<std::string> listingLines;
    std::string line;
    int number = 0;
    // The section markers switch state from any section, including back again. The rest of the
    // file is then split by the current section.
    while (std::getline(in, line)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // The markers must match the whole line exactly: no trimming, so a marker with a trailing
        // CR or blank is not seen as a marker.
        if (line == "---- listing") {
            section = Section::Listing;
            continue;
        }
        if (line == "---- entries") {
            section = Section::Entries;
            fixture.hasEntries = true;
            continue;
        }
        // Listing lines are kept as they are, before the blank and '#' skip below, so a listing
        // can hold empty lines and lines starting with '#'.
        if (section == Section::Listing) {
            listingLines.push_back(line);
            continue;
        }
        if (trimmed(line).empty() || line[0] == '#')
            continue;
        if (section == Section::Header) {
            // Only the first colon splits, so a value such as "2025-11-23 08:05:00" keeps its own
            // colons.
            const auto colon = line.find(':');
            if (colon == std::string::npos) {
                error = where + "header line without ':'";
                return std::nullopt;
            }
            const std::string key = trimmed(line.substr(0, colon));
            const std::string value = trimmed(line.substr(colon + 1));
            if (key == "now")
                fixture.now = value;
            else if (key == "format")
                fixture.format = value;
            else if (key == "pattern")
                fixture.pattern = value;
            else if (key == "filter-by-pattern")
                fixture.filterByPattern = value == "yes";
            else if (key == "line-ending")
                fixture.crlf = value == "crlf";
            else if (key == "unreadable")
                fixture.unreadable = value;
            else {
                error = where + "unknown header " + key;
                return std::nullopt;
            }
            continue;
        }
        Entry entry;
        std::string entryError;
        if (!parseEntry(line, entry, entryError)) {
            error = where + entryError;
            return std::nullopt;
        }
        fixture.entries.push_back(std::move(entry));
    }
    // Both headers are required even when the file has no entries section. An empty entries
    // section still sets `hasEntries` and so expects zero entries.
    if (fixture.now.empty() || fixture.format.empty()) {
        error = path + ": needs the headers now: and format:";
        return std::nullopt;
    }
    // Every line, the last one included, gets the ending. Two listing lines "a" and "b" under crlf
    // become "a\r\nb\r\n".
    const std::string ending = fixture.crlf ? "\r\n" : "\n";
    for (const std::string &l : listingLines)
        fixture.listing += l + ending;
    return fixture;
}

bool ListingFixture::parseEntry(const std::string &line, Entry &entry, std::string &error)
{
    const std::vector<std::string> columns = splitColumns(line);
    if (columns.size() < 4) {
        error = "an entry needs kind | size | time | name";
        return false;
    }
    entry = Entry{};
    entry.kind = columns[0];
    // A size that is not a number makes `std::stoll` throw instead of returning false with an
    // error text.
    entry.size = std::stoll(columns[1]);
    entry.time = columns[2];
    entry.name = columns[3];
    // A name that begins or ends in blanks is written in double quotes.
    if (entry.name.size() >= 2 && entry.name.front() == '"' && entry.name.back() == '"')
        entry.name = entry.name.substr(1, entry.name.size() - 2);
    // Extra columns are key=value pairs split at the first '='. A key written twice keeps its last
    // value, and the map renders keys in sorted order whatever order the file used.
    for (std::size_t c = 4; c < columns.size(); ++c) {
        const auto eq = columns[c].find('=');
        if (eq == std::string::npos) {
            error = "optional field without '='";
            return false;
        }
        entry.fields[columns[c].substr(0, eq)] = columns[c].substr(eq + 1);
    }
    return true;
}

std::string ListingFixture::formatName(ListingFormat format, ListingOutcome outcome)
{
    // Any unrecognised outcome is reported as "Unrecognized" whatever `format` holds. A format
    // outside the cases below falls through to "?".
    if (outcome == ListingOutcome::Unrecognized)
        return "Unrecognized";
    switch (format) {
    case ListingFormat::Unix:
        return "Unix";
    case ListingFormat::Type1:
        return "Type1";
    case ListingFormat::NetWare:
        return "NetWare";
    case ListingFormat::Vms:
        return "Vms";
    case ListingFormat::ConnectEnterprise:
        return "ConnectEnterprise";
    case ListingFormat::Edi:
        return "Edi";
    case ListingFormat::As400:
        return "As400";
    case ListingFormat::Gxs:
        return "Gxs";
    case ListingFormat::Mvs:
        return "Mvs";
    case ListingFormat::EntGateway:
        return "EntGateway";
    case ListingFormat::U1:
        return "U1";
    case ListingFormat::Zos:
        return "Zos";
    case ListingFormat::Cway:
        return "Cway";
    case ListingFormat::Tandem:
        return "Tandem";
    }
    return "?";
}

std::int64_t ListingFixture::instantOf(const std::string &localTime)
{
    std::tm tm{};
    // All six numbers must be read, or the result is -1. That is also what `mktime` returns when
    // it cannot represent the time.
    if (std::sscanf(localTime.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec) != 6)
        return -1;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // A DST flag of -1 lets `mktime` decide from the process's time zone whether summer time
    // applies to that date.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

std::string ListingFixture::localTimeOf(std::int64_t instant)
{
    const std::time_t t = static_cast<std::time_t>(instant);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    // This undoes the `tm` offsets, so a `tm_year` of 125 and a `tm_mon` of 1 print as "2025-02".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::string ListingFixture::render(const Entry &entry)
{
    // Quotes are added only for a leading or trailing whitespace character, the case `parseEntry`
    // strips them from. " lead" therefore renders as "\" lead\"".
    const bool quoted = !entry.name.empty() && (std::isspace(static_cast<unsigned char>(entry.name.front())) ||
                                                std::isspace(static_cast<unsigned char>(entry.name.back())));
    const std::string name = quoted ? '"' + entry.name + '"' : entry.name;
    std::string out = entry.kind + " | " + std::to_string(entry.size) + " | " + entry.time + " | " + name;
    for (const auto &[key, value] : entry.fields)
        out += " | " + key + "=" + value;
    return out;
}

std::string ListingFixture::render(const FtpFileInfo &info, const Entry &like)
{
    Entry entry;
    // A symlink is reported as "link" even if it is also flagged as a directory.
    entry.kind = info.isSymlink ? "link" : info.isDir ? "dir" : "file";
    entry.size = info.fileSize;
    entry.time = localTimeOf(info.lastModTime);
    entry.name = info.filename;
    // Only the optional fields the expected entry names are written, so fields it omits are not
    // compared. A key that has no mapping here renders as "<unknown field>", which cannot equal an
    // expected value.
    for (const auto &[key, ignored] : like.fields) {
        if (key == "owner")
            entry.fields[key] = info.owner;
        else if (key == "group")
            entry.fields[key] = info.group;
        else if (key == "perms")
            entry.fields[key] = info.permissions;
        else if (key == "permType")
            entry.fields[key] = info.permType;
        else
            entry.fields[key] = "<unknown field>";
    }
    return render(entry);
}
