#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <vector>

class Profile;

// The list of every profile the application knows, loaded from the Profiles
// folder and kept sorted by name. It hands out new ids and names and finds a
// profile by name or id. Every operation runs on the main thread.
//
// Profiles are shared: a profile taken out of the list while it runs lives on
// until its run lets go of it.
class Profiles
{
public:
    using ProfilePtr = std::shared_ptr<Profile>;

    // The windowed application's one list, made empty on first use (not loaded).
    static Profiles &sharedProfiles();

    Profiles();
    ~Profiles();
    Profiles(const Profiles &) = delete;
    Profiles &operator=(const Profiles &) = delete;

    // Adds a profile for every file "<id>.profile" (extension in any case) of the
    // Profiles folder whose load succeeds, then sorts. A file that cannot be used
    // is left out, with a message, and left on disk as it is. The list is not
    // emptied first: loading twice lists every profile twice. Always true.
    bool load();
    // By name, ascending, ignoring case; a profile without a name sorts as "".
    void sort();
    [[nodiscard]] qint64 count() const;
    // The index must be below count().
    [[nodiscard]] ProfilePtr profileAtIndex(qint64 index) const;
    // The first profile, in list order, whose name or id equals the text exactly.
    [[nodiscard]] ProfilePtr find(const QString &nameOrID) const;
    // A new id from 1000 to 9999 drawn from random() (never seeded), that no
    // profile has as id or name and that no profile file, snapshot or cumulative
    // log on disk carries: a new profile must never inherit the history of a
    // deleted one. Nothing when every id is taken.
    [[nodiscard]] std::optional<qint64> newid() const;
    // "<base> 1" ... "<base> 999", the first that find() does not know; "New
    // Profile x" when all are taken.
    [[nodiscard]] QString newname(const QString &base) const;
    // A new, unsaved profile with a new id and the name newname(base) (base "New
    // Profile" when empty), added to the list, which is sorted again. Null when
    // no id is left.
    ProfilePtr newProfile(const QString &base);
    // Takes the profile out of the list; its file stays.
    void removeProfile(const Profile *profile);
    // The profile with the latest last-sync date; the first profile when none
    // has synchronised, null for an empty list.
    [[nodiscard]] ProfilePtr lastSyncProfile() const;

    // Read and changed directly by the main window.
    std::vector<ProfilePtr> &items() { return m_items; }
    const std::vector<ProfilePtr> &items() const { return m_items; }

private:
    std::vector<ProfilePtr> m_items;
};
