#pragma once

#include <QTest>
#include <functional>

namespace tidewell::test {

// Serves the event loop until the condition holds; false after the time-out.
// Window tests assert on its answer with GoogleTest: Qt Test's QTRY_ macros
// only return from the test on failure, which GoogleTest does not see.
[[nodiscard]] inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace tidewell::test
