// Writes the manual page vambrix.1: vambrix_man_page PRESETS_FOLDER OUT
#include <cstdio>
#include <fstream>

#include <CLI/CLI.hpp>

#include "cli/command_line.h"
#include "cli/man_page.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vambrix_man_page PRESETS_FOLDER OUT\n");
        return 2;
    }
    CLI::App app;
    vambrix::tools::CommandLine line;
    // Nothing is parsed: the table alone is needed, and line merely gives its options somewhere to
    // store.
    vambrix::tools::defineCommandLine(app, line);
    std::ofstream out(argv[2], std::ios::binary);
    out << vambrix::tools::manPage(app, argv[1]);
    // Closing flushes the buffer, so a write that fails late still shows in the test below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "vambrix_man_page: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
