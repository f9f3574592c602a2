/*
 * Reads a settings file through checkSettingsFile and prints what that found. The keys go to
 * standard output and the warnings to standard error, so either can be redirected alone. runCheck
 * and warnAboutSettings share printWarnings, so both word a warning alike.
 */
#include "cli/check_command.h"

#include <cstdio>

#include "settings/settings_reader.h"
#include "render/engine_host.h"
#include "base/exit_codes.h"
#include "cli/settings_report.h"

namespace vambrix::tools {
namespace {

constexpr int KEY_COLUMN = 28;

void printWarnings(const std::string& path, const SettingsCheck& check) {
    for (const SettingsWarning& warning : check.warnings)
        std::fprintf(stderr, "vambrix: warning: %s: %s\n", path.c_str(),
                     warningLine(warning).c_str());
}

}  // namespace

int runCheck(const CheckCommand& command) {
    const SettingsCheck check = checkSettingsFile(command.file, defaultEngineParams());
    std::printf("%s: %zu of %zu keys set\n", command.file.c_str(), check.settings.size(),
                paramKeys().size());
    // Adding 0.0 turns -0.0 into 0.0, which %g would otherwise print as -0. Key and unit are
    // printed by length, so neither needs a terminating zero.
    for (const SettingsCheck::Setting& setting : check.settings)
        std::printf("  %-*.*s %g %.*s\n", KEY_COLUMN, static_cast<int>(setting.key.size()),
                    setting.key.data(), setting.value + 0.0, static_cast<int>(setting.unit.size()),
                    setting.unit.data());
    printWarnings(command.file, check);
    return check.warnings.empty() ? EXIT_DONE : EXIT_WARNINGS;
}

void warnAboutSettings(const std::string& path, const EngineParams& base) {
    printWarnings(path, checkSettingsFile(path, base));
}

}  // namespace vambrix::tools
