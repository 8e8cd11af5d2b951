/*
 * Checks how Profile::buildFileList gives each FileItem in a tree its FileItemAction and conflict
 * flag. It weighs the sync method, delete-obsolete, conflict action, fast sync and
 * delete-after-transfer settings, and compares each item's local and remote sides with the record
 * of the last run kept in the profile's snapshot. Each test builds its tree with addNode and
 * writes any record with recordLastRun before setRootItems and buildFileList. configure first
 * clears the snapshot file for the profile's ID, so only that record is seen. Later tests cover
 * the summary counts, re-applying the conflict action, removal by pattern or runtime exclusion,
 * cancellation, and when folders survive a deletion.
 */
#include "Model/Profile/Profile.h"

#include "ItemTreeSupport.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace tidewell::test;

namespace {

using Ptr = FileItem::Ptr;
using A = FileItemAction;

// The method is chosen by this text; the "Mirror" case shows that any other text is treated as
// two-way.
const QString kUpload = QStringLiteral("Upload files to FTP server");
const QString kDownload = QStringLiteral("Download files from FTP server");
const QString kTwoWay = QStringLiteral("Two-way Sync");

// Fixed base date that every Side offset is added to.
const QDateTime kT0 = QDateTime::fromString("2025-01-01T12:00:00Z", Qt::ISODate);

// One side of an item: absent (size -1, the default date) or a size and a
// date given as milliseconds after kT0.
struct Side
{
    qint64 size = -1;
    qint64 ms = 0;
};

// An absent side gets an invalid QDateTime, so addItem receives size -1 with no date for that
// side.
Ptr addNode(FileItem *parent, const QString &name, Side local, Side remote, bool folder = false)
{
    const auto dateOf = [](Side side) { return side.size != -1 ? kT0.addMSecs(side.ms) : QDateTime(); };
    return addItem(parent, name, local.size, dateOf(local), remote.size, dateOf(remote), folder);
}

struct Entry
{
    Side local;
    Side remote;
};

// Records the given entries as the last run would have left them.
void recordLastRun(Profile &profile, const std::vector<std::pair<QString, Entry>> &entries)
{
    // A fresh root holds the recorded entries; a name with a slash, as in "sub/c.txt", stands for
    // c.txt inside the folder sub of the tested tree.
    Ptr root = makeRoot();
    for (const auto &[name, entry] : entries)
        addNode(root.get(), name, entry.local, entry.remote);
    ASSERT_TRUE(profile.snapshot().saveItems({root}, false));
}

struct Settings
{
    QString method = kTwoWay;
    bool deleteObsolete = false;
    ConflictAction conflict = ConflictAction::None;
    bool fastSync = false;
    bool deleteLocalFiles = false;
    bool deleteRemoteFiles = false;
};

// Setting the ID before removing the file at profile.snapshot().path() clears the record this
// profile reads, so a record left by an earlier case or run with the same ID cannot change the
// result.
void configure(Profile &profile, const QString &id, const Settings &settings)
{
    profile.setProfileID(id);
    QFile::remove(profile.snapshot().path());
    profile.setSyncMethod(settings.method);
    profile.setDeleteObsolete(settings.deleteObsolete);
    profile.setConflictAction(settings.conflict);
    profile.setFastSync(settings.fastSync);
    profile.setDeleteLocalFiles(settings.deleteLocalFiles);
    profile.setDeleteRemoteFiles(settings.deleteRemoteFiles);
}

// kAbsent is no item on that side; kOld is 100 bytes at kT0; kOldOtherSize differs from kOld only
// in size (150).
const Side kAbsent{};
const Side kOld{100, 0};
const Side kOldOtherSize{150, 0};
// kNewer is 120 bytes, 10 s after kT0; kHalfSecond keeps 100 bytes and moves 0.5 s later; kEarlier
// moves 10 s back. In the rule cases neither of the last two counts as a change.
const Side kNewer{120, 10000};
const Side kHalfSecond{100, 500};
const Side kEarlier{100, -10000};

// One row of the rules table: an empty entry means the path has no record, as on a first run, and
// conflicted is the expected conflict flag.
struct RuleCase
{
    const char *name;
    Settings settings;
    QString file = "a.txt";
    Side local;
    Side remote;
    std::optional<Entry> entry;
    A expected;
    bool conflicted = false;
};

} // namespace

TEST(ProfileCompare, EveryMethodGivesEachItemTheActionOfItsRules)
{
    const Settings upload{.method = kUpload};
    const Settings uploadDelete{.method = kUpload, .deleteObsolete = true};
    const Settings download{.method = kDownload};
    const Settings downloadDelete{.method = kDownload, .deleteObsolete = true};
    const Settings uploadDeleteAfter{.method = kUpload, .deleteObsolete = true, .deleteLocalFiles = true};
    const Settings downloadDeleteAfter{.method = kDownload, .deleteObsolete = true, .deleteRemoteFiles = true};
    const Settings twoWay{.method = kTwoWay};
    const Settings twoWayDelete{.method = kTwoWay, .deleteObsolete = true};
    // Recorded as present on both sides with kOld, so a side that now differs from kOld has
    // changed since the last run.
    const Entry both{kOld, kOld};

    // With a record, local kNewer against a recorded kOld is a change (UpdateRemote), but
    // kHalfSecond and kEarlier are not. Without a record, equal sizes give Skip whatever the
    // dates, and unequal sizes follow the method. Both sides changed since the record is a
    // conflict, settled by the conflict action even against the method (Download gives UpdateLocal
    // under upload). With fast sync the remote side is given as absent, so the local side is
    // judged against the record alone. A side recorded absent with the delete-after-transfer
    // setting on deletes nothing, and the dot-named rows are skipped.
    const RuleCase cases[] = {
        // Upload
        {"upload, first run, same size", upload, "a.txt", kOld, {100, 9000}, {}, A::Skip},
        {"upload, first run, other size, whatever the dates",
         upload,
         "a.txt",
         kEarlier,
         kOldOtherSize,
         {},
         A::UpdateRemote},
        {"upload, remote only, delete-obsolete", uploadDelete, "a.txt", kAbsent, kOld, {}, A::DeleteRemote},
        {"upload, deleted locally, delete-obsolete", uploadDelete, "a.txt", kAbsent, kOld, both, A::DeleteRemote},
        {"upload, remote only, no delete-obsolete", upload, "a.txt", kAbsent, kOld, {}, A::Skip},
        {"upload, local side removed after the last upload", uploadDeleteAfter, "a.txt", kAbsent, kOld,
         Entry{kAbsent, kOld}, A::Skip},
        {"upload, local side recorded absent, no post action", uploadDelete, "a.txt", kAbsent, kOld,
         Entry{kAbsent, kOld}, A::DeleteRemote},
        {"upload, hidden name only on the server", uploadDelete, ".htaccess", kAbsent, kOld, both, A::Skip},
        {"upload, local only", upload, "a.txt", kOld, kAbsent, both, A::AddRemote},
        {"upload, changed locally", upload, "a.txt", kNewer, kOld, both, A::UpdateRemote},
        {"upload, moved half a second", upload, "a.txt", kHalfSecond, kOld, both, A::Skip},
        {"upload, moved back", upload, "a.txt", kEarlier, kOld, both, A::Skip},
        {"upload, changed remotely only", upload, "a.txt", kOld, kNewer, both, A::Skip},
        {"upload, put again after the local file was removed", upload, "a.txt", kOld, kOld, Entry{kAbsent, kOld},
         A::UpdateRemote},
        {"upload, put again on both sides",
         {.method = kUpload, .conflict = ConflictAction::Download},
         "a.txt",
         kOld,
         kOld,
         Entry{kAbsent, kAbsent},
         A::UpdateLocal,
         true},
        {"upload, conflict, none", upload, "a.txt", kNewer, kNewer, both, A::Skip, true},
        {"upload, conflict, skip",
         {.method = kUpload, .conflict = ConflictAction::Skip},
         "a.txt",
         kNewer,
         kNewer,
         both,
         A::Skip,
         true},
        {"upload, conflict, local wins",
         {.method = kUpload, .conflict = ConflictAction::Upload},
         "a.txt",
         kNewer,
         kNewer,
         both,
         A::UpdateRemote,
         true},
        {"upload, conflict, remote wins",
         {.method = kUpload, .conflict = ConflictAction::Download},
         "a.txt",
         kNewer,
         kNewer,
         both,
         A::UpdateLocal,
         true},
        {"upload, fast sync, known and unchanged",
         {.method = kUpload, .fastSync = true},
         "a.txt",
         kOld,
         kAbsent,
         both,
         A::Skip},
        {"upload, fast sync, known and changed",
         {.method = kUpload, .fastSync = true},
         "a.txt",
         kNewer,
         kAbsent,
         both,
         A::UpdateRemote},
        {"upload, fast sync, unknown", {.method = kUpload, .fastSync = true}, "a.txt", kOld, kAbsent, {}, A::AddRemote},
        // Download
        {"download, local only, delete-obsolete", downloadDelete, "a.txt", kOld, kAbsent, {}, A::DeleteLocal},
        {"download, deleted remotely, delete-obsolete", downloadDelete, "a.txt", kOld, kAbsent, both, A::DeleteLocal},
        {"download, remote side removed after the last download", downloadDeleteAfter, "a.txt", kOld, kAbsent,
         Entry{kOld, kAbsent}, A::Skip},
        {"download, remote side recorded absent, no post action", downloadDelete, "a.txt", kOld, kAbsent,
         Entry{kOld, kAbsent}, A::DeleteLocal},
        {"download, remote only", download, "a.txt", kAbsent, kOld, both, A::AddLocal},
        {"download, first run, other size", download, "a.txt", kNewer, kOld, {}, A::UpdateLocal},
        {"download, first run, same size", download, "a.txt", kOld, {100, 5000}, {}, A::Skip},
        {"download, changed remotely", download, "a.txt", kOld, kNewer, both, A::UpdateLocal},
        {"download, put again after the remote file was removed", download, "a.txt", kOld, kOld, Entry{kOld, kAbsent},
         A::UpdateLocal},
        {"two-way, remote side appeared where an add was skipped", twoWay, "a.txt", kOld, kNewer, Entry{kOld, kAbsent},
         A::Skip},
        {"download, changed locally only", download, "a.txt", kNewer, kOld, both, A::Skip},
        {"download, conflict, local wins",
         {.method = kDownload, .conflict = ConflictAction::Upload},
         "a.txt",
         kNewer,
         kNewer,
         both,
         A::UpdateRemote,
         true},
        {"download, fast sync, unknown, delete-obsolete",
         {.method = kDownload, .deleteObsolete = true, .fastSync = true},
         "a.txt",
         kOld,
         kAbsent,
         {},
         A::Skip},
        {"download, fast sync, known, delete-obsolete",
         {.method = kDownload, .deleteObsolete = true, .fastSync = true},
         "a.txt",
         kOld,
         kAbsent,
         both,
         A::Skip},
        {"download, fast sync, known, deleted locally",
         {.method = kDownload, .fastSync = true},
         "a.txt",
         kAbsent,
         kAbsent,
         both,
         A::AddLocal},
        // Two-way
        {"two-way, first run, local only", twoWayDelete, "a.txt", kOld, kAbsent, {}, A::AddRemote},
        {"two-way, first run, remote only", twoWayDelete, "a.txt", kAbsent, kOld, {}, A::AddLocal},
        {"two-way, first run, local later", twoWay, "a.txt", kNewer, kOldOtherSize, {}, A::UpdateRemote},
        {"two-way, first run, remote later", twoWay, "a.txt", kOldOtherSize, kNewer, {}, A::UpdateLocal},
        {"two-way, first run, equal dates, other sizes", twoWay, "a.txt", kOld, kOldOtherSize, {}, A::Skip},
        {"two-way, first run, same size", twoWay, "a.txt", kOld, {100, 9000}, {}, A::Skip},
        {"two-way, deleted locally, delete-obsolete", twoWayDelete, "a.txt", kAbsent, kOld, both, A::DeleteRemote},
        {"two-way, deleted locally", twoWay, "a.txt", kAbsent, kOld, both, A::Skip},
        {"two-way, deleted remotely, delete-obsolete", twoWayDelete, "a.txt", kOld, kAbsent, both, A::DeleteLocal},
        {"two-way, deleted remotely", twoWay, "a.txt", kOld, kAbsent, both, A::Skip},
        {"two-way, add skipped last run", twoWayDelete, "a.txt", kOld, kAbsent, Entry{kOld, kAbsent}, A::Skip},
        {"two-way, local side removed after upload", twoWayDelete, "a.txt", kAbsent, kOld, Entry{kAbsent, kOld},
         A::Skip},
        {"two-way, hidden name deleted locally", twoWayDelete, ".config", kAbsent, kOld, both, A::Skip},
        {"two-way, changed locally", twoWay, "a.txt", kNewer, kOld, both, A::UpdateRemote},
        {"two-way, changed remotely", twoWay, "a.txt", kOld, kNewer, both, A::UpdateLocal},
        {"two-way, unchanged", twoWay, "a.txt", kHalfSecond, kOldOtherSize, both, A::Skip},
        {"two-way, conflict, remote wins",
         {.method = kTwoWay, .conflict = ConflictAction::Download},
         "a.txt",
         kNewer,
         kNewer,
         both,
         A::UpdateLocal,
         true},
        {"two-way, conflict, none", twoWay, "a.txt", kNewer, kNewer, both, A::Skip, true},
        {"two-way, fast sync, known, unchanged",
         {.method = kTwoWay, .deleteObsolete = true, .fastSync = true},
         "a.txt",
         kOld,
         kAbsent,
         both,
         A::Skip},
        {"two-way, fast sync, known, changed locally",
         {.method = kTwoWay, .deleteObsolete = true, .fastSync = true},
         "a.txt",
         kNewer,
         kAbsent,
         both,
         A::UpdateRemote},
        {"two-way, fast sync, known, deleted locally",
         {.method = kTwoWay, .deleteObsolete = true, .fastSync = true},
         "a.txt",
         kAbsent,
         kAbsent,
         both,
         A::DeleteRemote},
        {"two-way, fast sync, unknown",
         {.method = kTwoWay, .deleteObsolete = true, .fastSync = true},
         "a.txt",
         kOld,
         kAbsent,
         {},
         A::AddRemote},
        {"unknown method counts as two-way", {.method = "Mirror"}, "a.txt", kAbsent, kOld, {}, A::AddLocal},
    };

    // Each case gets its own profile ID (rules0, rules1, ...), so its snapshot stays apart from
    // the others'.
    int n = 0;
    for (const RuleCase &c : cases) {
        Profile profile;
        configure(profile, QString("rules%1").arg(n++), c.settings);
        // Cases without an entry write no record and are judged as a first run.
        if (c.entry)
            recordLastRun(profile, {{c.file, *c.entry}});
        Ptr root = makeRoot();
        Ptr item = addNode(root.get(), c.file, c.local, c.remote);
        profile.setRootItems({root});
        // True means every item was judged.
        EXPECT_TRUE(profile.buildFileList()) << c.name;
        EXPECT_EQ(item->action(), c.expected) << c.name;
        EXPECT_EQ(item->conflicted(), c.conflicted) << c.name;
        // The root itself is expected to stay Skip in every case.
        EXPECT_EQ(root->action(), A::Skip) << c.name;
    }
}

TEST(ProfileCompare, FoldersAreJudgedLikeFilesWhenOneSidedAndSkippedWhenOnBothSides)
{
    Profile profile;
    configure(profile, "folders", {.method = kTwoWay, .deleteObsolete = true});
    // A folder is recorded with size 0 on both sides.
    recordLastRun(profile, {{"gone", Entry{{0, 0}, {0, 0}}}});
    Ptr root = makeRoot();
    // Present on both sides, the folder is skipped although its remote date is 99 s later.
    Ptr both = addNode(root.get(), "both", {0, 0}, {0, 99000}, true);
    Ptr localOnly = addNode(root.get(), "new", {0, 0}, kAbsent, true);
    Ptr inside = addNode(localOnly.get(), "x.txt", kOld, kAbsent);
    // "gone" was recorded on both sides and is missing locally now, which with delete-obsolete
    // would mean DeleteRemote; its child decides otherwise.
    Ptr deleted = addNode(root.get(), "gone", kAbsent, {0, 0}, true);
    Ptr below = addNode(deleted.get(), "y.txt", kAbsent, kOld);
    profile.setRootItems({root});
    ASSERT_TRUE(profile.buildFileList());
    EXPECT_EQ(both->action(), A::Skip);
    EXPECT_EQ(localOnly->action(), A::AddRemote);
    EXPECT_EQ(inside->action(), A::AddRemote);
    // Never recorded itself: new on the server as far as the record knows,
    // so the folder deleted locally is made again rather than removed with it.
    EXPECT_EQ(below->action(), A::AddLocal);
    EXPECT_EQ(deleted->action(), A::AddLocal);
}

TEST(ProfileCompare, DownloadWithoutDeleteObsoleteDropsLocalOnlyItemsBeforeJudgingThem)
{
    // Both settings run on the same tree, so the two branches show what the filtering removes.
    for (const bool deleteObsolete : {false, true}) {
        Profile profile;
        configure(profile, "dl", {.method = kDownload, .deleteObsolete = deleteObsolete});
        Ptr root = makeRoot();
        Ptr folder = addNode(root.get(), "localdir", {0, 0}, kAbsent, true);
        Ptr inside = addNode(folder.get(), "in.txt", kOld, kAbsent);
        Ptr file = addNode(root.get(), "local.txt", kOld, kAbsent);
        Ptr remote = addNode(root.get(), "remote.txt", kAbsent, kOld);
        profile.setRootItems({root});
        ASSERT_TRUE(profile.buildFileList());
        EXPECT_EQ(remote->action(), A::AddLocal);
        // Either way only remote.txt is added, and its 100 bytes are all there is to transfer.
        EXPECT_EQ(profile.scanAdded(), 1);
        EXPECT_EQ(profile.bytesToSync(), 100);
        if (deleteObsolete) {
            EXPECT_EQ(root->childCount(), 3);
            // With delete-obsolete the local-only folder, its file and local.txt are all deleted
            // locally: three deletions, and the root is the one skipped item.
            EXPECT_EQ(folder->action(), A::DeleteLocal);
            EXPECT_EQ(inside->action(), A::DeleteLocal);
            EXPECT_EQ(file->action(), A::DeleteLocal);
            EXPECT_EQ(profile.scanDeleted(), 3);
            EXPECT_EQ(profile.scanSkipped(), 1);
        } else {
            // Without delete-obsolete the two local-only items are gone from the tree before the
            // rules run, so neither is counted.
            ASSERT_EQ(root->childCount(), 1);
            EXPECT_EQ(root->childAt(0), remote.get());
            EXPECT_EQ(profile.scanDeleted() + profile.scanUpdated(), 0);
            EXPECT_EQ(profile.scanSkipped(), 1); // the root
        }
    }
}

TEST(ProfileCompare, SummaryCountsPlannedWorkAndChangedItemsPerSubtree)
{
    Profile profile;
    configure(profile, "summary", {.method = kTwoWay, .conflict = ConflictAction::Upload});
    recordLastRun(profile, {{"sub/c.txt", Entry{kOld, kOld}}});
    Ptr root = makeRoot();
    // up.txt is local only (700 bytes, AddRemote); down.txt is remote only (40 bytes, AddLocal).
    addNode(root.get(), "up.txt", {700, 0}, kAbsent);
    addNode(root.get(), "down.txt", kAbsent, {40, 0});
    Ptr sub = addNode(root.get(), "sub", {0, 0}, {0, 0}, true);
    // c.txt was recorded as kOld on both sides, and both sides have changed since (5 bytes at +10
    // s, 6 bytes at +20 s): a conflict, which ConflictAction::Upload turns into UpdateRemote.
    Ptr conflict = addNode(sub.get(), "c.txt", {5, 10000}, {6, 20000});
    addNode(sub.get(), "same.txt", kOld, kOld);
    profile.setRootItems({root});
    ASSERT_TRUE(profile.buildFileList());
    EXPECT_EQ(conflict->action(), A::UpdateRemote);
    // Two adds and one update; the three skipped are the root, sub and same.txt.
    EXPECT_EQ(profile.scanAdded(), 2);
    EXPECT_EQ(profile.scanUpdated(), 1);
    EXPECT_EQ(profile.scanDeleted(), 0);
    EXPECT_EQ(profile.scanSkipped(), 3);
    // The bytes counted are those of the side sent: 700 up, 40 down and the 5 local bytes of
    // c.txt.
    EXPECT_EQ(profile.bytesToSync(), 700 + 40 + 5);
    EXPECT_EQ(root->validChildCountInAllSubdirs(), 3);
    // sub counts only c.txt, since same.txt is unchanged.
    EXPECT_EQ(sub->validChildCountInAllSubdirs(), 1);
    EXPECT_EQ(root->validChildCount(), 3);

    // Counting again starts from zero, also for the per-subtree counts.
    profile.refreshSyncSummary();
    // The same figures again, not added on top of the first count.
    EXPECT_EQ(root->validChildCountInAllSubdirs(), 3);
    EXPECT_EQ(profile.scanAdded(), 2);

    // Re-applying the conflict action: None leaves the conflicted item alone,
    // Skip turns it back, Download sends it the other way.
    profile.setConflictAction(ConflictAction::None);
    profile.refreshConflictAction();
    EXPECT_EQ(conflict->action(), A::UpdateRemote);
    // A mark as unchanged made before gives way: the later choice counts.
    conflict->setMarkedUnchanged(true);
    profile.setConflictAction(ConflictAction::Skip);
    profile.refreshConflictAction();
    EXPECT_EQ(conflict->action(), A::Skip);
    EXPECT_FALSE(conflict->markedUnchanged());
    // refreshConflictAction recounts the summary, so the one update is gone.
    EXPECT_EQ(profile.scanUpdated(), 0);
    // Skipped, it is still a conflict: the changed-items view shows it.
    EXPECT_EQ(sub->validChildCountInAllSubdirs(), 1);
    profile.setConflictAction(ConflictAction::Download);
    profile.refreshConflictAction();
    EXPECT_EQ(conflict->action(), A::UpdateLocal);
    // Now the 6 remote bytes of c.txt come down in place of the 5 local ones.
    EXPECT_EQ(profile.bytesToSync(), 700 + 40 + 6);
}

TEST(ProfileCompare, RemovalByPatternTakesMatchingItemsWithWhatTheyHoldButNeverARoot)
{
    Profile profile;
    configure(profile, "patterns", {.method = kTwoWay});
    Ptr root = makeRoot();
    // The root's own name matches *.tmp, yet the root stays.
    root->setLocalName("/home/me/Site.tmp");
    addNode(root.get(), "a.TMP", kOld, kAbsent);
    addNode(root.get(), "keep.txt", kOld, kAbsent);
    Ptr folder = addNode(root.get(), "cache.tmp", {0, 0}, kAbsent, true);
    addNode(folder.get(), "inner.txt", kOld, kAbsent);
    Ptr sub = addNode(root.get(), "sub", {0, 0}, kAbsent, true);
    addNode(sub.get(), "b.tmp", kOld, kAbsent);
    addNode(sub.get(), "tmp.txt", kOld, kAbsent);
    profile.setRootItems({root});
    ASSERT_TRUE(profile.buildFileList());
    // Seven adds: a.TMP, keep.txt, cache.tmp with inner.txt, and sub with b.tmp and tmp.txt.
    EXPECT_EQ(profile.scanAdded(), 7);

    profile.removeExcludedItems({"*.tmp", "*/k?ep.txt"});
    ASSERT_EQ(profile.rootItems().size(), 1);
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->childAt(0), sub.get());
    ASSERT_EQ(sub->childCount(), 1);
    EXPECT_EQ(sub->childAt(0)->localName(), "tmp.txt");
    // The counts follow the removal: only sub and tmp.txt are still added.
    EXPECT_EQ(profile.scanAdded(), 2);
}

TEST(ProfileCompare, ComparisonStepRemovesUnlistedFoldersAndTellsWhetherItJudgedEverything)
{
    Profile profile;
    configure(profile, "step", {.method = kUpload, .deleteObsolete = true});
    std::vector<ProfileState> states;
    QObject::connect(&profile, &Profile::stateChanged, [&](ProfileState state) {
        states.push_back(state);
        // The record is held only while the rules run.
        if (state == ProfileStateFileListBuilt)
            EXPECT_FALSE(profile.snapshot().isLoaded());
    });
    Ptr root = makeRoot();
    Ptr unlisted = addNode(root.get(), "unlisted", {0, 0}, kAbsent, true);
    addNode(unlisted.get(), "x.txt", kOld, kAbsent);
    Ptr file = addNode(root.get(), "a.txt", kOld, kAbsent);
    profile.setRootItems({root});
    // The folder "unlisted" is dropped with its contents, and a path that matches no item changes
    // nothing.
    profile.setRuntimeExclusion({"/home/me/Site/unlisted", "/home/me/Site/not-in-tree", "/home/me/Site"});
    EXPECT_TRUE(profile.buildFileList());
    // The step announces itself once before the rules run and once when they are done.
    EXPECT_EQ(states, (std::vector<ProfileState>{ProfileStateBuildingFileList, ProfileStateFileListBuilt}));
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->childAt(0), file.get());
    EXPECT_EQ(file->action(), A::AddRemote);

    // Cancelled: the root and the first item of each folder reached are
    // judged, the rest is not, and the step says so, so that the record is not
    // moved forward.
    profile.setRuntimeExclusion({});
    // Resetting a.txt to Skip lets the next check show that it was judged again.
    file->setAction(A::Skip);
    Ptr second = addNode(root.get(), "b.txt", kOld, kAbsent);
    profile.setIsCancelled(true);
    EXPECT_FALSE(profile.buildFileList());
    EXPECT_EQ(file->action(), A::AddRemote);
    EXPECT_EQ(second->action(), A::Skip);
    // The two skipped are the root and the unjudged b.txt.
    EXPECT_EQ(profile.scanSkipped(), 2);
}

TEST(ProfileCompare, ARootWhoseLocalFolderCouldNotBeListedPlansNoDeletionOfRemoteItems)
{
    for (const QString &method : {kUpload, kTwoWay}) {
        Profile profile;
        configure(profile, "unlistedroot", {.method = method, .deleteObsolete = true});
        recordLastRun(profile, {{"a.txt", Entry{kOld, kOld}}});
        Ptr root = makeRoot();
        // Local size -1 marks the root's local folder as not listed.
        root->setLocalSize(-1);
        Ptr remote = addNode(root.get(), "a.txt", kAbsent, kOld);
        profile.setRootItems({root});
        // buildFileList reports the failure, and a.txt, recorded on both sides and now missing
        // locally, is not planned for deletion as it would be otherwise with delete-obsolete.
        EXPECT_FALSE(profile.buildFileList()) << method.toStdString();
        EXPECT_EQ(remote->action(), A::Skip) << method.toStdString();
    }
}

TEST(ProfileCompare, AFolderIsNotDeletedWithWhatStaysInIt)
{
    Profile profile;
    configure(profile, "keepfolders", {.method = kTwoWay, .deleteObsolete = true});
    const Entry folderBoth{{0, 0}, {0, 0}};
    // In the record, gone, drop, a, a/b and all were on both sides, and so was each old.txt; each
    // skipped.txt was only local, an add skipped on the last run.
    recordLastRun(profile, {{"gone", folderBoth},
                            {"gone/old.txt", Entry{kOld, kOld}},
                            {"gone/skipped.txt", Entry{kOld, kAbsent}},
                            {"drop", folderBoth},
                            {"drop/skipped.txt", Entry{kOld, kAbsent}},
                            {"a", folderBoth},
                            {"a/b", folderBoth},
                            {"all", folderBoth},
                            {"all/old.txt", Entry{kOld, kOld}}});
    Ptr root = makeRoot();
    // Deleted on the server since the last run.
    Ptr gone = addNode(root.get(), "gone", {0, 0}, kAbsent, true);
    Ptr old = addNode(gone.get(), "old.txt", kOld, kAbsent);
    Ptr fresh = addNode(gone.get(), "new.txt", kOld, kAbsent);
    Ptr skipped = addNode(gone.get(), "skipped.txt", kOld, kAbsent);
    Ptr drop = addNode(root.get(), "drop", {0, 0}, kAbsent, true);
    addNode(drop.get(), "skipped.txt", kOld, kAbsent);
    Ptr a = addNode(root.get(), "a", {0, 0}, kAbsent, true);
    Ptr b = addNode(a.get(), "b", {0, 0}, kAbsent, true);
    addNode(b.get(), "new.txt", kOld, kAbsent);
    Ptr all = addNode(root.get(), "all", {0, 0}, kAbsent, true);
    Ptr allOld = addNode(all.get(), "old.txt", kOld, kAbsent);
    profile.setRootItems({root});
    ASSERT_TRUE(profile.buildFileList());
    // Inside gone, old.txt was on the server before and is removed locally, new.txt was never
    // recorded and goes up, and skipped.txt repeats its skipped add.
    EXPECT_EQ(old->action(), A::DeleteLocal);
    EXPECT_EQ(fresh->action(), A::AddRemote);
    EXPECT_EQ(skipped->action(), A::Skip);
    // gone holds new.txt going up, so it is added to the server again rather than deleted.
    EXPECT_EQ(gone->action(), A::AddRemote);
    // drop keeps only its skipped file, so it is neither deleted nor added.
    EXPECT_EQ(drop->action(), A::Skip);
    EXPECT_EQ(b->action(), A::AddRemote);
    // a is added so that b and its new file have a place on the server.
    EXPECT_EQ(a->action(), A::AddRemote);
    // all held only files to delete, so the folder goes with them.
    EXPECT_EQ(all->action(), A::DeleteLocal);
    EXPECT_EQ(allOld->action(), A::DeleteLocal);

    // Upload with delete-obsolete: a folder gone locally keeps the hidden
    // file that the local scan never sees.
    Profile upload;
    configure(upload, "keephidden", {.method = kUpload, .deleteObsolete = true});
    Ptr site = makeRoot();
    // No record exists for this profile, so assets and its files are remote only.
    Ptr folder = addNode(site.get(), "assets", kAbsent, {0, 0}, true);
    Ptr hidden = addNode(folder.get(), ".htaccess", kAbsent, kOld);
    Ptr plain = addNode(folder.get(), "logo.png", kAbsent, kOld);
    upload.setRootItems({site});
    ASSERT_TRUE(upload.buildFileList());
    EXPECT_EQ(hidden->action(), A::Skip);
    EXPECT_EQ(plain->action(), A::DeleteRemote);
    // The folder stays because the hidden file stays in it.
    EXPECT_EQ(folder->action(), A::Skip);
}
