#pragma once

#include "Platform/Ftp/MlsdEntry.h"

#include <optional>
#include <string_view>
#include <vector>

// Reads RFC 3659 fact lines ("type=file;size=12;modify=20240101120000; name").
// A pure function of bytes (no Qt, no sockets), so it can be fuzzed alone.
class MlsdFacts
{
public:
    // One line without its line end. Nothing when it is no fact line (no blank before
    // a name, or an empty name).
    [[nodiscard]] static std::optional<MlsdEntry> parseLine(std::string_view line);
    // A whole MLSD reply body: lines split at LF (a CR before it is dropped), blank and
    // unreadable lines skipped, entries in the order received. `unreadable`, when
    // given, is set to the number of lines that were neither blank nor read.
    [[nodiscard]] static std::vector<MlsdEntry> parseListing(std::string_view data, size_t *unreadable = nullptr);
    // "YYYYMMDDHHMMSS" with an optional ".fraction" (ignored), always UTC. Nothing when
    // a part is missing or out of range. Also reads the answer of MDTM.
    [[nodiscard]] static std::optional<std::int64_t> parseTime(std::string_view text);
};
