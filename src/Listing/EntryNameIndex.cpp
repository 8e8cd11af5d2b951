/*
 * Maps names to listing positions with a linear-probing table over a power-of-two slot array. Each
 * name's bytes are appended once to m_bytes and described by a Key holding offset, length,
 * position and full hash, while a slot holds only a tag and the key's index. insert grows before
 * probing, which keeps the table at most half full, and grow places keys again from their stored
 * hashes.
 */
#include "Listing/EntryNameIndex.h"

#include "Listing/KeyedHash.h"

#include <cstring>

std::uint64_t EntryNameIndex::hashOf(std::string_view name)
{
    return KeyedHash::of(name);
}

std::uint32_t EntryNameIndex::tagOf(std::uint64_t hash)
{
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    // Tag 0 marks an empty slot, so a hash whose high half is 0 takes tag 1 instead. slotFor still
    // compares full hash and bytes, so a shared tag only costs a comparison.
    return tag == 0 ? 1 : tag;
}

std::size_t EntryNameIndex::slotFor(std::string_view name, std::uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    const std::uint32_t tag = tagOf(hash);
    // The size is a power of two, so masking with size minus one picks the start slot; for
    // example, 32 slots use the hash's low five bits.
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    // This loop ends because insert always leaves at least half the slots empty.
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
    // Keys are never removed, so their indices stay valid across a grow.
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
    // The index and offset are taken before push_back and append, so both point at the key being
    // added.
    m_slots[slot] = Slot{tagOf(hash), static_cast<std::uint32_t>(m_keys.size())};
    m_keys.push_back(
        Key{m_bytes.size(), static_cast<std::uint32_t>(name.size()), static_cast<std::uint32_t>(position), hash});
    m_bytes.append(name);
    ++m_count;
}

void EntryNameIndex::insert(std::string_view name, std::size_t position, bool replace)
{
    // This grows even when the name is already present. For example, with 16 slots and 8 names, 9
    // * 2 = 18 > 16, so the table grows to 32 slots.
    if ((m_count + 1) * 2 > m_slots.size())
        grow();
    const std::uint64_t hash = hashOf(name);
    const std::size_t slot = slotFor(name, hash);
    if (m_slots[slot].tag == 0)
        addKey(slot, name, hash, position);
    else if (replace)
        m_keys[m_slots[slot].key].position = static_cast<std::uint32_t>(position);
}

std::optional<std::size_t> EntryNameIndex::find(std::string_view name) const
{
    // On an empty table, slotFor's mask would wrap to the largest size_t.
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
