// Reads listing fixture files through the whole LIST reader and prints one line per
// file: "<file> right", "<file> wrong <first difference>" or "<file> fails <why>".
// scripts/ls-locale-table runs it over the listings ls wrote under every locale.

#include "../ListingFixture.h"

#include <cstdio>
#include <string>
#include <vector>

// Each argument is a fixture path: main loads it, parses its listing and prints one verdict line
// for it. Only the first difference per file is reported. A non-zero status means at least one
// file failed to load, failed to parse or read wrong.
int main(int argc, char **argv)
{
    int status = 0;
    for (int a = 1; a < argc; ++a) {
        const std::string path = argv[a];
        std::string error;
        const std::optional<ListingFixture> fixture = ListingFixture::load(path, error);
        if (!fixture) {
            std::printf("%s fails fixture: %s\n", path.c_str(), error.c_str());
            status = 1;
            continue;
        }
        ListingState state;
        // The clock is fixed at the fixture's recorded time, so dates read against the current
        // moment come out the same on every run.
        state.clock = ListingClock::fixedAt(ListingFixture::instantOf(fixture->now));
        CallLog log;
        const ListingOutcome outcome = parseListingReply(state, fixture->listing, log, false);
        const std::string format = ListingFixture::formatName(state.listingFormat, outcome);
        std::string verdict = "right";
        if (outcome != ListingOutcome::Recognized) {
            // The first unreadable line is quoted when one was recorded; otherwise the format name
            // tells what the listing was taken for.
            verdict = "fails " + (state.firstUnreadableLine.empty() ? format : "\"" + state.firstUnreadableLine + "\"");
        } else if (format != fixture->format) {
            verdict = "wrong read as " + format;
        } else {
            // The loop runs up to the longer of the two lists, so a missing or extra entry shows
            // as "(none)" on one side. Each actual entry is rendered together with the expected
            // entry at the same index, or with an empty Entry past the fixture's end.
            for (std::size_t i = 0; i < std::max(state.dirEntries.size(), fixture->entries.size()); ++i) {
                const std::string expected =
                    i < fixture->entries.size() ? ListingFixture::render(fixture->entries[i]) : "(none)";
                const std::string actual =
                    i < state.dirEntries.size()
                        ? ListingFixture::render(state.dirEntries[i], i < fixture->entries.size()
                                                                          ? fixture->entries[i]
                                                                          : ListingFixture::Entry{})
                        : "(none)";
                if (expected != actual) {
                    verdict = "wrong \"" + actual + "\" for \"" + expected + "\"";
                    break;
                }
            }
        }
        if (verdict != "right")
            status = 1;
        std::printf("%s %s\n", path.c_str(), verdict.c_str());
    }
    return status;
}
