#pragma once

#include <string>

namespace tidewell::test {

// Gives the test process its own HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR
// (a fresh folder under the original temporary folder, removed at exit unless
// TIDEWELL_KEEP_TEST_TMP is set) and a fixed TZ, before anything reads them.
void prepareEnvironment();

// The fresh folder that prepareEnvironment made for this process.
const std::string &testRoot();

// A new empty folder below testRoot(), named after `hint`.
std::string makeTempFolder(const std::string &hint);

// The time zone every test runs in: it has daylight saving time, so code that
// mixes up local and universal time fails here.
inline constexpr const char *kTestTimeZone = "Europe/Berlin";

// Where the sources and the build lie (test data, server scripts, the program).
std::string sourceDir();
std::string binaryDir();

// The Debian interpreter, which has pyftpdlib and aiosmtpd; `python3` on PATH may be another one.
inline constexpr const char *kPython = "/usr/bin/python3";

// Whole file contents, or "" when the file cannot be read.
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &contents);

} // namespace tidewell::test
