#pragma once

#include <QString>
#include <string>

namespace tidewell::test {

// The test servers and the test environment give paths and texts as standard
// strings; the classes under test take QString.
inline QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace tidewell::test
