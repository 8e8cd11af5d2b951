#pragma once

#include <QMetaType>
#include <QtGlobal>

// The phase of a profile's run, as told to the observers of its state. The
// values are what the windows compare against, so they stay fixed. The
// enumerators keep their long names and are usable unqualified; the type does
// not convert to or from a bare integer.
enum class ProfileState : qint32
{
    ProfileStateStarted = 0,
    ProfileStateIdle = 1,
    ProfileStatePreviewStarted = 2,
    ProfileStatePreviewEnded = 3,
    ProfileStateSyncStarted = 4,
    ProfileStateSyncEnded = 5,
    ProfileStateScanningLocal = 6,
    ProfileStateLocalScanned = 7,
    ProfileStateScanningRemote = 8,
    ProfileStateRemoteScanned = 9,
    ProfileStateBuildingFileList = 10,
    ProfileStateFileListBuilt = 11,
    ProfileStateSendingEmail = 12,
    ProfileStateEmailSent = 13,
    ProfileStateCancelling = 14,
};
using enum ProfileState;

// What one run of a profile does. Any other value makes a run that neither
// previews nor synchronises, with the start and end of a synchronising run.
enum class RunType : qint32
{
    RunTypePreview = 0,
    RunTypeSync = 1,
    RunTypePreviewAndSync = 2,
};
using enum RunType;

// The state travels in the profile's stateChanged signal.
Q_DECLARE_METATYPE(ProfileState)
Q_DECLARE_METATYPE(RunType)
