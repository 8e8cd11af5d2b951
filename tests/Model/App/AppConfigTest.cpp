/*
 * These tests check AppConfig against a property-list preference file, writing and inspecting that
 * file with Python's plistlib so an independent reader confirms its format. Every test first
 * clears the application folder, because files outlive a single test in this process. load
 * replaces every member when the file holds a dictionary with keys, and leaves them alone when the
 * file is empty, unreadable or an empty dictionary. Debug mode comes only from a separate switch
 * file. A save writes an owner-only file, merges into the file as it is now on disk, writes only
 * the keys this process changed, and refuses to overwrite a file it cannot read.
 */
#include "Model/App/AppConfig.h"

#include "Model/App/ApplicationFolders.h"
#include "PythonScript.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tidewell::test;

namespace {

// Fresh application folder per test: earlier tests in this process may have left files.
void clearApplicationFolder()
{
    QDir(applicationSupportFolder()).removeRecursively();
}

// The Python dictionary literal is written through plistlib at the preference path, replacing any
// file there.
QString writePreferenceWithPython(const QString &dictionaryLiteral)
{
    writePlistWithPython(AppConfig::preferencePath(), dictionaryLiteral);
    return AppConfig::preferencePath();
}

// What `printing` prints, in Python with the stored preferences read as `d`.
std::string printedFromPreferences(const QString &printing)
{
    // The script loads the plist into d and then runs the caller's lines, with the path passed as
    // argv[1]. The exit code is checked so that a file Python cannot parse fails the test.
    const PythonResult read = runPython("import plistlib, sys\nd = plistlib.load(open(sys.argv[1], 'rb'))\n" + printing,
                                        {AppConfig::preferencePath()});
    EXPECT_EQ(read.exitCode, 0);
    return read.output.toStdString();
}

// On a first launch the port is 25; every text is empty, both flags are false and there are no
// bookmarks.
void expectFirstLaunchValues(const AppConfig &config)
{
    EXPECT_FALSE(config.showAdvancedOptions());
    EXPECT_EQ(config.smtpHost(), "");
    EXPECT_EQ(config.smtpUser(), "");
    EXPECT_EQ(config.smtpPassword(), "");
    EXPECT_EQ(config.smtpPort(), 25);
    EXPECT_FALSE(config.smtpSSL());
    EXPECT_EQ(config.fromName(), "");
    EXPECT_EQ(config.fromAddress(), "");
    EXPECT_EQ(config.recipients(), "");
    EXPECT_TRUE(config.bookmarkScope().isEmpty());
}

// Every member gets a non-default value. The password holds "<&>", which an XML plist must escape.
// The bookmark data starts with a zero byte, so its length of 6 ("\x00\x01" plus "book") is passed
// explicitly; a plain C-string constructor would stop at that first byte.
void fill(AppConfig &config)
{
    config.setShowAdvancedOptions(true);
    config.setSmtpHost("mail.example.org");
    config.setSmtpUser("reporter");
    config.setSmtpPassword("s3cret <&>");
    config.setSmtpPort(465);
    config.setSmtpSSL(true);
    config.setFromName("Tide Well");
    config.setFromAddress("tide@example.org");
    config.setRecipients("a@example.org;b@example.org");
    config.setBookmarkScope({{"/home/me/Site", QByteArray("\x00\x01"
                                                          "book",
                                                          6)}});
}

} // namespace

TEST(AppConfig, WithoutAFileEveryMemberKeepsItsFirstLaunchValue)
{
    clearApplicationFolder();
    AppConfig config;
    // With no file, load keeps the defaults and, as checked below, creates no file.
    config.load();
    expectFirstLaunchValues(config);
    EXPECT_FALSE(config.debugMode());
    EXPECT_FALSE(QFileInfo::exists(AppConfig::preferencePath()));
}

TEST(AppConfig, TheSwitchFileAloneTurnsDebugModeOn)
{
    clearApplicationFolder();
    // An empty file at the switch path is enough: debugMode is true without any call to load.
    writeFile(AppConfig::debugSwitchPath().toStdString(), "");
    AppConfig config;
    EXPECT_TRUE(config.debugMode());
    EXPECT_EQ(AppConfig::debugSwitchPath(), debugFolder() + "/debug.txt");
}

TEST(AppConfig, AFileWithOnlyTheHostLoadsDefaultsForTheRest)
{
    clearApplicationFolder();
    writePreferenceWithPython("{'smtpHost': 'smtp.example.org'}");
    AppConfig config;
    // Both values are set before load to show that load resets keys the file lacks: the port
    // returns to 25 and the user to empty.
    config.setSmtpPort(2525); // load sets every member, not just the ones in the file
    config.setSmtpUser("left over");
    config.load();
    EXPECT_EQ(config.smtpHost(), "smtp.example.org");
    EXPECT_EQ(config.smtpPort(), 25);
    EXPECT_EQ(config.smtpUser(), "");
    EXPECT_FALSE(config.smtpSSL());
    EXPECT_TRUE(config.bookmarkScope().isEmpty());
}

TEST(AppConfig, AnEmptyOrUnreadableFileChangesNothing)
{
    // The three contents are an empty file, text that is no plist, and a plist whose root is an
    // array. None of them alters the filled values or the debug flag, and a readable but empty
    // dictionary, tested after the loop, leaves them too.
    for (const char *contents : {"", "not a property list", "<?xml version=\"1.0\"?><plist><array/></plist>"}) {
        SCOPED_TRACE(contents);
        clearApplicationFolder();
        writeFile(AppConfig::preferencePath().toStdString(), contents);
        AppConfig config;
        fill(config);
        config.setDebugMode(true);
        config.load();
        EXPECT_EQ(config.smtpHost(), "mail.example.org");
        EXPECT_EQ(config.smtpPort(), 465);
        EXPECT_TRUE(config.debugMode());
        EXPECT_EQ(config.bookmarkScope().size(), 1);
    }
    clearApplicationFolder();
    writePreferenceWithPython("{}");
    AppConfig config;
    fill(config);
    config.load();
    EXPECT_EQ(config.smtpHost(), "mail.example.org");
}

TEST(AppConfig, SaveWritesARealOwnerOnlyPropertyListThatLoadsBack)
{
    clearApplicationFolder();
    // An existing file readable by others is replaced by an owner-only one.
    writePreferenceWithPython("{'smtpHost': 'old.example.org'}");
    // The file is made readable by group and others (0644) first, so the check below proves that a
    // save tightens existing permissions.
    ASSERT_TRUE(QFile::setPermissions(AppConfig::preferencePath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    AppConfig saved;
    fill(saved);
    saved.setDebugMode(true);
    ASSERT_TRUE(saved.save());

    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(AppConfig::preferencePath()).constData(), &st), 0);
    // Only the permission bits are compared; 0600 means owner read and write only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Python sees exactly ten keys with native types: the port is an int, the flags are bools and
    // bookmarkScope is a dict of bytes. The escaped password reads back intact, and debugMode is
    // absent.
    EXPECT_EQ(printedFromPreferences("print(sorted((k, type(v).__name__) for k, v in d.items()))\n"
                                     "print(d['smtpPassword'], d['smtpPort'], d['bookmarkScope'])\n"),
              "[('bookmarkScope', 'dict'), ('fromAddress', 'str'), ('fromName', 'str'), ('recipients', 'str'), "
              "('showAdvancedOptions', 'bool'), ('smtpHost', 'str'), ('smtpPassword', 'str'), ('smtpPort', 'int'), "
              "('smtpSSL', 'bool'), ('smtpUser', 'str')]\n"
              "s3cret <&> 465 {'/home/me/Site': b'\\x00\\x01book'}\n");

    AppConfig loaded;
    loaded.load();
    EXPECT_TRUE(loaded.showAdvancedOptions());
    EXPECT_EQ(loaded.smtpHost(), "mail.example.org");
    EXPECT_EQ(loaded.smtpUser(), "reporter");
    EXPECT_EQ(loaded.smtpPassword(), "s3cret <&>");
    EXPECT_EQ(loaded.smtpPort(), 465);
    EXPECT_TRUE(loaded.smtpSSL());
    EXPECT_EQ(loaded.fromName(), "Tide Well");
    EXPECT_EQ(loaded.fromAddress(), "tide@example.org");
    EXPECT_EQ(loaded.recipients(), "a@example.org;b@example.org");
    EXPECT_EQ(loaded.bookmarkScope(), saved.bookmarkScope());
    EXPECT_FALSE(loaded.debugMode()); // not stored: there is no switch file
}

TEST(AppConfig, ABookmarkChosenOnAFirstLaunchIsKept)
{
    clearApplicationFolder();
    AppConfig config;
    config.load(); // no file yet
    // The map is copied, extended and set back. A save after a load that found no file still
    // writes the file.
    AppConfig::BookmarkMap bookmarks = config.bookmarkScope();
    bookmarks.insert("/home/me/Site", "bookmark");
    config.setBookmarkScope(bookmarks);
    ASSERT_TRUE(config.save());

    AppConfig next;
    next.load();
    EXPECT_EQ(next.bookmarkScope().value("/home/me/Site"), QByteArray("bookmark"));
}

TEST(AppConfig, HandEditedValuesOfAnotherKind)
{
    clearApplicationFolder();
    // The port string '587' reads as 587, and both 1 and 'yes' read as true. A list for the host
    // gives empty text, 42 gives "42", and the bookmark whose value is not data is dropped.
    writePreferenceWithPython("{'smtpPort': '587', 'smtpSSL': 1, 'showAdvancedOptions': 'yes', "
                              "'smtpHost': ['not', 'text'], 'recipients': 42, "
                              "'bookmarkScope': {'/a': b'kept', '/b': 'not data'}}");
    AppConfig config;
    config.load();
    EXPECT_EQ(config.smtpPort(), 587);
    EXPECT_TRUE(config.smtpSSL());
    EXPECT_TRUE(config.showAdvancedOptions());
    EXPECT_EQ(config.smtpHost(), "");
    EXPECT_EQ(config.recipients(), "42");
    EXPECT_EQ(config.bookmarkScope(), AppConfig::BookmarkMap({{"/a", "kept"}}));
}

TEST(AppConfig, TheSharedConfigurationIsLoadedOnFirstUse)
{
    clearApplicationFolder();
    writePreferenceWithPython("{'smtpHost': 'shared.example.org'}");
    // The first call loads the preference file, and every call returns the same object.
    AppConfig &shared = AppConfig::defaultConfig();
    EXPECT_EQ(shared.smtpHost(), "shared.example.org");
    EXPECT_EQ(&shared, &AppConfig::defaultConfig());
}

// A newer version's keys, a value hand-edited into a kind this version cannot
// read, and settings nobody touched stay as the file has them (one the file
// lacks stays out, and reads as its default); what this process changed is
// written.
TEST(AppConfig, ASaveWritesOnlyWhatThisProcessChanged)
{
    clearApplicationFolder();
    // After only the host changes, the save keeps the unreadable port string, the unknown key and
    // the recipients as stored, and adds no smtpSSL.
    writePreferenceWithPython("{'smtpHost': 'old.example.org', 'smtpPort': 'not a number', "
                              "'futureSetting': [1, 2], 'recipients': 'a@example.org'}");
    AppConfig config;
    config.load();
    config.setSmtpHost("new.example.org");
    ASSERT_TRUE(config.save());
    const auto stored = [] {
        return printedFromPreferences(
            "print(d['smtpHost'], repr(d['smtpPort']), d.get('futureSetting'), d['recipients'], 'smtpSSL' in d)\n");
    };
    EXPECT_EQ(stored(), "new.example.org 'not a number' [1, 2] a@example.org False\n");

    // Once the port is set, it is written as the integer 587 over the old string.
    config.setSmtpPort(587);
    ASSERT_TRUE(config.save());
    EXPECT_EQ(stored(), "new.example.org 587 [1, 2] a@example.org False\n");

    // Removed by hand since: it stays out.
    writePreferenceWithPython("{'smtpHost': 'new.example.org', 'smtpPort': 587}");
    // The file was rewritten without recipients and futureSetting. The save merges fromName into
    // the file as it is now, so those two keys, still known from the earlier load, are not written
    // back.
    config.setFromName("Reports");
    ASSERT_TRUE(config.save());
    EXPECT_EQ(printedFromPreferences("print(sorted(d))\n"), "['fromName', 'smtpHost', 'smtpPort']\n");
}

// A hand edit gone wrong: what the file still holds is only there. A save
// leaves it as it is and says why.
TEST(AppConfig, ASaveNeverWritesOverAFileItCannotRead)
{
    clearApplicationFolder();
    writePreferenceWithPython("{'smtpHost': 'old.example.org'}");
    AppConfig config;
    config.load();
    // The file is truncated mid-value. The save must fail, name the path and "cannot be read" in
    // its error, and leave the bytes unchanged.
    const std::string cut = "<?xml version=\"1.0\"?><plist><dict><key>smtpHost</key><string>old.exa";
    writeFile(AppConfig::preferencePath().toStdString(), cut);
    config.setSmtpHost("new.example.org");
    QString error;
    EXPECT_FALSE(config.save(&error));
    EXPECT_TRUE(error.contains(AppConfig::preferencePath())) << error.toStdString();
    EXPECT_TRUE(error.contains("cannot be read")) << error.toStdString();
    EXPECT_EQ(readFile(AppConfig::preferencePath().toStdString()), cut);
}
