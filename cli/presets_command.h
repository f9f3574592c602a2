// `vambrix presets`: the presets --preset finds.
#pragma once

namespace vambrix::tools {

// Lists the presets, built in and installed, with what each is for.
int runListPresets();

}  // namespace vambrix::tools
