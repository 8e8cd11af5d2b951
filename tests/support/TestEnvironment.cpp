/*
 * Gives each test process its own unique folder under the temporary folder, points HOME, the XDG
 * folders and TMPDIR into it, fixes the time zone and locale, and deletes the folder at exit. The
 * folder path lives in one function-local static that every function here shares.
 * prepareEnvironment must run before testRoot or makeTempFolder, which build on that path. File
 * helpers read and write whole files in binary mode.
 */
#include "TestEnvironment.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tidewell::test {

namespace {

std::string &rootStorage()
{
    static std::string root;
    return root;
}

void removeRoot()
{
    if (!rootStorage().empty() && !std::getenv("TIDEWELL_KEEP_TEST_TMP")) {
        std::error_code ignored;
        fs::remove_all(rootStorage(), ignored);
    }
}

} // namespace

void prepareEnvironment()
{
    // A second call returns at once, so the variables and the exit handler are set only once.
    if (!rootStorage().empty())
        return;
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tidewell-test-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern then holds the created path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the test folder " + pattern);
    rootStorage() = pattern;
    for (const char *sub : {"home", "home/.local/share", "home/.config", "tmp"})
        fs::create_directories(pattern + "/" + sub);
    setenv("HOME", (pattern + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (pattern + "/home/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/home/.config").c_str(), 1);
    // TMPDIR was read above before this overwrite, so the root stays under the original temporary
    // folder.
    setenv("TMPDIR", (pattern + "/tmp").c_str(), 1);
    setenv("TZ", kTestTimeZone, 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // tzset makes the C library apply the new TZ now.
    tzset();
    std::atexit(removeRoot);
}

const std::string &testRoot()
{
    return rootStorage();
}

std::string makeTempFolder(const std::string &hint)
{
    std::string pattern = testRoot() + "/" + hint + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create " + pattern);
    return pattern;
}

std::string sourceDir()
{
    return TIDEWELL_SOURCE_DIR;
}

std::string binaryDir()
{
    return TIDEWELL_BINARY_DIR;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // An unopenable file leaves out empty, giving "".
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string &path, const std::string &contents)
{
    // Missing parent folders are created first, so any new path below testRoot can be written.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

} // namespace tidewell::test
