// The engine's output against the stored digests: every signal, settings
// file and sample path, at several block sizes, must give exactly the
// samples and status pages the table was written from.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/frame.h"
#include "tests/engine/golden/golden_cases.h"
#include "tests/support/temp_folder.h"

namespace vambrix::golden {
namespace {

using vambrix::ChainPath;

constexpr const char* REGENERATE =
    "if the change of output is meant, rewrite the table with "
    "`cmake --build BUILD --target golden-digests` and say why in the commit";

using Key = std::string;  // "settings signal path"
// Both the table reader and the tests build their keys here, so the two sides always agree in
// spelling and order. The parts are joined with single spaces, so a name holding a space could
// make two different cases share a key.
Key keyOf(const std::string& settings, const std::string& signal, const std::string& path) {
    return settings + " " + signal + " " + path;
}

// Parsed on the first call and shared from then on. A table that cannot be read gives an empty map
// instead of an error, so callers have to notice the absence themselves.
const std::map<Key, Digest>& storedTable() {
    static const std::map<Key, Digest> table = [] {
        std::map<Key, Digest> read;
        const std::optional<std::string> text = testing::readTextFile(VAMBRIX_GOLDEN_TABLE);
        if (!text) return read;
        std::string line;
        // The added newline closes a last line that has none of its own; without it that entry
        // would be dropped.
        for (const char c : *text + "\n") {
            if (c != '\n') {
                // Carriage returns are skipped, so a table with CRLF line ends reads the same.
                if (c != '\r') line += c;
                continue;
            }
            // A line that yields no entry is passed over silently, and a case lost that way
            // surfaces later as a missing digest. If a key occurs twice, the later line wins.
            if (const std::optional<Entry> e = parseEntry(line)) {
                read[keyOf(e->settings, e->signal, e->path)] = e->digest;
            }
            line.clear();
        }
        return read;
    }();
    return table;
}

const std::vector<Signal>& allSignals() {
    static const std::vector<Signal> all = signals();
    return all;
}

std::vector<Settings> allSettings() { return settingsCases(VAMBRIX_PRESETS_DIR); }

// Block sizes per path: one frame, uneven sizes, the table's own and a
// large one.
std::vector<int32_t> blockSizes(SamplePath path) {
    // Of these sizes only 1 and 1000 divide the 90000 frames of a signal evenly; blocks of 61, for
    // example, leave 25 frames over.
    switch (path) {
        case SamplePath::Float: return {1, 61, TABLE_BLOCK_FRAMES, 4099};
        case SamplePath::FloatAdding: return {TABLE_BLOCK_FRAMES, 1000};
        case SamplePath::Int16: return {37, 1152};
    }
    // Reached only for a value outside the enumeration; the empty list would then give the caller
    // nothing to compare.
    return {};
}

class GoldenOutput : public ::testing::TestWithParam<Settings> {};

// Every compilation of the signal chain this processor can run.
std::vector<ChainPath> chainPaths() {
    std::vector<ChainPath> paths;
    for (const ChainPath path : {ChainPath::Baseline, ChainPath::Avx2}) {
        if (chainPathAvailable(path)) paths.push_back(path);
    }
    return paths;
}

const char* chainPathName(ChainPath path) {
    return path == ChainPath::Avx2 ? "AVX2 chain" : "baseline chain";
}

// Puts the path in use back when the test ends.
class PathInUse {
public:
    PathInUse() : atStart_(chainPathInUse()) {}
    // As a destructor this also runs when a failed ASSERT leaves the test early, so later tests do
    // not inherit the switched path.
    ~PathInUse() { useChainPath(atStart_); }
    PathInUse(const PathInUse&) = delete;
    PathInUse& operator=(const PathInUse&) = delete;

private:
    ChainPath atStart_;
};

// Every available chain is held to the same stored digest, so the compilations must agree with
// each other bit for bit, not just each with itself.
TEST_P(GoldenOutput, MatchesTheStoredDigestsAtEveryBlockSize) {
    const Settings& settings = GetParam();
    const testing::TempFolder folder;
    const PathInUse restore;
    for (const ChainPath chain : chainPaths()) {
        ASSERT_TRUE(useChainPath(chain));
        const char* const onPath = chainPathName(chain);
        for (const Signal& signal : allSignals()) {
            for (const SamplePath path : SAMPLE_PATHS) {
                const Key key = keyOf(settings.name, signal.name, pathName(path));
                const auto stored = storedTable().find(key);
                // ASSERT leaves the test here, which keeps the comparisons below from
                // dereferencing the end iterator.
                ASSERT_NE(stored, storedTable().end()) << "no stored digest for " << key << "; "
                                                       << REGENERATE;
                for (const int32_t block : blockSizes(path)) {
                    const Digest got = runCase(signal, settings, path, block, folder.path());
                    // EXPECT lets the remaining block sizes run, so one failing run shows whether
                    // a difference depends on the block size.
                    EXPECT_EQ(got.output, stored->second.output)
                        << key << ": output differs at blocks of " << block << " on the "
                        << onPath << "; " << REGENERATE;
                    EXPECT_EQ(got.pages, stored->second.pages)
                        << key << ": status pages differ at blocks of " << block << " on the "
                        << onPath << "; " << REGENERATE;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenOutput, ::testing::ValuesIn(allSettings()),
                         [](const ::testing::TestParamInfo<Settings>& param) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them unique, so two settings names must not differ
                             // only in hyphen against underscore. The table keys keep the hyphens.
                             std::string name = param.param.name;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

TEST(GoldenTable, HoldsOnlyCasesThatStillExist) {
    std::set<Key> cases;
    for (const Settings& settings : allSettings()) {
        for (const Signal& signal : allSignals()) {
            for (const SamplePath path : SAMPLE_PATHS) {
                cases.insert(keyOf(settings.name, signal.name, pathName(path)));
            }
        }
    }
    // An empty table would pass the loop below without a single check.
    ASSERT_FALSE(storedTable().empty()) << "cannot read " << VAMBRIX_GOLDEN_TABLE;
    for (const auto& [key, digest] : storedTable()) {
        EXPECT_TRUE(cases.contains(key)) << "stored digest for a case that is gone: " << key
                                         << "; " << REGENERATE;
    }
}

}  // namespace
}  // namespace vambrix::golden
