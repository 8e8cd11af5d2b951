#include "Model/Profile/Profile.h"

#include "ScanTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace tidewell::test;

namespace {

using A = FileItemAction;
using Actions = std::map<QString, A>;

const QString kUpload = QStringLiteral("Upload files to FTP server");
const QString kDownload = QStringLiteral("Download files from FTP server");
const QString kTwoWay = QStringLiteral("Two-way Sync");

// Every item of the tree by its path below the root, with its action.
Actions actionsOf(const Profile &profile)
{
    Actions actions;
    for (const FileItem::Ptr &root : profile.rootItems()) {
        std::deque<FileItem *> queue{root.get()};
        while (!queue.empty()) {
            FileItem *folder = queue.front();
            queue.pop_front();
            for (FileItem *child : folder->children()) {
                actions[child->localPath().mid(root->localPath().size() + 1)] = child->action();
                if (child->isDirectory())
                    queue.push_back(child);
            }
        }
    }
    return actions;
}

FileItem *itemAt(const Profile &profile, const QString &relativePath)
{
    const FileItem::Ptr &root = profile.rootItems().value(0);
    return root ? root->findChildRecursively(root->localPath() + '/' + relativePath) : nullptr;
}

std::string describe(const Actions &actions)
{
    std::string text;
    for (const auto &[path, action] : actions)
        text += path.toStdString() + "=" + std::to_string(int(action)) + " ";
    return text;
}

// A local folder and a server folder, both made by the test, and a profile
// that pairs them. Files get whole-minute times, as LIST listings give them.
class SyncScenario : public ::testing::TestWithParam<ServerMode>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start(serverOptions(GetParam().kind, GetParam().tls))) << m_server.process().log();
        m_local = q(makeTempFolder("local"));
        connectProfile(m_profile, m_server, m_local);
        m_profile.setProfileID(QStringLiteral("scenario"));
        QFile::remove(m_profile.snapshot().path());
        m_profile.setConnectionNumber(1);
    }

    QString localPath(const QString &name) const { return m_local + '/' + name; }
    QString serverPath(const QString &name) const { return q(m_server.root()) + '/' + name; }

    void local(const QString &name, const QByteArray &bytes, int minutesAgo = 30)
    {
        writeFileAt(localPath(name), bytes, recentMinute(minutesAgo));
    }
    void remote(const QString &name, const QByteArray &bytes, int minutesAgo = 30)
    {
        writeFileAt(serverPath(name), bytes, recentMinute(minutesAgo));
    }
    void both(const QString &name, const QByteArray &bytes, int minutesAgo = 30)
    {
        local(name, bytes, minutesAgo);
        remote(name, bytes, minutesAgo);
    }

    void configure(const QString &method, bool deleteObsolete, ConflictAction conflict = ConflictAction::None)
    {
        m_profile.setSyncMethod(method);
        m_profile.setDeleteObsolete(deleteObsolete);
        m_profile.setConflictAction(conflict);
    }

    Actions preview()
    {
        m_profile.start(RunTypePreview);
        EXPECT_FALSE(m_profile.scanFailed());
        EXPECT_TRUE(m_profile.fileListBuilt());
        return actionsOf(m_profile);
    }

    // The end of a synchronising run over the previewed tree: the record moves forward.
    void recordRun() { ASSERT_TRUE(m_profile.snapshot().save()); }

    FtpTestServer m_server;
    QString m_local;
    Profile m_profile;
};

} // namespace

TEST_P(SyncScenario, FirstRunsPlanByTheMethodsTables)
{
    struct Case
    {
        const char *name;
        QString method;
        bool deleteObsolete;
        Actions expected;
    };
    const Case cases[] = {
        {"upload",
         kUpload,
         false,
         {{"a.txt", A::Skip},
          {"c.txt", A::UpdateRemote},
          {"new.txt", A::AddRemote},
          {"sub", A::AddRemote},
          {"sub/in.txt", A::AddRemote}}},
        {"upload, delete-obsolete",
         kUpload,
         true,
         {{"a.txt", A::Skip},
          {"c.txt", A::UpdateRemote},
          {"new.txt", A::AddRemote},
          {"old.txt", A::DeleteRemote},
          {"sub", A::AddRemote},
          {"sub/in.txt", A::AddRemote}}},
        {"download", kDownload, false, {{"a.txt", A::Skip}, {"c.txt", A::UpdateLocal}, {"old.txt", A::AddLocal}}},
        {"download, delete-obsolete",
         kDownload,
         true,
         {{"a.txt", A::Skip},
          {"c.txt", A::UpdateLocal},
          {"new.txt", A::DeleteLocal},
          {"old.txt", A::AddLocal},
          {"sub", A::DeleteLocal},
          {"sub/in.txt", A::DeleteLocal}}},
        {"two-way",
         kTwoWay,
         true,
         {{"a.txt", A::Skip},
          {"c.txt", A::UpdateRemote},
          {"new.txt", A::AddRemote},
          {"old.txt", A::AddLocal},
          {"sub", A::AddRemote},
          {"sub/in.txt", A::AddRemote}}},
    };
    both("a.txt", "same");
    // Days apart, so that two-way's later date wins whatever zone a LIST
    // time is read in.
    local("c.txt", "local, longer", 5);
    remote("c.txt", "remote", 3 * 24 * 60);
    local("new.txt", "new");
    local("sub/in.txt", "inside");
    remote("old.txt", "old");
    for (const Case &c : cases) {
        configure(c.method, c.deleteObsolete);
        const Actions actions = preview();
        EXPECT_EQ(actions, c.expected) << c.name << ": " << describe(actions);
    }
}

TEST_P(SyncScenario, LaterRunsTellChangesAndDeletionsOnEitherSideFromTheRecord)
{
    struct Case
    {
        const char *name;
        QString method;
        bool deleteObsolete;
        ConflictAction conflict;
        Actions expected;
    };
    const Case cases[] = {
        {"two-way, delete-obsolete",
         kTwoWay,
         true,
         ConflictAction::None,
         {{"local-changed.txt", A::UpdateRemote},
          {"remote-changed.txt", A::UpdateLocal},
          {"local-deleted.txt", A::DeleteRemote},
          {"remote-deleted.txt", A::DeleteLocal},
          {"both-changed.txt", A::Skip},
          {"same.txt", A::Skip}}},
        {"two-way",
         kTwoWay,
         false,
         ConflictAction::Upload,
         {{"local-changed.txt", A::UpdateRemote},
          {"remote-changed.txt", A::UpdateLocal},
          {"local-deleted.txt", A::Skip},
          {"remote-deleted.txt", A::Skip},
          {"both-changed.txt", A::UpdateRemote},
          {"same.txt", A::Skip}}},
        {"upload, delete-obsolete",
         kUpload,
         true,
         ConflictAction::Download,
         {{"local-changed.txt", A::UpdateRemote},
          {"remote-changed.txt", A::Skip},
          {"local-deleted.txt", A::DeleteRemote},
          {"remote-deleted.txt", A::AddRemote},
          {"both-changed.txt", A::UpdateLocal},
          {"same.txt", A::Skip}}},
        {"download, delete-obsolete",
         kDownload,
         true,
         ConflictAction::Skip,
         {{"local-changed.txt", A::Skip},
          {"remote-changed.txt", A::UpdateLocal},
          {"local-deleted.txt", A::AddLocal},
          {"remote-deleted.txt", A::DeleteLocal},
          {"both-changed.txt", A::Skip},
          {"same.txt", A::Skip}}},
    };
    for (const char *name : {"same.txt", "local-changed.txt", "remote-changed.txt", "local-deleted.txt",
                             "remote-deleted.txt", "both-changed.txt"})
        both(name, "content", 60);
    configure(kTwoWay, false);
    for (const auto &[path, action] : preview())
        EXPECT_EQ(action, A::Skip) << path.toStdString();
    recordRun();

    local("local-changed.txt", "changed here", 10);
    remote("remote-changed.txt", "changed there", 10);
    local("both-changed.txt", "changed here", 10);
    remote("both-changed.txt", "changed there too", 12);
    QFile::remove(localPath("local-deleted.txt"));
    QFile::remove(serverPath("remote-deleted.txt"));
    for (const Case &c : cases) {
        configure(c.method, c.deleteObsolete, c.conflict);
        const Actions actions = preview();
        EXPECT_EQ(actions, c.expected) << c.name << ": " << describe(actions);
        EXPECT_EQ(itemAt(m_profile, "both-changed.txt")->conflicted(), true) << c.name;
    }
}

// An add that the user turned into a skip is recorded with the other side
// absent; the next two-way run must not take that for a deletion.
TEST_P(SyncScenario, AnAddSkippedInThePreviewIsNeverDeletedByTheNextRun)
{
    configure(kTwoWay, true);
    local("mine.txt", "only here");
    remote("theirs.txt", "only there");
    Actions actions = preview();
    ASSERT_EQ(actions.at("mine.txt"), A::AddRemote);
    ASSERT_EQ(actions.at("theirs.txt"), A::AddLocal);
    itemAt(m_profile, "mine.txt")->setAction(A::Skip);
    itemAt(m_profile, "theirs.txt")->setAction(A::Skip);
    recordRun();

    actions = preview();
    EXPECT_EQ(actions.at("mine.txt"), A::Skip);
    EXPECT_EQ(actions.at("theirs.txt"), A::Skip);
    EXPECT_EQ(m_profile.scanDeleted(), 0);
    EXPECT_TRUE(QFile::exists(localPath("mine.txt")));
    EXPECT_TRUE(QFile::exists(serverPath("theirs.txt")));
}

// Upload with "delete local files after upload" and delete-obsolete: the
// server holds the only copy after the first run.
TEST_P(SyncScenario, AFileUploadedAndRemovedLocallyIsNotDeletedFromTheServerNextRun)
{
    configure(kUpload, true);
    m_profile.setDeleteLocalFiles(true);
    local("report.csv", "numbers");
    ASSERT_EQ(preview().at("report.csv"), A::AddRemote);

    // What the transfer worker leaves: the file on the server, the local copy
    // removed by the post action and its side marked absent.
    FileItem *item = itemAt(m_profile, "report.csv");
    ASSERT_TRUE(QFile::copy(localPath("report.csv"), serverPath("report.csv")));
    ASSERT_TRUE(QFile::remove(localPath("report.csv")));
    item->setIsCompleted(true);
    item->setRemoteSize(item->localSize());
    item->setRemoteModification(QFileInfo(serverPath("report.csv")).lastModified());
    item->setLocalSize(-1);
    recordRun();

    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(preview().at("report.csv"), A::Skip) << run;
        EXPECT_EQ(m_profile.scanDeleted(), 0);
        recordRun();
    }
    EXPECT_TRUE(QFile::exists(serverPath("report.csv")));
}

// Fast sync lists nothing on the server: no deletion may rest on that side.
TEST_P(SyncScenario, FastSyncPlansNoDeletionOnTheStrengthOfTheUnlistedServer)
{
    both("kept.txt", "kept", 60);
    both("changed.txt", "changed", 60);
    configure(kTwoWay, true);
    preview();
    recordRun();

    local("changed.txt", "changed locally", 10);
    local("new.txt", "new");
    m_profile.setFastSync(true);
    struct Case
    {
        QString method;
        Actions expected;
    };
    const Case cases[] = {
        {kTwoWay, {{"kept.txt", A::Skip}, {"changed.txt", A::UpdateRemote}, {"new.txt", A::AddRemote}}},
        {kDownload, {{"kept.txt", A::Skip}, {"changed.txt", A::Skip}, {"new.txt", A::Skip}}},
        {kUpload, {{"kept.txt", A::Skip}, {"changed.txt", A::UpdateRemote}, {"new.txt", A::AddRemote}}},
    };
    for (const Case &c : cases) {
        configure(c.method, true);
        const Actions actions = preview();
        EXPECT_EQ(actions, c.expected) << c.method.toStdString() << ": " << describe(actions);
        EXPECT_EQ(m_profile.scanDeleted(), 0) << c.method.toStdString();
    }
}

// A run whose preview could not reach the server keeps the record of the
// last complete run as it was.
TEST_P(SyncScenario, APreviewThatFailedLeavesTheRecordUntouched)
{
    configure(kTwoWay, true);
    both("a.txt", "a");
    preview();
    recordRun();
    const std::string before = readFile(m_profile.snapshot().path().toStdString());
    ASSERT_FALSE(before.empty());

    m_profile.setPort(1); // nothing listens there
    m_profile.start(RunTypePreviewAndSync);
    EXPECT_TRUE(m_profile.scanFailed());
    EXPECT_FALSE(m_profile.fileListBuilt());
    EXPECT_EQ(readFile(m_profile.snapshot().path().toStdString()), before);
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncScenario, ::testing::Values(kServerModes[0], kServerModes[2]),
                         [](const ::testing::TestParamInfo<ServerMode> &info) { return std::string(info.param.name); });

// The same two dangers through whole runs with transfers: a file that a post
// action moved to one side is the only copy there, and delete-obsolete must
// not take it on the next runs.
TEST_P(SyncScenario, WholeRunsKeepTheOnlyCopyThatAPostActionLeft)
{
    struct Case
    {
        const char *name;
        QString method;
        bool deleteLocal;
        bool deleteRemote;
        bool startsLocal;
    };
    const Case cases[] = {
        {"upload, delete local files after upload", kUpload, true, false, true},
        {"download, delete remote files after download", kDownload, false, true, false},
        {"two-way, delete local files after upload", kTwoWay, true, false, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString name = QString("moved-%1.csv").arg(n++);
        configure(c.method, true);
        m_profile.setDeleteLocalFiles(c.deleteLocal);
        m_profile.setDeleteRemoteFiles(c.deleteRemote);
        if (c.startsLocal)
            local(name, "numbers");
        else
            remote(name, "numbers");
        const QString kept = c.startsLocal ? serverPath(name) : localPath(name);
        const QString moved = c.startsLocal ? localPath(name) : serverPath(name);

        m_profile.start(RunTypePreviewAndSync);
        ASSERT_EQ(m_profile.syncFailed(), 0) << c.name;
        ASSERT_TRUE(QFile::exists(kept)) << c.name;
        ASSERT_FALSE(QFile::exists(moved)) << c.name;
        for (int run = 0; run < 2; ++run) {
            m_profile.start(RunTypePreviewAndSync);
            EXPECT_EQ(m_profile.scanDeleted(), 0) << c.name << " run " << run;
            EXPECT_TRUE(QFile::exists(kept)) << c.name << " run " << run;
        }
    }
}

// A file deleted on one side while two-way ran without delete-obsolete is
// recorded with that side absent. A one-way method with delete-obsolete that
// the profile is switched to mirrors its source: the file goes from the other
// side too, like any other file that is not in the source.
TEST_P(SyncScenario, AOneWayMirrorDeletesWhatTwoWayLeftAfterALocalOrRemoteDeletion)
{
    struct Case
    {
        const char *name;
        QString method;
        bool deletedLocally;
    };
    const Case cases[] = {
        {"upload", kUpload, true},
        {"download", kDownload, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString gone = QString("gone-%1.txt").arg(n);
        const QString stray = QString("stray-%1.txt").arg(n++);
        both(gone, "both sides");
        configure(kTwoWay, false);
        m_profile.start(RunTypePreviewAndSync);
        ASSERT_EQ(m_profile.syncFailed(), 0) << c.name;
        ASSERT_TRUE(QFile::remove(c.deletedLocally ? localPath(gone) : serverPath(gone)));
        m_profile.start(RunTypePreviewAndSync);
        ASSERT_TRUE(QFile::exists(c.deletedLocally ? serverPath(gone) : localPath(gone))) << c.name;

        if (c.deletedLocally)
            remote(stray, "only on the server");
        else
            local(stray, "only here");
        configure(c.method, true);
        const A deletion = c.deletedLocally ? A::DeleteRemote : A::DeleteLocal;
        const Actions actions = preview();
        EXPECT_EQ(actions.at(gone), deletion) << c.name;
        EXPECT_EQ(actions.at(stray), deletion) << c.name;
        m_profile.start(RunTypeSync);
        EXPECT_EQ(m_profile.syncFailed(), 0) << c.name;
        EXPECT_FALSE(QFile::exists(serverPath(gone))) << c.name;
        EXPECT_FALSE(QFile::exists(localPath(gone))) << c.name;
        EXPECT_FALSE(QFile::exists(c.deletedLocally ? serverPath(stray) : localPath(stray))) << c.name;
    }
}

TEST_P(SyncScenario, WholeRunsKeepAFileWhoseAddWasSkipped)
{
    configure(kTwoWay, true);
    local("mine.txt", "only here");
    m_profile.start(RunTypePreview);
    FileItem *item = itemAt(m_profile, "mine.txt");
    ASSERT_TRUE(item);
    ASSERT_EQ(item->action(), A::AddRemote);
    item->setAction(A::Skip);
    m_profile.start(RunTypeSync);
    for (int run = 0; run < 2; ++run) {
        m_profile.start(RunTypePreviewAndSync);
        EXPECT_EQ(m_profile.scanDeleted(), 0) << run;
        EXPECT_TRUE(QFile::exists(localPath("mine.txt"))) << run;
    }
}

// A drop folder: each day's report goes up and leaves the local folder; the
// next day's file of the same name is new and goes up too.
TEST_P(SyncScenario, AFilePutAgainIntoADropFolderIsSentAgain)
{
    struct Case
    {
        const char *name;
        QString method;
    };
    for (const Case &c : {Case{"upload", kUpload}, Case{"download", kDownload}}) {
        const bool up = c.method == kUpload;
        configure(c.method, true);
        m_profile.setDeleteLocalFiles(up);
        m_profile.setDeleteRemoteFiles(!up);
        const QString name = QString("report-%1.csv").arg(c.name);
        const QString source = up ? localPath(name) : serverPath(name);
        const QString target = up ? serverPath(name) : localPath(name);
        writeFileAt(source, "monday", recentMinute(50));
        m_profile.start(RunTypePreviewAndSync);
        ASSERT_EQ(readFile(target.toStdString()), "monday") << c.name;
        ASSERT_FALSE(QFile::exists(source)) << c.name;

        // Made earlier than Monday's (copied with its date kept): newness, not
        // the date, tells that it is to be sent.
        writeFileAt(source, "tuesday", recentMinute(80));
        m_profile.start(RunTypePreviewAndSync);
        EXPECT_EQ(m_profile.syncFailed(), 0) << c.name;
        EXPECT_EQ(readFile(target.toStdString()), "tuesday") << c.name;
        EXPECT_FALSE(QFile::exists(source)) << c.name;
    }
}

// A file changed on both sides since the last run is a conflict. A conflict
// action that picks a side settles it: that side wins and the record moves
// on. One that does not (none, skip) leaves it for the user, and then it must
// stay a conflict in every later run: a later change on one side is no
// answer to the other side's change, and must not overwrite it.
TEST_P(SyncScenario, AnUndecidedConflictStaysAConflictAndIsNeverOverwritten)
{
    struct Case
    {
        const char *name;
        QString method;
        ConflictAction conflict;
        bool settles;
    };
    const Case cases[] = {
        {"two-way, none", kTwoWay, ConflictAction::None, false},
        {"two-way, skip", kTwoWay, ConflictAction::Skip, false},
        {"two-way, local wins", kTwoWay, ConflictAction::Upload, true},
        {"two-way, remote wins", kTwoWay, ConflictAction::Download, true},
        {"upload, none", kUpload, ConflictAction::None, false},
        {"upload, skip", kUpload, ConflictAction::Skip, false},
        {"upload, local wins", kUpload, ConflictAction::Upload, true},
        {"upload, remote wins", kUpload, ConflictAction::Download, true},
        {"download, none", kDownload, ConflictAction::None, false},
        {"download, skip", kDownload, ConflictAction::Skip, false},
        {"download, local wins", kDownload, ConflictAction::Upload, true},
        {"download, remote wins", kDownload, ConflictAction::Download, true},
    };
    const std::string localEdit = "local edit!";
    const std::string remoteEdit = "remote edit of 23 bytes";
    int n = 0;
    for (const Case &c : cases) {
        const QString name = QString("page-%1.html").arg(n++);
        const auto localNow = [&] { return readFile(localPath(name).toStdString()); };
        const auto remoteNow = [&] { return readFile(serverPath(name).toStdString()); };
        configure(c.method, true, c.conflict);
        both(name, "as last synchronised", 60);
        m_profile.start(RunTypePreviewAndSync);
        ASSERT_EQ(m_profile.syncFailed(), 0) << c.name;

        local(name, QByteArray::fromStdString(localEdit), 30);
        remote(name, QByteArray::fromStdString(remoteEdit), 20);
        m_profile.start(RunTypePreviewAndSync);
        ASSERT_EQ(m_profile.syncFailed(), 0) << c.name;
        ASSERT_TRUE(itemAt(m_profile, name)->conflicted()) << c.name;
        const std::string winner = c.conflict == ConflictAction::Upload ? localEdit : remoteEdit;
        EXPECT_EQ(localNow(), c.settles ? winner : localEdit) << c.name;
        EXPECT_EQ(remoteNow(), c.settles ? winner : remoteEdit) << c.name;

        // A later change on the side that the method carries across.
        const bool editLocally = c.method != kDownload;
        const std::string again = "changed once more";
        if (editLocally)
            local(name, QByteArray::fromStdString(again), 10);
        else
            remote(name, QByteArray::fromStdString(again), 10);
        for (int run = 0; run < 2; ++run) {
            const Actions actions = preview();
            EXPECT_EQ(itemAt(m_profile, name)->conflicted(), !c.settles) << c.name << " run " << run;
            const A carried = editLocally ? A::UpdateRemote : A::UpdateLocal;
            EXPECT_EQ(actions.at(name), c.settles && run == 0 ? carried : A::Skip) << c.name << " run " << run;
            m_profile.start(RunTypeSync);
            EXPECT_EQ(m_profile.syncFailed(), 0) << c.name;
            if (c.settles) {
                EXPECT_EQ(localNow(), again) << c.name << " run " << run;
                EXPECT_EQ(remoteNow(), again) << c.name << " run " << run;
            } else {
                EXPECT_EQ(localNow(), editLocally ? again : localEdit) << c.name << " run " << run;
                EXPECT_EQ(remoteNow(), editLocally ? remoteEdit : again) << c.name << " run " << run;
            }
        }
        // Gone from both sides, the file is no business of the next case.
        ASSERT_TRUE(QFile::remove(localPath(name)));
        ASSERT_TRUE(QFile::remove(serverPath(name)));
    }
}
