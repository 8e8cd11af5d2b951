#include "Listing/EntryNameIndex.h"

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
    static const SipKey key = [] {
        try {
            std::random_device device;
            const auto word = [&device] {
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

// SipHash-1-3: one compression round per word, three to finish.
std::uint64_t sipHash13(std::string_view data, const SipKey &key)
{
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ key.k0;
    std::uint64_t v1 = 0x646f72616e646f6dULL ^ key.k1;
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ key.k0;
    std::uint64_t v3 = 0x7465646279746573ULL ^ key.k1;
    const std::size_t size = data.size();
    const char *p = data.data();
    const std::size_t whole = size & ~static_cast<std::size_t>(7);
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m;
        std::memcpy(&m, p + i, 8);
        v3 ^= m;
        sipRound(v0, v1, v2, v3);
        v0 ^= m;
    }
    std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
    for (std::size_t i = whole; i < size; ++i)
        last |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * (i - whole));
    v3 ^= last;
    sipRound(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xff;
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace

std::uint64_t EntryNameIndex::hashOf(std::string_view name)
{
    const std::uint64_t h = sipHash13(name, sipKey());
    return h == 0 ? 1 : h;
}

std::size_t EntryNameIndex::slotFor(std::string_view name, std::uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    for (;;) {
        const Slot &slot = m_slots[i];
        if (slot.hash == 0)
            return i;
        if (slot.hash == hash && slot.keyLength == name.size() &&
            std::memcmp(m_keys.data() + slot.keyOffset, name.data(), name.size()) == 0)
            return i;
        i = (i + 1) & mask;
    }
}

void EntryNameIndex::grow()
{
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot &slot : old) {
        if (slot.hash == 0)
            continue;
        std::size_t i = static_cast<std::size_t>(slot.hash) & mask;
        while (m_slots[i].hash != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void EntryNameIndex::reserve(std::size_t names)
{
    // At most half full, so probe runs stay short.
    while (m_slots.size() < names * 2)
        grow();
}

void EntryNameIndex::assign(std::string_view name, std::size_t position)
{
    if ((m_count + 1) * 2 > m_slots.size())
        grow();
    const std::uint64_t hash = hashOf(name);
    Slot &slot = m_slots[slotFor(name, hash)];
    if (slot.hash == 0) {
        slot.hash = hash;
        slot.keyOffset = m_keys.size();
        slot.keyLength = static_cast<std::uint32_t>(name.size());
        m_keys.append(name);
        ++m_count;
    }
    slot.position = static_cast<std::uint32_t>(position);
}

void EntryNameIndex::insertIfAbsent(std::string_view name, std::size_t position)
{
    if ((m_count + 1) * 2 > m_slots.size())
        grow();
    const std::uint64_t hash = hashOf(name);
    Slot &slot = m_slots[slotFor(name, hash)];
    if (slot.hash != 0)
        return;
    slot.hash = hash;
    slot.keyOffset = m_keys.size();
    slot.keyLength = static_cast<std::uint32_t>(name.size());
    slot.position = static_cast<std::uint32_t>(position);
    m_keys.append(name);
    ++m_count;
}

std::optional<std::size_t> EntryNameIndex::find(std::string_view name) const
{
    if (m_slots.empty())
        return std::nullopt;
    const Slot &slot = m_slots[slotFor(name, hashOf(name))];
    if (slot.hash == 0)
        return std::nullopt;
    return slot.position;
}

void EntryNameIndex::clear()
{
    m_slots.clear();
    m_keys.clear();
    m_count = 0;
}
