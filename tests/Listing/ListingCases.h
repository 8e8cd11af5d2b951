#pragma once

// Tables of listing cases for the format-family tests: a listing's lines, the
// format it must be recognised as, and the entries it must give, written the way
// the fixture files write them ("kind | size | local time | name | owner=...").

#include "ListingFixture.h"

#include "Listing/DirListing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

struct ListingCase
{
    const char *name;
    std::vector<std::string> lines;
    std::vector<std::string> entries;
};

// "Now" of every case: dates without a year are placed against it.
inline constexpr const char *kListingCaseNow = "2026-06-29 12:00:00";

struct ParsedListing
{
    ListingState state;
    CallLog log;
    std::string format;
};

// Parses `lines` (joined with CR LF, as servers send them) the way the FTP
// component does, or as its TestParse does when `detail` is set.
inline ParsedListing parseCaseLines(const std::vector<std::string> &lines, bool detail = false)
{
    ParsedListing parsed;
    parsed.state.clock = ListingClock::fixedAt(ListingFixture::instantOf(kListingCaseNow));
    std::string data;
    for (const std::string &line : lines)
        data += line + "\r\n";
    const ListingOutcome outcome =
        detail ? testParse(parsed.state, data, parsed.log) : parseListingReply(parsed.state, data, parsed.log, false);
    parsed.format = ListingFixture::formatName(parsed.state.listingFormat, outcome);
    return parsed;
}

inline void expectEntryInvariants(const ListingState &state)
{
    for (const FtpFileInfo &e : state.dirEntries) {
        EXPECT_NE(e.isDir, e.isKnownFile) << e.filename;
        EXPECT_EQ(e.createTime, e.lastModTime) << e.filename;
        EXPECT_EQ(e.lastAccessTime, e.lastModTime) << e.filename;
    }
}

// Servers send broken data too: the case's lines with CR, LF, blanks, tabs and NULs
// thrown in must parse without a fault, every entry keeping its invariants.
inline void expectCaseSurvivesNoise(const ListingCase &c)
{
    std::mt19937 random(20261212);
    const char noise[] = {'\r', '\n', ' ', '\t', '\0'};
    std::string listing;
    for (const std::string &line : c.lines)
        listing += line + "\r\n";
    for (int round = 0; round < 20; ++round) {
        std::string data = listing;
        for (int k = 1 + static_cast<int>(random() % 6); k > 0; --k)
            data.insert(random() % (data.size() + 1), 1, noise[random() % sizeof noise]);
        ParsedListing parsed;
        (void)parseListingReply(parsed.state, data, parsed.log, true);
        expectEntryInvariants(parsed.state);
    }
}

// Every case must be read as `format` and give exactly its entries.
inline void expectCases(const std::vector<ListingCase> &cases, const std::string &format)
{
    for (const ListingCase &c : cases) {
        SCOPED_TRACE(c.name);
        expectCaseSurvivesNoise(c);
        const ParsedListing parsed = parseCaseLines(c.lines);
        EXPECT_EQ(parsed.format, format);
        std::vector<std::string> expected, actual;
        std::vector<ListingFixture::Entry> likes;
        for (const std::string &text : c.entries) {
            ListingFixture::Entry entry;
            std::string error;
            EXPECT_TRUE(ListingFixture::parseEntry(text, entry, error)) << error;
            expected.push_back(ListingFixture::render(entry));
            likes.push_back(entry);
        }
        const auto &entries = parsed.state.dirEntries;
        expectEntryInvariants(parsed.state);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            actual.push_back(ListingFixture::render(entries[i], i < likes.size() ? likes[i] : ListingFixture::Entry{}));
        }
        EXPECT_EQ(actual, expected);
    }
}
