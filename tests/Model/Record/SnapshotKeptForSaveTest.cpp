#include "Model/Profile/Profile.h"
#include "Model/Record/Snapshot.h"

#include "ItemTreeSupport.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using namespace tidewell::test;

// A run that synchronises right after its comparison keeps the record it
// compared against for its save instead of reading the file twice; the save
// must still merge from what the file holds when it is written.

namespace {

const QString kKey = QStringLiteral("/home/me/Site/f.txt<>/www/f.txt");

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1700000000 + seconds, Qt::UTC);
}

// Records f.txt with the given size on both sides, as a run that carried it out.
void recordSize(Profile &profile, qint64 size)
{
    FileItem::Ptr root = makeRoot();
    FileItem::Ptr item = addItem(root.get(), "f.txt", size, at(size), size, at(size), false);
    item->setAction(FileItemAction::Skip);
    Snapshot writer(&profile);
    ASSERT_TRUE(writer.saveItems({root}, false));
}

std::optional<qint64> recordedSize(Profile &profile)
{
    Snapshot reader(&profile);
    reader.load();
    const std::optional<SnapshotItem> entry = reader.getSnapshotInfo(kKey);
    if (!entry)
        return std::nullopt;
    return entry->localSize();
}

TEST(SnapshotKeptForSaveTest, SaveMergesFromTheFileAsItIsWhenItIsWritten)
{
    struct Case
    {
        const char *name;
        std::function<void(Profile &)> meanwhile; // what happens to the file between comparison and save
        std::optional<qint64> expected;           // what the failed item records
    };
    const Case cases[] = {
        {"file unchanged", [](Profile &) {}, 10},
        {"another run saved", [](Profile &p) { recordSize(p, 20); }, 20},
        {"file removed", [](Profile &p) { QFile::remove(p.snapshot().path()); }, std::nullopt},
        {"rewritten in place, same size",
         [](Profile &p) {
             Profile other;
             other.setProfileID(QStringLiteral("other"));
             recordSize(other, 30);
             const QByteArray bytes = QByteArray::fromStdString(readFile(other.snapshot().path().toStdString()));
             QFile file(p.snapshot().path());
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.write(bytes);
             file.close();
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.setFileTime(at(-3600), QFileDevice::FileModificationTime));
         },
         30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Profile profile;
        profile.setProfileID(QStringLiteral("kept"));
        recordSize(profile, 10);
        Snapshot &snapshot = profile.snapshot();
        snapshot.load();
        snapshot.keepForSave();
        ASSERT_TRUE(snapshot.getSnapshotInfo(kKey));

        c.meanwhile(profile);

        // A transfer that failed writes the record's entry again.
        FileItem::Ptr root = makeRoot();
        FileItem::Ptr item = addItem(root.get(), "f.txt", 11, at(11), 10, at(10), false);
        item->setAction(FileItemAction::UpdateRemote);
        // A second item keeps the file written when the failed one records nothing.
        addItem(root.get(), "g.txt", 1, at(1), 1, at(1), false)->setAction(FileItemAction::Skip);
        ASSERT_TRUE(snapshot.saveItems({root}, false));
        EXPECT_FALSE(snapshot.isLoaded()) << "nothing is held after the save";
        EXPECT_EQ(recordedSize(profile), c.expected);
    }
}

// The file as it stands on disk: a rewrite, even of the same bytes, makes a
// new file (written aside and renamed over the old one).
ino_t inodeOf(const QString &path)
{
    struct stat attributes
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &attributes) == 0 ? attributes.st_ino : 0;
}

// A save that would write what the file holds already leaves the file alone;
// any difference in what it records writes it.
TEST(SnapshotKeptForSaveTest, SaveOfWhatTheFileHoldsLeavesTheFileAlone)
{
    struct Case
    {
        const char *name;
        std::function<void(FileItem *root)> change; // on the tree that was recorded
        bool rewritten;
    };
    const Case cases[] = {
        {"nothing changed", [](FileItem *) {}, false},
        {"a date moved within its second",
         [](FileItem *root) { root->childAt(0)->setLocalModification(at(10).addMSecs(700)); }, false},
        {"a failed transfer writes its entry again",
         [](FileItem *root) { root->childAt(1)->setAction(FileItemAction::UpdateLocal); }, false},
        {"a date moved a second", [](FileItem *root) { root->childAt(0)->setRemoteModification(at(11)); }, true},
        {"a size changed", [](FileItem *root) { root->childAt(1)->setLocalSize(3); }, true},
        {"an item was deleted",
         [](FileItem *root) {
             root->childAt(1)->setAction(FileItemAction::DeleteRemote);
             root->childAt(1)->setIsCompleted(true);
         },
         true},
        {"an item is new",
         [](FileItem *root) { addItem(root, "new.txt", 1, at(1), 1, at(1), false)->setAction(FileItemAction::Skip); },
         true},
        {"an item left the tree", [](FileItem *root) { root->childAt(1)->removeFromParent(); }, true},
        {"a side has no date", [](FileItem *root) { root->childAt(0)->setRemoteModification(QDateTime()); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Profile profile;
        profile.setProfileID(QStringLiteral("same"));
        FileItem::Ptr root = makeRoot();
        addItem(root.get(), "f.txt", 10, at(10), 10, at(10), false)->setAction(FileItemAction::Skip);
        addItem(root.get(), "g.txt", 2, at(2), 2, at(2), false)->setAction(FileItemAction::Skip);
        root->setAction(FileItemAction::Skip);
        Snapshot &snapshot = profile.snapshot();
        ASSERT_TRUE(snapshot.saveItems({root}, false));
        const ino_t before = inodeOf(snapshot.path());
        c.change(root.get());

        snapshot.load();
        snapshot.keepForSave();
        ASSERT_TRUE(snapshot.saveItems({root}, false));
        EXPECT_EQ(inodeOf(snapshot.path()) != before, c.rewritten);
        EXPECT_FALSE(snapshot.isLoaded());
    }
}

// Only a run that goes on to save holds the record past its comparison; a
// preview lets it go (it may stay on screen for hours), and every run ends
// with nothing held.
TEST(SnapshotKeptForSaveTest, HeldFromTheComparisonToTheSaveOfTheSameRunOnly)
{
    const QString local = QString::fromStdString(makeTempFolder("local"));
    Profile profile;
    profile.setProfileID(QStringLiteral("held"));
    profile.setFolders({local, QStringLiteral("/remote")});
    profile.setSyncMethod(QStringLiteral("Synchronize both sides"));
    profile.setFastSync(true); // no remote listing: no server needed
    recordSize(profile, 10);

    std::vector<std::pair<ProfileState, bool>> held;
    QObject::connect(
        &profile, &Profile::stateChanged, &profile,
        [&](ProfileState state) {
            if (state == ProfileStateFileListBuilt || state == ProfileStatePreviewEnded || state == ProfileStateIdle)
                held.emplace_back(state, profile.snapshot().isLoaded() && profile.snapshot().isKeptForSave());
        },
        Qt::DirectConnection);

    profile.start(RunTypePreviewAndSync);
    EXPECT_EQ(held,
              (std::vector<std::pair<ProfileState, bool>>{
                  {ProfileStateFileListBuilt, true}, {ProfileStatePreviewEnded, true}, {ProfileStateIdle, false}}));
    held.clear();
    profile.start(RunTypePreview);
    EXPECT_EQ(held,
              (std::vector<std::pair<ProfileState, bool>>{
                  {ProfileStateFileListBuilt, false}, {ProfileStatePreviewEnded, false}, {ProfileStateIdle, false}}));
    EXPECT_FALSE(profile.snapshot().isLoaded());
}

} // namespace

namespace {

// The record is read while the scans go on; a file that another run saved
// meanwhile is read again for the comparison.
TEST(SnapshotKeptForSaveTest, ComparisonUsesTheRecordAsItIsWhenTheScansEnd)
{
    const QString local = QString::fromStdString(makeTempFolder("local"));
    QFile file(local + "/f.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(at(0), QFileDevice::FileModificationTime));
    file.close();

    for (const bool savedMeanwhile : {false, true}) {
        SCOPED_TRACE(savedMeanwhile ? "saved meanwhile" : "unchanged");
        Profile profile;
        profile.setProfileID(QStringLiteral("ahead"));
        profile.setFolders({local, QStringLiteral("/remote")});
        profile.setSyncMethod(QStringLiteral("Upload files to FTP server"));
        profile.setFastSync(true); // the remote side comes from the record: no server
        QFile::remove(profile.snapshot().path());
        QObject::connect(
            &profile, &Profile::stateChanged, &profile,
            [&](ProfileState state) {
                if (state != ProfileStateLocalScanned || !savedMeanwhile)
                    return;
                // What a run in step with the folder records.
                FileItem::Ptr root = FileItem::create();
                root->setLocalName(local);
                root->setRemoteName(QStringLiteral("/remote"));
                root->setIsDirectory(true);
                FileItem::Ptr item = addItem(root.get(), "f.txt", 5, at(0), 5, at(0), false);
                item->setAction(FileItemAction::Skip);
                Snapshot other(&profile);
                ASSERT_TRUE(other.saveItems({root}, false));
            },
            Qt::DirectConnection);
        profile.start(RunTypePreview);
        ASSERT_EQ(profile.rootItems().size(), 1);
        const FileItem *item = profile.rootItems().first()->findChild(QStringLiteral("f.txt"));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->action(), savedMeanwhile ? FileItemAction::Skip : FileItemAction::AddRemote);
    }
}

} // namespace
