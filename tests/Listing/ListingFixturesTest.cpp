// Every real listing in tests/Listing/fixtures must be recognised as the format its
// file names and, when the file lists entries, give exactly those entries.

#include "ListingFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

std::string testName(const testing::TestParamInfo<std::string> &info)
{
    std::string name = std::filesystem::path(info.param).stem().string();
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

ListingFixture loadOrFail(const std::string &path)
{
    std::string error;
    std::optional<ListingFixture> fixture = ListingFixture::load(path, error);
    EXPECT_TRUE(fixture) << error;
    return fixture.value_or(ListingFixture{});
}

ListingState stateFor(const ListingFixture &fixture)
{
    ListingState state;
    state.clock = ListingClock::fixedAt(ListingFixture::instantOf(fixture.now));
    state.ListPattern = fixture.pattern;
    state.filterByPattern = fixture.filterByPattern;
    return state;
}

void expectRecordInvariants(const ListingState &state)
{
    for (const FtpFileInfo &e : state.dirEntries) {
        EXPECT_NE(e.isDir, e.isKnownFile) << e.filename;
        EXPECT_EQ(e.createTime, e.lastModTime) << e.filename;
        EXPECT_EQ(e.lastAccessTime, e.lastModTime) << e.filename;
        EXPECT_EQ(e.attributes, 0u) << e.filename;
    }
}

class ListingFixtures : public testing::TestWithParam<std::string>
{
};

TEST_P(ListingFixtures, GivesTheEntriesTheFileLists)
{
    const ListingFixture fixture = loadOrFail(GetParam());
    ListingState state = stateFor(fixture);
    CallLog log;
    const ListingOutcome outcome = parseListingReply(state, fixture.listing, log, false);

    EXPECT_EQ(ListingFixture::formatName(state.listingFormat, outcome), fixture.format);
    if (outcome == ListingOutcome::Unrecognized) {
        EXPECT_TRUE(log.hasError("Unrecognized directory listing"));
        EXPECT_TRUE(state.dirEntries.empty());
    }
    // An entry line that cannot be read fails the listing, named in the error; the
    // entries read stay, for the log.
    EXPECT_EQ(outcome == ListingOutcome::Unreadable, !fixture.unreadable.empty());
    if (!fixture.unreadable.empty()) {
        EXPECT_EQ(state.firstUnreadableLine, fixture.unreadable) << log.text();
    }
    expectRecordInvariants(state);
    if (!fixture.hasEntries)
        return;

    std::vector<std::string> expected, actual;
    for (const ListingFixture::Entry &e : fixture.entries)
        expected.push_back(ListingFixture::render(e));
    for (std::size_t i = 0; i < state.dirEntries.size(); ++i) {
        const ListingFixture::Entry like = i < fixture.entries.size() ? fixture.entries[i] : ListingFixture::Entry{};
        actual.push_back(ListingFixture::render(state.dirEntries[i], like));
    }
    EXPECT_EQ(actual, expected);
}

// Servers send broken data too: the same listings with CR, LF, blanks, tabs and
// NULs thrown in at random must still parse without a fault, and every entry
// they give must keep the record's invariants.
TEST_P(ListingFixtures, SurvivesRandomLineBreaksBlanksAndNuls)
{
    const ListingFixture fixture = loadOrFail(GetParam());
    std::mt19937 random(20261212);
    const char noise[] = {'\r', '\n', ' ', '\t', '\0'};
    for (int round = 0; round < 50; ++round) {
        std::string data = fixture.listing;
        const int insertions = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < insertions; ++k) {
            const std::size_t at = data.empty() ? 0 : random() % (data.size() + 1);
            data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), noise[random() % sizeof noise]);
        }
        ListingState state = stateFor(fixture);
        CallLog log;
        (void)parseListingReply(state, data, log, true);
        expectRecordInvariants(state);
    }
}

INSTANTIATE_TEST_SUITE_P(Listing, ListingFixtures, testing::ValuesIn(ListingFixture::allFiles()), testName);

} // namespace
