#include "Model/Profile.h"

#include <QtDebug>

// Stand-in until the run driver is built: a run that cannot happen must not
// look like one that succeeded, so it fails honestly.
void Profile::start(RunType runType)
{
    setLastSyncSuccess(false);
    qWarning().noquote() << QStringLiteral("Profile \"%1\" (%2) was not run (run type %3): the run driver is missing")
                                .arg(name(), profileID())
                                .arg(static_cast<int>(runType));
}
