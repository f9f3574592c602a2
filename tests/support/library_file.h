// A built shared library as a file: the symbols it exports and the
// libraries it needs, as nm and readelf list them.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vambrix::testing {

// Defined dynamic symbols, by name.
std::set<std::string> exportedFunctions(const std::filesystem::path& library);

// The NEEDED entries of its dynamic section.
std::vector<std::string> neededLibraries(const std::filesystem::path& library);

// libc, libm, libstdc++ and libgcc_s: all a plug-in may need.
bool isCOrCxxRuntime(const std::string& library);

}  // namespace vambrix::testing
