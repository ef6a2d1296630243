// Vibrancy module: curves and gains worked out by hand, key text to record,
// and the saved texts whose defaults are the identity curve.
#include <gtest/gtest.h>

#include <cmath>

#include "SetupModuleFixture.h"
#include "vova/ModuleVIB.h"

using namespace VOVA;

namespace module_vib {
using namespace vovatest;

namespace {

// An empty subclass, so these cases run with SetupModuleFixture's setup under a suite name of
// their own.
class ModuleVIBTest : public SetupModuleFixture {};

// Turns each curve point into its text with toString, keeping the order, so a curve can be given
// to listOf as the values of one key. The texts have six significant digits, which is why
// KeysToRecord compares gains with a 1e-5 tolerance.
std::vector<std::string> curveTexts(const std::vector<double> &curve)
{
    std::vector<std::string> t;
    for (double v : curve)
        t.push_back(toString(v));
    return t;
}

// Point i is i/31, so c[0] is 0, c[1] is 1/31 and c[31] is 1. This is the curve whose gains are
// all 1.
std::vector<double> identity()
{
    std::vector<double> c(32);
    for (int i = 0; i < 32; i++)
        c[i] = i / 31.0;
    return c;
}

// Calls the static ModuleVIB helpers on plain arrays, without the fixture or any loaded keys.
TEST(ModuleVIBMaths, CurvesAndGains)
{
    double gains[32];
    std::vector<double> flat(32, 1.0);
    // For i from 1 the expected gains match curve[i] * 31 / i, so a flat curve of ones gives 31,
    // 31/2 = 15.5, 31/3 and finally 31/31 = 1. Index 0 is expected to be 1 rather than a division
    // by zero.
    ModuleVIB::gainsFromSaturationCurve(flat.data(), gains);
    EXPECT_EQ(1.0, gains[0]);
    EXPECT_DOUBLE_EQ(31.0, gains[1]);
    EXPECT_DOUBLE_EQ(15.5, gains[2]);
    EXPECT_DOUBLE_EQ(31.0 / 3, gains[3]);
    EXPECT_DOUBLE_EQ(1.0, gains[31]);
    // On the identity curve each gain is (i/31) * 31 / i = 1, and index 0 is 1 as before.
    ModuleVIB::gainsFromSaturationCurve(identity().data(), gains);
    for (double g : gains)
        EXPECT_DOUBLE_EQ(1.0, g);

    double curve[32] = {};
    // toIndentity with 32 points is expected to give exactly the identity() values.
    ModuleVIB::toIndentity(curve, 32);
    EXPECT_EQ(identity(), std::vector<double>(curve, curve + 32));
    double one[2] = {-1, -1};
    // With a count of 1 only the first element is written, and it is set to 0. The -1 left in
    // one[1] shows that nothing past the count is touched.
    ModuleVIB::toIndentity(one, 1);
    EXPECT_EQ(0.0, one[0]);
    EXPECT_EQ(-1.0, one[1]);

    // the points in either order give the same curve: slope 1.5 to (0.2, 0.3)
    double a[32], b[32];
    // a[1] is 1.5 * 1/31, about 0.0484, and a[2] is 1.5 * 2/31, about 0.0968: the first segment's
    // slope 0.3 / 0.2 applied at position i/31.
    ModuleVIB::saturationCurve(0.6, 0.8, 0.2, 0.3, a);
    ModuleVIB::saturationCurve(0.2, 0.3, 0.6, 0.8, b);
    EXPECT_EQ(std::vector<double>(a, a + 32), std::vector<double>(b, b + 32));
    EXPECT_EQ(0.0, a[0]);
    EXPECT_NEAR(0.0484, a[1], 1e-4);
    EXPECT_NEAR(0.0968, a[2], 1e-4);
    EXPECT_DOUBLE_EQ(1.0, a[31]);
    // Both points lie on the diagonal, so the curve is the identity and a[1] is 1/31.
    ModuleVIB::saturationCurve(0.0, 0.0, 0.5, 0.5, a);
    EXPECT_EQ(0.0, a[0]);
    EXPECT_DOUBLE_EQ(1.0 / 31, a[1]);
    // a first point at input 0 leaves the curve's start at (0, 0)
    ModuleVIB::saturationCurve(0.0, 0.4, 0.5, 0.5, a);
    EXPECT_EQ(0.0, a[0]);
    // The segment from (0, 0.4) to (0.5, 0.5) has slope 0.1 / 0.5 = 0.2, so a[1] is 0.4 + 0.2 *
    // 1/31, while a[0] is still 0.
    EXPECT_DOUBLE_EQ(0.4 + 0.2 / 31, a[1]);

    double mult[32];
    // mult[0] is the first segment's slope, 0.3 / 0.2 = 1.5, and the last gain is 1 because the
    // curve ends at (1, 1).
    ModuleVIB::setupDoublePoints(0.2, 0.3, 0.6, 0.8, mult);
    EXPECT_DOUBLE_EQ(1.5, mult[0]);
    EXPECT_DOUBLE_EQ(1.0, mult[31]);
    // the curve averaged over five samples, from the third to the third last,
    // over the sample's position: on a straight run the average is the
    // sample itself (slopes 1.5, then 1.25 from (0.2, 0.3), 0.5 from (0.6, 0.8))
    EXPECT_DOUBLE_EQ(1.5, mult[1]);
    EXPECT_DOUBLE_EQ(1.5, mult[2]);
    // The window of sample 6 runs from 4 to 8 and straddles the point at input 0.2, which is
    // sample 6.2. Samples 4, 5 and 6 lie on 1.5x, while 7 and 8 lie on 0.3 + 1.25 (x - 0.2) = 0.3
    // + 1.25 (i - 6.2)/31. The mean of the five is then divided by the position 6/31.
    EXPECT_NEAR((1.5 * (4 + 5 + 6) / 31 + 2 * 0.3 + 1.25 * (7 + 8 - 2 * 6.2) / 31) / 5 * 31 / 6, mult[6], 1e-12);
    // The window 10..14 lies wholly on the middle segment, so the mean is the value at 12: 0.3 +
    // 1.25 (12/31 - 0.2) = 1.25 * 12/31 + 0.05. Divided by 12/31 this gives 1.25 + 0.05 * 31/12.
    EXPECT_DOUBLE_EQ(1.25 + 0.05 * 31 / 12, mult[12]);
    // Past 0.6 the curve is 0.8 + 0.5 (x - 0.6) = 0.5x + 0.5. Window 27..31 lies wholly on it, so
    // the gain is (0.5 * 29/31 + 0.5) / (29/31).
    EXPECT_DOUBLE_EQ(0.5 + 0.5 * 31 / 29, mult[29]);
    // Sample 30 lies beyond the averaged range and gets the plain curve value over its position,
    // by the same formula with 30.
    EXPECT_DOUBLE_EQ(0.5 + 0.5 * 31 / 30, mult[30]);
    // a bend inside the window of the last averaged sample (29) moves it off the curve
    ModuleVIB::setupDoublePoints(0.2, 0.3, 0.9, 0.95, mult);
    const double bent[5] = {0.3 + 0.65 / 0.7 * (27.0 / 31 - 0.2), 0.95 + 0.5 * (28.0 / 31 - 0.9),
                            0.95 + 0.5 * (29.0 / 31 - 0.9), 0.95 + 0.5 * (30.0 / 31 - 0.9), 1.0};
    // Samples 27..31 sit at positions 0.871, 0.903 and so on up to 1. The first lies before the
    // bend at 0.9 and uses slope 0.65 / 0.7. The others use slope 0.05 / 0.1 = 0.5 from (0.9,
    // 0.95), and the last is 1.
    EXPECT_NEAR((bent[0] + bent[1] + bent[2] + bent[3] + bent[4]) / 5 * 31 / 29, mult[29], 1e-12);
    EXPECT_DOUBLE_EQ(1.0, mult[31]);
    // the second point before the first is taken at the first
    ModuleVIB::setupDoublePoints(0.5, 0.25, 0.2, 0.9, mult);
    EXPECT_DOUBLE_EQ(0.5, mult[0]);
    EXPECT_DOUBLE_EQ(0.5, mult[3]);
    // With the second point moved to input 0.5, the last segment runs from (0.5, 0.9) to (1, 1),
    // which is y = 0.2x + 0.8. The gain at 29/31 is therefore 0.2 + 0.8 * 31/29, and the first
    // gains are 0.25 / 0.5 = 0.5.
    EXPECT_DOUBLE_EQ(0.2 + 0.8 * 31 / 29, mult[29]);
    // no first segment: the first gain is 1
    ModuleVIB::setupDoublePoints(0.0, 0.0, 0.5, 0.5, mult);
    // With both points on the diagonal at (0, 0) and (0.5, 0.5), gains inside the curve such as
    // mult[10] are 1 as well.
    EXPECT_EQ(1.0, mult[0]);
    EXPECT_DOUBLE_EQ(1.0, mult[10]);
}

TEST_F(ModuleVIBTest, KeysToRecord)
{
    // The gains a curve of all ones gives, by the rule checked in CurvesAndGains: 1 at index 0,
    // then 31/i.
    std::vector<double> flatGains(32);
    flatGains[0] = 1;
    for (int i = 1; i < 32; i++)
        flatGains[i] = 31.0 / i;
    // Only 16 curve points are given, all 0.5 except point 3, whose text 1.5 lies above the range
    // [0, 1]. Points 16 to 31 are expected to give the same gains as the defaults case.
    std::vector<std::string> half = curveTexts(std::vector<double>(16, 0.5));
    half[3] = "1.5";
    std::vector<double> halfGains = flatGains;
    for (int i = 1; i < 16; i++)
        halfGains[i] = 0.5 * 31.0 / i;
    halfGains[3] = 31.0 / 3;  // 1.5 loads as 1

    // what labels the failure messages, list holds the keys loaded, on is the expected vibrancy
    // flag and gains are the expected aVibrancySatMul entries.
    struct Case {
        const char *what;
        ParameterList list;
        bool on;
        std::vector<double> gains;
    } cases[] = {
        {"defaults", listOf({}), false, flatGains},
        {"identity", listOf({{"MIE_VIB_ON", {"1"}}, {"MIE_VIB_SAT_CURVE", curveTexts(identity())}}), true,
         std::vector<double>(32, 1.0)},
        {"sixteen values", listOf({{"MIE_VIB_SAT_CURVE", half}}), false, halfGains},
    };
    // One module is loaded and set up for each case in turn, so the order of the cases matters:
    // every case follows the load of the one before it.
    ModuleVIB *vib = add<ModuleVIB>();
    for (const Case &c : cases) {
        ASSERT_EQ(QOV_SUCCESS, vib->load(c.list)) << c.what;
        ASSERT_EQ(QOV_SUCCESS, vib->setup()) << c.what;
        // Compared against QOV_FALSE, so any nonzero flag counts as on.
        EXPECT_EQ(c.on, mc().sMIE.bVibrancy != QOV_FALSE) << c.what;
        for (int i = 0; i < 32; i++)
            EXPECT_NEAR(c.gains[i], mc().sMIE.aVibrancySatMul[i], 1e-5) << c.what << " " << i;  // 6-digit texts
        // Each setup is expected to leave sMIE flagged for update, whatever changed.
        EXPECT_TRUE(mc().sMIE.updateNeeded);
    }
}

TEST_F(ModuleVIBTest, SavedDefaultsAreTheIdentityWhichLoadsAsUnitGains)
{
    // A module that is not added to the fixture is enough for saving.
    ModuleVIB vib;
    // The saved defaults text has the header comment, MIE_VIB_ON with its bool info, the curve as
    // 32 six-digit texts of i/31 with its array info, and then the blank lines that close the
    // group.
    EXPECT_EQ("// Vibrancy parameters\n"
              "MIE_VIB_ON 0 // bool {0,1}\n"
              "MIE_VIB_SAT_CURVE 0 0.0322581 0.0645161 0.0967742 0.129032 0.16129 0.193548 0.225806 0.258065 "
              "0.290323 0.322581 0.354839 0.387097 0.419355 0.451613 0.483871 0.516129 0.548387 0.580645 0.612903 "
              "0.645161 0.677419 0.709677 0.741935 0.774194 0.806452 0.83871 0.870968 0.903226 0.935484 0.967742 1 "
              "// double[32] range=[0,1]\n"
              "\n\n",
              savedText(vib, ModuleBase::SAVE_DEF, true));
    // One list for each save mode, used to check the bounds, the current values and the round trip
    // of the defaults.
    ParameterList defaults, min, max, val;
    vib.save(defaults, ModuleBase::SAVE_DEF);
    vib.save(min, ModuleBase::SAVE_MIN);
    vib.save(max, ModuleBase::SAVE_MAX);
    vib.save(val, ModuleBase::SAVE_VAL);
    EXPECT_EQ(std::vector<std::string>(32, "0"), valuesOf(min, "MIE_VIB_SAT_CURVE"));
    EXPECT_EQ(std::vector<std::string>(32, "1"), valuesOf(max, "MIE_VIB_SAT_CURVE"));
    EXPECT_EQ(std::vector<std::string>{"1"}, valuesOf(max, "MIE_VIB_ON"));
    // SAVE_VAL writes the module's current curve, which right after construction is 32 ones, while
    // SAVE_DEF writes the identity.
    EXPECT_EQ(std::vector<std::string>(32, "1"), valuesOf(val, "MIE_VIB_SAT_CURVE"));

    ModuleVIB *loaded = add<ModuleVIB>();
    // Loading the saved default texts back into an added module gives unit gains, within the
    // rounding of the six-digit texts.
    loaded->load(defaults);
    ASSERT_EQ(QOV_SUCCESS, loaded->setup());
    for (int i = 0; i < 32; i++)
        EXPECT_NEAR(1.0, mc().sMIE.aVibrancySatMul[i], 1e-5) << i;
}

}  // namespace
}  // namespace module_vib
