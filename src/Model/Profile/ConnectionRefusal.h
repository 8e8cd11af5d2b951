#pragma once

#include "Model/Profile/ProfileSettings.h"

#include <QString>
#include <QVariant>
#include <optional>

// What a connection must not even try with a profile's stored settings. A
// profile file is edited by hand now and then; a connection setting that it
// holds in a form no connection can use is never replaced by a guess, since
// the guess could be a weaker setting than the one meant: a port that wrapped
// to another one would send the log-in to whatever listens there, plain FTP
// in place of a protocol that is not text would send the password in the
// clear.

// The ports a connection can reach.
[[nodiscard]] constexpr bool isUsablePort(qint64 port)
{
    return port >= 1 && port <= 65535;
}

// A stored value as a message names it: a text in double quotes, a number or
// a boolean as written, an array or a dictionary with its elements, cut when
// long.
[[nodiscard]] QString storedValueText(const QVariant &value);

// Why no connection can be made with the stored protocol, naming the value as
// the file holds it; none when one can.
[[nodiscard]] std::optional<QString> protocolRefusal(const ProfileSettings &settings);

// Why no connection can be made to the stored port, naming the value as the
// file holds it; none when it can.
[[nodiscard]] std::optional<QString> portRefusal(const ProfileSettings &settings);

// Why no connection may be tried with `settings` (a protocol that names none,
// a port that cannot be connected to, a connection setting of another kind
// than its own), naming the setting's stored value; none when it may.
[[nodiscard]] std::optional<QString> connectionRefusal(const ProfileSettings &settings);
