// The settings reader: how a file's tokens become parameter values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "engine/engine_params.h"
#include "settings/settings_reader.h"
#include "tests/support/temp_folder.h"
#include "tests/settings/settings_text.h"

namespace vambrix {
namespace {

using testing::expectSameParams;

// Runs short texts through the reader and compares the whole parameter record with the defaults
// plus the changes a case names. A setting is three tokens: key, separator and value. The
// separator may as well be a colon, a number or a word, and words that match no key are skipped. A
// value token is still matched against keys later in the table, which decides what a missing
// separator or value does. Separate tests cover paths that cannot be read, the sign of a zero
// coefficient and the recognition of the table's keys.
double level(double db) { return std::pow(10.0, db / 20); }

struct ReaderCase {
    const char* name;
    // A std::string and not a C string, because some cases hold zero bytes in the middle.
    std::string text;
    // Turns the defaults into what the file leaves.
    std::function<void(EngineParams&)> change;
};

// GoogleTest finds this by argument type and shows the name in its messages, not the raw bytes of
// the record.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class SettingsFile : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(SettingsFile, SetsExactlyWhatTheFileSays) {
    const EngineParams params = testing::paramsFromSettingsText(GetParam().text);
    // The change is applied to fresh defaults, so a parameter the case does not mention must still
    // have its default value.
    EngineParams expected = defaultEngineParams();
    GetParam().change(expected);
    expectSameParams(params, expected);
}

// For texts that must leave the defaults as they are.
const auto NOTHING = [](EngineParams&) {};
// Fills one piece exactly, so a key written straight after it starts a new piece and is
// recognised. With 98 characters the pieces would be the x's plus "F", then "inalGain", and
// neither is a key.
const std::string NINETY_NINE_X(99, 'x');
// As a value this is a whole piece worth 0, so a 6 behind it falls into the next piece and is
// lost: the level becomes 10^0 = 1. With 97 zeros, "25" still fits into the piece and the value is
// 25.
const std::string NINETY_NINE_ZEROS(99, '0');

// Texts with zero bytes pass their length explicitly, since construction from a plain C string
// would stop at the first zero. Some literals are split in two so that an escape does not swallow
// the next character: "\xBF" would take the F of FinalGain as a hex digit, and "\0" the following
// 0 as an octal one. When changing such a text, count its length again; "FinalGain\0junk = 6" is 9
// + 1 + 4 + 4 = 18 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFile,
    ::testing::Values(
        ReaderCase{"OneSetting", "b2_threshold = -12",
                   [](EngineParams& p) { p.b2_threshold = level(-12); }},
        ReaderCase{"OneSettingOverThreeLines", "b2_threshold\n=\n-12\n",
                   [](EngineParams& p) { p.b2_threshold = level(-12); }},
        ReaderCase{"KeysAreCaseSensitive", "B2_THRESHOLD = -12", NOTHING},
        ReaderCase{"EmptyFile", "", NOTHING},
        ReaderCase{"OnlyWhiteSpace", " \n\t\r\n ", NOTHING},
        ReaderCase{"AnyWhiteSpaceSeparates", "\tFinalGain\r\n=\v\f6\r\n",
                   [](EngineParams& p) { p.FinalGain = level(6); }},
        ReaderCase{"SeparatorIsAColon", "FinalGain : 6",
                   [](EngineParams& p) { p.FinalGain = level(6); }},
        ReaderCase{"SeparatorIsANumber", "FinalGain 6 6",
                   [](EngineParams& p) { p.FinalGain = level(6); }},
        ReaderCase{"WordsBetweenSettingsAreSkipped", "hello world FinalGain = 6 and more words",
                   [](EngineParams& p) { p.FinalGain = level(6); }},
        ReaderCase{"LastOccurrenceWins", "AGC_release = 0.3\nin_drive = 3\nAGC_release = 0.1\n",
                   [](EngineParams& p) {
                       // Comes from the second value, 0.1, which overwrites the 0.3 read first;
                       // the in_drive setting between them is unaffected.
                       p.AGC_release = std::pow(10.0, 0.1 / 882000);
                       p.in_drive = level(3);
                   }},
        ReaderCase{"FileEndsAfterTheKey", "stereo_b3 = 2\nFinalGain",
                   [](EngineParams& p) {
                       p.stereo_b3 = 2;
                       // The absent value reads as 0, and a level of 0 dB is a factor of 1. The
                       // key therefore sets the parameter even though no value follows.
                       p.FinalGain = 1.0;
                   }},
        ReaderCase{"FileEndsAfterTheSeparator", "FinalGain =",
                   [](EngineParams& p) { p.FinalGain = 1.0; }},
        ReaderCase{"FileEndsAfterTheKeyAndWhiteSpace", "FinalGain \n\n\t",
                   [](EngineParams& p) { p.FinalGain = 1.0; }},
        ReaderCase{"ACommentLineShiftsTheReading", "the b1_release is slow",
                   [](EngineParams& p) { p.b1_release = 0.0; }},
        ReaderCase{"AValueThatIsALaterKeyStartsItsSetting", "AGC_release = AGC_threshold = -3",
                   [](EngineParams& p) {
                       // The value token "AGC_threshold" is not a number and reads as 0, giving
                       // 10^0 = 1 for this release. The same token then serves as a key, because
                       // AGC_threshold comes after AGC_release in the table. In the next case the
                       // order is reversed, so the second key is lost together with its 0.3.
                       p.AGC_release = 1.0;
                       p.AGC_threshold = level(-3);
                   }},
        ReaderCase{"AValueThatIsAnEarlierKeyIsLost", "AGC_threshold = AGC_release = 0.3",
                   [](EngineParams& p) { p.AGC_threshold = 1.0; }},
        ReaderCase{"AMissingSeparatorTakesTheNextKeyAsValue", "FinalGain 6\nfinal_threshold = -1",
                   [](EngineParams& p) {
                       // Here "6" is taken as the separator and "final_threshold" as the value,
                       // which reads as 0 dB. Being a later key, final_threshold then starts its
                       // own setting and gets -1. In the next case FinalGain is the earlier key,
                       // so its 6 is never applied.
                       p.FinalGain = 1.0;
                       p.final_threshold = level(-1);
                   }},
        ReaderCase{"AMissingSeparatorLosesAnEarlierKey", "final_threshold -1\nFinalGain = 6",
                   [](EngineParams& p) { p.final_threshold = 1.0; }},
        ReaderCase{"ATimeOfZeroGivesCoefficientZero", "b1_release = 0",
                   [](EngineParams& p) { p.b1_release = 0.0; }},
        ReaderCase{"ALevelOfZeroGivesOne", "FinalGain = 0",
                   [](EngineParams& p) { p.FinalGain = 1.0; }},
        ReaderCase{"ATrailingUnitIsIgnored", "stereo_b2 = 1.5dB b3_threshold = -20dB",
                   [](EngineParams& p) {
                       // The number ends where "dB" begins. This parameter takes it unchanged,
                       // while the threshold below is converted from decibels: -20 gives 0.1.
                       p.stereo_b2 = 1.5;
                       p.b3_threshold = level(-20);
                   }},
        ReaderCase{"NotANumberIsZero", "stereo_b2 = inf stereo_b3 = nan stereo_b4 = 0x10 "
                                       "stereo_b5 = -INF FinalGain = infinity",
                   [](EngineParams& p) {
                       // All of these read as 0, "0x10" because the number stops at the x. The
                       // stereo parameters hold that 0 directly; the level turns it into 1.
                       p.stereo_b2 = p.stereo_b3 = p.stereo_b4 = p.stereo_b5 = 0.0;
                       p.FinalGain = 1.0;
                   }},
        ReaderCase{"CountsTakeTheIntegerPart",
                   "Compressor1Hold = -5 Compressor2Hold = 100.9 Compressor3Hold = 1e3 "
                   "Compressor4Hold = +7x Compressor5Hold = abc",
                   [](EngineParams& p) {
                       // Holds are not clamped, so a negative count stays negative.
                       p.Compressor1Hold = -5;
                       p.Compressor2Hold = 100;
                       // The integer reading knows no exponent: "1e3" stops after the 1.
                       p.Compressor3Hold = 1;
                       p.Compressor4Hold = 7;
                       p.Compressor5Hold = 0;
                   }},
        ReaderCase{"LookaheadsStayInsideTheLines",
                   "detectorlookahead3 = -3 detectorlookahead4 = 5000 detectorlookahead5 = 3000",
                   [](EngineParams& p) {
                       // Look-aheads are limited to 0 through 2200: -3 is raised to 0, and 5000
                       // and 3000 are lowered to 2200.
                       p.detectorlookahead3 = 0;
                       p.detectorlookahead4 = 2200;
                       p.detectorlookahead5 = 2200;
                   }},
        ReaderCase{"LookaheadsUpTo2200AreHeldAsWritten",
                   "detectorlookahead3 = 2200.7 detectorlookahead4 = 0 detectorlookahead5 = 1",
                   [](EngineParams& p) {
                       // The fraction is dropped, which leaves 2200, the highest value allowed.
                       p.detectorlookahead3 = 2200;
                       p.detectorlookahead4 = 0;
                       p.detectorlookahead5 = 1;
                   }},
        ReaderCase{"PreEmphasisSetsBothCoefficients", "PreEmpUS = 50",
                   [](EngineParams& p) {
                       p.PreEmpUS = 50;
                       // The comparison is exact, so these literals keep every digit. The two
                       // coefficients add up to 1.
                       p.emphasisA = 3.2049999999999996;
                       p.emphasisB = -2.2049999999999996;
                   }},
        // Tokens longer than 99 characters are read in pieces of 99.
        ReaderCase{"ALongTokenEndingInAKeyIsReadInPieces", NINETY_NINE_X + "FinalGain = 6",
                   [](EngineParams& p) { p.FinalGain = level(6); }},
        ReaderCase{"AKeyCutByThePieceBoundaryIsNoKey", std::string(98, 'x') + "FinalGain = 6",
                   NOTHING},
        ReaderCase{"ALongValueTakesItsFirstPiece", "FinalGain = " + NINETY_NINE_ZEROS + "6",
                   [](EngineParams& p) { p.FinalGain = 1.0; }},
        ReaderCase{"ANinetyNineCharacterValueIsOneToken",
                   "stereo_b2 = " + std::string(97, '0') + "25",
                   [](EngineParams& p) { p.stereo_b2 = 25; }},
        // A zero byte ends what a token says, as it ends a C string; the
        // bytes after it still belong to the token.
        ReaderCase{"AZeroByteEndsAKey", std::string("FinalGain\0junk = 6", 18),
                   [](EngineParams& p) { p.FinalGain = level(6); }},
        ReaderCase{"AZeroByteEndsAValue", std::string("FinalGain = 6\0" "0 stereo_b2 = 3", 29),
                   [](EngineParams& p) {
                       // The value ends at the zero byte, so it is 6 and not 60. The 0 after it
                       // still belongs to the same token, and reading resumes properly at
                       // stereo_b2.
                       p.FinalGain = level(6);
                       p.stereo_b2 = 3;
                   }},
        // Some editors start a UTF-8 file with a byte order mark.
        ReaderCase{"AByteOrderMarkAtTheStartIsSkipped", "\xEF\xBB\xBF" "FinalGain = 6",
                   [](EngineParams& p) { p.FinalGain = level(6); }},
        ReaderCase{"AByteOrderMarkElsewhereBelongsToItsToken",
                   "stereo_b2 = 3 \xEF\xBB\xBF" "FinalGain = 6 \xEF\xBB\xBF",
                   [](EngineParams& p) { p.stereo_b2 = 3; }},
        ReaderCase{"OnlyOneByteOrderMarkIsSkipped", "\xEF\xBB\xBF\xEF\xBB\xBF" "FinalGain = 6",
                   NOTHING},
        ReaderCase{"ATokenOfZeroBytesIsNoKey", std::string("\0\0\0 = 6 FinalGain = 2", 21),
                   [](EngineParams& p) { p.FinalGain = level(2); }}),
    [](const ::testing::TestParamInfo<ReaderCase>& named) { return named.param.name; });

TEST(SettingsFileRead, AFileThatCannotBeOpenedChangesNothing) {
    testing::TempFolder folder;
    EngineParams params = defaultEngineParams();
    // Differs from the default on purpose of the check: a reader that reset the parameters on
    // failure would be caught.
    params.FinalGain = 3.0;
    readSettingsFile(params, folder.file("missing.in").c_str());
    readSettingsFile(params, folder.path().c_str());  // a folder, not a file
    EngineParams expected = defaultEngineParams();
    expected.FinalGain = 3.0;
    expectSameParams(params, expected);
}

TEST(SettingsFileRead, PreEmphasisOfZeroWrittenInTheFileGivesANegativeZero) {
    const EngineParams params = testing::paramsFromSettingsText("PreEmpUS = 0");
    EXPECT_EQ(params.emphasisA, 1.0);
    EXPECT_EQ(params.emphasisB, 0.0);
    // Needed besides the comparison above, because -0.0 == 0.0 holds and equality cannot see the
    // sign.
    EXPECT_TRUE(std::signbit(params.emphasisB));
}

TEST(SettingsFileRead, EveryKeyOfTheTableIsRecognised) {
    std::string text;
    // Puts every key into one file in table order, so a key that disturbed the reading of its
    // neighbours would show up too.
    for (const ParamKey& key : paramKeys()) text += std::string(key.key) + " = 7\n";
    const EngineParams params = testing::paramsFromSettingsText(text);
    for (const ParamKey& key : paramKeys()) {
        SCOPED_TRACE(std::string(key.key));
        // A non-null integer member marks a whole-number parameter. The value 7 also lies within
        // the look-ahead limits, so it arrives unclamped.
        if (key.integer != nullptr) {
            EXPECT_EQ(params.*key.integer, 7);
        } else if (key.rule == ParamRule::Emphasis) {
            // This parameter keeps the number as written; its derived coefficients are not checked
            // here.
            EXPECT_EQ(params.PreEmpUS, 7.0);
        } else {
            EXPECT_EQ(params.*key.real, convertFileValue(key.rule, 7.0));
        }
    }
}

}  // namespace
}  // namespace vambrix
