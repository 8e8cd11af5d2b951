#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class Profile;
class Profiles;

// The command-line run: `tidewell -profile NAME_OR_ID [-profile ...]` previews
// and synchronises the named profiles one after the other, without a window.

// Every argument that follows an argument equal to "-profile" (in any case),
// in order; argument 0, the executable, is looked at too. A name taken is itself
// tested as "-profile", so "-profile -profile Site" names "-profile" and "Site".
[[nodiscard]] QStringList profileNamesFromArguments(const QStringList &arguments);

// Finds each name in turn in `profiles` and hands the profile found to `run`,
// on the calling thread; a name given twice runs twice. Each name that matches
// no profile is named on standard error. `run` returns false when the run could
// not start. The result is the process's exit code: 0 when every name was found
// and every run started and ended with lastSyncSuccess, else 1, so that a failed
// scheduled job does not look like a successful one.
[[nodiscard]] int runNamedProfiles(Profiles &profiles, const QStringList &names,
                                   const std::function<bool(Profile &)> &run);

// The command-line run of `main`: loads a list of its own (not the shared one)
// and runs each named profile with start(RunTypePreviewAndSync) on the main
// thread. A profile that runs in another process already (the windows, an
// earlier scheduled run) is not run: its refusal goes to standard error and
// counts as a failure. A run that ends without success is named there too,
// with the first reason and its log; a run that went well writes nothing
// there, and neither do the engine's warnings (they go to the system log).
// Returns the exit code of runNamedProfiles.
[[nodiscard]] int runProfilesFromCommandLine(const QStringList &names);

// The line on standard error for a run that did not succeed: the profile's
// name, the first reason (when one is known) and the cumulative log.
[[nodiscard]] QString commandLineFailureLine(const QString &name, const QString &reason, const QString &logPath);

// The text that runs the given profiles from a shell: the executable, then
// -profile and the profile's name for each, every argument quoted for a POSIX
// shell, so that a name holding ", $, ` or \ reaches the program unchanged.
[[nodiscard]] QString commandLineForProfiles(const QString &executablePath, const QStringList &names);
// The same with this program's absolute path (a QCoreApplication must exist).
[[nodiscard]] QString commandLineForProfiles(const std::vector<std::shared_ptr<Profile>> &profiles);
