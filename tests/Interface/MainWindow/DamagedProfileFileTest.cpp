#include "MainWindowSupport.h"

#include <QFile>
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

} // namespace
