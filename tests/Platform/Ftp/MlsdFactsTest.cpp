// The MLSD fact reader on its own: bytes in, entries out.
#include "Platform/Ftp/MlsdFacts.h"

#include <gtest/gtest.h>

namespace {

using Type = MlsdEntry::Type;

// One line case: read says whether parseLine returns an entry. A size of -1 or a modified of
// nullopt means that fact was missing or unusable, while the rest of the line is still read.
struct LineCase
{
    const char *name;
    const char *line;
    bool read;
    const char *entryName;
    Type type;
    std::int64_t size;
    std::optional<std::int64_t> modified;
};

// Fact names match in any case. sizd counts as a size for folders. Only the first blank after the
// facts ends them, so the name keeps any later blanks, semicolons and '='. A bad value drops only
// that fact, not the line. A line with no blank, or nothing after it, yields no entry.
const LineCase kLines[] = {
    {"plain file", "type=file;size=12;modify=20240102030405; a.txt", true, "a.txt", Type::File, 12, 1704164645},
    {"folder with sizd", "type=dir;sizd=4096;modify=19700101000000; d", true, "d", Type::Directory, 4096, 0},
    {"facts in any case", "TYPE=Dir;Modify=20240102030405; D", true, "D", Type::Directory, -1, 1704164645},
    {"cdir and pdir are kept for the caller to drop", "type=cdir; /x", true, "/x", Type::CurrentDirectory, -1,
     std::nullopt},
    {"pdir", "type=pdir; ..", true, "..", Type::ParentDirectory, -1, std::nullopt},
    {"name keeps blanks, semicolons and '='", "type=file;size=1; a b;c=d ", true, "a b;c=d ", Type::File, 1,
     std::nullopt},
    {"name begins with a blank", "type=file;  lead", true, " lead", Type::File, -1, std::nullopt},
    {"no facts at all", " bare", true, "bare", Type::Other, -1, std::nullopt},
    {"unknown type", "type=OS.unix=slink:/etc; l", true, "l", Type::Other, -1, std::nullopt},
    {"fraction of a second", "modify=20240102030405.999; f", true, "f", Type::Other, -1, 1704164645},
    {"leap second", "modify=20161231235960; f", true, "f", Type::Other, -1, 1483228799},
    {"29 February of a leap year", "modify=20000229000000; f", true, "f", Type::Other, -1, 951782400},
    {"29 February of another year", "modify=19000229000000; f", true, "f", Type::Other, -1, std::nullopt},
    {"month 13", "modify=20241301000000; f", true, "f", Type::Other, -1, std::nullopt},
    {"short time", "modify=202401020304; f", true, "f", Type::Other, -1, std::nullopt},
    {"letters in time", "modify=2024010203040x; f", true, "f", Type::Other, -1, std::nullopt},
    {"size overflows", "size=99999999999999999999; f", true, "f", Type::Other, -1, std::nullopt},
    {"negative size", "size=-5; f", true, "f", Type::Other, -1, std::nullopt},
    {"largest size", "size=9223372036854775807; f", true, "f", Type::Other, 9223372036854775807LL, std::nullopt},
    {"fact without value", "type;size=3; f", true, "f", Type::Other, 3, std::nullopt},
    {"no blank", "type=file;size=3;", false, "", Type::Other, -1, std::nullopt},
    {"nothing after the blank", "type=file; ", false, "", Type::Other, -1, std::nullopt},
    {"empty line", "", false, "", Type::Other, -1, std::nullopt},
};

TEST(MlsdFacts, linesAreReadFactByFact)
{
    for (const LineCase &c : kLines) {
        SCOPED_TRACE(c.name);
        const auto entry = MlsdFacts::parseLine(c.line);
        // ASSERT stops the whole test on a mismatch, so entry is never dereferenced when it is
        // absent.
        ASSERT_EQ(entry.has_value(), c.read);
        if (!entry)
            continue;
        EXPECT_EQ(entry->name, c.entryName);
        EXPECT_EQ(entry->type, c.type);
        EXPECT_EQ(entry->size, c.size);
        EXPECT_EQ(entry->modified, c.modified);
    }
}

TEST(MlsdFacts, listingSplitsAtLineFeedsAndSkipsWhatIsNoEntry)
{
    // CRLF and LF both end a line; the empty line and "garbage", which has no blank, yield no
    // entry.
    const std::string data = "type=file;size=1; a\r\n\r\ngarbage\ntype=dir; b\ntype=file; c";
    const auto entries = MlsdFacts::parseListing(data);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[1].name, "b");
    EXPECT_EQ(entries[2].name, "c") << "a last line without LF counts";
    // An empty listing gives no entries.
    EXPECT_TRUE(MlsdFacts::parseListing("").empty());
    // The explicit length of 16 keeps the embedded NUL; building the string from the literal alone
    // would stop at it.
    const std::string nul("type=file; x\0y\r\n", 16);
    ASSERT_EQ(MlsdFacts::parseListing(nul).size(), 1u);
    EXPECT_EQ(MlsdFacts::parseListing(nul)[0].name, std::string("x\0y", 3)) << "raw bytes; the component drops it";
}

} // namespace
