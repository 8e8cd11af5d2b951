/*
 * Tries a save that gives up when the profile is busy and hands `done` a Saved or Failed outcome
 * at once. Only on Busy does the full save move to the application's run queue, and its result
 * comes back through the main thread.
 */
#include "Interface/Shared/ProfileSave.h"

#include "Interface/Shared/RunQueue.h"
#include "Model/Profile/Profile.h"
#include "Platform/MainThread.h"

#include <QPointer>

void saveProfileWithoutBlocking(Profile *profile, QObject *context,
                                std::function<void(bool saved, const QString &failure)> done)
{
    switch (profile->saveUnlessBusy()) {
    case Profile::SaveOutcome::Saved:
        done(true, profile->takeSaveFailure());
        return;
    case Profile::SaveOutcome::Failed:
        done(false, profile->takeSaveFailure());
        return;
    case Profile::SaveOutcome::Busy:
        break;
    }
    // Guarded pointers let the queued work and the reply skip a profile or context that was
    // deleted meanwhile.
    const QPointer<Profile> target = profile;
    const QPointer<QObject> receiver = context;
    applicationRunQueue().addOperation([target, receiver, done = std::move(done)] {
        if (!target)
            return;
        const bool saved = target->save();
        const QString failure = target->takeSaveFailure();
        MainThread::runAsync([receiver, target, done, saved, failure] {
            if (receiver && target)
                done(saved, failure);
        });
    });
}
