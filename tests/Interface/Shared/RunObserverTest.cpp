// The run observer: a run's states reach the main thread in their order while
// the run waits, its notifications reach it without the run waiting, and
// nothing is told for a profile that is no longer followed.
#include "Interface/Shared/RunObserver.h"

#include "Model/Profile/Profile.h"
#include "Model/Profile/SyncNotifications.h"
#include "Platform/NotificationCenter.h"

#include "EventLoopWait.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using tidewell::test::waitUntil;

namespace {

// Builds the user-info map with the profile pointer under "profile". That is the key the posts
// below use to name their profile.
QVariantMap of(Profile *profile)
{
    return {{QStringLiteral("profile"), QVariant::fromValue(profile)}};
}

// Every signal of one observer, as the main thread received it.
struct Told
{
    // The signals are kept in arrival order as strings, so a test can compare the whole sequence
    // at once.
    QStringList events;
    void record(RunObserver &observer)
    {
        QObject::connect(&observer, &RunObserver::stateChanged, [this](ProfileState state, const RunFigures &) {
            events << QStringLiteral("state %1").arg(qint32(state));
        });
        QObject::connect(&observer, &RunObserver::treeReplaced, [this] { events << QStringLiteral("tree"); });
        QObject::connect(&observer, &RunObserver::folderListed,
                         [this](const QString &path, qint64 count, const RunFigures &) {
                             events << QStringLiteral("listed %1 %2").arg(path).arg(count);
                         });
        QObject::connect(&observer, &RunObserver::progressChanged,
                         [this](const QList<FileItem::Ptr> &items, const RunFigures &figures) {
                             QStringList names;
                             for (const FileItem::Ptr &item : items)
                                 names << item->localName();
                             // Each update becomes one entry: its items' names joined by commas,
                             // then the figures' progress text.
                             events << QStringLiteral("progress %1 %2").arg(names.join(','), figures.progress());
                         });
        QObject::connect(&observer, &RunObserver::fileEnded,
                         [this](const FileItem::Ptr &item, const QString &reason, bool stopped, const RunFigures &) {
                             events << QStringLiteral("ended %1 %2 %3").arg(item->localName(), reason).arg(stopped);
                         });
        QObject::connect(&observer, &RunObserver::errorMessage,
                         [this](const QString &message) { events << QStringLiteral("error %1").arg(message); });
    }
};

FileItem::Ptr item(const QString &name)
{
    auto item = FileItem::create();
    item->setLocalName(name);
    return item;
}

TEST(RunObserver, theRunWaitsOnEveryStateUntilTheMainThreadHasFollowedIt)
{
    Profile profile;
    RunObserver observer;
    QStringList seen;
    // Each entry records the state told, the profile's own state at that moment, whether this is
    // the main thread, and whether the figures' start date matches the profile's. Here "1" means
    // true.
    QObject::connect(&observer, &RunObserver::stateChanged, [&](ProfileState state, const RunFigures &figures) {
        // The run's thread waits: the profile is still in the state told.
        seen << QStringLiteral("%1 %2 %3 %4")
                    .arg(qint32(state))
                    .arg(qint32(profile.state()))
                    .arg(QThread::currentThread() == qApp->thread())
                    .arg(figures.startDate == profile.startDate());
    });
    QString error;
    QObject::connect(&observer, &RunObserver::errorMessage, [&](const QString &message) { error = message; });
    observer.observe(&profile);
    // The run waits for the main thread on each state, so joining straight away would block the
    // very thread it waits on. The test first spins the event loop until start has returned.
    std::atomic<bool> done{false};
    // A preview without folders: it fails at once, naming why.
    std::thread run([&] {
        profile.start(RunTypePreview);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    run.join();
    // Four states are expected in order, each told on the main thread while the profile was still
    // in it.
    EXPECT_EQ(seen, QStringList({"0 0 1 1", "2 2 1 1", "3 3 1 1", "1 1 1 1"}));
    // The error message is delivered apart from the states, so it is waited for separately after
    // the join.
    ASSERT_TRUE(waitUntil([&] { return !error.isEmpty(); }));
    EXPECT_EQ(error, "Unable to sync: the profile has no local and remote folder");
}

TEST(RunObserver, notificationsComeOnTheMainThreadForTheFollowedProfileOnly)
{
    Profile profile;
    Profile other;
    // 1 synced out of 4 scanned gives the figures "1 of 4, 25%" in the progress entry.
    profile.setScanAdded(4);
    profile.setSyncAdded(1);
    RunObserver observer;
    Told told;
    told.record(observer);
    observer.observe(&profile);
    const FileItem::Ptr a = item("a.txt");
    const FileItem::Ptr b = item("b.txt");
    const FileItem::Ptr folder = item("folder");
    // "listed" reports the folder's remote name and its child count, 2 from x and y, giving
    // "listed /srv/folder 2".
    folder->setRemoteName("/srv/folder");
    const FileItem::Ptr x = item("x");
    const FileItem::Ptr y = item("y");
    folder->addChild(x.get());
    folder->addChild(y.get());
    NotificationCenter &center = NotificationCenter::defaultCenter();
    std::thread worker([&] {
        // The other profile posts first and everything it posts must be dropped, so only the
        // followed profile's posts appear.
        for (Profile *poster : {&other, &profile}) {
            center.post(SyncNotificationFolderListed, QVariant::fromValue(folder), of(poster));
            // Several workers' events at once: one update with each item once.
            center.post(SyncNotificationPercentChanged, QVariant::fromValue(a), of(poster));
            center.post(SyncNotificationPercentChanged, QVariant::fromValue(a), of(poster));
            center.post(SyncNotificationPercentChanged, QVariant::fromValue(b), of(poster));
            center.post(SyncNotificationPercentChanged, QVariant::fromValue(FileItem::Ptr()), of(poster));
            center.post(SyncNotificationFileEnd, QVariant::fromValue(b),
                        {{"profile", QVariant::fromValue(poster)}, {"reason", "550 Denied"}, {"stopped", false}});
            center.post(SyncErrorMessage, QStringLiteral("Connect failed"), of(poster));
        }
        // A rate event names no profile.
        center.post(SyncNotificationPercentChanged, QVariant::fromValue(a));
        // Replacing the root items from the worker thread gives the final "tree" entry.
        profile.setRootItems({});
    });
    worker.join();
    // After five entries have arrived, a further 50 ms lets any unexpected extra entry arrive
    // before the comparison.
    ASSERT_TRUE(waitUntil([&] { return told.events.size() >= 5; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(told.events, QStringList({"listed /srv/folder 2", "progress a.txt,b.txt 1 of 4, 25%",
                                        "ended b.txt 550 Denied 0", "error Connect failed", "tree"}));
}

TEST(RunObserver, nothingIsToldForAProfileNoLongerFollowed)
{
    // There are three ways of no longer following a profile: stopping, observing another profile,
    // and deleting the observed one.
    const std::vector<std::pair<const char *, std::function<void(RunObserver &, std::unique_ptr<Profile> &)>>> ways = {
        {"stopped", [](RunObserver &observer, std::unique_ptr<Profile> &) { observer.stop(); }},
        {"another observed", [](RunObserver &observer, std::unique_ptr<Profile> &) {
             // The profile is static, so it outlives every observer that observes it across the
             // loop.
             static Profile another;
             observer.observe(&another);
         }},
        {"profile deleted", [](RunObserver &, std::unique_ptr<Profile> &profile) { profile.reset(); }},
    };
    for (const auto &[name, leave] : ways) {
        SCOPED_TRACE(name);
        auto profile = std::make_unique<Profile>();
        RunObserver observer;
        Told told;
        told.record(observer);
        observer.observe(profile.get());
        NotificationCenter &center = NotificationCenter::defaultCenter();
        const FileItem::Ptr a = item("a.txt");
        // Posted, and on their way to the main thread when the window lets go.
        center.post(SyncNotificationFolderListed, QVariant::fromValue(a), of(profile.get()));
        center.post(SyncNotificationPercentChanged, QVariant::fromValue(a), of(profile.get()));
        center.post(SyncNotificationFileEnd, QVariant::fromValue(a), of(profile.get()));
        center.post(SyncErrorMessage, QStringLiteral("Connect failed"), of(profile.get()));
        // In the "profile deleted" case, the profile is destroyed here while its posts are still
        // pending.
        leave(observer, profile);
        QTest::qWait(50);
        // Every way must leave the list empty: no signal at all for the four posts.
        EXPECT_EQ(told.events, QStringList());
    }
}

} // namespace
