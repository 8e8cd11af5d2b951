#include "Model/Profile/Protocol.h"

#include <gtest/gtest.h>

namespace {

// The texts are what profile files hold: each must name its protocol and come
// back as the same text, and nothing else, however close, may name one.
TEST(ProtocolTest, StoredTextsNameTheirProtocolsAndNothingElseDoes)
{
    const struct
    {
        const char *text;
        std::optional<Protocol> protocol;
    } cases[] = {
        {"ProtocolFTP", Protocol::Ftp},
        {"ProtocolAuthTLS", Protocol::AuthTls},
        {"ProtocolSSL", Protocol::Ssl},
        {"", std::nullopt},
        {"ProtocolSFTP", std::nullopt},
        {"protocolssl", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(protocolFromText(QString::fromUtf8(c.text)), c.protocol);
        if (c.protocol) {
            EXPECT_EQ(textOf(*c.protocol), QString::fromUtf8(c.text));
        }
    }
}

} // namespace
