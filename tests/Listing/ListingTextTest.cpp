/*
 * Pins down the text helpers the listing reader is built on: trimming and collapsing blanks,
 * splitting at every single separator, bracket checks, lenient number reading and fixed-pattern
 * scanning. It also checks how `ListingLines` cuts a raw reply or a test text into lines and edits
 * them in place.
 */
#include "Listing/ListingText.h"
#include "Listing/ListingLines.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using T = ListingText;

TEST(ListingText, TrimAndCollapse)
{
    EXPECT_EQ(T::trim(" \t\r\n a b \r\n"), "a b");
    EXPECT_EQ(T::trim(" \t "), "");
    // `collapse` turns each run of blanks, tabs and CR into one blank in place but does not trim,
    // so the trailing single blank stays.
    std::string line = "a \t\tb\r c  ";
    T::collapse(line);
    EXPECT_EQ(line, "a b c ");
}

TEST(ListingText, EveryBlankEndsAField)
{
    using V = std::vector<std::string_view>;
    EXPECT_EQ(T::splitFields(""), V{});
    EXPECT_EQ(T::splitFields("a"), V{"a"});
    EXPECT_EQ(T::splitFields("a b"), (V{"a", "b"}));
    // Two blanks in a row give an empty field between them, and a leading or trailing blank gives
    // an empty field at that end. A tab is never a separator.
    EXPECT_EQ(T::splitFields("a  b"), (V{"a", "", "b"}));
    EXPECT_EQ(T::splitFields(" a"), (V{"", "a"}));
    EXPECT_EQ(T::splitFields("a "), (V{"a", ""}));
    EXPECT_EQ(T::splitFields("a\tb"), V{"a\tb"});
    // Any other separator splits the same way, and a blank is then part of a field.
    EXPECT_EQ(T::splitAt("22-NOV-1994 x", '-'), (V{"22", "NOV", "1994 x"}));
    EXPECT_EQ(T::splitAt("a--", '-'), (V{"a", "", ""}));
}

TEST(ListingText, BracketedNeedsBothEnds)
{
    EXPECT_TRUE(T::bracketed("[SYSTEM]", '[', ']'));
    EXPECT_TRUE(T::bracketed("()", '(', ')'));
    EXPECT_FALSE(T::bracketed("", '[', ']'));
    // A single character cannot be both the opening and the closing bracket.
    EXPECT_FALSE(T::bracketed("[", '[', ']'));
    EXPECT_FALSE(T::bracketed("SYSTEM]", '[', ']'));
}

TEST(ListingText, NumbersAsServersWriteThem)
{
    const struct
    {
        const char *text;
        std::int64_t value;
    } cases[] = {
        {"1234", 1234},
        {"  42abc", 42},
        {"\t7", 7},
        {"-5", -5},
        {"+6", 6},
        {"--5", 0},
        {"abc", 0},
        {"", 0},
        {"00001234", 1234},
        {"5368709120", 5368709120},
        {"99999999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {"-99999999999999999999999", std::numeric_limits<std::int64_t>::min()},
    };
    // Reading skips leading whitespace, takes one optional sign and stops at the first non-digit.
    // It yields 0 when no digit follows and saturates at the int64 limits on overflow.
    for (const auto &c : cases)
        EXPECT_EQ(T::toInt64(c.text), c.value) << c.text;
    // `toInt` clamps to the int range in the same way.
    EXPECT_EQ(T::toInt("5368709120"), std::numeric_limits<int>::max());
    EXPECT_EQ(T::toInt("-7"), -7);
}

TEST(ListingText, ScanReadsFixedPatterns)
{
    struct Case
    {
        const char *text;
        const char *pattern;
        bool complete;
        int count;
        std::vector<int> numbers;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"12:5x", "%d:%d", true, 2, {12, 5}, {}},
        {"12:", "%d:%d", false, 1, {12}, {}},
        {"ab:cd", "%d:%d", false, 0, {}, {}},
        {"2003/03/12", "%04d/%02d/%02d", true, 3, {2003, 3, 12}, {}},
        {"230131124559", "%02d%02d%02d%02d%02d%02d", true, 6, {23, 1, 31, 12, 45, 59}, {}},
        {"22-Jan-09", "%02d-%3s-%02d", true, 3, {22, 9}, {"Jan"}},
        {"22-Ja", "%02d-%3s-%02d", false, 1, {22}, {}},
        {"Jan-15-2023", "%3s-%02d-%04d", true, 3, {15, 2023}, {"Jan"}},
        {"0131/1230", "%02d%02d/%02d%02d", true, 4, {1, 31, 12, 30}, {}},
        {"15.03", "%02d.%02d", true, 2, {15, 3}, {}},
        {"1503", "%02d.%02d", false, 1, {15}, {}},
        {" 7", "%d", true, 1, {7}, {}},
        {"", "%d", false, 0, {}, {}},
        {"99999999999", "%d", true, 1, {std::numeric_limits<int>::max()}, {}},
    };
    // `count` is the number of conversions done before the first mismatch, and `complete` means
    // every conversion succeeded. Text left after the pattern ("12:5x") still counts as complete.
    // `%3s` results go to `texts`, so `numbers` holds only the %d values: "22-Jan-09" gives
    // numbers {22, 9}. A width such as %02d reads at most two digits, which is how "1503" yields
    // 15 and then fails at the missing '.'.
    for (const Case &c : cases) {
        const T::Scanned s = T::scan(c.text, c.pattern);
        EXPECT_EQ(s.complete, c.complete) << c.text << " / " << c.pattern;
        EXPECT_EQ(s.count, c.count) << c.text << " / " << c.pattern;
        for (std::size_t i = 0; i < c.numbers.size(); ++i)
            EXPECT_EQ(s.numbers[i], c.numbers[i]) << c.text << " number " << i;
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ(s.texts[i], c.texts[i]) << c.text << " text " << i;
    }
}

TEST(ListingLines, ReplySplitsAtLineFeedsAndKeepsCarriageReturns)
{
    // The explicit length keeps the embedded NUL in the string. It reaches the reader as a blank:
    // "b c".
    std::string data("a\r\n\nb\0c\r\n", 9);
    const ListingLines lines = ListingLines::fromReply(data);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "a\r");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "b c\r");
    EXPECT_EQ(lines[3], "");
    // An empty reply is still one empty line, just as a final LF leaves an empty last line.
    EXPECT_EQ(ListingLines::fromReply("").size(), 1u);
}

TEST(ListingLines, TestTextTurnsCrLfIntoLf)
{
    const ListingLines lines = ListingLines::fromText("a\r\nb\rc\nd");
    // Only CR directly before LF is removed. A lone CR stays inside the line, and text without a
    // final LF adds no empty last line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1], "b\rc");
    EXPECT_EQ(lines[2], "d");
}

TEST(ListingLines, ChangesInPlaceAreSeenByLaterReaders)
{
    ListingLines lines = ListingLines::fromLines({"  a \t b  \r", "x", "y"});
    lines.trim(0);
    EXPECT_EQ(lines[0], "a \t b");
    lines.collapse(0);
    EXPECT_EQ(lines[0], "a b");
    lines.replace(1, "a much longer line than before");
    lines.replace(2, lines[1]); // a view into the lines themselves
    EXPECT_EQ(lines[0], "a b");
    EXPECT_EQ(lines[1], "a much longer line than before");
    EXPECT_EQ(lines[2], "a much longer line than before");
    lines.replace(2, "z");
    EXPECT_EQ(lines[2], "z");
}

} // namespace
