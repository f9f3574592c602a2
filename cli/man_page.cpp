/*
 * Writes the manual page by walking the CLI11 command table and printing it as roff, between fixed
 * passages of text. manPage goes through the subcommands twice, once for the synopsis and once for
 * the detailed sections, and takes names, arguments and usage from the same formatter class for
 * both. Text from the table passes through roffText before the markup is added around it; escaping
 * afterwards would turn the font changes into visible backslashes.
 */
#include "cli/man_page.h"

#include <sstream>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/exit_codes.h"

namespace vambrix::tools {
namespace {

constexpr std::string_view USAGE_PREFIX = "Usage: ";

// "-o,--output-folder" as "\fB\-o\fR, \fB\-\-output\-folder\fR".
std::string boldNames(const std::string& names) {
    std::string out;
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ',');) {
        if (!out.empty()) out += ", ";
        out += "\\fB" + roffText(name) + "\\fR";
    }
    return out;
}

// One option as a tagged paragraph: names and argument as --help shows
// them, then the description.
void writeOption(std::ostream& out, const CLI::Formatter& format, const CLI::Option& option) {
    // Positionals are set in italics, as words the user replaces, and option names in bold, as
    // words typed literally.
    const bool positional = option.get_positional();
    std::string tag = positional ? "\\fI" + roffText(format.make_option_name(&option, true)) + "\\fR"
                                 : boldNames(format.make_option_name(&option, false));
    const std::string argument = format.make_option_opts(&option);
    // The formatter's argument text opens with a space. substr(1) drops it, because the tag adds
    // its own ahead of the font change.
    if (!argument.empty()) tag += " \\fI" + roffText(argument.substr(1)) + "\\fR";
    out << ".TP\n" << tag << "\n" << roffText(option.get_description()) << "\n";
}

// The usage line --help prints for a command, without its "Usage: ".
std::string usageLine(const CLI::Formatter& format, const CLI::App& command, const std::string& name) {
    std::string usage = format.make_usage(&command, name);
    // The trailing newlines go as well, since the text follows a .B request, which covers a single
    // line.
    if (usage.starts_with(USAGE_PREFIX)) usage.erase(0, USAGE_PREFIX.size());
    while (!usage.empty() && usage.back() == '\n') usage.pop_back();
    return usage;
}

void writeOptions(std::ostream& out, const CLI::Formatter& format, const CLI::App& command) {
    for (const CLI::Option* option : command.get_options()) writeOption(out, format, *option);
}

}  // namespace

std::string roffText(std::string_view text) {
    std::string out;
    // True from the start, because callers often place the result at the beginning of an output
    // line.
    bool lineStart = true;
    for (const char c : text) {
        // \& has no width but stops roff from reading the line as a request: ".in files" becomes
        // "\&.in files", where it would otherwise change the indent.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        // The input is read character by character and never rescanned, so the backslashes added
        // here are not escaped again.
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
        lineStart = c == '\n';
    }
    return out;
}

std::string manPage(const CLI::App& app, std::string_view presetsFolder) {
    const CLI::Formatter format;
    const std::string program = "vambrix";
    std::ostringstream out;
    // The NAME line cuts the program name and two more characters from the description: 7 + 2 = 9,
    // so "vambrix: renders" leaves "renders". A description shorter than 9 characters would make
    // substr throw.
    out << ".TH VAMBRIX 1 \"\" \"vambrix " VAMBRIX_VERSION "\" \"User Commands\"\n"
        << ".SH NAME\n"
        << "vambrix \\- " << roffText(app.get_description().substr(program.size() + 2)) << "\n"
        << ".SH SYNOPSIS\n";
    // The empty filter selects all declared subcommands. Called with no argument, get_subcommands
    // would return those seen in parsing, and nothing need have been parsed here.
    for (const CLI::App* command : app.get_subcommands({}))
        out << ".B " << roffText(usageLine(format, *command, program + " " + command->get_name()))
            << "\n.br\n";
    out << ".B vambrix \\-\\-version\n"
        << ".SH DESCRIPTION\n"
        << "Runs audio files through the five-band loudness engine of the Vambrix plug-ins, "
           "offline, and measures their loudness (EBU R 128).\n"
        << "Without a command, and with \\fBhelp\\fR, it lists the commands.\n"
        << ".SH OPTIONS\n";
    writeOptions(out, format, app);
    out << ".SH COMMANDS\n";
    for (const CLI::App* command : app.get_subcommands({})) {
        out << ".SS \"" << roffText(command->get_name()) << "\"\n"
            << ".B " << roffText(usageLine(format, *command, program + " " + command->get_name()))
            << "\n.PP\n"
            << roffText(command->get_description()) << "\n";
        writeOptions(out, format, *command);
    }
    // The exit statuses below are printed from the constants the commands return, so the numbers
    // follow them; the wording beside each has to be kept in step by hand.
    out << ".SH FILES\n"
        << ".TP\n\\fI" << roffText(presetsFolder) << "\\fR\n"
        << "The presets as settings files, one \\fINAME\\fR.in each. vambrix reads them from "
           "\\fIshare/vambrix/presets\\fR in the folder above the one that holds it, so that a "
           "moved installation reads its own; "
           "\\fB\\-\\-preset\\fR \\fINAME\\fR reads them from there, and a file there takes "
           "the place of the built-in preset of the same name.\n"
        << ".TP\n\\fI$HOME/Vambrix.in\\fR, \\fI$HOME/Vambrix.html\\fR\n"
        << "The plug-ins' settings file and status page; the renderer reads settings only "
           "from the file named with \\fB\\-\\-settings\\fR.\n"
        << ".SH EXIT STATUS\n"
        << ".TP\n" << EXIT_DONE << "\nall done (with warnings or not)\n"
        << ".TP\n" << EXIT_FILE_ERROR << "\na file could not be read or written\n"
        << ".TP\n" << EXIT_REFUSED
        << "\noptions, audio or settings the renderer does not take (a usage error, more "
           "than two channels, a container that cannot hold the requested samples, settings "
           "far out of range under which the engine's whole output is silence)\n";
    return out.str();
}

}  // namespace vambrix::tools
