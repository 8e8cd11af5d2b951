#include "Model/Snapshot.h"

// Filled by the snapshot code.
bool Snapshot::load()
{
    return true;
}

// Filled by the snapshot code.
void Snapshot::unload() {}

// Filled by the snapshot code.
std::optional<SnapshotItem> Snapshot::getSnapshotInfo(QStringView) const
{
    return std::nullopt;
}

// Filled by the snapshot code: until then no record is written.
bool Snapshot::save()
{
    return true;
}
