#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// SipHash-1-3 keyed with a random key drawn once per process, for tables whose
// keys are names a server chose: without the key a server could send names that
// all land on one slot and turn a listing, or a scan of it, into quadratic work.
class KeyedHash
{
public:
    [[nodiscard]] static std::uint64_t of(std::string_view bytes) { return of(bytes.data(), bytes.size()); }
    [[nodiscard]] static std::uint64_t of(const void *data, std::size_t length);
};
