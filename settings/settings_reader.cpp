#include "settings/settings_reader.h"

#include "settings/key_index.h"
#include "settings/number_text.h"
#include "settings/regular_file.h"
#include "settings/token_reader.h"

namespace vambrix {

void applySettingToken(EngineParams& params, const ParamKey& key, std::string_view valueToken) {
    if (key.rule == ParamRule::Count || key.rule == ParamRule::Lookahead) {
        storeInteger(params, key, parseLeadingInteger(valueToken));
    } else {
        storeFileValue(params, key, parseLeadingNumber(valueToken));
    }
}

namespace {

// One walk of the key table, in its order, over the token at hand. A
// matched key reads its separator and its value, and the walk goes on with
// the later keys against the value just read: a value that spells a later
// key starts that key's setting, one that spells an earlier key ends the
// walk. At the end of the text a failed read leaves the last token in
// place, and that is converted.
// Gives how many settings it applied.
size_t walkKeyTable(TokenReader& tokens, std::string_view& token, EngineParams& params) {
    const std::span<const ParamKey> keys = paramKeys();
    size_t from = 0;
    size_t applied = 0;
    for (size_t k = findParamKey(token); k != NO_KEY && k >= from; k = findParamKey(token)) {
        tokens.next(token);  // the separator
        tokens.next(token);  // the value
        applySettingToken(params, keys[k], token);
        from = k + 1;
        ++applied;
    }
    return applied;
}

// Some editors start a UTF-8 file with the byte order mark; it belongs to
// no token.
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

#if defined(_WIN32)
// Read in text mode, a file ends at its first Ctrl-Z.
constexpr char TEXT_END = '\x1a';

std::string_view asRead(std::string_view bytes) { return bytes.substr(0, bytes.find(TEXT_END)); }
#else
std::string_view asRead(std::string_view bytes) { return bytes; }
#endif

}  // namespace

std::string_view textAfterByteOrderMark(std::string_view text) {
    return text.starts_with(UTF8_BOM) ? text.substr(UTF8_BOM.size()) : text;
}

size_t readSettingsText(EngineParams& params, std::string_view text) {
    TokenReader tokens(textAfterByteOrderMark(text));
    std::string_view token;
    size_t applied = 0;
    while (tokens.next(token)) applied += walkKeyTable(tokens, token, params);
    return applied;
}

bool readSettingsFile(EngineParams& params, const char* path) {
    char bytes[SETTINGS_READ_MAX];
    const std::ptrdiff_t size = readRegularFile(path, bytes, sizeof bytes);
    if (size < 0) return false;
    readSettingsText(params, asRead(std::string_view(bytes, static_cast<size_t>(size))));
    return true;
}

}  // namespace vambrix
