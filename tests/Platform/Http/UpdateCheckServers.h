#pragma once

#include "Platform/Http/UpdateChecker.h"

#include "HttpsTestServer.h"

#include <chrono>
#include <gtest/gtest.h>

namespace tidewell::test {

// A suite with an HTTPS server whose certificate comes from an authority of
// its own, and a plain HTTP server that no check may ever reach; both started
// once for the suite.
class UpdateCheckServers : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_https = new HttpsTestServer;
        ASSERT_TRUE(s_https->start()) << s_https->process().log();
        s_plain = new HttpsTestServer;
        ASSERT_TRUE(s_plain->start(true)) << s_plain->process().log();
    }
    static void TearDownTestSuite()
    {
        delete s_https;
        delete s_plain;
        s_https = s_plain = nullptr;
    }

    // A check of `path` on the HTTPS server by build 100, with short time-outs.
    static UpdateChecker::Settings settings(const QString &path)
    {
        UpdateChecker::Settings s;
        s.versionUrl = s_https->url(path);
        s.buildNumber = QStringLiteral("100");
        s.caFile = s_https->caFile();
        s.connectTimeout = std::chrono::seconds(5);
        s.totalTimeout = std::chrono::seconds(5);
        return s;
    }

    inline static HttpsTestServer *s_https = nullptr;
    inline static HttpsTestServer *s_plain = nullptr;
};

} // namespace tidewell::test
