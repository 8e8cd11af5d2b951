// The fuzz target's seeds and every input it once failed on, replayed in the
// ordinary build so that a fixed fault stays fixed.

#include "../fuzz/listing/ListReaderHarness.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ListReaderRegression, SeedsAndKeptCrashInputsKeepTheInvariants)
{
    const std::filesystem::path base = tidewell::test::sourceDir() + "/tests/fuzz/listing";
    int replayed = 0;
    for (const char *folder : {"seeds", "crashes"}) {
        for (const auto &item : std::filesystem::directory_iterator(base / folder)) {
            if (!item.is_regular_file() || item.path().filename() == "README")
                continue;
            const std::string bytes = tidewell::test::readFile(item.path().string());
            EXPECT_TRUE(runListReader(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()))
                << item.path();
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}

// Inputs of the shapes that make naive readers slow or fault: long lines with no
// blank, many blanks, unmatched quotes, lines of only separators.
TEST(ListReaderRegression, DegenerateInputsKeepTheInvariants)
{
    const std::string cases[] = {
        std::string(1, '\0'),
        std::string(1, '\1') + std::string(100000, ' '),
        std::string(1, '\0') + "-rw-r--r-- " + std::string(100000, 'x'),
        std::string(1, '\0') + "-rw-r--r-- 1 a b 5 Jan 5 2019 \"" + std::string(100000, '\\'),
        std::string(1, '\0') + std::string(50000, '\n'),
        std::string(1, '\1') + std::string(50000, '\r'),
        std::string(1, '\0') + "A.B;1\n" + std::string(100000, 'A') + ".B;1\n",
        std::string(1, '\0') + "crw-r--r-- 1 a b 1, 2, 3, 4, 5, Jan 5 2019 x",
        std::string(1, '\0') + "-rw-r--r-- 1 a b 99999999999999999999 Jan 99999999999 99999999999 x",
        std::string(1, '\0') + "-rw-r--r-- 1 a b 5 Jan -2147483648 -2147483648 x",
        std::string(1, '\0') + "-rw-r--r-- 1 a b 5 Jan 5 99999999999:99999999999 x",
    };
    for (const std::string &bytes : cases)
        EXPECT_TRUE(runListReader(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()))
            << bytes.substr(0, 60);
}

} // namespace
