// `vambrix presets`: the built-in presets.
#pragma once

namespace vambrix::tools {

// Lists the built-in presets with what each is for.
int runListPresets();

}  // namespace vambrix::tools
