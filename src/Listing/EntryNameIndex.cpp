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
    return sipHash13(name, sipKey());
}

std::uint32_t EntryNameIndex::tagOf(std::uint64_t hash)
{
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    return tag == 0 ? 1 : tag;
}

std::size_t EntryNameIndex::slotFor(std::string_view name, std::uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    const std::uint32_t tag = tagOf(hash);
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    for (;;) {
        const Slot &slot = m_slots[i];
        if (slot.tag == 0)
            return i;
        if (slot.tag == tag) {
            const Key &key = m_keys[slot.key];
            if (key.hash == hash && key.length == name.size() &&
                std::memcmp(m_bytes.data() + key.offset, name.data(), name.size()) == 0)
                return i;
        }
        i = (i + 1) & mask;
    }
}

void EntryNameIndex::grow()
{
    m_slots.assign(m_slots.empty() ? 16 : m_slots.size() * 2, Slot{});
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
        std::size_t i = static_cast<std::size_t>(m_keys[k].hash) & mask;
        while (m_slots[i].tag != 0)
            i = (i + 1) & mask;
        m_slots[i] = Slot{tagOf(m_keys[k].hash), static_cast<std::uint32_t>(k)};
    }
}

void EntryNameIndex::reserve(std::size_t names)
{
    // At most half full, so probe runs stay short.
    std::size_t slots = m_slots.empty() ? 16 : m_slots.size();
    while (slots < names * 2)
        slots *= 2;
    if (slots != m_slots.size() || m_slots.empty()) {
        m_slots.resize(slots / 2); // grow() doubles it and places every key again
        grow();
    }
    m_keys.reserve(names);
}

void EntryNameIndex::addKey(std::size_t slot, std::string_view name, std::uint64_t hash, std::size_t position)
{
    m_slots[slot] = Slot{tagOf(hash), static_cast<std::uint32_t>(m_keys.size())};
    m_keys.push_back(
        Key{m_bytes.size(), static_cast<std::uint32_t>(name.size()), static_cast<std::uint32_t>(position), hash});
    m_bytes.append(name);
    ++m_count;
}

void EntryNameIndex::assign(std::string_view name, std::size_t position)
{
    if ((m_count + 1) * 2 > m_slots.size())
        grow();
    const std::uint64_t hash = hashOf(name);
    const std::size_t slot = slotFor(name, hash);
    if (m_slots[slot].tag == 0)
        addKey(slot, name, hash, position);
    else
        m_keys[m_slots[slot].key].position = static_cast<std::uint32_t>(position);
}

void EntryNameIndex::insertIfAbsent(std::string_view name, std::size_t position)
{
    if ((m_count + 1) * 2 > m_slots.size())
        grow();
    const std::uint64_t hash = hashOf(name);
    const std::size_t slot = slotFor(name, hash);
    if (m_slots[slot].tag == 0)
        addKey(slot, name, hash, position);
}

std::optional<std::size_t> EntryNameIndex::find(std::string_view name) const
{
    if (m_slots.empty())
        return std::nullopt;
    const Slot &slot = m_slots[slotFor(name, hashOf(name))];
    if (slot.tag == 0)
        return std::nullopt;
    return m_keys[slot.key].position;
}

void EntryNameIndex::clear()
{
    m_slots.clear();
    m_keys.clear();
    m_bytes.clear();
    m_count = 0;
}
