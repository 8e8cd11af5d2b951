#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One entry of an MLSD listing or MLST reply (RFC 3659 7), as the facts give it.
struct MlsdEntry
{
    enum class Type
    {
        File,
        Directory,
        CurrentDirectory, // "cdir": the listed folder itself
        ParentDirectory,  // "pdir"
        Other,            // OS-specific types (links, devices) and entries without a type
    };

    std::string name; // raw bytes as sent, in the control connection's character set
    Type type = Type::Other;
    std::int64_t size = -1;               // "size" (or "sizd"); -1 when not given or unreadable
    std::optional<std::int64_t> modified; // "modify": seconds since 1970-01-01 00:00 UTC
};
