// The editor and the name dialog as the main window's add, edit and rename
// commands open them.
#include "EditorTestSupport.h"
#include "Interface/Editor/ProfileNameController.h"
#include "Interface/Editor/ProfileWizardController.h"
#include "Interface/MainWindow/AppDelegate.h"
#include "Interface/MainWindow/MainWindowController.h"
#include "Interface/MainWindow/ProfileListModel.h"
#include "Model/Profile/Profile.h"
#include "Model/Profile/Profiles.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QListView>

using namespace editortest;

namespace {

// Lists plain files ending in .profile in the profiles folder by bare name, so the checks below
// can compare it with profileID + ".profile".
QStringList profileFiles()
{
    return QDir(profilesFolder()).entryList({"*.profile"}, QDir::Files);
}

// Polls up to 5000 ms for the window's wizard child to appear and be visible. On timeout it
// returns whatever was last found, which may be null or a hidden sheet, so callers assert on it
// before use.
ProfileWizardController *openSheet(MainWindowController &window)
{
    ProfileWizardController *sheet = nullptr;
    waitUntil([&] {
        sheet = window.findChild<ProfileWizardController *>();
        return sheet && sheet->isVisible();
    }, 5000);
    return sheet;
}

// ASSERT failures in a void helper end only this helper, not the calling test, so the test goes on
// and reports its own failures after a missing or disabled action.
void trigger(MainWindowController &window, const char *action)
{
    QAction *found = window.findChild<QAction *>(action);
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->isEnabled()) << action;
    found->trigger();
}

// No profile on disk or in the shared list the main window shows.
void emptyProfileList()
{
    // Files go first, then the in-memory list, so a profile left by an earlier test can come back
    // neither from disk nor from the shared list.
    for (const QString &file : profileFiles())
        QFile::remove(profilesFolder() + "/" + file);
    Profiles::sharedProfiles().items().clear();
}

} // namespace

TEST(MainWindowEditor, addEditAndRenameGoThroughTheEditorAndTheNameDialog)
{
    emptyProfileList();
    AppDelegate application;
    MainWindowController &window = application.mainWindow();
    window.show();
    Profiles &profiles = window.allprofiles();
    // Clears the window's list again once the window exists, so the counts below start at zero
    // whatever was loaded at start-up.
    profiles.items().clear();

    // Cancel in the sheet, then in the name dialog: the list and the disk stay empty.
    trigger(window, "actionAdd");
    ProfileWizardController *sheet = openSheet(window);
    ASSERT_NE(sheet, nullptr);
    // The add command lists the profile while it is being edited, so cancelling must take it out
    // again.
    EXPECT_EQ(profiles.count(), 1) << "the new profile is listed while it is edited";
    click(sheet, "btnCancel");
    EXPECT_TRUE(waitUntil([&] { return profiles.count() == 0; }));
    trigger(window, "actionAdd");
    sheet = openSheet(window);
    // Armed before the clicks because the click that opens the name dialog runs exec() and does
    // not return until the dialog closes; the poll timer fires inside that dialog's event loop and
    // answers it.
    whenModal<ProfileNameController>([](ProfileNameController *naming) { click(naming, "btnCancel"); });
    // Three Next clicks in all bring up the name dialog in the add flow.
    click(sheet, "btnNext");
    click(sheet, "btnNext");
    click(sheet, "btnNext");
    EXPECT_TRUE(waitUntil([&] { return profiles.count() == 0; }));
    // Cancelling in the name dialog must leave no file behind, not just an empty list.
    EXPECT_TRUE(profileFiles().isEmpty());

    // OK and a name: listed and saved.
    trigger(window, "actionAdd");
    sheet = openSheet(window);
    click(sheet, "btnNext");
    control<QLineEdit>(sheet, "txtAddress")->setText("ftp.example.org");
    whenModal<ProfileNameController>([](ProfileNameController *naming) {
        naming->txtName()->setText("Site");
        click(naming, "btnOk");
    });
    click(sheet, "btnNext");
    click(sheet, "btnNext");
    // Waits for the name as well as the count, since the profile is listed before it is named.
    ASSERT_TRUE(waitUntil([&] { return profiles.count() == 1 && profiles.profileAtIndex(0)->name() == "Site"; }));
    const auto profile = profiles.profileAtIndex(0);
    EXPECT_FALSE(profile->isNew());
    // Exactly one file, named by profile ID rather than by display name.
    EXPECT_EQ(profileFiles(), QStringList{profile->profileID() + ".profile"});
    // readProfileFile prints "key type repr" per key, so a string value shows as Address str
    // 'ftp.example.org'.
    EXPECT_TRUE(readProfileFile(profile->profileID()).contains("Address str 'ftp.example.org'"));

    // Edit in tabs, then rename.
    window.profileTableView()->setCurrentIndex(window.profileModel()->index(0, 0));
    // Edit acts on the current row set just above.
    trigger(window, "actionEdit");
    sheet = openSheet(window);
    ASSERT_NE(sheet, nullptr);
    control<QLineEdit>(sheet, "txtUsername")->setText("me");
    click(sheet, "btnNext");
    // Polls the file because the save after Next may land after the click returns.
    EXPECT_TRUE(waitUntil([&] { return readProfileFile(profile->profileID()).contains("UserName str 'me'"); }));
    whenModal<ProfileNameController>([](ProfileNameController *naming) {
        naming->txtName()->setText("Renamed");
        click(naming, "btnOk");
    });
    // The name dialog runs under exec() inside trigger, so the new name is checked right away
    // without waiting.
    trigger(window, "actionRename");
    EXPECT_EQ(profile->name(), "Renamed");
    EXPECT_TRUE(readProfileFile(profile->profileID()).contains("name str 'Renamed'"));
}

// After New, the new profile is the one selected row, and the name dialog's
// proposal is selected so that the name typed replaces it.
TEST(MainWindowEditor, aNewProfileIsNamedAsTypedAndSelectedAlone)
{
    emptyProfileList();
    AppDelegate application;
    MainWindowController &window = application.mainWindow();
    window.show();
    Profiles &profiles = window.allprofiles();
    profiles.items().clear();
    for (const char *name : {"Alpha", "Bravo"}) {
        trigger(window, "actionAdd");
        ProfileWizardController *sheet = openSheet(window);
        ASSERT_NE(sheet, nullptr);
        control<QLineEdit>(sheet, "txtAddress")->setText("ftp.example.org");
        whenModal<ProfileNameController>([name](ProfileNameController *naming) {
            // Typing keys instead of setting the text shows whether the proposed name was
            // selected: if it was not, the typed name would be added to the proposal rather than
            // replace it.
            QTest::keyClicks(naming->txtName(), name);
            click(naming, "btnOk");
        });
        click(sheet, "btnNext");
        click(sheet, "btnNext");
        click(sheet, "btnNext");
        ASSERT_TRUE(waitUntil([&] { return profiles.find(name) != nullptr; })) << name;
    }
    // Bravo alone, though Alpha was selected when New was chosen.
    const QModelIndexList selected = window.profileTableView()->selectionModel()->selectedRows();
    // Exactly one selected row: Bravo alone, not Bravo added to Alpha.
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(window.profileModel()->profileAt(selected.at(0).row())->name(), "Bravo");
    EXPECT_EQ(window.selectedProfile()->name(), "Bravo");

    whenModal<ProfileNameController>([](ProfileNameController *naming) {
        QTest::keyClicks(naming->txtName(), "Documents sync");
        click(naming, "btnOk");
    });
    trigger(window, "actionRename");
    EXPECT_TRUE(waitUntil([&] { return profiles.find("Documents sync") != nullptr; }));
    // The old name is gone, so the rename changed the profile rather than adding one.
    EXPECT_EQ(profiles.find("Bravo"), nullptr);
}
