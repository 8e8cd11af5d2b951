/*
 * Computes a 64-bit keyed hash of a byte range. A process-wide pair of key words is made once, on
 * first use, from std::random_device, or from the steady clock and a function address if that
 * throws. Each call seeds four state words from that pair, mixes the input eight bytes at a time,
 * then mixes a final block that carries the tail bytes and the length, and folds the four words
 * into the result.
 */
#include "Listing/KeyedHash.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <random>

namespace {

struct SipKey
{
    std::uint64_t k0;
    std::uint64_t k1;
};

const SipKey &sipKey()
{
    // A function-local static is initialised once, even under concurrent first calls, so every
    // hash in one run uses the same key. Hashes from different runs do not match and must not be
    // stored.
    static const SipKey key = [] {
        try {
            std::random_device device;
            const auto word = [&device] {
                // Two draws go into each word, one shifted into the high half, because one draw of
                // random_device yields only an unsigned int.
                return (static_cast<std::uint64_t>(device()) << 32) ^ static_cast<std::uint64_t>(device());
            };
            return SipKey{word(), word()};
        } catch (const std::exception &) {
            // No entropy source: the clock and the load address still differ from run
            // to run, so a server cannot prepare names that collide.
            const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            const auto here = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&sipKey));
            return SipKey{now * 0x9e3779b97f4a7c15ULL, here ^ (now >> 7)};
        }
    }();
    return key;
}

inline std::uint64_t rotl(std::uint64_t x, int b)
{
    // Callers pass only 13, 16, 17, 21 or 32, so neither shift is by 0 or 64.
    return (x << b) | (x >> (64 - b));
}

inline void sipRound(std::uint64_t &v0, std::uint64_t &v1, std::uint64_t &v2, std::uint64_t &v3)
{
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

} // namespace

// SipHash-1-3: one compression round per word, three to finish.
std::uint64_t KeyedHash::of(const void *data, std::size_t size)
{
    const SipKey &key = sipKey();
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ key.k0;
    std::uint64_t v1 = 0x646f72616e646f6dULL ^ key.k1;
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ key.k0;
    std::uint64_t v3 = 0x7465646279746573ULL ^ key.k1;
    const auto *p = static_cast<const unsigned char *>(data);
    // The size is rounded down to a multiple of eight. For example, 13 bytes give whole = 8: one
    // loop pass, then five tail bytes.
    const std::size_t whole = size & ~static_cast<std::size_t>(7);
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m;
        std::memcpy(&m, p + i, 8);
        v3 ^= m;
        sipRound(v0, v1, v2, v3);
        v0 ^= m;
    }
    // Only the length modulo 256 survives in the top byte. Tail bytes fill from the low byte up,
    // so 13 bytes put 0x0d on top and bytes 8..12 in bits 0..39.
    std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
    for (std::size_t i = whole; i < size; ++i)
        last |= static_cast<std::uint64_t>(p[i]) << (8 * (i - whole));
    v3 ^= last;
    sipRound(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}
