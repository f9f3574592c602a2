#include "settings/settings_reader.h"

#include <cstdio>
#include <cstring>

#include "settings/number_text.h"
#include "settings/token_reader.h"

namespace vambrix {

void applySettingToken(EngineParams& params, const ParamKey& key, const char* valueToken) {
    if (key.rule == ParamRule::Count || key.rule == ParamRule::Lookahead) {
        storeInteger(params, key, parseLeadingInteger(valueToken));
    } else {
        storeFileValue(params, key, parseLeadingNumber(valueToken));
    }
}

namespace {

// One walk of the key table over the token in the buffer. A matched key
// reads its separator and its value into the same buffer, and the walk goes
// on with the later keys against the value just read. At the end of the
// file a failed read leaves the last token in place, and that is converted.
void walkKeyTable(std::FILE* file, TokenBuffer& token, EngineParams& params) {
    for (const ParamKey& key : paramKeys()) {
        if (key.key != token.text) continue;
        readToken(file, token);  // the separator
        readToken(file, token);  // the value
        applySettingToken(params, key, token.text);
    }
}

}  // namespace

void readSettingsStream(EngineParams& params, std::FILE* file) {
    TokenBuffer token;
    while (readToken(file, token)) walkKeyTable(file, token, params);
}

void readSettingsFile(EngineParams& params, const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return;
    readSettingsStream(params, file);
    std::fclose(file);
}

}  // namespace vambrix
