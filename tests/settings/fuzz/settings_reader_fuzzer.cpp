// Feeds arbitrary bytes to the settings reader, as a whole settings file and
// as one value token, and checks the number grammar against the C library
// wherever the two must agree.
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/engine_params.h"
#include "settings/number_text.h"
#include "settings/settings_reader.h"

namespace {

using namespace vambrix;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

void readAsSettingsFile(const uint8_t* data, size_t size) {
    EngineParams params = defaultEngineParams();
    readSettingsText(params, std::string_view(reinterpret_cast<const char*>(data), size));
    for (int32_t lookahead : {params.detectorlookahead3, params.detectorlookahead4,
                              params.detectorlookahead5}) {
        require(lookahead >= 0 && lookahead <= LOOKAHEAD_MAX, "look-ahead inside its line");
    }
}

// Text on which strtod and strtoll can only read the forms the settings
// grammar has: no white space to skip, no infinity, NaN or hexadecimal.
bool plainDecimalText(std::string_view token) {
    for (char c : token) {
        if (c == '\0' || c == ' ' || (c >= '\t' && c <= '\r')) return false;
        if (std::strchr("xXiInNpP", c) != nullptr) return false;
    }
    return true;
}

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void checkNumberGrammar(const uint8_t* data, size_t size) {
    const std::string_view token(reinterpret_cast<const char*>(data), size);
    const double value = parseLeadingNumber(token);
    const int64_t integer = parseLeadingInteger(token);
    require(!std::isnan(value), "a number is never NaN");

    char text[ONE_DECIMAL_TEXT_MAX];
    const size_t length = formatOneDecimal(value, text);
    char printed[ONE_DECIMAL_TEXT_MAX];
    std::snprintf(printed, sizeof printed, "%.1f", value);
    require(std::string_view(text, length) == printed, "one decimal as %.1f prints it");

    if (!plainDecimalText(token)) return;
    const std::string terminated(token);
    require(sameDouble(value, std::strtod(terminated.c_str(), nullptr)), "value as strtod reads it");
    require(integer == std::strtoll(terminated.c_str(), nullptr, 10), "integer as strtoll reads it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readAsSettingsFile(data, size);
    checkNumberGrammar(data, size);
    return 0;
}
