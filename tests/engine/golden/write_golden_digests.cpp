// Writes the stored table of the engine's output digests. Run it only when
// a change of the engine's output is meant, and say why in the commit:
//
//   cmake --build BUILD --target golden-digests
//
// which runs  write_golden_digests PRESETS_DIR TABLE_FILE.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "tests/engine/golden/golden_cases.h"
#include "tests/support/temp_folder.h"

using namespace vambrix::golden;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_golden_digests PRESETS_DIR TABLE_FILE\n");
        return 2;
    }
    const vambrix::testing::TempFolder folder;
    const std::vector<Signal> all = signals();
    std::ofstream table(argv[2], std::ios::binary | std::ios::trunc);
    table << "# The engine's output digests: settings signal path output-hash page-hash.\n"
             "# Written by write_golden_digests (cmake --build BUILD --target golden-digests);\n"
             "# every block size must give these.\n";
    for (const Settings& settings : settingsCases(argv[1])) {
        for (const Signal& signal : all) {
            for (const SamplePath path : SAMPLE_PATHS) {
                const Digest d = runCase(signal, settings, path, TABLE_BLOCK_FRAMES, folder.path());
                table << formatEntry({settings.name, signal.name, pathName(path), d}) << "\n";
            }
        }
    }
    if (!table.flush()) {
        std::fprintf(stderr, "write_golden_digests: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
