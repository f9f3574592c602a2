// The manual page vambrix.1, written from the same command-line table as
// --help, so that the two never tell different stories.
#pragma once

#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace vambrix::tools {

// The text as roff (man macros). presetsFolder is the installed presets
// folder the page names.
std::string manPage(const CLI::App& app, std::string_view presetsFolder);

// Text made safe for roff: backslashes and hyphens escaped, a control
// character at the start of a line neutralised.
std::string roffText(std::string_view text);

}  // namespace vambrix::tools
