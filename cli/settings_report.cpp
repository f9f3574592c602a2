#include "cli/settings_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <filesystem>
#include <optional>
#include <system_error>

#include "engine/engine.h"
#include "settings/key_index.h"
#include "settings/key_ranges.h"
#include "settings/number_text.h"
#include "settings/settings_reader.h"
#include "settings/refresh.h"
#include "settings/token_reader.h"
#include "audio_io/file_info.h"
#include "render/demo_signal.h"
#include "render/engine_host.h"
#include "render/engine_resets.h"

namespace vambrix::tools {
namespace {

// A field the reader has not written: no conversion gives NaN; a count
// can be any integer, so it is marked twice, and written if it changed
// from either mark.
constexpr double UNSET_REAL = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t UNSET_LOW = std::numeric_limits<int32_t>::min();
constexpr int32_t UNSET_HIGH = std::numeric_limits<int32_t>::max();

// Spellings this close to a key (letters changed, added or dropped), of
// words at least this long, are taken for a slip of the keyboard.
constexpr size_t NEAR_MISS_EDITS = 2;
constexpr size_t NEAR_MISS_SHORTEST = 5;

// The text read over every field at an "unset" mark.
EngineParams readOverMarks(std::string_view text, int32_t integerMark) {
    EngineParams params = defaultEngineParams();
    for (const ParamKey& key : paramKeys()) {
        if (key.integer != nullptr) params.*key.integer = integerMark;
        else params.*key.real = UNSET_REAL;
    }
    readSettingsText(params, text);
    return params;
}

bool isSet(const EngineParams& low, const EngineParams& high, const ParamKey& key) {
    if (key.integer != nullptr)
        return low.*key.integer != UNSET_LOW || high.*key.integer != UNSET_HIGH;
    return !std::isnan(low.*key.real);
}

// The held value back in the file's unit.
double fileValue(const EngineParams& params, const ParamKey& key) {
    if (key.integer != nullptr) return params.*key.integer;
    return fileValueOfField(key.rule, params.*key.real);
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Letters to change, add or drop to turn one word into the other, counted
// up to `limit` + 1.
size_t editDistance(std::string_view a, std::string_view b, size_t limit) {
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit)
        return limit + 1;
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const size_t change = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({change, above + 1, row[j - 1] + 1});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string digitsOf(std::string_view word) {
    std::string digits;
    for (char c : word)
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    return digits;
}

bool spellsLikeAKey(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_';
    });
}

// The key a word that is no key was probably meant to be: the same but
// for case, or a few letters off with the same band digits (a comment
// that speaks of "coupling" means no key).
std::optional<std::string_view> keyMeant(std::string_view word) {
    if (!spellsLikeAKey(word)) return std::nullopt;
    const std::string lower = lowerCase(word);
    const std::string digits = digitsOf(word);
    std::optional<std::string_view> closest;
    size_t fewest = NEAR_MISS_EDITS + 1;
    for (const ParamKey& key : paramKeys()) {
        const std::string keyLower = lowerCase(key.key);
        if (keyLower == lower) return key.key;
        if (word.size() < NEAR_MISS_SHORTEST || digitsOf(key.key) != digits) continue;
        const size_t edits = editDistance(lower, keyLower, NEAR_MISS_EDITS);
        if (edits < fewest) {
            fewest = edits;
            closest = key.key;
        }
    }
    return closest;
}

std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value + 0.0);
    return text;
}

std::string quoted(std::string_view word) {
    std::string text = "'";
    text += word;
    text += "'";
    return text;
}

constexpr std::string_view ASSIGNMENT = "=";

bool looksLikeANumber(std::string_view token) {
    return !token.empty() && (std::isdigit(static_cast<unsigned char>(token[0])) ||
                              ((token[0] == '-' || token[0] == '+' || token[0] == '.') &&
                               token.size() > 1));
}

// The text with its comment lines (those that start with '#'), whose
// words are meant for people, left empty: every other word stays on its
// line.
std::string withoutComments(std::string_view text) {
    std::string kept;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] != '#') kept += line;
        kept += '\n';
        start = end + 1;
    }
    return kept;
}

// The line, from 1, of a token that TokenReader found in `text`.
int lineOf(std::string_view text, std::string_view token) {
    const auto offset = static_cast<size_t>(token.data() - text.data());
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The tokens of `text`, each with its line.
struct Token {
    std::string_view text;
    int line;
};
std::vector<Token> tokensOf(std::string_view text) {
    std::vector<Token> tokens;
    TokenReader reader(text);
    for (std::string_view token; reader.next(token);) tokens.push_back({token, lineOf(text, token)});
    return tokens;
}

// A number written with a comma for its decimal point ("0,3"): the
// engine reads the digits before the comma and stops there.
bool hasDecimalComma(std::string_view value) {
    const size_t comma = value.find(',');
    const auto digit = [&value](size_t i) {
        return i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]));
    };
    return comma != std::string_view::npos && comma > 0 && digit(comma - 1) && digit(comma + 1);
}

std::string withPoint(std::string_view value) {
    std::string text(value);
    std::replace(text.begin(), text.end(), ',', '.');
    return text;
}

// What the words of the file look like they were meant to do.
void checkWords(std::string_view fileText, std::vector<SettingsWarning>& warnings) {
    const std::string text = withoutComments(fileText);
    const std::vector<Token> tokens = tokensOf(text);
    const auto warn = [&warnings](const Token& token, std::string warning) {
        warnings.push_back({std::string(token.text), token.line, std::move(warning)});
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i].text;
        if (findParamKey(token) != NO_KEY) {
            if (i + 1 < tokens.size() && looksLikeANumber(tokens[i + 1].text))
                warn(tokens[i], quoted(token) + " is followed by the number " +
                                    quoted(tokens[i + 1].text) +
                                    " where the separator goes: the value is read from the "
                                    "word after it");
            else if (i + 2 < tokens.size() && hasDecimalComma(tokens[i + 2].text))
                warn(tokens[i], std::string(token) + " = " + std::string(tokens[i + 2].text) +
                                    ": a decimal comma; the engine reads the number only up "
                                    "to the comma, " +
                                    numberText(parseLeadingNumber(tokens[i + 2].text)) +
                                    " (write a point: " + withPoint(tokens[i + 2].text) +
                                    ")");
            i += 2;  // its separator and its value
            continue;
        }
        const bool givenAValue =
            (i + 1 < tokens.size() && tokens[i + 1].text == ASSIGNMENT) ||
            (token.size() > 1 && token.ends_with(ASSIGNMENT));
        const std::optional<std::string_view> meant = keyMeant(token);
        if (meant)
            warn(tokens[i], quoted(token) +
                                " is not a key (keys are spelled as in the table and case "
                                "matters); did you mean " +
                                quoted(*meant) + "?");
        else if (givenAValue)
            warn(tokens[i], quoted(token) +
                                " is followed by a separator but is not a key; it is skipped");
    }
}

// Values outside what the README calls sensible.
void checkRange(const ParamKey& key, double value, int line, std::vector<SettingsWarning>& warnings) {
    if (key.rule == ParamRule::Lookahead || inRange(acceptedRange(key), value)) return;
    const std::string setting = std::string(key.key) + " = " + numberText(value);
    const auto warn = [&](const std::string& text) {
        warnings.push_back({std::string(key.key), line, text});
    };
    switch (key.rule) {
        case ParamRule::Time:
            if (value < 0.0)
                warn(setting + ": a negative time; times are seconds above 0");
            break;
        case ParamRule::RisingRate:
        case ParamRule::FallingRate:
            if (value < 0.0)
                warn(setting + ": a negative rate turns the direction round");
            break;
        case ParamRule::Count:
            if (value < 0.0) warn(setting + ": a negative count of frames");
            break;
        case ParamRule::Emphasis:
            if (value < 0.0) warn(setting + ": a negative pre-emphasis time");
            break;
        default: break;
    }
}

// Look-aheads beyond their bounds are held at them, so the held value
// cannot tell: the file's own words do.
void checkLookaheads(std::string_view text, std::vector<SettingsWarning>& warnings) {
    const std::vector<Token> tokens = tokensOf(text);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const size_t k = findParamKey(tokens[i].text);
        if (k == NO_KEY || paramKeys()[k].rule != ParamRule::Lookahead) continue;
        if (i + 2 >= tokens.size()) break;
        const int64_t frames = parseLeadingInteger(tokens[i + 2].text);
        if (!inRange(acceptedRange(paramKeys()[k]), static_cast<double>(frames)))
            warnings.push_back({std::string(tokens[i].text), tokens[i].line,
                                std::string(tokens[i].text) + " = " + std::to_string(frames) +
                                    ": look-aheads are held between 0 and " +
                                    std::to_string(LOOKAHEAD_MAX) + " frames"});
        i += 2;
    }
}

// The line where each key is last given a value (0: nowhere), as the
// reader walks the words: a key, its separator, its value.
std::vector<int> lastLines(std::string_view text) {
    std::vector<int> lines(paramKeys().size(), 0);
    const std::vector<Token> tokens = tokensOf(text);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const size_t k = findParamKey(tokens[i].text);
        if (k == NO_KEY) continue;
        lines[k] = tokens[i].line;
        i += 2;
    }
    return lines;
}

// The engine over CHECK_RUN_SECONDS of the demo signal, as a host runs it
// with this text for its settings file: what it could not compute.
std::optional<SettingsWarning> checkEngineRun(std::string_view text, const EngineParams& base) {
    const auto frames = static_cast<int64_t>(CHECK_RUN_SECONDS * SAMPLE_RATE);
    const std::vector<float> program = demoSignal(frames, SAMPLE_RATE);
    std::unique_ptr<EngineState> state = loadEngine();
    state->params = base;
    const auto refresh = [text](EngineState& s) { refreshSettingsFromText(s, "", text); };
    refresh(*state);
    constexpr int32_t BLOCK = 1024;
    std::vector<float> left(BLOCK), right(BLOCK);
    for (int64_t done = 0; done < frames; done += BLOCK) {
        const auto block = static_cast<int32_t>(std::min<int64_t>(BLOCK, frames - done));
        for (int32_t i = 0; i < block; ++i) {
            left[static_cast<size_t>(i)] = program[static_cast<size_t>((done + i) * STEREO)];
            right[static_cast<size_t>(i)] = program[static_cast<size_t>((done + i) * STEREO + 1)];
        }
        processBlock(*state, left.data(), right.data(), left.data(), right.data(), block,
                     REPLACE_OUTPUT, refresh);
    }
    const EngineResets resets = engineView(*state).resets;
    if (!anyResets(resets)) return std::nullopt;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", CHECK_RUN_SECONDS);
    return SettingsWarning{"", 0,
                           "run over " + std::string(seconds) +
                               " s of generated program material, " +
                               resetsText(resets, static_cast<uint64_t>(frames)) +
                               "; settings values far out of range"};
}

}  // namespace

std::string warningLine(const SettingsWarning& warning) {
    if (warning.line == 0) return warning.text;
    return "line " + std::to_string(warning.line) + ": " + warning.text;
}

SettingsCheck checkSettingsText(std::string_view fileText, const EngineParams& base) {
    // The words as the engine reads them.
    const std::string_view text = textAfterByteOrderMark(fileText);
    SettingsCheck check;
    const EngineParams low = readOverMarks(text, UNSET_LOW);
    const EngineParams high = readOverMarks(text, UNSET_HIGH);
    const std::vector<int> lines = lastLines(text);
    for (size_t k = 0; k < paramKeys().size(); ++k) {
        const ParamKey& key = paramKeys()[k];
        if (!isSet(low, high, key)) continue;
        const double value = fileValue(low, key);
        check.settings.push_back({key.key, value, ruleUnit(key.rule)});
        checkRange(key, value, lines[k], check.warnings);
    }
    checkLookaheads(text, check.warnings);
    checkWords(text, check.warnings);
    std::stable_sort(check.warnings.begin(), check.warnings.end(),
                     [](const SettingsWarning& a, const SettingsWarning& b) {
                         return a.line < b.line;
                     });
    EngineParams applied = base;
    readSettingsText(applied, text);
    if (allSwitchesOff(applied))
        check.warnings.push_back(
            {"", 0,
             "every output switch is 0, so the output is silent (a --preset under the file "
             "switches the bands on)"});
    else if (std::optional<SettingsWarning> run = checkEngineRun(text, base))
        check.warnings.push_back(std::move(*run));
    return check;
}

// The engine reads no further than SETTINGS_READ_MAX bytes, so keys beyond
// them would be lost without a word.
SettingsCheck checkSettingsFile(const std::string& path, const EngineParams& base) {
    SettingsCheck check = checkSettingsText(readSettingsFileText(path), base);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > SETTINGS_READ_MAX)
        check.warnings.push_back({"", 0,
                                  "the file holds " + std::to_string(size) +
                                      " bytes; the engine reads only the first " +
                                      std::to_string(SETTINGS_READ_MAX) +
                                      " and ignores the rest"});
    return check;
}

}  // namespace vambrix::tools
