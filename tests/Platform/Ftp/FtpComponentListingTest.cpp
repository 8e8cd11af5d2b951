// The listing fetch: what it does with MLSD facts and LIST bytes before and after
// the LIST reader, and what never becomes an entry.
#include "FtpClientFixture.h"
#include "WarningCollector.h"

#include <QDir>

using namespace tidewell::test;

namespace {

// Options of a server that serves `listing` as the answer to every LIST (mlsd
// false) or MLSD.
FtpTestServer::Options servingListing(const std::string &listing, bool mlsd, const std::vector<std::string> &extra)
{
    // The listing goes into a file in a new temporary folder, so each server reads its own copy.
    // Its path reaches the server as the first extra arguments, and the caller's extras are
    // appended after them.
    const std::string file = makeTempFolder("listing") + "/listing.bin";
    writeFile(file, listing);
    FtpTestServer::Options options;
    options.mlsd = mlsd;
    options.extra = {"--listing-file", file};
    options.extra.insert(options.extra.end(), extra.begin(), extra.end());
    return options;
}

// Builds the server from the listing options and logs in during construction, so a test only has
// to check ASSERT_CONNECTED before it lists.
struct ListingServer : ServerAndClient
{
    ListingServer(const std::string &listing, bool mlsd, const std::vector<std::string> &extra = {})
        : ServerAndClient(servingListing(listing, mlsd, extra))
    {
        connect();
    }
};

// Reads names by index from 0 to count - 1, in the order the client stores them. A count of 0 or
// -1 gives an empty list.
QStringList names(const FtpComponent &client, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << client.GetFilename(i);
    return list;
}

TEST(FtpComponentListing, mlsdFactsBecomeEntries)
{
    // The test expects four entries from these nine lines. The three cdir and pdir lines name the
    // folder itself or its parent, and the file lines named ".." and "a/b" are refused. That
    // leaves folder, the semicolon name, Upper.txt and link, in listing order.
    const std::string listing =
        "type=cdir;modify=20240101000000; .\r\n"
        "type=cdir;modify=20240101000000; listed\r\n"
        "type=pdir;modify=20240101000000; ..\r\n"
        "type=dir;sizd=4096;modify=20230405060708; folder\r\n"
        "type=file;size=1234567890123;modify=20230405060708.123; name with; semicolons=and blanks\r\n"
        "Type=FILE;Size=5;Modify=20200229235960; Upper.txt\r\n"
        "type=OS.unix=slink:/etc;size=4; link\r\n"
        "type=file;size=1; ..\r\n"
        "type=file;size=1; a/b\r\n";
    // true makes the server answer MLSD, so facts are read instead of LIST text.
    ListingServer s(listing, true);
    ASSERT_CONNECTED(s);
    // Created before GetDirCount, so the warnings raised while the listing is read are the ones
    // collected.
    WarningCollector collector;
    const int count = s.client.GetDirCount();
    ASSERT_EQ(count, 4) << s.client.LastErrorText().toStdString();
    // The expected name keeps its own "; " and "=", so only the first "; " ends the facts. The
    // upper-case fact names still give Upper.txt the modify time checked below.
    EXPECT_EQ(names(s.client, count),
              (QStringList{QStringLiteral("folder"), QStringLiteral("name with; semicolons=and blanks"),
                           QStringLiteral("Upper.txt"), QStringLiteral("link")}));
    EXPECT_TRUE(s.client.GetIsDirectory(0));
    EXPECT_FALSE(s.client.GetIsDirectory(1));
    // "link" has an OS.unix=slink type, and the test expects it counted as an entry that is not a
    // folder.
    EXPECT_FALSE(s.client.GetIsDirectory(3));
    // 1234567890123 is far beyond 2^31 - 1 = 2147483647, so only a 64-bit size holds it.
    EXPECT_EQ(s.client.GetSize64(1), 1234567890123LL);
    // The folder's modify fact has no fraction and reads as UTC.
    EXPECT_EQ(s.client.GetLastModifiedTime(0), QDateTime(QDate(2023, 4, 5), QTime(6, 7, 8), Qt::UTC));
    // The modify fact gives second 60, yet the expected time is 23:59:59 of the same leap day. A
    // sixtieth second is held at 59 rather than rolled into March 1.
    EXPECT_EQ(s.client.GetLastModifiedTime(2), QDateTime(QDate(2020, 2, 29), QTime(23, 59, 59), Qt::UTC));
    EXPECT_FALSE(s.client.GetLastModifiedTime(3).isValid()) << "no modify fact, no time";
    EXPECT_EQ(s.recorder.sent(QStringLiteral("SYST")), 0) << "MLSD needs no system type";

    const QStringList warnings = collector.warnings();
    // Both refused names must land in a single warning, not in one warning each.
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("\"..\"")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("\"a/b\"")));

    // Out of range: empty text.
    EXPECT_EQ(s.client.GetFilename(4), QString());
    // Index -1 gives a size of -1, just as index 4, past the end, gives an empty name.
    EXPECT_EQ(s.client.GetSize64(-1), -1);
}

TEST(FtpComponentListing, unrecognizedListIsAFailedListingNotAnEmptyFolder)
{
    // false makes the server answer LIST with one line of prose that no reader recognizes.
    ListingServer s("this is not a listing at all\r\n", false);
    ASSERT_CONNECTED(s);
    // The result is -1, not 0, so a caller cannot take the failure for an empty folder. No entries
    // are left to read, and the connection stays up.
    EXPECT_EQ(s.client.GetDirCount(), -1);
    EXPECT_TRUE(s.client.LastErrorText().contains(QStringLiteral("Unrecognized directory listing")))
        << s.client.LastErrorText().toStdString();
    EXPECT_EQ(s.client.GetFilename(0), QString());
    EXPECT_TRUE(s.client.IsConnected());
}

// The Unix, DOS and CWAY readers take almost any text for their format; text that
// gives them no entry is a listing that was not understood, unless it is what an
// empty folder looks like.
TEST(FtpComponentListing, textWithoutEntriesIsAFailureUnlessItIsAnEmptyFolder)
{
    // Each pair is a LIST answer and the count expected for it. The HTML page fails with -1.
    // "total 0", blank lines, no bytes at all, and a folder listing only "." and ".." all read as
    // an empty folder.
    const std::pair<std::string, int> cases[] = {
        {"<html><body>Proxy error</body></html>\r\n", -1},
        {"total 0\r\n", 0},
        {"\r\n\r\n", 0},
        {"", 0},
        {"drwxr-xr-x    2 0        0            4096 Mar 01  2023 .\r\n"
         "drwxr-xr-x    9 0        0            4096 Mar 01  2023 ..\r\n",
         0},
    };
    for (const auto &[listing, expected] : cases) {
        // Names the listing in any failure message, since every case runs through the same lines.
        SCOPED_TRACE(listing);
        ListingServer s(listing, false);
        ASSERT_CONNECTED(s);
        EXPECT_EQ(s.client.GetDirCount(), expected) << s.client.LastErrorText().toStdString();
    }
}

TEST(FtpComponentListing, listBytesAreCleanedBeforeTheReader)
{
    // A NUL byte sits inside the second name, and the third spells its accent as a combining mark.
    // The last two lines carry names the client refuses, so five lines should give three entries.
    const std::string listing = std::string("drwxr-xr-x    2 0        0            4096 Mar 01  2023 sub\r\n"
                                            "-rw-r--r--    1 0        0              12 Mar 01  2023 nul") +
                                std::string(1, '\0') + "name\r\n" +
                                "-rw-r--r--    1 0        0               7 Mar 01  2023 e\xcc\x81t\xc3\xa9.txt\r\n"
                                "-rw-r--r--    1 0        0               1 Mar 01  2023 a/b\r\n"
                                "drwxr-xr-x    2 0        0            4096 Mar 01  2023 ..\r\n";
    ListingServer s(listing, false);
    ASSERT_CONNECTED(s);
    // Collects the single warning raised for the two refused names, "a/b" and "..".
    WarningCollector collector;
    const int count = s.client.GetDirCount();
    ASSERT_EQ(count, 3) << s.client.LastErrorText().toStdString();
    EXPECT_EQ(names(s.client, count), (QStringList{QStringLiteral("sub"), QStringLiteral("nul name"),
                                                   QString::fromUtf8("\xc3\xa9t\xc3\xa9.txt")}))
        << "NUL became a blank; the combining accent was composed";
    EXPECT_TRUE(s.client.GetIsDirectory(0));
    EXPECT_EQ(s.client.GetSize64(1), 12);
    // The LIST line gives only a date with a year, so the time expected is midnight.
    EXPECT_EQ(s.client.GetLastModifiedTime(1), QDateTime(QDate(2023, 3, 1), QTime(0, 0), Qt::LocalTime))
        << "LIST times are the local time of this machine";
    // The format is 0 for these Unix-style lines, against 1 for the DOS lines in a test further
    // down.
    EXPECT_EQ(s.client.LastListingFormat(), 0);
    EXPECT_EQ(collector.warnings().size(), 1);
    // SYST is asked on the first LIST of the connection. The second fetch below repeats the
    // listing to show that it is not asked again.
    EXPECT_EQ(s.recorder.sent(QStringLiteral("SYST")), 1);
    ASSERT_EQ(s.client.GetDirCount(), 3);
    EXPECT_EQ(s.recorder.sent(QStringLiteral("SYST")), 1) << "SYST is asked once per connection";
}

TEST(FtpComponentListing, listingCharsetIsHonoured)
{
    // The name's bytes are single-byte text, not UTF-8. The charset is set after connecting but
    // before the fetch, and the result must equal the UTF-8 literal below.
    ListingServer s("-rw-r--r--    1 0        0               7 Mar 01  2023 \xe9t\xe9.txt\r\n", false);
    ASSERT_CONNECTED(s);
    s.client.setDirListingCharset(QStringLiteral("ISO-8859-1"));
    ASSERT_EQ(s.client.GetDirCount(), 1);
    EXPECT_EQ(s.client.GetFilename(0), QString::fromUtf8("\xc3\xa9t\xc3\xa9.txt"));
}

TEST(FtpComponentListing, dosListingKeepsItsFormatForLaterTransfers)
{
    // In DOS lines, "<DIR>" in the size column marks a folder, and a number there is the file
    // size.
    ListingServer s("03-01-23  10:15AM       <DIR>          folder\r\n"
                    "03-01-23  10:16PM                 1234 file.txt\r\n",
                    false);
    ASSERT_CONNECTED(s);
    ASSERT_EQ(s.client.GetDirCount(), 2) << s.client.LastErrorText().toStdString();
    // The client keeps the format it found, here 1 for DOS.
    EXPECT_EQ(s.client.LastListingFormat(), 1);
    EXPECT_TRUE(s.client.GetIsDirectory(0));
    EXPECT_EQ(s.client.GetSize64(1), 1234);
}

TEST(FtpComponentListing, listPatternGoesToTheServerUnlessItIgnoresPatterns)
{
    const std::string listing = "-rw-r--r--    1 0        0               1 Mar 01  2023 a.txt\r\n"
                                "-rw-r--r--    1 0        0               1 Mar 01  2023 b.dat\r\n";
    {
        // This server answers every LIST with both files, whatever pattern it is given.
        ListingServer s(listing, false);
        ASSERT_CONNECTED(s);
        s.client.setListPattern(QStringLiteral("*.txt"));
        ASSERT_EQ(s.client.GetDirCount(), 2) << "the server applies the pattern (this one answers everything)";
        EXPECT_EQ(s.recorder.sent(QStringLiteral("LIST *.txt")), 1);
        // Here the client leaves filtering to the server, so both entries stay.
        EXPECT_FALSE(s.client.FilterByPattern());
    }
    {
        // With this SYST answer the client sends a bare LIST and applies "*.txt" itself, which
        // keeps a.txt and drops b.dat.
        ListingServer s(listing, false, {"--syst", "UNIX Type: L8 Version: BSD-44"});
        ASSERT_CONNECTED(s);
        s.client.setListPattern(QStringLiteral("*.txt"));
        ASSERT_EQ(s.client.GetDirCount(), 1);
        EXPECT_TRUE(s.client.FilterByPattern());
        EXPECT_EQ(s.client.GetFilename(0), QStringLiteral("a.txt"));
        // The pattern never reaches the server: there is no "LIST *" and exactly one "LIST".
        EXPECT_EQ(s.recorder.sent(QStringLiteral("LIST *")), 0);
        EXPECT_EQ(s.recorder.sent(QStringLiteral("LIST")), 1);
    }
}

TEST(FtpComponentListing, testParseReadsTextWithoutAServer)
{
    // Never connected: TestParse feeds text straight to the listing reader and returns the entry
    // count as GetDirCount would.
    FtpComponent client;
    EXPECT_EQ(client.TestParse(QStringLiteral("drwxr-xr-x 2 u g 4096 Mar 01 2023 dir\r\n"
                                              "-rw-r--r-- 1 u g 10 Mar 01 2023 f.txt\r\n")),
              2);
    EXPECT_EQ(client.GetFilename(1), QStringLiteral("f.txt"));
    EXPECT_TRUE(client.GetIsDirectory(0));
    // Even on success, LastErrorText names the format that was detected.
    EXPECT_TRUE(client.LastErrorText().contains(QStringLiteral("Unix/Linux directory listing")));
    // A failed parse replaces the entries of the earlier one, so index 0 is empty afterwards.
    EXPECT_EQ(client.TestParse(QStringLiteral("this is not a listing at all")), -1);
    EXPECT_EQ(client.GetFilename(0), QString());
    EXPECT_TRUE(client.LastErrorText().contains(QStringLiteral("Unrecognized directory listing")));
    EXPECT_EQ(client.TestParse(QString()), 0) << "an empty listing is an empty folder";
}


// --- Listing a folder by its path ----------------------------------------------

struct PathServerCase
{
    const char *name;
    FtpTestServer::Kind kind;
    bool mlsd;
    // Prints the case name in gtest output instead of the struct's bytes.
    friend void PrintTo(const PathServerCase &c, std::ostream *out) { *out << c.name; }
};

class FtpComponentListingByPath : public ::testing::TestWithParam<PathServerCase>
{
};

// Each case builds its own tree. Home holds top.txt, a, b and empty, so the home listing has four
// entries; a holds one.txt and sub.
TEST_P(FtpComponentListingByPath, listsWithoutEnteringAndFailsWhereCwdWould)
{
    FtpTestServer::Options options;
    options.kind = GetParam().kind;
    options.mlsd = GetParam().mlsd;
    ServerAndClient s(options);
    ASSERT_STARTED(s);
    const std::string root = s.server.root();
    writeFile(root + "/top.txt", "t");
    writeFile(root + "/a/one.txt", "1");
    writeFile(root + "/a/sub/deep.txt", "22");
    writeFile(root + "/b/b", "a file named like its folder");
    QDir().mkpath(q(root + "/empty"));
    ASSERT_TRUE(s.connect()) << s.client.LastErrorText().toStdString();
    const QString home = s.client.GetCurrentRemoteDir();
    // Sorts the names, since the server's listing order is not part of what is checked.
    auto sorted = [&](int count) {
        QStringList list = names(s.client, count);
        list.sort();
        return list;
    };

    // The first listing of a connection enters its folder; later ones name the path.
    ASSERT_EQ(s.client.GetDirCountOf(home), 4) << s.client.LastErrorText().toStdString();
    // Counts CWDs after the first listing, so the listings by path that follow can be shown to
    // send none.
    const int cwdBefore = s.recorder.sent(QStringLiteral("CWD"));
    const int count = s.client.GetDirCountOf(home + "/a");
    ASSERT_EQ(count, 2) << s.client.LastErrorText().toStdString();
    EXPECT_EQ(sorted(count), (QStringList{QStringLiteral("one.txt"), QStringLiteral("sub")}));
    EXPECT_EQ(s.client.GetDirCountOf(home + "/a/sub"), 1);
    EXPECT_EQ(s.client.GetFilename(0), QStringLiteral("deep.txt"));
    EXPECT_EQ(s.client.GetSize64(0), 2);
    // The CWD count is unchanged, and the current folder is still home.
    EXPECT_EQ(s.recorder.sent(QStringLiteral("CWD")), cwdBefore) << s.recorder.trace.join('\n').toStdString();
    EXPECT_EQ(s.client.GetCurrentRemoteDir(), home);

    // Where a listing by path cannot be told from another answer, the CWD decides.
    EXPECT_EQ(s.client.GetDirCountOf(home + "/missing"), -1);
    EXPECT_EQ(s.client.GetDirCountOf(home + "/top.txt"), -1);
    // An empty folder gives 0, not -1.
    EXPECT_EQ(s.client.GetDirCountOf(home + "/empty"), 0);
    // Folder b holds a single file named b, which is also what listing a file named b would
    // answer. The client must still take it as the folder's one entry.
    ASSERT_EQ(s.client.GetDirCountOf(home + "/b"), 1);
    EXPECT_EQ(s.client.GetFilename(0), QStringLiteral("b"));
    EXPECT_TRUE(s.client.IsConnected());
}

// What one connection found out about listing by path, a later one with the
// same settings takes: it lists a folder by its path at once, with neither a
// CWD nor the listing of a path that names nothing. One logged in otherwise
// finds out for itself.
TEST_P(FtpComponentListingByPath, aLaterConnectionTakesWhatTheFirstFoundOut)
{
    FtpTestServer::Options options;
    options.kind = GetParam().kind;
    options.mlsd = GetParam().mlsd;
    ServerAndClient s(options);
    ASSERT_STARTED(s);
    const std::string root = s.server.root();
    writeFile(root + "/top.txt", "t");
    writeFile(root + "/a/one.txt", "1");
    writeFile(root + "/b/two.txt", "22");
    // One knowledge object is shared by every client below, and the first connection fills it
    // while it lists.
    const auto knowledge = std::make_shared<FtpServerKnowledge>();
    s.client.setServerKnowledge(knowledge);
    ASSERT_TRUE(s.connect()) << s.client.LastErrorText().toStdString();
    const QString home = s.client.GetCurrentRemoteDir();
    ASSERT_EQ(s.client.GetDirCountOf(home), 3);
    ASSERT_EQ(s.client.GetDirCountOf(home + "/a"), 1);
    // The first connection probes exactly once with a path containing "no-such-folder".
    ASSERT_EQ(s.recorder.trace.filter(QStringLiteral("no-such-folder")).size(), 1);

    struct Later
    {
        const char *name;
        QString charset; // part of the settings a connection is known by
        // The number of "no-such-folder" probes and CWDs the later connection should send. It is 0
        // when the connection reuses what was learned, and 1 when another charset makes it find
        // out again.
        int checks;
    };
    for (const Later &later : {Later{"same settings", QString(), 0}, Later{"other settings", "ISO-8859-1", 1}}) {
        SCOPED_TRACE(later.name);
        EventRecorder recorder;
        FtpComponent client;
        // Each later client has its own recorder, so its counts start from zero.
        configureClient(client, s.server, recorder);
        client.setDirListingCharset(later.charset);
        client.setServerKnowledge(knowledge);
        ASSERT_TRUE(client.Connect()) << client.LastErrorText().toStdString();
        ASSERT_EQ(client.GetDirCountOf(home + "/b"), 1) << client.LastErrorText().toStdString();
        EXPECT_EQ(client.GetFilename(0), QStringLiteral("two.txt"));
        ASSERT_EQ(client.GetDirCountOf(home + "/a"), 1) << client.LastErrorText().toStdString();
        EXPECT_EQ(client.GetFilename(0), QStringLiteral("one.txt"));
        EXPECT_EQ(recorder.trace.filter(QStringLiteral("no-such-folder")).size(), later.checks)
            << recorder.trace.join('\n').toStdString();
        EXPECT_EQ(recorder.sent(QStringLiteral("CWD")), later.checks) << recorder.trace.join('\n').toStdString();
    }
}

// Three servers: pyftpdlib with MLSD, pyftpdlib with LIST, and vsftpd with LIST. Each test is
// named after its case.
INSTANTIATE_TEST_SUITE_P(Servers, FtpComponentListingByPath,
                         ::testing::Values(PathServerCase{"PyftpdlibMlsd", FtpTestServer::Kind::Pyftpdlib, true},
                                           PathServerCase{"PyftpdlibList", FtpTestServer::Kind::Pyftpdlib, false},
                                           PathServerCase{"VsftpdList", FtpTestServer::Kind::Vsftpd, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A server that answers every listing alike, whatever folder it names, is
// listed after a CWD into each folder: its answer to a path proves nothing.
TEST(FtpComponentListing, aServerThatIgnoresThePathIsListedAfterACwd)
{
    // Every MLSD answer names same.txt, whatever folder is asked for.
    ListingServer s("type=file;size=1;modify=20240101000000; same.txt\r\n", true);
    ASSERT_CONNECTED(s);
    const QString home = s.client.GetCurrentRemoteDir();
    // Folders x and y exist so that a CWD into them succeeds.
    QDir().mkpath(q(s.server.root() + "/x"));
    QDir().mkpath(q(s.server.root() + "/y"));
    ASSERT_EQ(s.client.GetDirCountOf(home), 1);
    ASSERT_EQ(s.client.GetDirCountOf(home + "/x"), 1);
    ASSERT_EQ(s.client.GetDirCountOf(home + "/y"), 1);
    // One CWD each for x and y, because here a listing by path cannot be told from the listing of
    // another folder.
    EXPECT_EQ(s.recorder.sent(QStringLiteral("CWD")), 2) << s.recorder.trace.join('\n').toStdString();

    // A later connection that takes what this one found out enters the
    // folder without listing a path that names nothing first.
    const auto knowledge = std::make_shared<FtpServerKnowledge>();
    // The knowledge is empty when set. The reconnect below fills it from this server before the
    // later client reads it.
    s.client.setServerKnowledge(knowledge);
    s.client.Disconnect();
    ASSERT_TRUE(s.client.Connect());
    ASSERT_EQ(s.client.GetDirCountOf(home), 1);
    ASSERT_EQ(s.client.GetDirCountOf(home + "/x"), 1);
    EventRecorder recorder;
    FtpComponent later;
    configureClient(later, s.server, recorder);
    later.setServerKnowledge(knowledge);
    ASSERT_TRUE(later.Connect());
    ASSERT_EQ(later.GetDirCountOf(home), 1);
    ASSERT_EQ(later.GetDirCountOf(home + "/y"), 1);
    // One CWD in all and two MLSDs for two listings, so the later client sends no listing of a
    // path that names nothing.
    EXPECT_EQ(recorder.sent(QStringLiteral("CWD")), 1);
    EXPECT_EQ(recorder.sent(QStringLiteral("MLSD")), 2) << recorder.trace.join('\n').toStdString();
}

} // namespace
