// Host parameter calls without waiting on the audio thread.
//
// A host may set and read parameters on any thread while another thread is
// inside the engine. Neither side waits for the other:
// - setParameter only posts the knob value into its index's slot (one
//   atomic word: a "pending" bit and the float's bits).
// - Each call into the engine, under the engine lock, first applies the
//   pending posts in index order: it writes the fields, stores the field
//   the knob reads back into that index's mirror, and only then clears the
//   slot (unless a newer post has arrived meanwhile, which then waits for
//   the next call). After the call it republishes every mirror whose slot
//   is empty, so refreshes of the settings file show up too.
// - getParameter and the display read a pending post if there is one
//   (mapped the way the write will map it), else the mirror. So a value set
//   is read back at once, before any audio has run.
// The slots and mirrors are shared by every effect object, as the engine is.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace vambrix::vst {

// Any thread, never blocks.
void postHostParameter(int32_t index, float v);

// Any thread, never blocks: the field the knob reads back from, as the
// engine holds it or will hold it once the pending post is applied.
double currentParameterField(int32_t index);

// Under the engine lock only.
void applyHostParameterPosts(EngineState& state);
void publishParameterFields(const EngineState& state);

}  // namespace vambrix::vst
