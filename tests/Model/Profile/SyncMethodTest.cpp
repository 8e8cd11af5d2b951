#include "Model/Profile/SyncMethod.h"

#include <gtest/gtest.h>

namespace {

// The texts are what profile files hold: each must name its method and come
// back as the same text, and nothing else, however close, may name one.
TEST(SyncMethodTest, StoredTextsNameTheirMethodsAndNothingElseDoes)
{
    const struct
    {
        const char *text;
        std::optional<SyncMethod> method;
    } cases[] = {
        {"Upload files to FTP server", SyncMethod::Upload},
        {"Download files from FTP server", SyncMethod::Download},
        {"Two-way Sync", SyncMethod::TwoWay},
        {"", std::nullopt},
        {"two-way sync", std::nullopt},
        {"Upload files to FTP server ", std::nullopt},
        {"Synchronize both sides", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(syncMethodFromText(QString::fromUtf8(c.text)), c.method);
        if (c.method) {
            EXPECT_EQ(textOf(*c.method), QString::fromUtf8(c.text));
        }
    }
    EXPECT_EQ(syncMethodFromText(QString()), std::nullopt) << "an absent method names none";
}

} // namespace
