#pragma once

#include "Model/SnapshotItem.h"

#include <QString>
#include <QStringView>
#include <optional>

class Profile;

// The record of the last synchronising run of a profile: per item key, the
// local and remote modification dates and sizes the item had when the run
// ended, in <snapshotFolder>/<profileID>.snapshot.
class Snapshot
{
public:
    explicit Snapshot(Profile *profile) : m_profile(profile) {}
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;

    Profile *profile() const { return m_profile; }

    // Reads the file into memory; always true.
    bool load();
    // Drops what load read.
    void unload();
    // The entry recorded for an item key; none when there is none.
    [[nodiscard]] std::optional<SnapshotItem> getSnapshotInfo(QStringView itemKey) const;
    // Writes the record of the profile's current tree; always true. Call it
    // only after a comparison that completed.
    bool save();

private:
    Profile *m_profile;
};
