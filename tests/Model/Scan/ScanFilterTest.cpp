#include "Model/Profile/Profile.h"

#include "ScanTestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace tidewell::test;

namespace {

TEST(ScanFilterTest, EntriesAreTrimmedAndEmptyOnesDropped)
{
    Profile profile;
    profile.setInclusionExts(QStringLiteral(" jpg ;;\tpng\t; ;"));
    profile.setExclusionExts(QStringLiteral(";; tmp ;"));
    profile.refreshFilters();
    EXPECT_EQ(profile.inclExts(), (QStringList{"jpg", "png"}));
    EXPECT_EQ(profile.exclExts(), (QStringList{"tmp", "*.tidewell_buffer"}));

    profile.setInclusionExts(QString());
    profile.setExclusionExts(QString());
    profile.refreshFilters();
    EXPECT_TRUE(profile.inclExts().isEmpty());
    EXPECT_EQ(profile.exclExts(), (QStringList{"*.tidewell_buffer"})) << "transfer buffers are always excluded";
}

TEST(ScanFilterTest, PatternsMatchAnywhereInTheWholePathIgnoringCase)
{
    const QString folder = q(makeTempFolder("filters"));
    QDir().mkpath(folder + "/photos");
    struct Case
    {
        const char *inclusion;
        const char *exclusion;
        const char *relativePath;
        bool passes;
    };
    const Case cases[] = {
        {"", "", "/any/thing.txt", true},
        {"jpg", "", "/jpgs/readme.txt", true}, // the folder name contains jpg
        {"jpg", "", "/docs/readme.txt", false},
        {"jpg", "", "/docs/PIC.JPG", true},
        {"jpg", "", "/photos", true},              // a local folder always passes inclusion
        {"jpg", "", "/remote-only-folder", false}, // ... a folder that is not here does not
        {"*.j?g", "", "/a/b.jpeg", false},
        {"*.j?g", "", "/a/b.jpg", true},
        {"", "tmp", "/tmpdata/deep/file.txt", false},
        {"", "*.bak", "/a.bak", false},
        {"", "*.bak", "/a.bak.old", false},
        {"", "*.bak", "/a.back", true},
        {"", "", "/x/file.txt.tidewell_buffer", false},
        {"", "", "/x/FILE.TIDEWELL_BUFFER", false},
        // "_" keeps the random letters of the test folder's name out of these matches.
        {"", "a_*b_*c_", "/xa_YYb_ZZc_x", false},
        {"", "a_*b_*c_", "/xa_YYc_ZZb_x", true},
        {"", "x*y", "/x*zy", false}, // a "*" in the name is matched by the pattern's star
        {"txt", "secret", "/secret/notes.txt", false}, // exclusion wins
        // Plain texts are searched for, capitals and accents folded alike.
        {"", "readme", "/Docs/READ_ME/README.md", false},
        {"", "ReadMe", "/docs/readme.md", false},
        {"", "readme", "/Docs/READ_ME.md", true},
        {"", "R?ADME", "/Docs/README.md", false},
        {"", "\xe9t\xe9", "/x/\xc9T\xc9.txt", false},
        {"", "ETE", "/x/\xc9T\xc9.txt", true},
        {"", "*_notes_*", "/x/My_Notes_1.txt", false},
        {"", "_notes_", "/x/My_Notes.txt", true},
    };
    for (const Case &c : cases) {
        Profile profile;
        profile.setInclusionExts(QString::fromLatin1(c.inclusion));
        profile.setExclusionExts(QString::fromLatin1(c.exclusion));
        profile.refreshFilters();
        const QString path = folder + QString::fromLatin1(c.relativePath);
        const bool passes = !profile.matchExclusion(path) && profile.matchInclusion(path);
        EXPECT_EQ(passes, c.passes) << "include '" << c.inclusion << "' exclude '" << c.exclusion << "' path "
                                    << c.relativePath;
    }
}

// An excluded item is that path and what lies below it, never a path that
// merely contains it.
TEST(ScanFilterTest, PathEntriesExcludeExactlyThatPathAndBelow)
{
    Profile profile;
    const QString entry = Profile::exclusionEntryForPath(QStringLiteral("/site/docs/a"));
    ASSERT_FALSE(entry.isEmpty());
    profile.setExclusionExts(QStringLiteral("tmp;") + entry);
    profile.refreshFilters();
    struct Case
    {
        const char *path;
        bool excluded;
    };
    const Case cases[] = {
        {"/site/docs/a", true},     {"/site/docs/a/inner/b.txt", true}, {"/site/docs/ab", false},
        {"/site/docs/a.txt", false}, {"/other/site/docs/a", false},      {"/site/docs/A", false},
        {"/site/docs", false},       {"/site/tmp/x", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(profile.matchExclusion(QString::fromLatin1(c.path)), c.excluded) << c.path;

    // ";" separates the stored entries, so such a path has no entry.
    EXPECT_TRUE(Profile::exclusionEntryForPath(QStringLiteral("/site/a;b")).isNull());
}

} // namespace
