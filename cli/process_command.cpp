/*
 * Renders one or more audio files, in parallel where allowed, and reports on them. runProcess
 * pairs inputs with outputs and makes its checks before any render starts, then gives Batch a
 * function that renders one pair into a FileOutcome. Batch hands the outcomes back in input order
 * on the calling thread, where notes, errors and tables are printed. The JSON and the batch page
 * come last, from the complete list. An outcome's index is its pair's index throughout, so the two
 * lists must keep the same order.
 */
#include "cli/process_command.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "cli/json_report.h"
#include "report/batch_page.h"
#include "report/report_files.h"
#include "report/report_page.h"
#include "cli/check_command.h"
#include "metering/loudness.h"
#include "render/presets.h"
#include "cli/progress_bar.h"
#include "render/render_file.h"
#include "cli/startup_checks.h"
#include "base/tool_error.h"

namespace vambrix::tools {
namespace {

constexpr size_t IN_AND_OUT = 2;

struct FilePair {
    std::string input;
    std::string output;
};

// Without a folder there must be exactly two names, input and output; with one, each name is an
// input and its output name is derived.
std::vector<FilePair> filePairs(const ProcessCommand& command) {
    if (!command.outputFolder) {
        if (command.files.size() != IN_AND_OUT)
            throw ToolError("process", "give IN OUT, or several inputs with -o DIR", EXIT_REFUSED);
        return {{command.files[0], command.files[1]}};
    }
    if (!std::filesystem::is_directory(*command.outputFolder))
        throw ToolError(*command.outputFolder, "no such folder for the outputs");
    std::vector<FilePair> pairs;
    for (const std::string& input : command.files) {
        // Standard input has no file name to derive an output name from.
        if (input == STANDARD_STREAM)
            throw ToolError(input, "standard input needs an output of its own: give - OUT",
                            EXIT_REFUSED);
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
    settings.liveSettings = command.liveSettings;
    settings.statusPage = command.statusPage;
    // Both paths are tested now, so that a bad one stops the command before any audio is rendered.
    if (command.settingsFile) checkReadable(*command.settingsFile);
    if (command.statusPage) checkStatusPageWritable(*command.statusPage);
    // The pointer is deliberately left null when there is a settings file and no named preset;
    // reportSettings and runProcess test for that.
    if (command.preset) settings.preset = &chosenPreset(*command.preset);
    else if (!command.settingsFile) settings.preset = findPreset(DEFAULT_PRESET_NAME);
    return settings;
}

// Which preset NAME is: the built-in one, or the file of the installed
// folder that takes its place.
std::string presetOrigin(std::string_view name) {
    const Preset* preset = findPreset(name);
    const auto shipped = shippedPresets();
    // Compared by address and not by name, because an installed preset may bear the name of a
    // built-in one.
    const bool builtIn = std::any_of(shipped.begin(), shipped.end(),
                                     [preset](const Preset& p) { return &p == preset; });
    if (builtIn) return "the built-in preset '" + std::string(name) + "'";
    return "the preset '" + std::string(name) + "' from " +
           (installedPresetsFolder() / (std::string(name) + ".in")).string();
}

std::string startNote(const ProcessCommand& command) {
    // With a settings file there is no note, even if a preset is applied under it.
    if (command.quiet || command.settingsFile) return "";
    if (!command.preset)
        return "vambrix: no --settings given, using " + presetOrigin(DEFAULT_PRESET_NAME);
    return "vambrix: using " + presetOrigin(*command.preset);
}

void checkOutputsDistinct(const std::vector<FilePair>& pairs) {
    // insert reports false for a path already in the set. With an output folder this happens when
    // two inputs derive the same file name; rendering both would leave just one result.
    std::set<std::string> outputs;
    for (const FilePair& pair : pairs)
        if (!outputs.insert(pair.output).second)
            throw ToolError(pair.output, "two inputs would be written to this one output",
                            EXIT_REFUSED);
}

// Says the start note once, when the first render has its files open, and
// draws the progress bar.
class RenderDisplay : public RenderObserver {
public:
    // The flag and the note are kept by reference and shared by the displays of the batch, so they
    // must outlive each display.
    RenderDisplay(std::string label, bool showBar, std::once_flag& noteSaid,
                  const std::string& startNote)
        : label_(std::move(label)), showBar_(showBar), noteSaid_(noteSaid), startNote_(startNote) {}

    void started(int64_t totalFrames, int sampleRate) override {
        // Renders may start at the same moment on several threads; call_once lets one of them
        // print.
        std::call_once(noteSaid_, [this] {
            if (!startNote_.empty()) std::fprintf(stderr, "%s\n", startNote_.c_str());
        });
        // The bar is created here because its length is not known earlier. advanced and finished
        // use it unchecked, so started must be called before them.
        bar_.emplace(label_, totalFrames, sampleRate, showBar_);
    }
    void advanced(int64_t framesDone) override { bar_->update(framesDone); }
    void finished() override { bar_->finish(); }

private:
    std::string label_;
    bool showBar_;
    std::once_flag& noteSaid_;
    const std::string& startNote_;
    std::optional<ProgressBar> bar_;
};

// How one input fared.
struct FileOutcome {
    // Decides between done and failed. A render whose report page could not be written still has
    // this set and counts as done.
    std::optional<RenderReport> report;  // absent: failed
    std::string error;
    int exitCode = EXIT_DONE;
    // Rendered, but its report could not be written.
    std::string reportError;
    std::string reportPage;  // where its report page went; empty for none
};

// Where the reports go: the checks before any render starts.
void checkReportRequests(const ProcessCommand& command, const std::vector<FilePair>& pairs) {
    // One named file cannot hold the reports of several inputs.
    if ((command.reportFile || command.reportJson) && pairs.size() != 1)
        throw ToolError(command.reportFile ? "--report-file" : "--report-json",
                        "names one file, for one input; with several, --report writes one "
                        "beside each output",
                        EXIT_REFUSED);
    // A page beside the output needs an output path, and standard output has none.
    if (command.report && !command.reportFile && pairs.size() == 1 &&
        pairs[0].output == STANDARD_STREAM)
        throw ToolError("--report", "the output is standard output: give --report-file FILE",
                        EXIT_REFUSED);
    // Refuses standard output and the render's own output file, which the report would overwrite.
    for (const std::optional<std::string>& file : {command.reportFile, command.reportJson})
        if (file && (*file == STANDARD_STREAM || (pairs.size() == 1 && *file == pairs[0].output)))
            throw ToolError(*file, "cannot take a report: name a file of its own", EXIT_REFUSED);
}

// The settings as the report shows them.
report::ReportSettings reportSettings(const ProcessCommand& command,
                                      const EngineSettings& settings) {
    report::ReportSettings shown;
    // The preset goes first because the settings file's description quotes its source: "the
    // settings file my.in, over the built-in preset 'x'". The file's text then replaces the
    // preset's.
    if (settings.preset != nullptr) {
        shown.preset = std::string(settings.preset->name);
        shown.text = std::string(settings.preset->text);
        shown.source = presetOrigin(settings.preset->name);
    }
    if (settings.settingsFile) {
        shown.source = "the settings file " + *settings.settingsFile +
                       (settings.preset != nullptr ? ", over " + shown.source : "");
        // Read once, before the renders, so with live settings the report shows the text as it was
        // at the start.
        shown.text = readSettingsFileText(*settings.settingsFile);
        if (command.liveSettings) shown.source += ", read again at every refresh";
    }
    if (shown.source.empty()) shown.source = "the engine's defaults";
    shown.ceilingDbtp = command.render.ceilingDbtp;
    shown.targetLufs = command.render.targetLufs;
    return shown;
}

// The page (and the JSON) of one render; a failure is kept in `outcome`.
void writeReports(const ProcessCommand& command, const FilePair& pair,
                  const report::ReportSettings& settings, const RenderTrace& trace,
                  FileOutcome& outcome) {
    // Dereferences the render's report, so this may be called only after a successful render.
    const report::ReportInput input{pair.input, pair.output, settings, *outcome.report, trace};
    try {
        if (command.report || command.reportFile) {
            // A page named explicitly wins over the one beside the output.
            const std::string page =
                command.reportFile ? *command.reportFile : report::reportPathFor(pair.output);
            report::writeReportFile(page, report::reportPage(input));
            // Set after the write, so that the batch page links only to pages that were written.
            outcome.reportPage = page;
        }
        if (command.reportJson)
            report::writeReportFile(*command.reportJson, report::reportJson(input));
    } catch (const ToolError& error) {
        // The audio is already rendered, so the failure is noted beside the result and does not
        // replace it.
        outcome.reportError = error.what();
    }
}

// With -o, the page of the whole batch in the folder.
void writeBatchPage(const std::string& folder, const std::vector<FilePair>& pairs,
                    const std::vector<FileOutcome>& outcomes) {
    std::vector<report::BatchRow> rows;
    for (size_t i = 0; i < pairs.size(); ++i) {
        report::BatchRow row{pairs[i].input, pairs[i].output, "", outcomes[i].error, {}, {}, {}};
        if (const std::optional<RenderReport>& r = outcomes[i].report) {
            row.in = r->input;
            row.out = r->output;
            // Ordinary notes are left out of the page; the prefix is what marks a warning.
            for (const std::string& note : r->notes)
                if (note.starts_with("warning: ")) row.warnings.push_back(note);
            // The link is relative to the folder: out/a.report.html seen from out is
            // a.report.html, which still works when the folder is moved.
            if (!outcomes[i].reportPage.empty())
                row.reportLink =
                    std::filesystem::proximate(outcomes[i].reportPage, folder).string();
            else
                row.error = outcomes[i].reportError;
        }
        rows.push_back(std::move(row));
    }
    report::writeReportFile((std::filesystem::path(folder) / report::BATCH_PAGE_NAME).string(),
                            report::batchPage(rows));
}

// Warnings always, other notes unless quiet.
void printNotes(const std::vector<std::string>& notes, bool quiet) {
    for (const std::string& note : notes)
        if (!quiet || note.starts_with("warning: "))
            std::fprintf(stderr, "vambrix: %s\n", note.c_str());
}

std::vector<LoudnessRow> loudnessRows(const FilePair& pair, const RenderReport& report) {
    // Loudness is absent when it was not measured. The empty result tells the caller to print no
    // table and gives the JSON an empty list.
    if (!report.input || !report.output) return {};
    std::vector<LoudnessRow> rows = {{"input", pair.input, *report.input},
                                     {"output", pair.output, *report.output}};
    // back() is the output row: encodings and target describe what was written, not the input.
    rows.back().encodings = report.encodings;
    if (report.target) {
        rows.back().targetLufs = report.target->targetLufs;
        rows.back().targetGainDb = report.target->gainDb;
        rows.back().targetMeasuringPasses = report.target->correctionPasses;
    }
    return rows;
}

// One entry per input: its files, whether it was rendered, why not, what
// the engine could not compute, and its loudness rows.
std::string filesReport(const std::vector<FilePair>& pairs, const std::vector<FileOutcome>& outcomes) {
    std::vector<FileEntry> entries;
    for (size_t i = 0; i < pairs.size(); ++i) {
        FileEntry entry;
        entry.input = pairs[i].input;
        entry.output = pairs[i].output;
        entry.done = outcomes[i].report.has_value();
        entry.reason = outcomes[i].error;
        // The report may be read only for a finished render; a failed entry keeps zero counts and
        // no rows.
        if (entry.done) {
            const EngineResets& resets = outcomes[i].report->engineResets;
            entry.engineDroppedFrames = resets.droppedFrames;
            entry.engineBandResets = resets.bandResets;
            entry.rows = loudnessRows(pairs[i], *outcomes[i].report);
        }
        entries.push_back(std::move(entry));
    }
    return filesJson(entries);
}

// The cores this process may run on.
int coresAvailable() {
    cpu_set_t cores;
    // The affinity mask respects limits set on the process: confined to 4 cores of a 16-core
    // machine, it gives 4. The fallback can report 0 for unknown, hence the minimum of 1.
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return CPU_COUNT(&cores);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Renders the inputs on `workers` threads; `finished(i)` is called in
// input order, each as soon as it and all before it are done.
class Batch {
public:
    // Both lists get their full size here, so workers fill their own slots and nothing is
    // reallocated while references are in use.
    Batch(size_t count, const std::function<FileOutcome(size_t)>& render)
        : render_(render), outcomes_(count), done_(count, false) {}

    void run(size_t workers, const std::function<void(size_t, const FileOutcome&)>& finished) {
        // With one worker, or no inputs, everything runs on the calling thread without locks.
        if (workers <= 1) {
            for (size_t i = 0; i < outcomes_.size(); ++i) {
                outcomes_[i] = render_(i);
                finished(i, outcomes_[i]);
            }
            return;
        }
        // A jthread joins when destroyed, so run does not return, even by an exception from
        // `finished`, while a worker still uses this object.
        std::vector<std::jthread> threads;
        for (size_t w = 0; w < workers; ++w) threads.emplace_back([this] { work(); });
        for (size_t reported = 0; reported < outcomes_.size(); ++reported) {
            std::unique_lock lock(mutex_);
            // The predicate covers a wake-up for another input and a result that came before the
            // wait. If input 2 finishes first, it is held until 0 and 1 have been reported, then
            // passes at once.
            doneChanged_.wait(lock, [&] { return done_[reported]; });
            // Released so that printing does not hold up the workers. The slot can be read without
            // the lock because it is not written again once marked done.
            lock.unlock();
            finished(reported, outcomes_[reported]);
        }
    }

    const std::vector<FileOutcome>& outcomes() const { return outcomes_; }

private:
    void work() {
        // The atomic increment gives each index to one worker. A worker stops on drawing an index
        // past the end, so 3 inputs with 2 workers leave the counter at 5.
        for (size_t i; (i = next_++) < outcomes_.size();) {
            // Rendered outside the lock; holding it here would make the workers take turns.
            FileOutcome outcome = render_(i);
            {
                // The outcome is stored before its flag is set, under the mutex the waiting thread
                // takes to read the flag.
                const std::lock_guard lock(mutex_);
                outcomes_[i] = std::move(outcome);
                done_[i] = true;
            }
            doneChanged_.notify_all();
        }
    }

    std::function<FileOutcome(size_t)> render_;
    std::vector<FileOutcome> outcomes_;
    // Vector<bool> packs its flags into shared words, so even writes to different indexes need the
    // mutex.
    std::vector<bool> done_;
    std::atomic<size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable doneChanged_;
};

}  // namespace

int runProcess(const ProcessCommand& command) {
    // From here to the settings warnings nothing is rendered, so a refused request leaves no
    // outputs half done.
    const std::vector<FilePair> pairs = filePairs(command);
    checkOutputsDistinct(pairs);
    checkReportRequests(command, pairs);
    const EngineSettings settings = engineSettings(command);
    const bool reporting = command.report || command.reportFile || command.reportJson;
    const report::ReportSettings shownSettings =
        reporting ? reportSettings(command, settings) : report::ReportSettings{};
    if (settings.settingsFile) {
        // The file is judged over the same base the render uses: the defaults, with the preset on
        // top if there is one.
        EngineParams base = defaultEngineParams();
        if (settings.preset != nullptr) applyPreset(base, *settings.preset);
        warnAboutSettings(*settings.settingsFile, base);
    }
    RenderOptions options = command.render;
    // The table and the JSON are all it is for; --quiet hides only the table.
    options.measureLoudness = !command.quiet || command.json;
    // Renders side by side would write one status page in turn.
    const int jobs = command.statusPage ? 1 : command.jobs.value_or(coresAvailable());
    // More threads than inputs would have nothing to do: 3 inputs on 8 cores give 3 workers.
    const size_t workers = std::min(pairs.size(), static_cast<size_t>(jobs));
    // One bar at a time; several renders at once show none.
    const bool showProgress = !command.quiet && ProgressBar::terminalAttached() && workers == 1;
    // Audio on standard output: what is printed goes to standard error.
    std::FILE* const report = pairs.size() == 1 && pairs[0].output == "-" ? stderr : stdout;

    // This and the flag are declared before the batch, whose render function refers to both.
    const std::string note = startNote(command);
    std::once_flag noteSaid;
    // Runs on a worker thread when there are several. Standard exceptions become a failed outcome,
    // so one bad input does not stop the others.
    Batch batch(pairs.size(), [&](size_t i) {
        FileOutcome outcome;
        try {
            RenderDisplay display(std::filesystem::path(pairs[i].input).filename().string(),
                                  showProgress, noteSaid, note);
            // Local to one input, and passed on only when a report was asked for.
            RenderTrace trace;
            outcome.report = renderFile({pairs[i].input, pairs[i].output, settings, options,
                                         reporting ? &trace : nullptr},
                                        &display);
            if (reporting) writeReports(command, pairs[i], shownSettings, trace, outcome);
        } catch (const ToolError& error) {
            outcome.error = error.what();
            outcome.exitCode = error.exitCode();
        } catch (const std::exception& error) {
            // On a worker thread nothing else would catch it.
            outcome.error = pairs[i].input + ": " + error.what();
            outcome.exitCode = EXIT_FILE_ERROR;
        }
        return outcome;
    });
    // These two need no lock: the function that changes them is called on this thread, also when
    // the renders are not.
    int worstExit = EXIT_DONE;
    size_t failed = 0;
    batch.run(workers, [&](size_t i, const FileOutcome& outcome) {
        if (!outcome.report) {
            printError(outcome.error);
            // The highest exit code among the inputs becomes the command's.
            worstExit = std::max(worstExit, outcome.exitCode);
            ++failed;
            return;
        }
        printNotes(outcome.report->notes, command.quiet);
        // A lost report raises the exit code but leaves the file counted as done.
        if (!outcome.reportError.empty()) {
            printError(outcome.reportError);
            worstExit = std::max(worstExit, static_cast<int>(EXIT_FILE_ERROR));
        }
        const std::vector<LoudnessRow> rows = loudnessRows(pairs[i], *outcome.report);
        if (!rows.empty() && !command.json && !command.quiet)
            std::fprintf(report, "%s -> %s\n%s", pairs[i].input.c_str(), pairs[i].output.c_str(),
                         loudnessTable(rows).c_str());
    });
    // With 5 inputs of which 2 failed, this prints "3 done, 2 failed".
    if (pairs.size() > 1 && !command.quiet)
        std::fprintf(stderr, "vambrix: %zu done, %zu failed\n", pairs.size() - failed, failed);
    // Printed once after the last render, so that the output is a single document holding the
    // failed inputs too.
    if (command.json) std::fputs(filesReport(pairs, batch.outcomes()).c_str(), report);
    // Needs the outcomes of the whole batch, including the report links, so it comes after run.
    // Failing to write it does not undo the renders.
    if (command.report && command.outputFolder) {
        try {
            writeBatchPage(*command.outputFolder, pairs, batch.outcomes());
        } catch (const ToolError& error) {
            printError(error.what());
            worstExit = std::max(worstExit, static_cast<int>(EXIT_FILE_ERROR));
        }
    }
    return worstExit;
}

}  // namespace vambrix::tools
