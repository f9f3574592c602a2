/*
 * Turns one parsed command into a series of renders. File pairs, output names and settings are
 * checked before the first render, so a command refused there has written nothing. The files are
 * then rendered one after another with the same settings and options. A ToolError from one file is
 * printed and the loop goes on, the highest exit code becoming the result. Tables and JSON go to
 * standard output; notes and the progress display's start note go to standard error.
 */
#include "tools/process_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "tools/loudness.h"
#include "tools/presets.h"
#include "tools/progress_bar.h"
#include "tools/render_file.h"
#include "tools/settings_checks.h"
#include "tools/tool_error.h"

namespace vambrix::tools {
namespace {

constexpr size_t IN_AND_OUT = 2;

struct FilePair {
    std::string input;
    std::string output;
};

std::vector<FilePair> filePairs(const ProcessCommand& command) {
    if (!command.outputFolder) {
        // Without a folder the two names are read by position, so one name or three are refused
        // rather than guessed at.
        if (command.files.size() != IN_AND_OUT)
            throw ToolError("process", "give IN OUT, or several inputs with -o DIR", EXIT_REFUSED);
        return {{command.files[0], command.files[1]}};
    }
    // The folder has to exist already; it is not created here.
    if (!std::filesystem::is_directory(*command.outputFolder))
        throw ToolError(*command.outputFolder, "no such folder for the outputs");
    std::vector<FilePair> pairs;
    for (const std::string& input : command.files) {
        // The input's own folder is dropped: a/x.wav with -o out becomes out/x.wav.
        const auto output = std::filesystem::path(*command.outputFolder) /
                            outputFileName(input, command.render.format);
        pairs.push_back({input, output.string()});
    }
    return pairs;
}

// Without --settings a preset is applied (the default one unless named);
// with --settings alone the engine starts from its own defaults, as in a
// plug-in, and a named preset is applied under the file.
EngineSettings engineSettings(const ProcessCommand& command) {
    EngineSettings settings;
    settings.settingsFile = command.settingsFile;
    settings.statusPage = command.statusPage;
    // Both paths are tried now, so that a bad one stops the command before any file is rendered.
    if (command.settingsFile) checkReadable(*command.settingsFile);
    if (command.statusPage) checkStatusPageWritable(*command.statusPage);
    // An unknown name throws inside chosenPreset. The pointer refers to the built-in preset
    // itself, not to a copy.
    if (command.preset) settings.preset = &chosenPreset(*command.preset);
    else if (!command.settingsFile) settings.preset = findPreset(DEFAULT_PRESET_NAME);
    return settings;
}

std::string startNote(const ProcessCommand& command) {
    // An empty string stands for "nothing to say", which RenderDisplay::started tests for.
    if (command.quiet || command.settingsFile) return "";
    if (!command.preset)
        return "vambrix: no --settings given, using the built-in preset '" +
               std::string(DEFAULT_PRESET_NAME) + "'";
    return "vambrix: using the built-in preset '" + *command.preset + "'";
}

// Compares the path text that filePairs built: a/x.wav and b/x.wav sent to out both give
// out/x.wav, and the second insert fails. Without this the later render would replace the earlier
// one.
void checkOutputsDistinct(const std::vector<FilePair>& pairs) {
    std::set<std::string> outputs;
    for (const FilePair& pair : pairs)
        if (!outputs.insert(pair.output).second)
            throw ToolError(pair.output, "two inputs would be written to this one output",
                            EXIT_REFUSED);
}

// Says the start note once the files are open, and draws the progress bar.
class RenderDisplay : public RenderObserver {
public:
    RenderDisplay(std::string label, bool showBar, std::string startNote)
        : label_(std::move(label)), showBar_(showBar), startNote_(std::move(startNote)) {}

    void started(int64_t totalFrames, int sampleRate) override {
        if (!startNote_.empty()) std::fprintf(stderr, "%s\n", startNote_.c_str());
        // The bar can be made only here, where the length and rate are known. The other two
        // callbacks use it unchecked, so started has to come first.
        bar_.emplace(label_, totalFrames, sampleRate, showBar_);
    }
    void advanced(int64_t framesDone) override { bar_->update(framesDone); }
    void finished() override { bar_->finish(); }

private:
    std::string label_;
    bool showBar_;
    std::string startNote_;
    std::optional<ProgressBar> bar_;
};

// Warnings always, other notes unless quiet.
void printNotes(const std::vector<std::string>& notes, bool quiet) {
    for (const std::string& note : notes)
        if (!quiet || note.starts_with("warning: "))
            std::fprintf(stderr, "vambrix: %s\n", note.c_str());
}

// The loudness rows of one render: printed as a table at once, or kept
// for the JSON printed after the last file.
void reportLoudness(const FilePair& pair, const RenderReport& report, bool json, bool quiet,
                    std::vector<LoudnessRow>& rows) {
    // Figures are absent when loudness was not measured; then there is no row to show or keep.
    if (!report.input || !report.output) return;
    std::vector<LoudnessRow> fileRows = {{"input", pair.input, *report.input},
                                         {"output", pair.output, *report.output}};
    // back() is the output row: the target and its gain describe what was written, so the input
    // row goes without them.
    if (report.target) {
        fileRows.back().targetLufs = report.target->targetLufs;
        fileRows.back().targetGainDb = report.target->gainDb;
    }
    rows.insert(rows.end(), fileRows.begin(), fileRows.end());
    if (!json && !quiet)
        std::printf("%s -> %s\n%s", pair.input.c_str(), pair.output.c_str(),
                    loudnessTable(fileRows).c_str());
}

}  // namespace

int runProcess(const ProcessCommand& command) {
    const std::vector<FilePair> pairs = filePairs(command);
    checkOutputsDistinct(pairs);
    const EngineSettings settings = engineSettings(command);
    // A copy, because the measuring choice below replaces the one in the command.
    RenderOptions options = command.render;
    const bool showProgress = !command.quiet && ProgressBar::terminalAttached();
    // The table and the JSON are all it is for; --quiet hides only the table.
    options.measureLoudness = !command.quiet || command.json;

    std::vector<LoudnessRow> rows;
    int worstExit = 0;
    std::string note = startNote(command);  // said once, with the first render
    for (const FilePair& pair : pairs) {
        try {
            const RenderJob job{pair.input, pair.output, settings, options};
            // The exchange leaves the note empty, so the second and later files start without one.
            RenderDisplay display(std::filesystem::path(pair.input).filename().string(),
                                  showProgress, std::exchange(note, ""));
            const RenderReport report = renderFile(job, &display);
            printNotes(report.notes, command.quiet);
            // Reached only after a successful render, so a failed file adds no rows to the JSON.
            reportLoudness(pair, report, command.json, command.quiet, rows);
        } catch (const ToolError& error) {
            // Only ToolError is held here; another kind of exception ends the whole run.
            printError(error.what());
            worstExit = std::max(worstExit, error.exitCode());
        }
    }
    // Printed once after the loop, so that standard output holds a single document for all files,
    // even when some of them failed.
    if (command.json) std::fputs(loudnessJson(rows).c_str(), stdout);
    return worstExit;
}

}  // namespace vambrix::tools
