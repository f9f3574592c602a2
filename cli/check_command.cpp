#include "cli/check_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "settings/settings_reader.h"
#include "render/engine_host.h"
#include "base/exit_codes.h"
#include "cli/settings_report.h"

namespace vambrix::tools {
namespace {

constexpr int KEY_COLUMN = 28;

void printWarnings(const std::string& path, const SettingsCheck& check) {
    for (const std::string& warning : check.warnings)
        std::fprintf(stderr, "vambrix: warning: %s: %s\n", path.c_str(), warning.c_str());
}

// The file as the engine reads it; the engine reads no further than
// SETTINGS_READ_MAX bytes, so keys beyond them would be lost without a word.
SettingsCheck checkSettingsFile(const std::string& path, const EngineParams& base) {
    SettingsCheck check = checkSettingsText(readSettingsFileText(path), base);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > SETTINGS_READ_MAX) {
        check.warnings.push_back("the file holds " + std::to_string(size) +
                                 " bytes; the engine reads only the first " +
                                 std::to_string(SETTINGS_READ_MAX) + " and ignores the rest");
    }
    return check;
}

}  // namespace

int runCheck(const CheckCommand& command) {
    const SettingsCheck check = checkSettingsFile(command.file, defaultEngineParams());
    std::printf("%s: %zu of %zu keys set\n", command.file.c_str(), check.settings.size(),
                paramKeys().size());
    for (const SettingsCheck::Setting& setting : check.settings)
        std::printf("  %-*.*s %g %.*s\n", KEY_COLUMN, static_cast<int>(setting.key.size()),
                    setting.key.data(), setting.value + 0.0, static_cast<int>(setting.unit.size()),
                    setting.unit.data());
    printWarnings(command.file, check);
    return EXIT_DONE;
}

void warnAboutSettings(const std::string& path, const EngineParams& base) {
    printWarnings(path, checkSettingsFile(path, base));
}

}  // namespace vambrix::tools
