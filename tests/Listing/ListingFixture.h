#pragma once

#include "Listing/DirListing.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One file of tests/Listing/fixtures: a real listing and what the reader must
// make of it. The format is described in fixtures/README.md.
struct ListingFixture
{
    struct Entry
    {
        std::string kind; // "dir", "file" or "link"
        std::int64_t size = 0;
        std::string time; // local time, "YYYY-MM-DD hh:mm:ss"
        std::string name;
        std::map<std::string, std::string> fields; // owner, group, perms, permType
    };

    std::string path;
    std::string now; // local time
    std::string format;
    std::string pattern = "*";
    bool filterByPattern = false;
    bool crlf = false;
    std::string listing; // the reply's bytes
    bool hasEntries = false;
    // The listing fails for lines of its format it cannot read; this is the first.
    std::string unreadable;
    std::vector<Entry> entries;

    // Reads a fixture file; an error text when the file does not follow the format.
    [[nodiscard]] static std::optional<ListingFixture> load(const std::string &path, std::string &error);
    // One line of the entries section.
    [[nodiscard]] static bool parseEntry(const std::string &line, Entry &entry, std::string &error);
    // Every *.listing file of the fixtures folder, sorted.
    [[nodiscard]] static std::vector<std::string> allFiles();

    // The format name used in fixtures ("Unix", "Type1", ..., "Unrecognized").
    [[nodiscard]] static std::string formatName(ListingFormat format, ListingOutcome outcome);
    // An entry written the way the fixture writes it, with the optional fields that
    // `like` names (so a failure shows both sides in the same words).
    [[nodiscard]] static std::string render(const FtpFileInfo &info, const Entry &like);
    [[nodiscard]] static std::string render(const Entry &entry);

    // Local time text <-> instant, in the test's time zone.
    [[nodiscard]] static std::int64_t instantOf(const std::string &localTime);
    [[nodiscard]] static std::string localTimeOf(std::int64_t instant);
};
