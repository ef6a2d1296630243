// What reading a setup key says when its text is not what the key holds: a
// value that cannot be read, or fewer or more values than the reader takes,
// gets one warning naming the key, while the values read stay those of the
// reading rules (defaults for what is missing or unreadable). Keys absent
// from the file and well-formed keys read silently.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vova/ModuleBLC.h"
#include "vova/ModuleCCM.h"
#include "vova/ModuleDPF.h"
#include "vova/ParameterList.h"
#include "vova/TemperatureCorrection.h"
#include "module_test_support.h"

using namespace VOVA;

namespace readwarnings {

using Values = std::vector<std::string>;
using Reader = std::function<std::vector<double>(const ParameterList &)>;

// Builds one logged line exactly as the reading code writes it, newline included, so a case's
// expected log can be compared whole with the capture.
std::string warning(const std::string &text) { return "WARNING [VOVA_PARAMETER]: getParameter() " + text + "\n"; }

// Each reader goes the way its owner reads: the modules through their own
// load, the calibration gains through the typed reads of the corrections.
std::vector<double> blcSensorBlack(const ParameterList &list)
{
    // A fresh module on each call, so the array returned is what load left: 127 in every slot when
    // the key is absent, as AbsentKeyIsSilent expects.
    ModuleBLC m;
    // EXPECT rather than ASSERT, since an ASSERT cannot leave a function that returns a value; a
    // failed load is recorded and the values are still compared.
    EXPECT_EQ(QOV_SUCCESS, m.load(list));
    return {std::begin(m.aSensorBlack), std::end(m.aSensorBlack)};
}

std::vector<double> blcSystemBlack(const ParameterList &list)
{
    ModuleBLC m;
    EXPECT_EQ(QOV_SUCCESS, m.load(list));
    // The integer goes out as a double so that every reader fits the one Reader type: a rejected
    // "64.5" comes back as the default 64.
    return {static_cast<double>(m.ui32SystemBlack)};
}

std::vector<double> ccmMatrix(const ParameterList &list)
{
    ModuleCCM m;
    EXPECT_EQ(QOV_SUCCESS, m.load(list));
    return {std::begin(m.aMatrix), std::end(m.aMatrix)};
}

std::vector<double> dpfDetect(const ParameterList &list)
{
    ModuleDPF m;
    EXPECT_EQ(QOV_SUCCESS, m.load(list));
    // The flag is turned into 1.0 or 0.0 for the same comparison; an unreadable "true" reads as 0.
    return {m.bDetect ? 1.0 : 0.0};
}

// 1 when the map file read is the key's first value.
std::vector<double> dpfMapFileRead(const ParameterList &list)
{
    ModuleDPF m;
    EXPECT_EQ(QOV_SUCCESS, m.load(list));
    // Compared with the key's first value as the list holds it, so the case checks only that the
    // first of the two values became the file name, whatever that name is.
    return {m.readMapFilename == list.getParameterString("DPF_READ_MAP_FILE", 0, "") ? 1.0 : 0.0};
}

std::vector<double> calibrationGains(const ParameterList &list)
{
    // The first set of gain definitions, read under the key WB_GAINS_0 that the cases set; with
    // the key absent each gain reads as its default 1.
    const ParamDefArray<double> gains = TemperatureCorrection::WB_GAINS_S.indexed(0);
    std::vector<double> read;
    // One typed read per value, so each unreadable value gives a warning of its own:
    // UnreadableValues expects four lines for four bad values.
    for (unsigned k = 0; k < 4; k++)
        read.push_back(list.getParameter(gains, k));
    return read;
}

// One setting of a single key and what reading it must give, values and log.
struct Case {
    const char *name;
    const char *key;
    // False leaves the key out of the list, and values is then not used.
    bool present;
    Values values;
    Reader read;
    std::vector<double> expected;  // as the reading rules give them
    std::string log;               // every line logged while reading, exactly
};

// Lets gtest print a failing case by its name rather than dumping the struct's bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// The expected matrix when the eight good values and the default 1 for the unreadable ninth
// together make the identity.
const std::vector<double> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// TooFewArrayValues leaves the fourth sensor black at its default 127, and ClampedValueIsSilent
// shows 200 and -200 read as 127 and -128 with no warning, so a clamped value is not a fault.
const Case kCases[] = {
    {"UnreadableValues", "WB_GAINS_0", true, {"x", "x", "x", "x"}, calibrationGains, {1, 1, 1, 1},
     warning("'WB_GAINS_0' value 0 'x' is not a number of the key's type: the default 1 is used") +
         warning("'WB_GAINS_0' value 1 'x' is not a number of the key's type: the default 1 is used") +
         warning("'WB_GAINS_0' value 2 'x' is not a number of the key's type: the default 1 is used") +
         warning("'WB_GAINS_0' value 3 'x' is not a number of the key's type: the default 1 is used")},
    {"OneUnreadableValue", "CCM_MATRIX", true, {"1", "0", "0", "0", "1", "0", "0", "0", "l"}, ccmMatrix, kIdentity,
     warning("'CCM_MATRIX' value 8 'l' is not a number of the key's type: the default 1 is used")},
    {"FractionInAnIntegerKey", "BLC_SYS_BLACK", true, {"64.5"}, blcSystemBlack, {64},
     warning("'BLC_SYS_BLACK' value 0 '64.5' is not a number of the key's type: the default 64 is used")},
    {"UnreadableBoolean", "DPF_DETECT_ENABLE", true, {"true"}, dpfDetect, {0},
     warning("'DPF_DETECT_ENABLE' value 0 'true' is not an integer: it reads as 0")},
    {"TooFewValues", "CCM_MATRIX", true, {"2", "0", "0", "0", "2", "0", "0", "0"}, ccmMatrix,
     {2, 0, 0, 0, 2, 0, 0, 0, 1},
     warning("'CCM_MATRIX' gives 8 value(s) for 9: the missing ones take their defaults")},
    {"TooFewArrayValues", "BLC_SENSOR_BLACK", true, {"64", "64", "64"}, blcSensorBlack, {64, 64, 64, 127},
     warning("'BLC_SENSOR_BLACK' gives 3 value(s) for 4: the missing ones take their defaults")},
    {"TooManyArrayValues", "BLC_SENSOR_BLACK", true, {"64", "64", "64", "64", "64"}, blcSensorBlack,
     {64, 64, 64, 64}, warning("'BLC_SENSOR_BLACK' gives 5 value(s) for 4: the extra ones are ignored")},
    {"TooManyForOneNumber", "BLC_SYS_BLACK", true, {"32", "64"}, blcSystemBlack, {32},
     warning("'BLC_SYS_BLACK' gives 2 value(s) for 1: the extra ones are ignored")},
    {"TooManyForABoolean", "DPF_DETECT_ENABLE", true, {"1", "0"}, dpfDetect, {1},
     warning("'DPF_DETECT_ENABLE' gives 2 value(s) for 1: the extra ones are ignored")},
    {"PathWithABlank", "DPF_READ_MAP_FILE", true, {vovatest::kEmptyMap, "map.bin"}, dpfMapFileRead, {1},
     warning("'DPF_READ_MAP_FILE' gives 2 value(s) for 1: the extra ones are ignored") +
         "INFO [DPF_OUT]: DPF_Load_bin() INFO: Using DPF input map " + vovatest::kEmptyMap + " with 0 elements\n"},
    {"AbsentKeyIsSilent", "BLC_SENSOR_BLACK", false, {}, blcSensorBlack, {127, 127, 127, 127}, ""},
    {"AbsentGainsAreSilent", "WB_GAINS_0", false, {}, calibrationGains, {1, 1, 1, 1}, ""},
    {"ValidKeyIsSilent", "BLC_SENSOR_BLACK", true, {"60", "61", "62", "63"}, blcSensorBlack, {60, 61, 62, 63}, ""},
    {"ClampedValueIsSilent", "BLC_SENSOR_BLACK", true, {"200", "-200", "0", "+5"}, blcSensorBlack,
     {127, -128, 0, 5}, ""},
    {"ValidGainsAreSilent", "WB_GAINS_0", true, {"1.5", "1", "1", "2.25"}, calibrationGains, {1.5, 1, 1, 2.25}, ""},
};

// Runs the one test below once for each entry of kCases.
class ReadWarnings : public testing::TestWithParam<Case> {};

TEST_P(ReadWarnings, ValuesAsTheRulesGiveThemAndOneWarningPerFault)
{
    const Case &c = GetParam();
    ParameterList list;
    // Only present cases put the key in the list; the others read from an empty list.
    if (c.present)
        list.addParameter(Parameter(c.key, c.values), true);
    std::vector<double> read;
    std::string log;
    {
        // The capture lives only in this block, so it collects only lines logged by the read, and
        // its text is taken before it ends.
        vovatest::LogCapture capture;
        read = c.read(list);
        log = capture.text();
    }
    EXPECT_EQ(c.expected, read);
    // The whole log is compared, so an extra or repeated warning fails as surely as a missing one.
    EXPECT_EQ(c.log, log);
}

// Each instance is named after its case, for example
// SetupKeys/ReadWarnings.ValuesAsTheRulesGiveThemAndOneWarningPerFault/UnreadableValues.
INSTANTIATE_TEST_SUITE_P(SetupKeys, ReadWarnings, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace readwarnings
