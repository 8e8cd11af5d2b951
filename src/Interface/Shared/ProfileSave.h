#pragma once

#include <QString>
#include <functional>

class Profile;
class QObject;

// Saves `profile` from a window without ever making the window wait on
// another process. When no other process is saving the profile file, the
// save happens at once, on the main thread (a read and a write of a few
// kilobytes); when one is, the save waits for it on the application's run
// queue, and the window goes on meanwhile. `done` gets the outcome and the
// reason of a failure on the main thread, at once or later, unless `context`
// or the profile is gone by then.
void saveProfileWithoutBlocking(Profile *profile, QObject *context,
                                std::function<void(bool saved, const QString &failure)> done);
