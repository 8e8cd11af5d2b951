// Feeds arbitrary bytes to the LIST reader the way the FTP component does. Any
// fault, sanitizer report or broken invariant aborts.

#include "ListReaderHarness.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!runListReader(data, size))
        std::abort();
    return 0;
}
