// The profile editor without a server: modes and page flow, what OK writes into
// the profile and its file, what Cancel leaves, and the name dialog.
#include "EditorTestSupport.h"
#include "Interface/Editor/ProfileNameController.h"
#include "Interface/Editor/ProfileWizardController.h"
#include "Model/App/AppConfig.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"
#include "TestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

using namespace editortest;

namespace {

// Each test starts and ends with an empty shared profile list and advanced options off, since both
// are process-wide and would otherwise carry from one test into the next.
struct EditorFixture : testing::Test
{
    void SetUp() override
    {
        Profiles::sharedProfiles().items().clear();
        AppConfig::defaultConfig().setShowAdvancedOptions(false);
    }
    void TearDown() override
    {
        Profiles::sharedProfiles().items().clear();
        AppConfig::defaultConfig().setShowAdvancedOptions(false);
    }

    // A stored profile "Site" (id 1234) with a setting in every field.
    std::shared_ptr<Profile> storedProfile()
    {
        auto profile = std::make_shared<Profile>();
        profile->setProfileID(QStringLiteral("1234"));
        ProfileSettings settings;
        settings.name = QStringLiteral("Site");
        settings.syncMethod = QStringLiteral("Upload files to FTP server");
        settings.deleteObsolete = true;
        settings.address = QStringLiteral("ftp.example.org");
        settings.userName = QStringLiteral("me");
        settings.password = QStringLiteral("pa$$ word");
        settings.protocolType = QStringLiteral("ProtocolSSL");
        settings.port = 2121;
        // Two folder pairs, local then remote; the editor shows only the first pair, and the tests
        // check that the second survives OK.
        settings.folders = {QStringLiteral("/home/me/Site"), QStringLiteral("/www"), QStringLiteral("/home/me/Other"),
                            QStringLiteral("/other")};
        settings.connectionNumber = 3;
        settings.exclusionExts = QStringLiteral("*.tmp");
        settings.moveLocalFiles = false;
        settings.recipients = QStringLiteral("a@example.org");
        profile->setSettings(settings);
        // The file is on disk before any editor opens, so a test can compare it with what OK
        // writes later.
        EXPECT_TRUE(profile->save());
        // Listed in the shared profiles so that the name dialog sees "Site" and "1234" as taken;
        // the fixture clears the list afterwards.
        Profiles::sharedProfiles().items().push_back(profile);
        return profile;
    }

    // Titles of every tab in order, whether or not the tab bar shows, so the wizard's pages can be
    // checked the same way as the tabbed editor's.
    static QStringList tabTitles(const ProfileWizardController &editor)
    {
        auto *tabs = editor.findChild<QTabWidget *>(QStringLiteral("tabview"));
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        return titles;
    }
};

// The whole file as UTF-8; a file that cannot be opened fails the test and gives an empty string.
QString fileBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

// Unlike fileBytes, a missing preference file gives an empty string without failing, so only the
// caller's contains check fails.
QString readPreferenceFile()
{
    QFile file(AppConfig::preferencePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Page titles in tab order: three without advanced options, five with them.
const QStringList kThreePages{"Sync Method", "Connection", "Folders"};
const QStringList kFivePages{"Sync Method", "Connection", "Folders", "File Transfer", "Post Actions"};

} // namespace

TEST_F(EditorFixture, modesShowThePagesAndButtonsTheyShould)
{
    // advancedShown is whether the Advanced button shows, and mainButton is the text btnNext
    // carries on the first page.
    struct Case
    {
        const char *name;
        bool wizard;
        bool showAdvancedOptions;
        QStringList pages;
        bool advancedShown;
        const char *mainButton;
    };
    const Case cases[] = {
        {"new profile", true, false, kThreePages, true, "Next"},
        {"new profile, advanced options on: every page can be reached", true, true, kFivePages, false, "Next"},
        {"existing profile", false, false, kThreePages, true, "OK"},
        {"existing profile, advanced options on", false, true, kFivePages, false, "OK"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before open(), so each case's editor opens under that setting.
        AppConfig::defaultConfig().setShowAdvancedOptions(c.showAdvancedOptions);
        Profile profile;
        ProfileWizardController editor;
        editor.setProfile(&profile);
        editor.setWizardMode(c.wizard);
        editor.open();
        EXPECT_EQ(tabTitles(editor), c.pages);
        // The tab bar shows only outside the wizard, where the user picks pages by tab.
        EXPECT_EQ(control<QTabWidget>(&editor, "tabview")->tabBar()->isVisible(), !c.wizard);
        EXPECT_EQ(control<QPushButton>(&editor, "btnAdvanced")->isVisible(), c.advancedShown);
        EXPECT_EQ(control<QPushButton>(&editor, "btnPrevious")->isVisible(), c.wizard);
        // Only in wizard mode must Previous be disabled on the first page; outside it the
        // conjunction is false and the check passes, the button being hidden anyway.
        EXPECT_FALSE(control<QPushButton>(&editor, "btnPrevious")->isEnabled() && c.wizard) << "first page";
        EXPECT_EQ(control<QPushButton>(&editor, "btnNext")->text(), c.mainButton);
    }
}

TEST_F(EditorFixture, wizardWalksThePagesAndAdvancedTurnsItIntoTabs)
{
    Profile profile;
    ProfileWizardController editor;
    editor.setProfile(&profile);
    QSignalSpy finished(&editor, &QDialog::finished);
    editor.open();
    auto *next = control<QPushButton>(&editor, "btnNext");
    auto *previous = control<QPushButton>(&editor, "btnPrevious");
    auto *tabs = control<QTabWidget>(&editor, "tabview");
    // Of the three pages, two clicks on Next reach the last, where the main button reads OK and a
    // Previous goes back to Next.
    click(&editor, "btnNext");
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(previous->isEnabled());
    click(&editor, "btnNext");
    EXPECT_EQ(next->text(), "OK") << "the last page";
    click(&editor, "btnPrevious");
    EXPECT_EQ(next->text(), "Next");

    // Placed at a known point so the change Advanced makes to width and position can be measured.
    editor.move(200, 100);
    const QRect before = editor.geometry();
    click(&editor, "btnAdvanced");
    EXPECT_EQ(tabTitles(editor), kFivePages);
    EXPECT_FALSE(previous->isVisible());
    EXPECT_FALSE(control<QPushButton>(&editor, "btnAdvanced")->isVisible());
    EXPECT_TRUE(tabs->tabBar()->isVisible());
    // At least: the advanced pages may need more than that in a wide font.
    EXPECT_GE(editor.geometry().width(), before.width() + 100);
    // The left edge must move by exactly 50, whatever the width grows by.
    EXPECT_EQ(editor.geometry().x(), before.x() - 50);
    EXPECT_EQ(next->text(), "OK");
    // Going back to the first tab must leave the button as OK, unlike the wizard.
    tabs->setCurrentIndex(0);
    EXPECT_EQ(next->text(), "OK") << "tabs never change the buttons";
    click(&editor, "btnNext");
    ASSERT_EQ(finished.count(), 1);
    // 1 is QDialog::Accepted: OK on the last page closes the editor as accepted.
    EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
}

// A tick given for one method never carries over to another, where it would
// delete on another side; changing either raises majorChanges.
TEST_F(EditorFixture, deleteObsoleteTickStaysWithItsMethod)
{
    auto profile = storedProfile();
    ProfileWizardController editor;
    editor.setProfile(profile.get());
    editor.setWizardMode(false);
    editor.open();
    auto *tick = control<QCheckBox>(&editor, "btnDeleteObsolete");
    EXPECT_TRUE(tick->isChecked());
    EXPECT_EQ(tick->text(), "Also delete files from remote if they are not exist in local");

    // The stored profile uploads with the tick on; switching to download clears it and rewords it
    // for the local side.
    click(&editor, "btnSyncMethodDownload");
    EXPECT_FALSE(tick->isChecked()) << "upload deleted remote files; download would delete local ones";
    EXPECT_EQ(tick->text(), "Also delete files from local if they are not exist in remote");
    // The user ticks it again under download; clicking download once more must leave that tick.
    click(&editor, "btnDeleteObsolete");
    click(&editor, "btnSyncMethodDownload");
    EXPECT_TRUE(tick->isChecked()) << "choosing the method shown keeps the user's tick";
    click(&editor, "btnSyncMethodSync");
    EXPECT_FALSE(tick->isChecked());
    EXPECT_EQ(tick->text(), "Also delete files from local if they are not exist in remote and vice versa");
    click(&editor, "btnSyncMethodUpload");
    EXPECT_FALSE(tick->isChecked()) << "never re-ticked from the stored value";
    click(&editor, "btnNext");
    // updateSettings after OK is what copies the pages into the profile; the checks below read the
    // profile, not the controls.
    editor.updateSettings();
    EXPECT_EQ(profile->syncMethod(), "Upload files to FTP server");
    EXPECT_FALSE(profile->deleteObsolete());
    EXPECT_TRUE(profile->majorChanges()) << "deleting nothing any more is a major change";
}

// OK writes only what the pages changed: what another window stored while the
// editor was open stays, the other folder pairs stay, and the previewed tree goes.
TEST_F(EditorFixture, tabbedEditingChangesOneFieldAndNothingElse)
{
    auto profile = storedProfile();
    // The file exactly as storedProfile wrote it, the base from which the expected file is built.
    const QString fileBefore = readProfileFile("1234");
    // A previewed tree and pending items, one empty item each, that OK must clear.
    profile->setRootItems({FileItem::create()});
    profile->setPendingItems({FileItem::create()});

    ProfileWizardController editor;
    editor.setProfile(profile.get());
    editor.setWizardMode(false);
    editor.open();
    // Cleared, then typed key by key, so the field changes as it would under the user's hands.
    control<QLineEdit>(&editor, "txtUsername")->setText(QString());
    QTest::keyClicks(control<QLineEdit>(&editor, "txtUsername"), "other");
    control<QTabWidget>(&editor, "tabview")->setCurrentIndex(2);
    EXPECT_EQ(control<QLineEdit>(&editor, "txtLocalPath")->text(), "/home/me/Site") << "the pair runs use";
    EXPECT_EQ(control<QLineEdit>(&editor, "txtRemotePath")->text(), "/www");
    EXPECT_EQ(profile->userName(), "me") << "nothing reaches the profile before OK";
    // The preview window excludes a folder meanwhile and saves.
    profile->setExclusionExts(QStringLiteral("*.tmp;cache"));
    ASSERT_TRUE(profile->save());

    QSignalSpy finished(&editor, &QDialog::finished);
    click(&editor, "btnNext");
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
    editor.updateSettings();
    ASSERT_TRUE(profile->save());
    // A changed user name alone does not make the change major.
    EXPECT_FALSE(profile->majorChanges());
    EXPECT_TRUE(profile->rootItems().isEmpty()) << "the next synchronise previews afresh";
    EXPECT_TRUE(profile->pendingItems().isEmpty());

    // The expected file is the original with only these two entries changed, so any other field OK
    // rewrote shows as a difference.
    QString expected = fileBefore;
    expected.replace("UserName str 'me'", "UserName str 'other'");
    expected.replace("exclusionExts str '*.tmp'", "exclusionExts str '*.tmp;cache'");
    EXPECT_EQ(readProfileFile("1234").toStdString(), expected.toStdString());
}

TEST_F(EditorFixture, cancelLeavesTheProfileAndItsFileAsTheyWere)
{
    auto profile = storedProfile();
    // Both the settings in memory and the bytes on disk are kept, so Cancel is checked in both
    // places.
    const ProfileSettings before = profile->settings();
    const QString file = fileBytes(profilePathForID("1234"));
    ProfileWizardController editor;
    editor.setProfile(profile.get());
    editor.setWizardMode(false);
    editor.open();
    QSignalSpy finished(&editor, &QDialog::finished);
    // Edits on two different pages, neither of which may reach the profile or its file.
    control<QLineEdit>(&editor, "txtAddress")->setText(QStringLiteral("elsewhere.example.org"));
    control<QTabWidget>(&editor, "tabview")->setCurrentIndex(2);
    control<QLineEdit>(&editor, "txtLocalPath")->setText(QStringLiteral("/tmp"));
    click(&editor, "btnCancel");
    ASSERT_EQ(finished.count(), 1);
    // 0 is QDialog::Rejected.
    EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
    EXPECT_TRUE(profile->settings() == before);
    EXPECT_FALSE(profile->majorChanges());
    EXPECT_EQ(fileBytes(profilePathForID("1234")), file);
}

TEST_F(EditorFixture, changesThatMakeTheRecordUnfitRaiseMajorChanges)
{
    struct Case
    {
        const char *name;
        std::function<void(ProfileWizardController &)> edit;
        bool major;
    };
    const Case cases[] = {
        {"nothing changed", [](ProfileWizardController &) {}, false},
        {"address letter case", [](ProfileWizardController &e) {
             control<QLineEdit>(&e, "txtAddress")->setText("FTP.example.org");
         }, true},
        {"remote folder", [](ProfileWizardController &e) {
             control<QLineEdit>(&e, "txtRemotePath")->setText("/www2");
         }, true},
        {"local folder typed with a trailing blank", [](ProfileWizardController &e) {
             control<QLineEdit>(&e, "txtLocalPath")->setText("/home/me/Site ");
         }, true},
        {"delete-obsolete cleared", [](ProfileWizardController &e) { click(&e, "btnDeleteObsolete"); }, true},
        {"password", [](ProfileWizardController &e) { control<QLineEdit>(&e, "txtPassword")->setText("new"); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stored profile and editor per case; the shared list is cleared at the end of
        // each, so every case starts from one stored profile.
        auto profile = storedProfile();
        ProfileWizardController editor;
        editor.setProfile(profile.get());
        editor.setWizardMode(false);
        editor.open();
        c.edit(editor);
        click(&editor, "btnNext");
        editor.updateSettings();
        EXPECT_EQ(profile->majorChanges(), c.major);
        EXPECT_EQ(profile->folders().size(), 4) << "the second pair stays";
        EXPECT_EQ(profile->folders().at(0), "/home/me/Site") << "stored trimmed";
        Profiles::sharedProfiles().items().clear();
    }
}

TEST_F(EditorFixture, connectionControlsTakeOnlyWhatCanBeStored)
{
    auto profile = storedProfile();
    ProfileWizardController editor;
    editor.setProfile(profile.get());
    editor.setWizardMode(false);
    editor.open();
    auto *protocol = control<QComboBox>(&editor, "cboProtocol");
    auto *port = control<QSpinBox>(&editor, "txtPort");
    EXPECT_FALSE(protocol->isEditable());
    // Index 2 holds the stored ProtocolSSL; index 1 is the AUTH SSL choice and index 0 plain FTP,
    // as the descriptions below show.
    EXPECT_EQ(protocol->currentIndex(), 2);
    EXPECT_EQ(port->value(), 2121) << "the stored port, not the protocol's";
    EXPECT_EQ(control<QLineEdit>(&editor, "txtPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(port->minimum(), 1);
    EXPECT_EQ(port->maximum(), 65535);
    EXPECT_EQ(control<QSpinBox>(&editor, "connectionNumber")->minimum(), 1);
    // Choosing another protocol replaces the stored 2121 with that protocol's port, 21 here.
    protocol->setCurrentIndex(1);
    EXPECT_EQ(port->value(), 21);
    EXPECT_EQ(labelText(&editor, "txtProtocolDesc"), "Establish an AUTH SSL secure channel after connection");
    protocol->setCurrentIndex(0);
    EXPECT_EQ(labelText(&editor, "txtProtocolDesc"), "Standard FTP protocol. Supported by all FTP servers");

    // The history button opens a QMenu that is found as a child of the editor.
    click(&editor, "btnHistory");
    auto *menu = editor.findChild<QMenu *>();
    ASSERT_NE(menu, nullptr);
    QStringList rows;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        rows << action->text();
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString() << ": a sample row writes nothing";
    }
    // Only the first three rows are fixed; rows after them are not checked.
    EXPECT_EQ(rows.mid(0, 3), (QStringList{"(No account found)", "192.168.1.1 - usera", "192.168.1.1 - userb"}));
    menu->close();
    // Closing the menu leaves the address as it was, since no row could be chosen.
    EXPECT_EQ(control<QLineEdit>(&editor, "txtAddress")->text(), "ftp.example.org");

    click(&editor, "btnNext");
    editor.updateSettings();
    // Index 0 was the last choice, so the profile ends with plain FTP on port 21.
    EXPECT_EQ(profile->protocolType(), "ProtocolFTP");
    EXPECT_EQ(profile->port(), 21);
}

TEST_F(EditorFixture, postActionPagesKeepDeleteAndMoveApart)
{
    // Advanced options on, so Post Actions is the fifth tab.
    AppConfig::defaultConfig().setShowAdvancedOptions(true);
    auto profile = storedProfile();
    // Delete and move both stored on: the editor must open with move alone ticked.
    profile->setDeleteLocalFiles(true);
    profile->setMoveLocalFiles(true);
    profile->setMoveLocalFilesFolder(QString::fromStdString(tidewell::test::makeTempFolder("moved")));
    ProfileWizardController editor;
    editor.setProfile(profile.get());
    editor.setWizardMode(false);
    editor.open();
    auto *deleteLocal = control<QCheckBox>(&editor, "btnDeleteLocal");
    auto *moveLocal = control<QCheckBox>(&editor, "btnMoveLocal");
    auto *moveFolder = control<QLineEdit>(&editor, "txtMoveLocal");
    // Index 4 is Post Actions, where the delete and move ticks sit.
    control<QTabWidget>(&editor, "tabview")->setCurrentIndex(4);
    EXPECT_FALSE(deleteLocal->isChecked()) << "a stored pair opens with only move ticked";
    EXPECT_TRUE(moveLocal->isChecked());
    EXPECT_TRUE(moveFolder->isVisible());
    // Ticking delete unticks move and hides its folder field: the two exclude each other.
    click(&editor, "btnDeleteLocal");
    EXPECT_FALSE(moveLocal->isChecked());
    EXPECT_FALSE(moveFolder->isVisible());
    // The recipients field stays disabled until notification is ticked.
    EXPECT_FALSE(control<QLineEdit>(&editor, "txtRecipients")->isEnabled());
    click(&editor, "btnNotification");
    EXPECT_TRUE(control<QLineEdit>(&editor, "txtRecipients")->isEnabled());
    click(&editor, "btnNext");
    editor.updateSettings();
    EXPECT_TRUE(profile->deleteLocalFiles());
    EXPECT_FALSE(profile->moveLocalFiles());
    EXPECT_TRUE(profile->notificationEnabled());
}

// What a number field holds is what is stored: keys that would make no whole
// number are not taken, and the connections box offers what a run opens.
TEST_F(EditorFixture, numberFieldsHoldOnlyWhatIsStored)
{
    AppConfig::defaultConfig().setShowAdvancedOptions(true);
    // Each row gives the keys typed, the text the field keeps and the number stored: keys other
    // than digits and a leading minus are dropped, so "1.5" keeps 15; twenty nines are cut to nine
    // digits, 999999999; an empty field stores 0.
    const struct
    {
        const char *typed;
        const char *shown;
        qint64 stored;
    } cases[] = {
        {"12abc", "12", 12},
        {"3600s", "3600", 3600},
        {"1.5", "15", 15},
        {"-90", "-90", -90},
        {"1,000", "1000", 1000},
        {" 7", "7", 7},
        {"99999999999999999999", "999999999", 999999999},
        {"", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        auto profile = storedProfile();
        // Offsets of 5 beforehand, so the empty case storing 0 is a real change.
        profile->setRemoteTimeOffset(5);
        profile->setLocalTimeOffset(5);
        ProfileWizardController editor;
        editor.setProfile(profile.get());
        editor.setWizardMode(false);
        editor.open();
        control<QTabWidget>(&editor, "tabview")->setCurrentIndex(4);
        // Both offset fields get the same keys and must behave alike.
        for (const char *name : {"txtRemoteTimeOffset", "txtLocalTimeOffset"}) {
            auto *field = control<QLineEdit>(&editor, name);
            field->clear();
            QTest::keyClicks(field, c.typed);
            EXPECT_EQ(field->text(), c.shown) << name;
        }
        click(&editor, "btnNext");
        editor.updateSettings();
        EXPECT_EQ(profile->remoteTimeOffset(), c.stored);
        EXPECT_EQ(profile->localTimeOffset(), c.stored);
        Profiles::sharedProfiles().items().clear();
    }

    // A stored 150 shows as the 32 a run opens, and stays 150 unless the user
    // sets another number.
    auto profile = storedProfile();
    // 150 lies above the box's maximum of 32.
    profile->setConnectionNumber(150);
    // 0 means leave the box alone, so the stored 150 must survive; 5 means set it, so 5 is stored.
    for (int chosen : {0, 5}) {
        SCOPED_TRACE(chosen);
        ProfileWizardController editor;
        editor.setProfile(profile.get());
        editor.setWizardMode(false);
        editor.open();
        auto *connections = control<QSpinBox>(&editor, "connectionNumber");
        EXPECT_EQ(connections->minimum(), 1);
        EXPECT_EQ(connections->maximum(), 32);
        EXPECT_EQ(connections->value(), 32);
        if (chosen)
            connections->setValue(chosen);
        click(&editor, "btnNext");
        editor.updateSettings();
        EXPECT_EQ(profile->connectionNumber(), chosen ? chosen : 150);
    }
}

// Moved files land where the folder says: never the disk's root, the working
// folder, or inside the local folder (where the next run would upload them again).
TEST_F(EditorFixture, okRefusesAFolderForMovedFilesThatCannotTakeThem)
{
    const QString local = QString::fromStdString(tidewell::test::makeTempFolder("local"));
    const QString outside = QString::fromStdString(tidewell::test::makeTempFolder("moved"));
    // A done folder really exists inside the local folder, so its refusal comes from where it is,
    // not from its absence.
    QDir(local).mkpath("done");
    struct Case
    {
        QString folder;
        bool accepted;
    };
    // Refused are an empty path, a relative one, an absent folder, one inside the local folder and
    // the local folder itself; only an existing folder outside is taken.
    const Case cases[] = {
        {"", false}, {"relative/done", false}, {outside + "/missing", false},
        {local + "/done", false}, {local, false}, {outside, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        Profile profile;
        ProfileWizardController editor;
        editor.setProfile(&profile);
        QSignalSpy finished(&editor, &QDialog::finished);
        editor.open();
        // The local path is set before the moved-files folder, so the inside check has a local
        // folder to compare with.
        control<QLineEdit>(&editor, "txtLocalPath")->setText(local);
        // Advanced turns the new-profile wizard into tabs, which reaches Post Actions at index 4
        // and makes btnNext an OK.
        click(&editor, "btnAdvanced");
        control<QTabWidget>(&editor, "tabview")->setCurrentIndex(4);
        click(&editor, "btnMoveLocal");
        control<QLineEdit>(&editor, "txtMoveLocal")->setText(c.folder);
        QString message;
        // Armed before the click for refused cases: the handler records the message and accepts
        // the box so the click can return.
        if (!c.accepted)
            whenModal<QMessageBox>([&message](QMessageBox *box) {
                message = box->text();
                box->accept();
            });
        click(&editor, "btnNext");
        if (!c.accepted)
            EXPECT_TRUE(waitUntil([&] { return !message.isEmpty(); }, 5000));
        // A refused folder leaves the editor open, so finished is never emitted.
        EXPECT_EQ(finished.count(), c.accepted ? 1 : 0);
        EXPECT_EQ(message.isEmpty(), c.accepted) << message.toStdString();
    }
}

TEST_F(EditorFixture, nameDialogRefusesNamesThatCannotNameTheProfile)
{
    auto other = storedProfile(); // "Site", id 1234
    auto &profiles = Profiles::sharedProfiles();
    // With an empty name the new profile gets a name of its own, which the field shows on opening.
    auto profile = profiles.newProfile(QString());
    ASSERT_NE(profile, nullptr);
    auto dialog = ProfileNameController::windowForProfile(profile.get());
    EXPECT_EQ(dialog->txtName()->text(), profile->name());
    dialog->show();
    struct Case
    {
        QString name;
        bool accepted;
    };
    // Refused are another profile's name, another's id, empty or blank text and any line break or
    // carriage return; the match is exact, so another letter case, a leading blank or an extra
    // letter passes, as does the profile's own name.
    const Case cases[] = {
        {"Site", false},      {"1234", false},  {"", false},         {"   ", false}, {"a\nb", false},
        {"a\r", false},       {"Sites", true},  {"site", true},      {" Site", true},
        {profile->name(), true},
    };
    auto *ok = control<QPushButton>(dialog.get(), "btnOk");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        dialog->txtName()->setText(c.name);
        // A refused name disables OK and shows the duplicate label; an accepted one does the
        // reverse.
        EXPECT_EQ(ok->isEnabled(), c.accepted);
        EXPECT_EQ(control<QLabel>(dialog.get(), "txtDuplicatedName")->isVisible(), !c.accepted);
    }
    dialog->txtName()->clear();
    // Typed key by key, so OK is checked after each key: "Sit" is free, "Site" is taken.
    QTest::keyClicks(dialog->txtName(), "Sit");
    EXPECT_TRUE(ok->isEnabled());
    QTest::keyClicks(dialog->txtName(), "e");
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(labelText(dialog.get(), "txtDuplicatedName"), "Another profile has this name.");
    // "Site2" is free again, so the OK clicked below is accepted.
    QTest::keyClicks(dialog->txtName(), "2");

    // exec() blocks in its own event loop, so the click is queued to run once that loop turns.
    QTimer::singleShot(0, dialog.get(), [&] { click(dialog.get(), "btnOk"); });
    EXPECT_EQ(dialog->exec(), 1);
    EXPECT_EQ(dialog->txtName()->text(), "Site2");
    QTimer::singleShot(0, dialog.get(), [&] { click(dialog.get(), "btnCancel"); });
    EXPECT_EQ(dialog->exec(), 0);
    QTimer::singleShot(0, dialog.get(), [&] { dialog->close(); });
    // Closing through the window's close box must not give 1.
    EXPECT_NE(dialog->exec(), 1) << "the close box is no OK";
}

// The local folder chosen in the open panel is remembered in the configuration
// at once, and stays there when the editor is cancelled.
TEST_F(EditorFixture, choosingTheLocalFolderRemembersItEvenWhenTheEditorIsCancelled)
{
    const QString folder = QString::fromStdString(tidewell::test::makeTempFolder("chosen"));
    Profile profile;
    ProfileWizardController editor;
    editor.setProfile(&profile);
    editor.setWizardMode(false);
    editor.open();
    control<QTabWidget>(&editor, "tabview")->setCurrentIndex(2);
    // The same folder is chosen twice to check that the configuration keeps one entry for it.
    for (int time = 0; time < 2; ++time) {
        click(&editor, "btnSelectLocal");
        auto *panel = editor.findChild<QFileDialog *>("localFolderPanel");
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
        panel->setDirectory(folder);
        panel->selectFile(folder);
        static_cast<QDialog *>(panel)->accept(); // the panel's Choose button
        EXPECT_EQ(control<QLineEdit>(&editor, "txtLocalPath")->text(), folder);
    }
    click(&editor, "btnCancel");
    // Cancel came after both choices, yet the folder is still remembered.
    EXPECT_EQ(AppConfig::defaultConfig().bookmarkScope().keys(), QStringList{folder}) << "one entry per folder";
    // The preference file on disk holds the folder too, so it was written and not only kept in
    // memory.
    EXPECT_TRUE(readPreferenceFile().contains(folder));
}
