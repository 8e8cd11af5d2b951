#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Map from an entry's name (and its lower-cased form) to its position in the
// listing. An open-addressing table of small slots over an append-only list of
// keys in one buffer of bytes: a million names cost a few allocations, not two per
// name, and a probe touches eight bytes.
//
// Names come from the server, so the hash is SipHash keyed with a random key per
// process: a server cannot choose names that all land on one slot and turn a
// listing into quadratic work.
class EntryNameIndex
{
public:
    // Maps `name` to `position`, replacing an earlier mapping of the same name.
    void assign(std::string_view name, std::size_t position) { insert(name, position, true); }
    // Maps `name` to `position` unless it is a key already.
    void insertIfAbsent(std::string_view name, std::size_t position) { insert(name, position, false); }

    [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const;
    [[nodiscard]] bool contains(std::string_view name) const { return find(name).has_value(); }
    [[nodiscard]] std::size_t size() const { return m_count; }
    [[nodiscard]] bool empty() const { return m_count == 0; }

    void reserve(std::size_t names);
    void clear();

private:
    // Four billion keys would not fit in memory anyway.
    struct Slot
    {
        std::uint32_t tag = 0; // high half of the hash, never 0; 0: empty
        std::uint32_t key = 0; // index into m_keys
    };
    struct Key
    {
        std::uint64_t offset = 0; // into m_bytes
        std::uint32_t length = 0;
        std::uint32_t position = 0;
        std::uint64_t hash = 0;
    };

    [[nodiscard]] static std::uint64_t hashOf(std::string_view name);
    [[nodiscard]] static std::uint32_t tagOf(std::uint64_t hash);
    // The slot holding `name`, or the empty slot where it would go.
    [[nodiscard]] std::size_t slotFor(std::string_view name, std::uint64_t hash) const;
    // Adds `name`, or with `replace` moves an existing key to `position`.
    void insert(std::string_view name, std::size_t position, bool replace);
    // Adds `name` in the empty slot `slot`.
    void addKey(std::size_t slot, std::string_view name, std::uint64_t hash, std::size_t position);
    void grow();

    std::vector<Slot> m_slots;
    std::vector<Key> m_keys;
    std::string m_bytes;
    std::size_t m_count = 0;
};
