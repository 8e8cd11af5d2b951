#include "MainWindowSupport.h"

#include "Interface/Editor/ProfileWizardController.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <functional>

using namespace tidewell::test;

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

class DamagedProfileFile : public MainWindowTest
{
};

// The windows hold the profile as it was read at start-up. A file cut or
// mangled since then (by hand, or by a full disk in an earlier version) is
// never replaced from memory: it stays as it is, to be mended by hand, and
// the window says why nothing was saved.
TEST_F(DamagedProfileFile, isNeverWrittenOverFromTheWindowsAndTheWindowSaysSo)
{
    const struct
    {
        const char *what;
        std::function<void(MainWindowController &, const std::shared_ptr<Profile> &)> save;
    } cases[] = {
        {"a run from the row's button, which saves at its end",
         [](MainWindowController &w, const std::shared_ptr<Profile> &profile) {
             QTest::mouseClick(w.cellForRow(0)->btnStart(), Qt::LeftButton);
             ASSERT_TRUE(waitUntil([&] { return profile->isRunning(); }));
             ASSERT_TRUE(waitUntil([&] { return !profile->isRunning(); }));
         }},
        {"a rename", [](MainWindowController &w,
                        const std::shared_ptr<Profile> &profile) { EXPECT_FALSE(w.actions().renameProfileTo(profile, "Renamed")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // A run that needs no server: fast sync lists nothing remotely and a
        // download without deletions plans nothing for an empty folder.
        saveProfile("1001", "Site", [](Profile &p) {
            p.setSyncMethod(QStringLiteral("Download files from FTP server"));
            p.setFastSync(true);
        });
        MainWindowController &w = open();
        const std::shared_ptr<Profile> profile = profiles().profileAtIndex(0);
        ASSERT_TRUE(profile);

        const QString path = profilePathForID("1001");
        QByteArray cut = contentsOf(path);
        cut.truncate(cut.size() / 2);
        writeFile(path.toStdString(), cut.toStdString());
        c.save(w, profile);

        QMessageBox *alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->informativeText().contains(path) || alert->text().contains(path))
            << alert->text().toStdString() << " / " << alert->informativeText().toStdString();
        EXPECT_TRUE((alert->text() + alert->informativeText()).contains("cannot be read"));
        EXPECT_EQ(contentsOf(path), cut);
        answer(alert, "OK");
        TearDown();
    }
}

// The editor turned a setting off, and the save was refused: the row goes on
// showing what the file holds (its delete icon), not the setting that was
// not saved, and so does the editor when it opens again.
TEST_F(DamagedProfileFile, afterARefusedSaveTheRowShowsWhatTheFileHolds)
{
    saveProfile("1001", "Site", [](Profile &p) {
        p.setSyncMethod(QStringLiteral("Upload files to FTP server"));
        p.setDeleteObsolete(true);
    });
    MainWindowController &w = open();
    const std::shared_ptr<Profile> profile = profiles().profileAtIndex(0);
    ASSERT_TRUE(profile);
    ASSERT_GT(inkAfterName(renderRow(w.cellForRow(0)), w.cellForRow(0), 24), 20) << "the delete icon";

    const QString path = profilePathForID("1001");
    QByteArray cut = contentsOf(path);
    cut.truncate(cut.size() / 2);
    writeFile(path.toStdString(), cut.toStdString());

    select({0});
    const auto editor = [&] {
        action("actionEdit")->trigger();
        ProfileWizardController *sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            sheet = w.findChild<ProfileWizardController *>();
            return sheet && sheet->isVisible();
        }));
        return sheet;
    };
    ProfileWizardController *sheet = editor();
    ASSERT_NE(sheet, nullptr);
    auto *deleteObsolete = sheet->findChild<QCheckBox *>("btnDeleteObsolete");
    ASSERT_NE(deleteObsolete, nullptr);
    ASSERT_TRUE(deleteObsolete->isChecked());
    deleteObsolete->setChecked(false);
    QTest::mouseClick(sheet->findChild<QPushButton *>("btnNext"), Qt::LeftButton);

    QMessageBox *alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE((alert->text() + alert->informativeText()).contains("cannot be read"));
    answer(alert, "OK");
    EXPECT_EQ(contentsOf(path), cut);
    ASSERT_TRUE(waitUntil([&] { return w.cellForRow(0) != nullptr; }));
    EXPECT_GT(inkAfterName(renderRow(w.cellForRow(0)), w.cellForRow(0), 24), 20) << "the delete icon";

    ASSERT_TRUE(waitUntil([&] { return w.findChild<ProfileWizardController *>() == nullptr; }));
    sheet = editor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->findChild<QCheckBox *>("btnDeleteObsolete")->isChecked());
    QTest::mouseClick(sheet->findChild<QPushButton *>("btnCancel"), Qt::LeftButton);
}

} // namespace
