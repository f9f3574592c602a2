// Generated program material of the kinds the presets are made for, small
// and deterministic: each a few seconds of interleaved samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vambrix::tools::test {

struct Material {
    std::string name;
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    // Frames of speech, for the dialogue: true where a voice speaks, false
    // in the pauses (room tone only). Empty for music.
    std::vector<bool> speaking;
};

// Plucked strings, sparse and soft, with a little room noise (44.1 kHz).
Material quietAcoustic();
// Distorted saw chords, noise and drums, mastered loud (44.1 kHz).
Material denseLoud();
// A four-on-the-floor kick with bass and hi-hats (44.1 kHz).
Material kickElectronic();
// String chords swelling from very soft to very loud (44.1 kHz).
Material orchestralSwell();
// Two voices, a louder and a softer one, taking turns with pauses in
// between over a room tone at -62 dBFS (48 kHz mono).
Material speechDialogue();

std::vector<Material> allMaterial();

}  // namespace vambrix::tools::test
