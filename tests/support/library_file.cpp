/*
 * Runs nm and readelf through the shell and picks names out of the text they print. Both queries
 * share commandOutput, which hands back all of the command's standard output as one string, so a
 * command that prints nothing there gives an empty result and no error.
 */
#include "tests/support/library_file.h"

#include <cstdio>
#include <sstream>

namespace vambrix::testing {
namespace {

std::string commandOutput(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string output;
    char buffer[1024];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    return output;
}

}  // namespace

std::set<std::string> exportedFunctions(const std::filesystem::path& library) {
    // Undefined symbols, which nm lists without an address, would put the reading in threes out of
    // step; --defined-only keeps them out.
    std::istringstream lines(commandOutput("nm -D --defined-only '" + library.string() + "'"));
    std::set<std::string> names;
    std::string address, type, name;
    while (lines >> address >> type >> name) names.insert(name);
    return names;
}

std::vector<std::string> neededLibraries(const std::filesystem::path& library) {
    std::istringstream lines(commandOutput("readelf -d '" + library.string() + "'"));
    const std::string marker = "Shared library: [";
    std::vector<std::string> needed;
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find(marker);
        if (open == std::string::npos) continue;
        const auto start = open + marker.size();
        // For `Shared library: [libm.so.6]`, start is just past the bracket and the length runs up
        // to the closing one, giving `libm.so.6`.
        needed.push_back(line.substr(start, line.find(']', start) - start));
    }
    return needed;
}

bool isCOrCxxRuntime(const std::string& library) {
    static const std::set<std::string> runtime = {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1",
                                                  "libc.so.6"};
    return runtime.count(library) != 0;
}

}  // namespace vambrix::testing
