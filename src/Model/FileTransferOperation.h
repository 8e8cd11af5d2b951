#pragma once

#include "Platform/Operation.h"

#include <QtGlobal>
#include <atomic>

class Profile;

// One transfer worker of a run: on its own thread and its own FTP connection
// it takes the profile's pending items, one at a time through the main thread,
// and carries out their actions until none is left or it is cancelled.
class FileTransferOperation : public Operation
{
public:
    FileTransferOperation() = default;

    void start() override;

    [[nodiscard]] Profile *profile() const { return m_profile; }
    void setProfile(Profile *profile) { m_profile = profile; }
    // The worker's number, 0 .. connectionNumber - 1; names its trace file.
    [[nodiscard]] qint64 index() const { return m_index; }
    void setIndex(qint64 index) { m_index = index; }

private:
    Profile *m_profile = nullptr;
    qint64 m_index = 0;
};
