// Feeds arbitrary bytes to the MLSD fact reader as a listing, as one line and as a
// time, and checks what every entry it makes must hold.
#include "Platform/Ftp/MlsdFacts.h"

#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    for (const MlsdEntry &entry : MlsdFacts::parseListing(bytes)) {
        require(!entry.name.empty());
        require(entry.name.find('\n') == std::string::npos);
        require(entry.size >= -1);
        // 0000-01-01 to 9999-12-31 23:59:59 is all that fourteen digits can name.
        if (entry.modified)
            require(*entry.modified >= -62167219200LL && *entry.modified <= 253402300799LL);
    }
    if (const auto entry = MlsdFacts::parseLine(bytes)) {
        require(!entry->name.empty());
        require(entry->name.size() < size);
    }
    if (const auto time = MlsdFacts::parseTime(bytes))
        require(*time >= -62167219200LL && *time <= 253402300799LL);
    return 0;
}
