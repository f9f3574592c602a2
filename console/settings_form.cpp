/*
 * Carries engine settings between the JSON the page works with, a map of values in the file's
 * unit, and the text of a settings file. A map from valuesInForce can serve as the base of
 * valuesFromRequest, and settingsFileText writes such a map out. The order of paramKeys() runs
 * through it all: ranges are held by position in that table, and both the JSON table and the
 * written file follow it. The ranges are measured once by turning the host knobs on scratch
 * engines, then shared through rangeOf, so that the limits listed are the limits enforced.
 */
#include "console/settings_form.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "engine/engine.h"
#include "settings/key_ranges.h"
#include "knobs/knob_table.h"

namespace vambrix::console {
namespace {

using nlohmann::json;

bool isInteger(const ParamKey& key) {
    return key.rule == ParamRule::Count || key.rule == ParamRule::Lookahead;
}

// A held field back in the file's unit: the inverse of the key's rule.
double fileValueOf(const EngineParams& params, const ParamKey& key) {
    // The key carries two member pointers and its rule decides which is followed, so a further
    // rule for integer fields must also be named in isInteger.
    if (isInteger(key)) return static_cast<double>(params.*key.integer);
    return fileValueOfField(key.rule, params.*key.real);
}

// The value to 10 significant digits: what the inverse of a key's rule
// gives back carries the last bits of the forward conversion (0.2 dB/s
// reads back as 0.19999999999), which a person never wrote.
double person(double value) {
    // Infinities and NaN skip the trip through text. For the rest the buffer is ample: sign, ten
    // digits, point and an exponent such as e-308 come to 17 characters.
    if (!std::isfinite(value)) return value;
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return std::strtod(text, nullptr);
}

struct KnobRange {
    bool known = false;
    double low = 0.0, high = 0.0;
};

// The span of each key a host knob drives, from the knob at 0 and at 1,
// in the file's unit.
std::vector<KnobRange> knobRanges() {
    const std::span<const ParamKey> keys = paramKeys();
    std::vector<KnobRange> ranges(keys.size());
    const std::unique_ptr<EngineState> at0 = loadEngine(), at1 = loadEngine();
    for (int32_t knob = 0; knob < knobs::HOST_PARAMETER_COUNT; ++knob) {
        // Both engines go back to the defaults before each knob. Otherwise the last knob would
        // still stand at 0 in one and at 1 in the other, and its keys would be taken for this
        // knob's too.
        at0->params = at1->params = defaultEngineParams();
        knobs::writeHostParameter(*at0, knob, 0.0f);
        knobs::writeHostParameter(*at1, knob, 1.0f);
        for (size_t k = 0; k < keys.size(); ++k) {
            const double a = fileValueOf(at0->params, keys[k]);
            const double b = fileValueOf(at1->params, keys[k]);
            if (a == b) continue;  // not this knob's
            // Sorted because a knob may lower its key as it turns up. When two knobs move the same
            // key, the later one's span stands.
            ranges[k] = {true, person(std::min(a, b)), person(std::max(a, b))};
        }
    }
    return ranges;
}

// Built at the first call and kept until the program ends; threads arriving during the build wait
// for it.
const std::vector<KnobRange>& knobRangeTable() {
    static const std::vector<KnobRange> table = knobRanges();
    return table;
}

// Bounds as JSON: an open side is null.
json bound(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }

// `k` is a position in paramKeys(), which the knob table shares. A measured knob span goes before
// acceptedRange.
KeyRange rangeOf(size_t k) {
    const KnobRange& knob = knobRangeTable()[k];
    if (knob.known) return {knob.low, knob.high};
    return acceptedRange(paramKeys()[k]);
}

}  // namespace

// to_chars adds no terminating null, so the string ends at result.ptr. It ignores the locale,
// which keeps the decimal mark a point.
std::string numberText(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

json keyTable() {
    json keys = json::array();
    const std::span<const ParamKey> table = paramKeys();
    for (size_t k = 0; k < table.size(); ++k) {
        const ParamKey& key = table[k];
        const KeyRange range = rangeOf(k);
        keys.push_back({{"key", key.key},
                        {"group", key.group},
                        {"meaning", key.meaning},
                        {"unit", ruleUnit(key.rule)},
                        {"low", bound(range.low)},
                        {"high", bound(range.high)},
                        {"integer", isInteger(key)},
                        {"range", knobRangeTable()[k].known ? "knob" : "check"},
                        {"default", key.defaultValue}});
    }
    return keys;
}

SettingValues valuesInForce(const ConsoleHooks& hooks, const std::vector<std::string>& texts) {
    SettingValues values;
    // Seeding every key first makes the map complete; the texts below then only overwrite, and a
    // key outside the table is passed over.
    for (const ParamKey& key : paramKeys()) values.emplace(std::string(key.key), key.defaultValue);
    for (const std::string& text : texts) {
        for (const auto& [key, value] : hooks.check(text).settings) {
            const auto found = values.find(key);
            if (found != values.end()) found->second = person(value);
        }
    }
    return values;
}

SettingValues valuesFromRequest(const json& request, const SettingValues& base) {
    if (!request.is_object()) throw std::invalid_argument("values: an object of keys and numbers");
    // Works on a copy, so a throw halfway through the request leaves `base` as it was and no
    // partial result gets out.
    SettingValues values = base;
    const std::span<const ParamKey> table = paramKeys();
    for (const auto& [name, given] : request.items()) {
        size_t k = 0;
        while (k < table.size() && table[k].key != name) ++k;
        if (k == table.size()) throw std::invalid_argument(name + ": not a settings key");
        if (!given.is_number()) throw std::invalid_argument(name + ": not a number");
        const double value = given.get<double>();
        if (!std::isfinite(value)) throw std::invalid_argument(name + ": not a finite number");
        // 3.0 passes as whole, 3.5 does not.
        if (isInteger(table[k]) && value != std::floor(value))
            throw std::invalid_argument(name + ": a whole number of frames");
        // A value already in force passes as it is: a preset may hold a
        // value beyond a knob's span.
        const auto before = base.find(name);
        // The comparison is exact. With a span ending at 36 and 40 in force, sending 40 again
        // passes, while 41 is refused.
        const bool unchanged = before != base.end() && before->second == value;
        const KeyRange range = rangeOf(k);
        if (!unchanged && !inRange(range, value)) {
            std::string span = std::isfinite(range.high)
                                   ? "between " + numberText(range.low) + " and " +
                                         numberText(range.high)
                                   : "at least " + numberText(range.low);
            if (!std::isfinite(range.low)) span = "at most " + numberText(range.high);
            throw std::invalid_argument(name + ": " + numberText(value) + " " +
                                        std::string(ruleUnit(table[k].rule)) + " is outside " +
                                        "its range; it takes values " + span);
        }
        values[name] = value;
    }
    return values;
}

std::string settingsFileText(const SettingValues& values, std::string_view heading) {
    // The heading must be a single line, since only its start gets the comment mark.
    std::string text = "# " + std::string(heading) + "\n";
    text += "# Every setting is a line of key = value.\n";
    std::string_view group;
    for (const ParamKey& key : paramKeys()) {
        // A heading is written when the group changes from one key to the next, so the keys of a
        // group must stand together in the table or their heading repeats.
        if (key.group != group) {
            group = key.group;
            text += "\n# " + std::string(group) + "\n";
        }
        const auto found = values.find(key.key);
        // A key absent from the map is written with its default, so even a partial map gives a
        // complete file.
        const double value = found != values.end() ? found->second : key.defaultValue;
        text += std::string(key.key) + " = " + numberText(value) + "\n";
    }
    return text;
}

}  // namespace vambrix::console
