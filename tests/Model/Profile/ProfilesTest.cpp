/*
 * Tests for the Profiles list: loading profile files from the profiles folder, sorting, lookup by
 * name or id, naming and numbering new profiles, drawing free ids, removal, picking the
 * last-synchronised profile and the shared instance. Most tests first wipe the application support
 * folder, because both load() and newid() look at what is on disk. The tests that need no files
 * fill items() directly with unsaved profiles from makeProfile instead of loading them.
 */
#include "Model/Profile/Profiles.h"

#include "Model/App/ApplicationFolders.h"
#include "Model/Profile/Profile.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace tidewell::test;

namespace {

void clearApplicationFolder()
{
    // Runs before disk-dependent tests so that files left by earlier tests cannot change what
    // load() finds or which ids newid() avoids.
    QDir(applicationSupportFolder()).removeRecursively();
}

std::shared_ptr<Profile> makeProfile(const QString &id, const std::optional<QString> &name)
{
    // Builds an in-memory profile that is never saved; passing std::nullopt leaves the name unset,
    // which sort and find treat differently from an empty name.
    auto profile = std::make_shared<Profile>();
    profile->setProfileID(id);
    ProfileSettings settings;
    settings.name = name;
    profile->setSettings(settings);
    return profile;
}

void saveProfile(const QString &id, const QString &name)
{
    // ASSERT_TRUE in a void helper returns only from this helper, so a failed save does not stop
    // the calling test.
    ASSERT_TRUE(makeProfile(id, name)->save());
}

QStringList namesOf(const Profiles &profiles)
{
    // Keeps list order, so comparing the result also checks the sort.
    QStringList names;
    for (const auto &profile : profiles.items())
        names.append(profile->name());
    return names;
}

// The generator is never seeded, so every launch draws the same ids; glibc's
// first state is the one srandom(1) sets, which lets a test start over.
qint64 firstIdOfALaunch(const Profiles &profiles)
{
    ::srandom(1);
    const std::optional<qint64> id = profiles.newid();
    EXPECT_TRUE(id.has_value());
    // -1 lies outside 1000 to 9999, so a failed draw also fails the range checks in the callers.
    return id.value_or(-1);
}

} // namespace

TEST(Profiles, LoadTakesEveryUsableProfileFileAndLeavesTheRestOnDisk)
{
    clearApplicationFolder();
    saveProfile("A", "zeta");
    saveProfile("1234", "Alpha");
    // The new base name and the upper-case extension show that load takes the id from the file
    // name rather than the contents and matches the extension in any case.
    ASSERT_TRUE(QFile::rename(profilePathForID("1234"), profilesFolder() + "/B.PROFILE"));
    // This file, the truncated plist and the plist with no name are all skipped, which leaves a
    // count of two.
    writeFile((profilesFolder() + "/notes.txt").toStdString(), "not a profile");
    writeFile(profilePathForID("Broken").toStdString(), "<plist><dict><key>name</key>");
    writeFile(profilePathForID("Empty").toStdString(), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");

    Profiles profiles;
    EXPECT_TRUE(profiles.load());
    ASSERT_EQ(profiles.count(), 2);
    EXPECT_EQ(namesOf(profiles), QStringList({"Alpha", "zeta"}));
    EXPECT_EQ(profiles.profileAtIndex(0)->profileID(), "B");
    EXPECT_EQ(profiles.profileAtIndex(1)->profileID(), "A");
    EXPECT_FALSE(profiles.profileAtIndex(0)->isNew());
    // A file that fails to load is left on disk unchanged.
    EXPECT_EQ(readFile(profilePathForID("Broken").toStdString()), "<plist><dict><key>name</key>");

    // Not emptied first: a second load lists every profile twice.
    profiles.load();
    EXPECT_EQ(namesOf(profiles), QStringList({"Alpha", "Alpha", "zeta", "zeta"}));
}

TEST(Profiles, SortIgnoresCaseAndPutsAProfileWithoutANameFirst)
{
    Profiles profiles;
    profiles.items() = {makeProfile("1", "beta"), makeProfile("2", "Gamma"), makeProfile("3", std::nullopt),
                        makeProfile("4", "alpha")};
    profiles.sort();
    QStringList ids;
    for (const auto &profile : profiles.items())
        ids.append(profile->profileID());
    EXPECT_EQ(ids, QStringList({"3", "4", "1", "2"}));
}

TEST(Profiles, FindMatchesNameOrIdExactlyAndTakesTheEarlierProfile)
{
    Profiles profiles;
    profiles.items() = {makeProfile("1234", "Site"), makeProfile("5678", "1234"), makeProfile("9000", std::nullopt)};
    EXPECT_EQ(profiles.find("Site"), profiles.items()[0]);
    EXPECT_EQ(profiles.find("site"), nullptr);
    EXPECT_EQ(profiles.find("5678"), profiles.items()[1]);
    EXPECT_EQ(profiles.find("1234"), profiles.items()[0]); // the id of the first before the name of the second
    EXPECT_EQ(profiles.find(""), nullptr);                 // an absent name is no empty name
    EXPECT_EQ(profiles.find("9000"), profiles.items()[2]);
}

TEST(Profiles, NewNamesAlwaysCarryANumber)
{
    clearApplicationFolder();
    Profiles profiles;
    auto first = profiles.newProfile("");
    auto second = profiles.newProfile("");
    ASSERT_TRUE(first && second);
    // Even an empty request gets a number, starting at 1.
    EXPECT_EQ(first->name(), "New Profile 1");
    EXPECT_EQ(second->name(), "New Profile 2");
    first->setName("Site");
    // "Site Copy" is not in use, yet it still gets " 1".
    EXPECT_EQ(profiles.newProfile("Site Copy")->name(), "Site Copy 1");
    // A "%1" in the base is kept literally and is not treated as an arg placeholder.
    EXPECT_EQ(profiles.newname("100%1 sure"), "100%1 sure 1");

    Profiles crowded;
    for (int n = 1; n <= 999; ++n)
        crowded.items().push_back(makeProfile(QString::number(n), QStringLiteral("Site %1").arg(n)));
    // With "Site 1" through "Site 999" all taken, newname gives up numbering and falls back to
    // this fixed name.
    EXPECT_EQ(crowded.newname("Site"), "New Profile x");
}

TEST(Profiles, NewProfileIsAddedSortedAndUnsaved)
{
    clearApplicationFolder();
    Profiles profiles;
    profiles.items() = {makeProfile("1111", "Alpha"), makeProfile("2222", "Zulu")};
    auto profile = profiles.newProfile("Middle");
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->isNew());
    const qint64 id = profile->profileID().toLongLong();
    // Ids are four-digit numbers.
    EXPECT_GE(id, 1000);
    EXPECT_LE(id, 9999);
    EXPECT_EQ(namesOf(profiles), QStringList({"Alpha", "Middle 1", "Zulu"}));
    // newProfile only adds the profile to the list; nothing is written until it is saved.
    EXPECT_FALSE(QFileInfo::exists(profilePathForID(profile->profileID())));

    // removeProfile takes a raw pointer and drops the entry it points to.
    profiles.removeProfile(profile.get());
    EXPECT_EQ(namesOf(profiles), QStringList({"Alpha", "Zulu"}));
}

TEST(Profiles, NewIdAvoidsEveryIdInUseInTheListOrOnDisk)
{
    clearApplicationFolder();
    Profiles profiles;
    const qint64 first = firstIdOfALaunch(profiles);
    EXPECT_EQ(firstIdOfALaunch(profiles), first); // same sequence on every launch
    const QString id = QString::number(first);

    struct Taker
    {
        const char *what;
        std::function<void(Profiles &)> take;
    };
    // Each taker claims the first-drawn id in a different way, and the loop checks that the same
    // seed then yields some other four-digit id.
    const Taker takers[] = {
        {"a profile's id", [&](Profiles &p) { p.items().push_back(makeProfile(id, "Site")); }},
        {"a profile's name", [&](Profiles &p) { p.items().push_back(makeProfile("1", id)); }},
        {"a snapshot left by a deleted profile",
         [&](Profiles &) { writeFile((snapshotFolder() + "/" + id + ".snapshot").toStdString(), "x"); }},
        {"a cumulative log left by a deleted profile",
         [&](Profiles &) { writeFile((logsFolder() + "/Old Site (" + id + ").log").toStdString(), "x"); }},
        {"a profile file that did not load",
         [&](Profiles &) { writeFile(profilePathForID(id).toStdString(), "broken"); }},
    };
    for (const Taker &taker : takers) {
        SCOPED_TRACE(taker.what);
        // Cleared each round, so only one taker's mark exists at a time.
        clearApplicationFolder();
        Profiles list;
        taker.take(list);
        const qint64 drawn = firstIdOfALaunch(list);
        EXPECT_NE(drawn, first);
        EXPECT_GE(drawn, 1000);
        EXPECT_LE(drawn, 9999);
    }
}

TEST(Profiles, NewIdFailsCleanlyWhenEveryIdIsTaken)
{
    clearApplicationFolder();
    Profiles profiles;
    // Fills every id from 1000 to 9999, 9000 in all.
    for (int id = 1000; id <= 9999; ++id)
        profiles.items().push_back(makeProfile(QString::number(id), QStringLiteral("Site %1").arg(id)));
    EXPECT_FALSE(profiles.newid().has_value());
    // With no id left, newProfile returns nullptr and adds nothing, so the count stays at 9000.
    EXPECT_EQ(profiles.newProfile("Site"), nullptr);
    EXPECT_EQ(profiles.count(), 9000);
}

TEST(Profiles, LastSyncProfileIsTheOneThatSynchronisedLast)
{
    Profiles profiles;
    // An empty list has no candidate.
    EXPECT_EQ(profiles.lastSyncProfile(), nullptr);
    profiles.items() = {makeProfile("1", "A"), makeProfile("2", "B"), makeProfile("3", "C")};
    EXPECT_EQ(profiles.lastSyncProfile(), profiles.items()[0]); // none ran: the first

    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    profiles.items()[1]->setLastSyncDate(noon);
    EXPECT_EQ(profiles.lastSyncProfile(), profiles.items()[1]);
    profiles.items()[2]->setLastSyncDate(noon); // an equal date does not replace
    EXPECT_EQ(profiles.lastSyncProfile(), profiles.items()[1]);
    profiles.items()[2]->setLastSyncDate(noon.addSecs(1));
    EXPECT_EQ(profiles.lastSyncProfile(), profiles.items()[2]);
    profiles.items()[0]->setLastSyncDate(noon.addSecs(-1)); // the first with a date, but earlier
    EXPECT_EQ(profiles.lastSyncProfile(), profiles.items()[2]);
}

TEST(Profiles, TheSharedListIsOneEmptyListUntilLoaded)
{
    clearApplicationFolder();
    saveProfile("1234", "Site");
    // Both calls return the same address, so there is a single instance.
    EXPECT_EQ(&Profiles::sharedProfiles(), &Profiles::sharedProfiles());
    // The profile saved above is not picked up, since the shared list is not loaded automatically.
    EXPECT_EQ(Profiles::sharedProfiles().count(), 0);
}
