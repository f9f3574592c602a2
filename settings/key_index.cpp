/*
 * Builds a table of one-byte key positions on the first lookup and searches it from then on.
 * Building and searching start at the slot the hash gives and step onward, past the end to slot 0,
 * until they meet an empty one. An unsuccessful search ends only at an empty slot, so the keys
 * must number fewer than SLOTS.
 */
#include "settings/key_index.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "engine/engine_params.h"

namespace vambrix {
namespace {

// Open addressing over a table four times the key count: a token meets one
// or two slots on average.
constexpr size_t SLOTS = 256;

uint32_t hashText(std::string_view text) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

class KeyIndex {
public:
    explicit KeyIndex(std::span<const ParamKey> keys) : keys_(keys) {
        slots_.fill(EMPTY);
        // front needs at least one key.
        shortest_ = longest_ = keys.front().key.size();
        for (size_t k = 0; k < keys.size(); ++k) {
            shortest_ = std::min(shortest_, keys[k].key.size());
            longest_ = std::max(longest_, keys[k].key.size());
            size_t slot = hashText(keys[k].key) % SLOTS;
            while (slots_[slot] != EMPTY) slot = (slot + 1) % SLOTS;
            slots_[slot] = static_cast<uint8_t>(k);
        }
    }

    size_t find(std::string_view token) const {
        // No key has such a length, so the hash is saved.
        if (token.size() < shortest_ || token.size() > longest_) return NO_KEY;
        for (size_t slot = hashText(token) % SLOTS; slots_[slot] != EMPTY;
             slot = (slot + 1) % SLOTS) {
            // Different texts can share a slot, so the spelling decides.
            if (keys_[slots_[slot]].key == token) return slots_[slot];
        }
        return NO_KEY;
    }

private:
    static constexpr uint8_t EMPTY = 0xff;  // far above the 73 positions

    std::span<const ParamKey> keys_;
    std::array<uint8_t, SLOTS> slots_;
    size_t shortest_, longest_;
};

}  // namespace

size_t findParamKey(std::string_view token) {
    static const KeyIndex index(paramKeys());
    return index.find(token);
}

}  // namespace vambrix
