#include "cli/settings_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <optional>

#include "settings/key_index.h"
#include "settings/key_ranges.h"
#include "settings/number_text.h"
#include "settings/settings_reader.h"
#include "settings/token_reader.h"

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

// The text without its comment lines (those that start with '#'), whose
// words are meant for people.
std::string withoutComments(std::string_view text) {
    std::string kept;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] != '#') {
            kept += line;
            kept += '\n';
        }
        start = end + 1;
    }
    return kept;
}

// What the words of the file look like they were meant to do.
void checkWords(std::string_view fileText, std::vector<std::string>& warnings) {
    const std::string text = withoutComments(fileText);
    std::vector<std::string_view> tokens;
    TokenReader reader(text);
    for (std::string_view token; reader.next(token);) tokens.push_back(token);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        if (findParamKey(token) != NO_KEY) {
            if (i + 1 < tokens.size() && looksLikeANumber(tokens[i + 1]))
                warnings.push_back(quoted(token) + " is followed by the number " +
                                   quoted(tokens[i + 1]) +
                                   " where the separator goes: the value is read from the word "
                                   "after it");
            i += 2;  // its separator and its value
            continue;
        }
        const bool givenAValue =
            (i + 1 < tokens.size() && tokens[i + 1] == ASSIGNMENT) ||
            (token.size() > 1 && token.ends_with(ASSIGNMENT));
        const std::optional<std::string_view> meant = keyMeant(token);
        if (meant)
            warnings.push_back(quoted(token) +
                               " is not a key (keys are spelled as in the table and case "
                               "matters); did you mean " +
                               quoted(*meant) + "?");
        else if (givenAValue)
            warnings.push_back(quoted(token) +
                               " is followed by a separator but is not a key; it is skipped");
    }
}

// Values outside what the README calls sensible.
void checkRange(const ParamKey& key, double value, std::vector<std::string>& warnings) {
    if (key.rule == ParamRule::Lookahead || inRange(acceptedRange(key), value)) return;
    const std::string setting = std::string(key.key) + " = " + numberText(value);
    switch (key.rule) {
        case ParamRule::Time:
            if (value < 0.0)
                warnings.push_back(setting + ": a negative time; times are seconds above 0");
            break;
        case ParamRule::RisingRate:
        case ParamRule::FallingRate:
            if (value < 0.0)
                warnings.push_back(setting + ": a negative rate turns the direction round");
            break;
        case ParamRule::Count:
            if (value < 0.0) warnings.push_back(setting + ": a negative count of frames");
            break;
        case ParamRule::Emphasis:
            if (value < 0.0) warnings.push_back(setting + ": a negative pre-emphasis time");
            break;
        default: break;
    }
}

// Look-aheads beyond their bounds are held at them, so the held value
// cannot tell: the file's own words do.
void checkLookaheads(std::string_view text, std::vector<std::string>& warnings) {
    TokenReader reader(text);
    for (std::string_view token; reader.next(token);) {
        const size_t k = findParamKey(token);
        if (k == NO_KEY || paramKeys()[k].rule != ParamRule::Lookahead) continue;
        std::string_view value;
        if (!reader.next(value) || !reader.next(value)) break;
        const int64_t frames = parseLeadingInteger(value);
        if (!inRange(acceptedRange(paramKeys()[k]), static_cast<double>(frames)))
            warnings.push_back(std::string(token) + " = " + std::to_string(frames) +
                               ": look-aheads are held between 0 and " +
                               std::to_string(LOOKAHEAD_MAX) + " frames");
    }
}


}  // namespace

bool allSwitchesOff(const EngineParams& params) {
    return std::all_of(std::begin(BAND_FIELDS), std::end(BAND_FIELDS),
                       [&](const BandFields& band) { return params.*band.outSwitch == 0; });
}

SettingsCheck checkSettingsText(std::string_view text, const EngineParams& base) {
    SettingsCheck check;
    const EngineParams low = readOverMarks(text, UNSET_LOW);
    const EngineParams high = readOverMarks(text, UNSET_HIGH);
    for (const ParamKey& key : paramKeys()) {
        if (!isSet(low, high, key)) continue;
        const double value = fileValue(low, key);
        check.settings.push_back({key.key, value, ruleUnit(key.rule)});
        checkRange(key, value, check.warnings);
    }
    checkLookaheads(text, check.warnings);
    checkWords(text, check.warnings);
    EngineParams applied = base;
    readSettingsText(applied, text);
    if (allSwitchesOff(applied))
        check.warnings.push_back(
            "every output switch is 0, so the output is silent (a --preset under the file "
            "switches the bands on)");
    return check;
}

}  // namespace vambrix::tools
