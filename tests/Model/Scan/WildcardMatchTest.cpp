/*
 * Checks wildcardMatch, where "*" takes any run of characters (none included) and "?" takes
 * exactly one, always against the whole text rather than a prefix. A table of patterns and texts
 * is run under both letter-case modes, then pairs that differ only in capitals show that capitals
 * count under AsGiven alone.
 */
#include "Model/Scan/WildcardMatch.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

TEST(WildcardMatchTest, StarsAndQuestionMarksMatchTheWholeText)
{
    struct Case
    {
        const char16_t *pattern;
        const char16_t *text;
        bool matches;
    };
    const Case cases[] = {
        {u"", u"", true},
        {u"", u"a", false},
        {u"*", u"", true},
        {u"*", u"anything/at/all", true},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"abc", u"abcd", false}, // the whole text, not a prefix
        {u"*.txt", u"/a/b.txt", true},
        {u"*.txt", u"/a/b.txt.old", false},
        {u"a*b*c", u"aXbYc", true},
        {u"a*b*c", u"aXcYb", false},
        // Back-tracking: the first "b" taken by the star is not the one that fits.
        {u"*b?d", u"abbcd", true},
        {u"**a**", u"xax", true},
        {u"x*y", u"x*zy", true}, // a "*" in the text is matched by the star
        {u"x\u00e9*", u"x\u00e9t\u00e9", true},
    };
    for (const Case &c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern);
        const QString text = QString::fromUtf16(c.text);
        // The table's patterns and texts never differ only in capitals, so each case must give the
        // same result in both modes.
        for (const LetterCase letterCase : {LetterCase::AsGiven, LetterCase::Ignored})
            EXPECT_EQ(wildcardMatch(pattern, text, letterCase), c.matches)
                << "pattern '" << pattern.toStdString() << "' text '" << text.toStdString() << "'";
    }
}

TEST(WildcardMatchTest, LetterCaseCountsOnlyWhenAsGiven)
{
    EXPECT_FALSE(wildcardMatch(u"*.TXT", u"/a/b.txt", LetterCase::AsGiven));
    EXPECT_TRUE(wildcardMatch(u"*.TXT", u"/a/b.txt", LetterCase::Ignored));
    // The first letter matches only by folding é and É together; the "?" takes the final É in
    // either mode.
    EXPECT_TRUE(wildcardMatch(u"\u00c9t?", u"\u00e9t\u00c9", LetterCase::Ignored));
    EXPECT_FALSE(wildcardMatch(u"\u00c9t?", u"\u00e9t\u00c9", LetterCase::AsGiven));
}

} // namespace
