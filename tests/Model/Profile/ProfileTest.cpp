/*
 * Tests how a Profile stores its settings: the defaults of a new profile, the round trip of every
 * setting through its property-list file, tolerance of hand-edited or unreadable files, and how a
 * save merges with what another writer put in the file since. Files are written and inspected both
 * through the profile and through Python's plistlib, so the on-disk format is checked
 * independently of the C++ reader. Most tests clear the profiles folder first, and
 * everythingChanged supplies settings unlike any default.
 */
#include "Model/Profile/Profile.h"

#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/ConnectionRefusal.h"
#include "Model/Transfer/FTPClient.h"
#include "Platform/PropertyList.h"
#include "PythonScript.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tidewell::test;

namespace {

// Removes profile files and their lock files, so each test starts with an empty profiles folder.
void clearProfilesFolder()
{
    QDir(profilesFolder()).removeRecursively();
}

// Returns the permission bits, including setuid, setgid and sticky, or 0 when stat fails, so a
// missing file never compares equal to 0600.
mode_t permissionsOf(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Every field differs from a new profile's default, so a round trip that drops or resets any field
// is caught. The name holds quotes, an ampersand and angle brackets, which the XML property list
// must escape and give back unchanged.
ProfileSettings everythingChanged()
{
    ProfileSettings s;
    s.name = "Site \"quoted\" & <tagged>";
    s.syncMethod = "Two-way Sync";
    s.deleteObsolete = true;
    s.address = "ftp.example.org";
    s.userName = "me";
    s.password = "pa$$ word";
    s.anomymous = true;
    s.protocolType = "ProtocolAuthTLS";
    s.port = 2121;
    s.passive = false;
    s.folders = {"/home/me/Site", "/www", "/home/me/Other", "/other"};
    s.connectionNumber = 4;
    s.useTempFile = false;
    s.fastSync = true;
    // Stored in the file as the integer 3.
    s.conflictAction = ConflictAction::Download;
    s.exclusionExts = "*.tmp;.git";
    s.inclusionExts = "*.html";
    s.updateRemoteTime = false;
    // A negative offset, to show signed values survive as plistlib ints.
    s.remoteTimeOffset = -3600;
    s.deleteLocalFiles = true;
    s.moveLocalFiles = false;
    s.moveLocalFilesFolder = "/home/me/Done";
    s.updateLocalTime = false;
    s.localTimeOffset = 7200;
    s.deleteRemoteFiles = true;
    s.recipients = "a@example.org;b@example.org";
    s.notificationEnabled = true;
    // Given in UTC; plistlib reads it back as a datetime without a time zone.
    s.lastSyncDate = QDateTime(QDate(2024, 10, 27), QTime(1, 30, 0), Qt::UTC);
    s.lastSyncSuccess = true;
    return s;
}

} // namespace

// A new profile's defaults are the ones used at creation. The file-defaults test below shows that
// keys missing from a file read differently: for example, passive here is true but false there.
TEST(Profile, ANewProfileHasTheDefaultsOfCreation)
{
    Profile profile;
    EXPECT_TRUE(profile.isNew());
    EXPECT_FALSE(profile.majorChanges());
    EXPECT_FALSE(profile.hasName());
    // Null, not just empty: a new profile has no name at all.
    EXPECT_TRUE(profile.name().isNull());
    EXPECT_EQ(profile.syncMethod(), "Upload files to FTP server");
    EXPECT_EQ(profile.protocolType(), "ProtocolFTP");
    EXPECT_EQ(profile.port(), 21);
    EXPECT_TRUE(profile.passive());
    EXPECT_EQ(profile.connectionNumber(), 1);
    EXPECT_TRUE(profile.useTempFile());
    EXPECT_TRUE(profile.updateRemoteTime());
    EXPECT_TRUE(profile.updateLocalTime());
    EXPECT_EQ(profile.conflictAction(), ConflictAction::None);
    EXPECT_FALSE(profile.lastSyncDate().isValid());
    EXPECT_FALSE(profile.lastSyncSuccess());
    EXPECT_TRUE(profile.folders().isEmpty());
}

// Two passes: one with every setting present, and one with name and sync method absent and no
// last-sync date. Both must load back equal to what was saved.
TEST(Profile, SaveAndLoadGiveBackEverySetting)
{
    clearProfilesFolder();
    for (const bool withAbsentTexts : {false, true}) {
        SCOPED_TRACE(withAbsentTexts ? "absent name and sync method" : "every setting present");
        ProfileSettings settings = everythingChanged();
        if (withAbsentTexts) {
            settings.name.reset();
            settings.syncMethod.reset();
            settings.lastSyncDate = QDateTime();
        }
        Profile saved;
        saved.setProfileID("1234");
        saved.setSettings(settings);
        ASSERT_TRUE(saved.save());
        EXPECT_FALSE(saved.isNew());

        Profile loaded;
        loaded.setProfileID("1234");
        // Set before load to show that load leaves majorChanges alone: it is not a stored setting.
        loaded.setMajorChanges(true);
        ASSERT_TRUE(loaded.load());
        EXPECT_FALSE(loaded.isNew());
        EXPECT_TRUE(loaded.majorChanges()); // not a stored setting
        EXPECT_EQ(loaded.profileID(), "1234");
        EXPECT_TRUE(loaded.settings() == settings);
        EXPECT_EQ(loaded.hasName(), !withAbsentTexts);
        // An absent name loads as an empty text, and hasName tells it apart from a stored empty
        // one.
        EXPECT_EQ(loaded.name().toStdString(), settings.name.value_or("").toStdString());
        EXPECT_EQ(loaded.lastSyncDate(), settings.lastSyncDate);
    }
}

// A file the profile never loaded is replaced by the save, and its permissions drop to owner read
// and write only.
TEST(Profile, TheFileIsARealOwnerOnlyPropertyListWithTheKeysOfTheFormat)
{
    clearProfilesFolder();
    // An existing file readable by others is replaced by an owner-only one.
    writeFile(profilePathForID("1234").toStdString(), "old");
    ASSERT_TRUE(QFile::setPermissions(profilePathForID("1234"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    Profile profile;
    profile.setProfileID("1234");
    profile.setSettings(everythingChanged());
    ASSERT_TRUE(profile.save());
    EXPECT_EQ(permissionsOf(profilePathForID("1234")), 0600u);

    // Prints each key, sorted, with its Python type name and repr, so both the key spelling and
    // the value kinds are checked.
    const PythonResult read = runPython("import plistlib, sys\n"
                                        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                        "for k in sorted(d): print(k, type(d[k]).__name__, repr(d[k]))\n",
                                        {profilePathForID("1234")});
    ASSERT_EQ(read.exitCode, 0);
    // Python sorts by code point, so the capitalised keys come before the lower-case ones. The
    // file mixes both casings as its format requires.
    EXPECT_EQ(read.output.toStdString(), "Address str 'ftp.example.org'\n"
                                         "ConflictAction int 3\n"
                                         "DeleteObsolete bool True\n"
                                         "FastSync bool True\n"
                                         "Folders list ['/home/me/Site', '/www', '/home/me/Other', '/other']\n"
                                         "LastSyncDate datetime datetime.datetime(2024, 10, 27, 1, 30)\n"
                                         "LastSyncSuccess bool True\n"
                                         "Passive bool False\n"
                                         "Port int 2121\n"
                                         "ProtocolType str 'ProtocolAuthTLS'\n"
                                         "Recipients str 'a@example.org;b@example.org'\n"
                                         "UseTempFile bool False\n"
                                         "UserName str 'me'\n"
                                         "anomymous bool True\n"
                                         "connNumber int 4\n"
                                         "deleteLocalFiles bool True\n"
                                         "deleteRemoteFiles bool True\n"
                                         "exclusionExts str '*.tmp;.git'\n"
                                         "inclusionExts str '*.html'\n"
                                         "localTimeOffset int 7200\n"
                                         "moveLocalFiles bool False\n"
                                         "moveLocalFilesFolder str '/home/me/Done'\n"
                                         "name str 'Site \"quoted\" & <tagged>'\n"
                                         "notificationEnabled bool True\n"
                                         "password str 'pa$$ word'\n"
                                         "remoteTimeOffset int -3600\n"
                                         "syncMethod str 'Two-way Sync'\n"
                                         "updateLocalTime bool False\n"
                                         "updateRemoteTime bool False\n");
}

// A file holding only a name loads every other setting with the file's defaults. These are not a
// new profile's: passive, useTempFile and both time updates are false, port is 0, and
// lastSyncSuccess is true. A save of one changed setting writes only that key beside the name.
TEST(Profile, MissingKeysLoadWithTheFileDefaultsAndStayAbsentThroughASave)
{
    clearProfilesFolder();
    writePlistWithPython(profilePathForID("1234"), "{'name': 'Site'}");
    Profile profile;
    profile.setProfileID("1234");
    ASSERT_TRUE(profile.load());
    EXPECT_EQ(profile.name(), "Site");
    EXPECT_TRUE(profile.syncMethod().isNull());
    // These four differ from a new profile's true on purpose.
    EXPECT_FALSE(profile.passive());
    EXPECT_FALSE(profile.useTempFile());
    EXPECT_FALSE(profile.updateRemoteTime());
    EXPECT_FALSE(profile.updateLocalTime());
    EXPECT_EQ(profile.port(), 0);
    EXPECT_TRUE(profile.lastSyncSuccess());
    EXPECT_FALSE(profile.lastSyncDate().isValid());
    EXPECT_EQ(profile.connectionNumber(), 1);
    EXPECT_EQ(profile.protocolType(), "ProtocolFTP");
    EXPECT_EQ(profile.address(), "");
    EXPECT_TRUE(profile.folders().isEmpty());
    EXPECT_EQ(profile.conflictAction(), ConflictAction::None);

    // A file of an earlier version: what it lacks reads as the defaults
    // above, and goes on doing so after a save of another setting.
    profile.setAddress("ftp.example.org");
    ASSERT_TRUE(profile.save());
    const PythonResult read = runPython("import plistlib, sys\n"
                                        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                        "print(sorted(d))\n",
                                        {profilePathForID("1234")});
    // Only the key set here and the one the file had: the defaults are not written out.
    EXPECT_EQ(read.output.toStdString(), "['Address', 'name']\n");
    Profile again;
    again.setProfileID("1234");
    ASSERT_TRUE(again.load());
    EXPECT_TRUE(again.settings() == profile.settings());
}

// Another version, or the user by hand, removed a key from the file since
// this process read it: a save of another setting leaves it out, so the file
// reads as the removal meant, and the profile takes that in.
TEST(Profile, AKeyRemovedFromTheFileStaysOutOfItThroughASaveOfAnotherSetting)
{
    clearProfilesFolder();
    writePlistWithPython(profilePathForID("1234"), "{'name': 'Site', 'Address': 'ftp.example.org', "
                                                   "'Recipients': 'me@example.org', 'Passive': True, "
                                                   "'moveLocalFilesFolder': '/home/me/done'}");
    Profile profile;
    profile.setProfileID("1234");
    ASSERT_TRUE(profile.load());
    writePlistWithPython(profilePathForID("1234"), "{'name': 'Site', 'Address': 'ftp.example.org', "
                                                   "'moveLocalFilesFolder': '/home/me/done'}");
    profile.setMoveLocalFilesFolder("/home/me/archive");
    ASSERT_TRUE(profile.save());
    const auto file = PropertyList::readFile(profilePathForID("1234"));
    ASSERT_TRUE(file.has_value());
    EXPECT_FALSE(file->contains("Recipients"));
    EXPECT_FALSE(file->contains("Passive"));
    EXPECT_EQ(file->value("moveLocalFilesFolder"), QVariant("/home/me/archive"));
    EXPECT_EQ(profile.recipients(), "");
    EXPECT_FALSE(profile.passive());

    // A key this process changes is written, whether the file has it or not.
    profile.setRecipients("you@example.org");
    ASSERT_TRUE(profile.save());
    EXPECT_EQ(PropertyList::readFile(profilePathForID("1234"))->value("Recipients"), QVariant("you@example.org"));
}

// Each case writes a file with a name and one hand-edited entry. connNumber below 1 reads as 1,
// while the text '3' reads as 3. A textual port reads as 0. 1 and 'YES' read as true. A number
// address becomes its text. Bytes, dictionaries, a folder list holding a non-text, and an
// unparsable date are not taken in. 2.0 reads as Upload.
TEST(Profile, HandEditedValuesAreReadWhereTheirMeaningIsPlain)
{
    struct Case
    {
        const char *entry; // a Python dictionary entry besides the name
        std::function<void(const Profile &)> check;
    };
    const Case cases[] = {
        {"'connNumber': 0", [](const Profile &p) { EXPECT_EQ(p.connectionNumber(), 1); }},
        {"'connNumber': -3", [](const Profile &p) { EXPECT_EQ(p.connectionNumber(), 1); }},
        {"'connNumber': '3'", [](const Profile &p) { EXPECT_EQ(p.connectionNumber(), 3); }},
        {"'ProtocolType': ''", [](const Profile &p) { EXPECT_EQ(p.protocolType(), "ProtocolFTP"); }},
        {"'Port': '21'", [](const Profile &p) { EXPECT_EQ(p.port(), 0); }},
        {"'Port': 'twenty-one'", [](const Profile &p) { EXPECT_EQ(p.port(), 0); }},
        {"'Passive': 1", [](const Profile &p) { EXPECT_TRUE(p.passive()); }},
        {"'Passive': 'YES'", [](const Profile &p) { EXPECT_TRUE(p.passive()); }},
        {"'LastSyncSuccess': 0", [](const Profile &p) { EXPECT_FALSE(p.lastSyncSuccess()); }},
        {"'LastSyncSuccess': [1]", [](const Profile &p) { EXPECT_TRUE(p.lastSyncSuccess()); }},
        {"'Address': 42", [](const Profile &p) { EXPECT_EQ(p.address(), "42"); }},
        {"'password': b'data'", [](const Profile &p) { EXPECT_EQ(p.password(), ""); }},
        {"'name': {'a': 1}", [](const Profile &p) { EXPECT_FALSE(p.hasName()); }},
        {"'Folders': '/home/me/Site'", [](const Profile &p) { EXPECT_TRUE(p.folders().isEmpty()); }},
        {"'Folders': ['/l', {'a': 1}, '/l2', '/r2']", [](const Profile &p) { EXPECT_TRUE(p.folders().isEmpty()); }},
        {"'ConflictAction': 2.0", [](const Profile &p) { EXPECT_EQ(p.conflictAction(), ConflictAction::Upload); }},
        {"'LastSyncDate': '2024-10-27T01:30:00Z'",
         [](const Profile &p) { EXPECT_EQ(p.lastSyncDate(), QDateTime(QDate(2024, 10, 27), QTime(1, 30), Qt::UTC)); }},
        {"'LastSyncDate': 'last week'", [](const Profile &p) { EXPECT_FALSE(p.lastSyncDate().isValid()); }},
    };
    clearProfilesFolder();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        writePlistWithPython(profilePathForID("1234"), QStringLiteral("{'name': 'Site', %1}").arg(c.entry));
        Profile profile;
        profile.setProfileID("1234");
        ASSERT_TRUE(profile.load());
        c.check(profile);
    }
}

// Connection settings of another kind than theirs: no connection starts with
// them, each is named, and saves and copies keep them as the file holds them
// until a setter gives the setting a value anew.
TEST(Profile, ConnectionValuesOfAnotherKindRefuseToConnectAndAreKeptAsStored)
{
    clearProfilesFolder();
    writePlistWithPython(profilePathForID("1234"),
                         "{'name': 'Site', 'Address': '127.0.0.1', 'Port': '21', 'ProtocolType': ['ProtocolSSL'], "
                         "'password': b'secret', 'Passive': True}");
    Profile profile;
    profile.setProfileID("1234");
    ASSERT_TRUE(profile.load());
    EXPECT_EQ(connectionRefusal(profile.settings()),
              QString("The protocol [\"ProtocolSSL\"] is not one this program knows (ProtocolFTP, ProtocolAuthTLS or "
                      "ProtocolSSL): nothing was sent to the server"));
    // Connect returns false with the refusal as its error text, without contacting the address.
    const std::unique_ptr<FTPClient> client = profile.newFTPClient();
    EXPECT_FALSE(client->Connect());
    EXPECT_EQ(client->LastErrorText(), *connectionRefusal(profile.settings()));

    profile.setAddress("localhost");
    ASSERT_TRUE(profile.save());
    // The copy under id 5678 keeps the odd values exactly as the original file holds them.
    ASSERT_TRUE(profile.saveAs(QString("Copy"), "5678"));
    const QString kept = "Port str '21'\nProtocolType list ['ProtocolSSL']\npassword bytes b'secret'\n";
    const char *show = "import plistlib, sys\n"
                       "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                       "for k in ('Port', 'ProtocolType', 'password'): print(k, type(d[k]).__name__, repr(d[k]))\n";
    EXPECT_EQ(runPython(show, {profilePathForID("1234")}).output, kept);
    EXPECT_EQ(runPython(show, {profilePathForID("5678")}).output, kept);

    // One by one, as each gets a value anew.
    profile.setProtocolType("ProtocolFTP");
    EXPECT_EQ(connectionRefusal(profile.settings()),
              QString("The port \"21\" is not a port number from 1 to 65535: nothing was sent to the server"));
    profile.setPort(2121);
    EXPECT_EQ(connectionRefusal(profile.settings()),
              QString("The profile's \"password\" is data, not a text: nothing was sent to the server"));
    profile.setAnomymous(true);
    // With an anonymous log-in the password's kind no longer matters.
    EXPECT_EQ(connectionRefusal(profile.settings()), std::nullopt) << "an anonymous log-in sends no password";
    profile.setAnomymous(false);
    profile.setPassword("secret");
    EXPECT_EQ(connectionRefusal(profile.settings()), std::nullopt);
    // Once every value has been set anew, the save writes them as an int and texts.
    ASSERT_TRUE(profile.save());
    EXPECT_EQ(runPython(show, {profilePathForID("1234")}).output,
              "Port int 2121\nProtocolType str 'ProtocolFTP'\npassword str 'secret'\n");
}

// Each unusable content is empty, not a property list, an array root, an empty dictionary, or cut
// off. Load returns false, the profile stays new with the settings it had, and the file is left
// byte for byte. A missing file also fails to load, and loading creates no file.
TEST(Profile, AFileThatCannotBeUsedLeavesTheProfileAndTheFileAsTheyWere)
{
    const char *contents[] = {"", "garbage", "<?xml version=\"1.0\"?><plist><array><string>x</string></array></plist>",
                              "<?xml version=\"1.0\"?><plist><dict/></plist>",
                              "<?xml version=\"1.0\"?><plist><dict><key>name</key><string>cut"};
    clearProfilesFolder();
    for (const char *text : contents) {
        SCOPED_TRACE(text);
        writeFile(profilePathForID("1234").toStdString(), text);
        Profile profile;
        profile.setProfileID("1234");
        profile.setSettings(everythingChanged());
        EXPECT_FALSE(profile.load());
        EXPECT_TRUE(profile.isNew());
        EXPECT_TRUE(profile.settings() == everythingChanged());
        EXPECT_EQ(readFile(profilePathForID("1234").toStdString()), text);
    }
    Profile missing;
    missing.setProfileID("4321");
    EXPECT_FALSE(missing.load());
    EXPECT_FALSE(QFileInfo::exists(profilePathForID("4321")));
}

// After a successful save, the file is overwritten with unreadable content. The next save fails
// with an error naming the path and saying it cannot be read, and takeSaveFailure returns that
// same error. The file is left as it is.
TEST(Profile, ASaveNeverWritesOverAFileItCannotRead)
{
    // Cut in half, mangled by hand, or emptied: what the file still holds is
    // only there, so it is left for the user to mend.
    const char *contents[] = {"", "garbage", "<?xml version=\"1.0\"?><plist><array><string>x</string></array></plist>",
                              "<?xml version=\"1.0\"?><plist><dict><key>name</key><string>cut"};
    for (const char *text : contents) {
        SCOPED_TRACE(text);
        clearProfilesFolder();
        Profile profile;
        profile.setProfileID("1234");
        profile.setSettings(everythingChanged());
        ASSERT_TRUE(profile.save());
        writeFile(profilePathForID("1234").toStdString(), text);
        profile.setAddress("other.example.org");
        QString error;
        EXPECT_FALSE(profile.save(&error));
        EXPECT_TRUE(error.contains(profilePathForID("1234"))) << error.toStdString();
        EXPECT_TRUE(error.contains("cannot be read")) << error.toStdString();
        EXPECT_EQ(profile.takeSaveFailure(), error);
        EXPECT_EQ(readFile(profilePathForID("1234").toStdString()), text);
        // The profile holds what the file held when it was last written.
        EXPECT_TRUE(profile.settings() == everythingChanged());
    }
}

// The hand-written file has Folders as a text, Port as a word and an unknown FutureKey. Any of
// these keys the profile did not change is written back exactly as found, while a changed one is
// written in its proper kind, a list or an integer.
TEST(Profile, ASaveKeepsWhatItDoesNotKnowOrCannotReadUnlessThisProfileChangedIt)
{
    const struct
    {
        const char *what;
        std::function<void(Profile &)> change;
        QVariantMap expected; // beside the keys kept as they were
    } cases[] = {
        {"nothing changed (the editor's OK)", [](Profile &) {}, {{"Address", "ftp.example.org"}}},
        {"another setting", [](Profile &p) { p.setAddress("other.example.org"); }, {{"Address", "other.example.org"}}},
        {"the folders", [](Profile &p) { p.setFolders({"/home/me/site", "/www"}); },
         {{"Folders", QVariantList{"/home/me/site", "/www"}}}},
        {"the port", [](Profile &p) { p.setPort(2121); }, {{"Port", qint64(2121)}}},
    };
    // Loading reads these as no folders and port 0, yet the save must not write those readings
    // over the originals.
    const QVariantMap handWritten{{"Folders", "/home/me/site"}, {"Port", "twenty-one"}, {"FutureKey", "kept"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clearProfilesFolder();
        writePlistWithPython(profilePathForID("1234"), "{'name': 'Site', 'Address': 'ftp.example.org', "
                                                       "'Folders': '/home/me/site', 'Port': 'twenty-one', "
                                                       "'FutureKey': 'kept'}");
        Profile profile;
        profile.setProfileID("1234");
        ASSERT_TRUE(profile.load());
        c.change(profile);
        ASSERT_TRUE(profile.save());
        const auto file = PropertyList::readFile(profilePathForID("1234"));
        ASSERT_TRUE(file.has_value());
        for (auto it = handWritten.cbegin(); it != handWritten.cend(); ++it)
            if (!c.expected.contains(it.key()))
                EXPECT_EQ(file->value(it.key()), it.value()) << it.key().toStdString();
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(file->value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(file->value("name"), QVariant("Site"));
    }
}

// saveAs writes the copy's file under the other id with the new name, and leaves the source as it
// was: still new, its own file not written, and its name unchanged.
TEST(Profile, SaveAsWritesOnlyTheOtherIdsFileAndChangesNothingInTheProfile)
{
    clearProfilesFolder();
    Profile source;
    source.setProfileID("1234");
    source.setSettings(everythingChanged());
    ASSERT_TRUE(source.saveAs(QString("Site Copy 1"), "5678"));
    EXPECT_TRUE(source.isNew());
    EXPECT_FALSE(QFileInfo::exists(profilePathForID("1234")));
    EXPECT_EQ(source.name(), *everythingChanged().name);

    Profile copy;
    copy.setProfileID("5678");
    ASSERT_TRUE(copy.load());
    EXPECT_EQ(copy.name(), "Site Copy 1");
    ProfileSettings expected = everythingChanged();
    expected.name = "Site Copy 1";
    // The copy carries everything else, including the last-sync date and success.
    EXPECT_TRUE(copy.settings() == expected); // LastSyncDate and LastSyncSuccess included
}

// remove returns whether a file was deleted. It marks the profile removed even when there was no
// file, so a later save returns true yet writes nothing. A second remove returns false.
TEST(Profile, RemoveDeletesTheFileAndSaysWhetherThereWasOne)
{
    clearProfilesFolder();
    Profile never;
    never.setProfileID("1234");
    EXPECT_FALSE(never.remove());
    // Marked removed all the same: no later save brings it back.
    EXPECT_TRUE(never.save());
    EXPECT_FALSE(QFileInfo::exists(profilePathForID("1234")));

    Profile profile;
    profile.setProfileID("1234");
    ASSERT_TRUE(profile.save());
    EXPECT_TRUE(profile.remove());
    EXPECT_FALSE(QFileInfo::exists(profilePathForID("1234")));
    // The lock file is the profile path with .lock appended.
    EXPECT_FALSE(QFileInfo::exists(profilePathForID("1234") + ".lock")) << "the lock file of its saves goes too";
    EXPECT_FALSE(profile.remove());
}

// A file whose extension is in upper case is found by load, rewritten in place by save rather than
// next to a lower-case one, and deleted by remove. The lock file keeps the lower-case name built
// from the id.
TEST(Profile, AFileWithTheExtensionInAnotherCaseIsReadWrittenAndRemovedInPlace)
{
    clearProfilesFolder();
    Profile original;
    original.setProfileID("Site");
    original.setSettings(everythingChanged());
    ASSERT_TRUE(original.save());
    const QString upper = profilesFolder() + "/Site.PROFILE";
    ASSERT_TRUE(QFile::rename(profilePathForID("Site"), upper));

    Profile profile;
    profile.setProfileID("Site");
    ASSERT_TRUE(profile.load());
    EXPECT_TRUE(profile.settings() == everythingChanged());
    profile.setAddress("changed.example.org");
    ASSERT_TRUE(profile.save());
    EXPECT_EQ(QDir(profilesFolder()).entryList(QDir::Files), QStringList({"Site.PROFILE", "Site.profile.lock"}));
    ASSERT_TRUE(profile.load());
    EXPECT_EQ(profile.address(), "changed.example.org");
    EXPECT_TRUE(profile.remove());
    EXPECT_TRUE(QDir(profilesFolder()).entryList(QDir::Files).isEmpty());
}

// A command-line run of the profile writes its file while the windows hold the
// profile as they read it at start-up: what they write afterwards must not
// put the older values back.
TEST(Profile, ASaveWritesOnlyWhatThisProfileChangedOverWhatAnotherWroteMeanwhile)
{
    // Two distinct instants: the one written first, and the one the command-line run writes later.
    const QDateTime earlier(QDate(2026, 3, 1), QTime(9, 15, 0), Qt::UTC);
    const QDateTime later(QDate(2026, 11, 20), QTime(18, 4, 12), Qt::UTC);
    const struct
    {
        const char *what;
        std::function<void(Profile &)> change;
        std::function<void(const Profile &)> expect;
    } cases[] = {
        {"no change (the editor's OK)", [](Profile &) {},
         [&](const Profile &p) {
             EXPECT_EQ(p.lastSyncDate(), later);
             EXPECT_FALSE(p.lastSyncSuccess());
             EXPECT_EQ(p.address(), "ftp.example.org");
         }},
        {"a setting", [](Profile &p) { p.setAddress("other.example.org"); },
         [&](const Profile &p) {
             EXPECT_EQ(p.lastSyncDate(), later);
             EXPECT_EQ(p.address(), "other.example.org");
         }},
        {"the name (a rename)", [](Profile &p) { p.setName("Renamed"); },
         [&](const Profile &p) {
             EXPECT_EQ(p.name(), "Renamed");
             EXPECT_EQ(p.lastSyncDate(), later);
         }},
        {"the last sync (a run's end)",
         [](Profile &p) {
             p.setLastSyncDate(QDateTime(QDate(2026, 12, 1), QTime(7, 0, 0), Qt::UTC));
             p.setLastSyncSuccess(true);
         },
         [&](const Profile &p) {
             EXPECT_EQ(p.lastSyncDate(), QDateTime(QDate(2026, 12, 1), QTime(7, 0, 0), Qt::UTC));
             EXPECT_TRUE(p.lastSyncSuccess());
         }},
    };
    // In each case, windows loads the file, commandLine then saves a newer last sync and other
    // recipients, and only after that does windows make its change and save. The file must end
    // with windows' change on top of commandLine's values, and windows must hold the same.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clearProfilesFolder();
        Profile first;
        first.setProfileID("1234");
        first.setName("Site");
        first.setAddress("ftp.example.org");
        first.setRecipients("me@example.org");
        first.setLastSyncDate(earlier);
        ASSERT_TRUE(first.save());
        Profile windows;
        windows.setProfileID("1234");
        ASSERT_TRUE(windows.load());

        Profile commandLine;
        commandLine.setProfileID("1234");
        ASSERT_TRUE(commandLine.load());
        commandLine.setLastSyncDate(later);
        commandLine.setLastSyncSuccess(false);
        commandLine.setRecipients("them@example.org");
        // This save comes after windows loaded, so windows' copy of these three values is stale.
        ASSERT_TRUE(commandLine.save());

        // In the last-sync case windows changes those fields itself, so its values are the ones
        // written.
        c.change(windows);
        ASSERT_TRUE(windows.save());
        Profile onDisk;
        onDisk.setProfileID("1234");
        ASSERT_TRUE(onDisk.load());
        c.expect(onDisk);
        EXPECT_EQ(onDisk.recipients(), "them@example.org");
        // The profile in memory holds what the file holds now.
        c.expect(windows);
        EXPECT_EQ(windows.recipients(), "them@example.org");
    }
}

// refreshFromFile returns false when the file holds nothing newer than this profile's own save.
// After another profile saves a new last-sync date, it returns true, takes that date in, and keeps
// the exclusion change made here but not yet saved. The next save writes that change without
// losing the date.
TEST(Profile, RefreshingTakesInAnotherWriteAndKeepsWhatWasChangedHereUnsaved)
{
    clearProfilesFolder();
    Profile windows;
    windows.setProfileID("1234");
    windows.setName("Site");
    windows.setAddress("ftp.example.org");
    ASSERT_TRUE(windows.save());
    EXPECT_FALSE(windows.refreshFromFile()) << "nothing new in the file";

    Profile commandLine;
    commandLine.setProfileID("1234");
    ASSERT_TRUE(commandLine.load());
    const QDateTime later(QDate(2026, 11, 20), QTime(18, 4, 12), Qt::UTC);
    commandLine.setLastSyncDate(later);
    ASSERT_TRUE(commandLine.save());

    windows.setExclusionExts("*.tmp");
    EXPECT_TRUE(windows.refreshFromFile());
    EXPECT_EQ(windows.lastSyncDate(), later);
    EXPECT_EQ(windows.exclusionExts(), "*.tmp");
    // The unsaved change still goes out with the next save.
    ASSERT_TRUE(windows.save());
    ASSERT_TRUE(commandLine.load());
    EXPECT_EQ(commandLine.exclusionExts(), "*.tmp");
    EXPECT_EQ(commandLine.lastSyncDate(), later);
}
