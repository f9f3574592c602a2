/*
 * Carries knob values between host threads and the engine through two arrays of lock-free atomics,
 * indexed by parameter. Indexes are not range-checked here, so callers must pass 0 to
 * HOST_PARAMETER_COUNT - 1.
 */
#include "vst/parameter_posts.h"

#include <array>
#include <atomic>
#include <bit>

#include "knobs/knob_table.h"

namespace vambrix::vst {
namespace {

// A slot holds 0 when empty, else PENDING_BIT | the bits of the float.
constexpr uint64_t PENDING_BIT = uint64_t{1} << 32;
constexpr uint64_t FLOAT_BITS_MASK = PENDING_BIT - 1;

// An atomic that fell back to a lock could make a host thread wait.
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<double>::is_always_lock_free);

struct ParameterExchange {
    std::array<std::atomic<uint64_t>, knobs::HOST_PARAMETER_COUNT> slots{};
    std::array<std::atomic<double>, knobs::HOST_PARAMETER_COUNT> mirrors{};
};

ParameterExchange gExchange;

std::atomic<uint64_t>& slot(int32_t index) {
    return gExchange.slots[static_cast<std::size_t>(index)];
}
std::atomic<double>& mirror(int32_t index) {
    return gExchange.mirrors[static_cast<std::size_t>(index)];
}

// The pending bit keeps a posted 0.0f, whose bits are all zero, apart from an empty slot: it is
// stored as 0x100000000, and 0.5f as 0x13F000000.
uint64_t packPost(float v) { return PENDING_BIT | std::bit_cast<uint32_t>(v); }
float postedValue(uint64_t post) {
    return std::bit_cast<float>(static_cast<uint32_t>(post & FLOAT_BITS_MASK));
}

}  // namespace

void postHostParameter(int32_t index, float v) {
    slot(index).store(packPost(v), std::memory_order_release);
}

double currentParameterField(int32_t index) {
    const uint64_t post = slot(index).load(std::memory_order_acquire);
    if (post != 0) return knobs::fieldAfterWrite(index, postedValue(post));
    return mirror(index).load(std::memory_order_acquire);
}

void applyHostParameterPosts(EngineState& state) {
    for (int32_t index = 0; index < knobs::HOST_PARAMETER_COUNT; ++index) {
        uint64_t post = slot(index).load(std::memory_order_acquire);
        if (post == 0) continue;
        knobs::writeHostParameter(state, index, postedValue(post));
        // Stored before the slot is cleared, so a reader that sees the slot emptied finds this
        // value and not the one from before the post.
        mirror(index).store(knobs::readField(state, index), std::memory_order_release);
        // A plain store of 0 here would lose a different value posted since the load.
        slot(index).compare_exchange_strong(post, 0, std::memory_order_acq_rel);
    }
}

void publishParameterFields(const EngineState& state) {
    for (int32_t index = 0; index < knobs::HOST_PARAMETER_COUNT; ++index) {
        if (slot(index).load(std::memory_order_acquire) != 0) continue;
        mirror(index).store(knobs::readField(state, index), std::memory_order_release);
    }
}

}  // namespace vambrix::vst
