#pragma once

#include <QString>

// The argument as one word for a POSIX shell: between single quotes, each
// single quote inside written as '\''. Nothing inside single quotes is special
// to the shell ($, `, \, ", blanks, newlines), so the program receives the
// argument exactly as it stands.
[[nodiscard]] QString shellQuote(const QString &argument);
