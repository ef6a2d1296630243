// Image enhancer: the extent search, the rotation quantiser and the luma
// window worked out by hand, and the module from key text to record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "SetupModuleFixture.h"
#include "vova/ModuleMIE.h"

using namespace VOVA;

// Each case gives an aspect and four extents, with the expected factors and scales. Scale times
// extent comes out nearly constant within a case: 120 x 0.5 = 60 x 1 = 30 x 2 = 15 x 4 = 60. In
// the last case the derived red factor is floor(2^0.5 x 179) = floor(253.14) = 253.
TEST(ModuleMIEMaths, ExtentSearch)
{
    struct Case {
        double aspect;
        double extent[4];
        int kb, kr;
        std::vector<double> scale;
    } cases[] = {
        {0, {0.5, 0.5, 0.5, 0.5}, 3, 3, {170, 170, 170, 170}},
        {1, {0.5, 1, 2, 4}, 3, 6, {120, 60, 30, 15}},
        {-2, {4, 4, 4, 4}, 4, 1, {32, 32, 32, 32}},
        // a positive aspect below 1 still scales red from blue
        {0.5, {0.5, 1, 2, 4}, 2, 2, {214, 107, 54, 27}},
        // an extent below the floor lifts all four by the same factor
        {0, {0.003, 0.001, 1, 1}, 254, 254, {85, 254, 0, 0}},
        // the least extents want the largest factors: the search stops where
        // the derived one would pass 255
        {0.5, {0.0039, 0.0039, 0.0039, 0.0039}, 179, 253, {254, 254, 254, 254}},
    };
    for (const Case &c : cases) {
        int kb = -1, kr = -1;
        double scale[4];
        // The factors are preset to -1 so that a case the function fails to set shows up.
        mieExtentParameters(c.aspect, c.extent, kb, kr, scale);
        EXPECT_EQ(c.kb, kb) << c.aspect;
        EXPECT_EQ(c.kr, kr) << c.aspect;
        // The scales are compared exactly as vectors, so they must come out as whole numbers.
        EXPECT_EQ(c.scale, std::vector<double>(scale, scale + 4)) << c.aspect;
    }
}

// From aspect 0 up the blue factor is the one searched and the red one
// follows from it; below 0 the other way round.
TEST(ModuleMIEMaths, TheFactorOfTheNarrowerAxisIsDerived)
{
    const double extent[4] = {0.5, 1, 2, 4};
    for (double aspect : {0.5, 1.5, -0.5, -1.5}) {
        int kb = -1, kr = -1;
        double scale[4];
        mieExtentParameters(aspect, extent, kb, kr, scale);
        // For aspect 0.5 and an extent of 0.5 at the front, kb is 2 and kr is floor(1.414 x 2) =
        // 2. For aspect -2, as in ExtentSearch, kr is 1 and kb is floor(4 x 1) = 4.
        if (aspect >= 0)
            EXPECT_EQ(static_cast<int>(std::floor(std::pow(2.0, aspect) * kb)), kr) << aspect;
        else
            EXPECT_EQ(static_cast<int>(std::floor(std::pow(2.0, -aspect) * kr)), kb) << aspect;
    }
}

// Both factors fit the hardware's 8-bit fields for every aspect, down to
// the least extent where the search would want them largest.
TEST(ModuleMIEMaths, BothFactorsStayBelow256)
{
    // 0.0039 is the lowest extent the module accepts, and it drives the search to its largest
    // factors.
    const double least[4] = {0.0039, 0.0039, 0.0039, 0.0039};
    for (double aspect : {-2.0, -1.0, -0.5, -0.1, 0.0, 0.1, 0.5, 0.9, 1.0, 2.0}) {
        int kb = -1, kr = -1;
        double scale[4];
        mieExtentParameters(aspect, least, kb, kr, scale);
        EXPECT_LE(0, kb) << aspect;
        EXPECT_LE(0, kr) << aspect;
        EXPECT_GE(255, kb) << aspect;
        EXPECT_GE(255, kr) << aspect;
        // The larger factor must come within 16 of the 8-bit ceiling, so the search is shown to
        // use the range rather than stop early.
        EXPECT_LE(240, std::max(kb, kr)) << aspect;  // the search reaches the top of the range
    }
}

// Below the least sigma all eight sigmas are lifted by one factor: extents
// that differ only by a common factor there give the same parameters.
TEST(ModuleMIEMaths, ExtentsBelowTheLeastSigmaAreLiftedTogether)
{
    for (double aspect : {0.0, 1.0, -2.0}) {
        int kb[2], kr[2];
        double scale[2][4];
        // Each extent in smaller is half the matching one in small, and all of them lie below the
        // least extent, so both sets are lifted to the same values.
        const double small[4] = {0.016, 0.008, 0.002, 0.004}, smaller[4] = {0.008, 0.004, 0.001, 0.002};
        mieExtentParameters(aspect, small, kb[0], kr[0], scale[0]);
        mieExtentParameters(aspect, smaller, kb[1], kr[1], scale[1]);
        EXPECT_EQ(kb[0], kb[1]) << aspect;
        EXPECT_EQ(kr[0], kr[1]) << aspect;
        for (int s = 0; s < 4; s++)
            EXPECT_EQ(scale[0][s], scale[1][s]) << aspect << " " << s;
    }
}

TEST(ModuleMIEMaths, RotationQuantiserAndLumaWindow)
{
    // 0.9921875 is 1 - 1/128, which is where cosines of +1 and of just above -1 both land in
    // magnitude. The sine of 3.14159, about 2.7e-6, quantises to 0.
    EXPECT_EQ(0.9921875, mieQuantiseRotation(std::cos(0.0)));
    EXPECT_EQ(0.0, mieQuantiseRotation(std::sin(0.0)));
    EXPECT_EQ(-0.9921875, mieQuantiseRotation(std::cos(3.14159)));
    EXPECT_EQ(0.0, mieQuantiseRotation(std::sin(3.14159)));

    double minY = 0, scaleY = 0;
    // With black level 0.0625, Y min 0 and Y max 1, the floor is 0.25 + (0.0625 + 0) / 2 = 0.28125
    // and the ceiling 0.25 + 1 / 2 = 0.75. The scale is (1 - 0.28125) / (0.75 - 0.28125) = 0.71875
    // / 0.46875, about 1.5333.
    mieLumaWindow(0.0625, 0, 1, minY, scaleY);
    EXPECT_DOUBLE_EQ(0.28125, minY);
    EXPECT_DOUBLE_EQ(1.5333333333333334, scaleY);
    // With Y min 0.5 the floor is 0.25 + 0.5625 / 2 = 0.53125, while Y max 0.5 gives a ceiling of
    // 0.5. The floor is past the ceiling, so the scale is 16.
    mieLumaWindow(0.0625, 0.5, 0.5, minY, scaleY);
    EXPECT_DOUBLE_EQ(0.53125, minY);
    EXPECT_EQ(16.0, scaleY);
}

// ---------------------------------------------------------------------------
// The module

namespace module_mie {
using namespace vovatest;

namespace {

class ModuleMIETest : public SetupModuleFixture {};

// Copies n values starting at first, so a run within a flat record array can be compared as one
// vector.
std::vector<double> slice(const double *values, int first, int n) { return std::vector<double>(values + first, values + first + n); }

TEST_F(ModuleMIETest, DefaultsToRecord)
{
    ModuleMIE *mie = add<ModuleMIE>();
    // With no keys loaded, setup writes the defaults of all three slots into the record.
    ASSERT_EQ(QOV_SUCCESS, mie->setup());
    const MC_MIE &r = mc().sMIE;
    EXPECT_EQ(80.0, r.fBlackLevel);
    EXPECT_FALSE(r.bMemoryColour);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(0.5, r.aYOffset[i]);
        EXPECT_EQ(1.0, r.aYScale[i]);
        EXPECT_EQ(1.0, r.aCScale[i]);
        EXPECT_EQ((std::vector<double>{0.9921875, 0}), slice(r.aRot, 2 * i, 2));
        // These match mieLumaWindow(0.0625, 0, 1) above: the default black level, Y min and Y max.
        EXPECT_DOUBLE_EQ(0.28125, r.aGaussMinY[i]);
        EXPECT_DOUBLE_EQ(1.5333333333333334, r.aGaussScaleY[i]);
        EXPECT_EQ(0.5, r.aGaussCB[i]);
        EXPECT_EQ(0.5, r.aGaussCR[i]);
        EXPECT_EQ((std::vector<double>{0.9921875, 0}), slice(r.aGaussRot, 2 * i, 2));
        // The defaults of aspect 0 and extents of 0.5 give the first ExtentSearch case: factors 3
        // and 3, scales of 170.
        EXPECT_EQ(3.0, r.aGaussKB[i]);
        EXPECT_EQ(3.0, r.aGaussKR[i]);
        EXPECT_EQ(std::vector<double>(4, 170), slice(r.aGaussScale, 4 * i, 4));
        EXPECT_EQ(std::vector<double>(4, 0), slice(r.aGaussGain, 4 * i, 4));
    }
    // Setup marks the record as needing an update.
    EXPECT_TRUE(r.updateNeeded);
}

TEST_F(ModuleMIETest, ColoursFillTheSlotsInOrder)
{
    ModuleMIE *mie = add<ModuleMIE>();
    // A count of 5 reads colours 0 to 4. Colour 1 is off, so four are enabled for three slots:
    // colours 0, 2 and 3 are taken and colour 4 is dropped. The last YGAINS_0 value, 2, is clamped
    // to 1 by the [0, 1] range.
    ParameterList list = listOf({{"MIE_MEMORY_COLOURS", {"5"}},
                               {"MIE_ENABLED_0", {"1"}},
                               {"MIE_ENABLED_1", {"0"}},
                               {"MIE_ENABLED_2", {"1"}},
                               {"MIE_ENABLED_3", {"1"}},
                               {"MIE_ENABLED_4", {"1"}},
                               {"MIE_YGAINS_0", {"0.5", "0.25", "1", "2"}},
                               {"MIE_CCENTER_1", {"0.3", "0.3"}},
                               {"MIE_CCENTER_2", {"0.1", "-0.2"}},
                               {"MIE_OUT_HUE_2", {"1"}},
                               {"MIE_YMIN_3", {"0.5"}},
                               {"MIE_YMAX_3", {"0.5"}},
                               {"MIE_OUT_CONTRAST_3", {"2"}},
                               {"MIE_OUT_SATURATION_3", {"1.5"}},
                               {"MIE_CEXTENT_3", {"0.5", "1", "2", "4"}},
                               {"MIE_CASPECT_3", {"1"}},
                               {"MIE_YGAINS_4", {"1", "1", "1", "1"}}});
    {
        LogCapture log;
        ASSERT_EQ(QOV_SUCCESS, mie->load(list));
        EXPECT_TRUE(log.contains("WARNING [VOVA_MOD_MIE]: load() Number of enabled memory colours in parameters is 4 "
                                 "while HW only supports 3 - the first 3 were enabled the other ignored.\n"))
            << log.text();
    }
    EXPECT_EQ((std::vector<bool>{true, true, true}), std::vector<bool>(mie->bEnabled, mie->bEnabled + 3));
    // slot 0 is colour 0, slot 1 colour 2 (colour 1 is off), slot 2 colour 3
    EXPECT_EQ((std::vector<double>{0.5, 0.25, 1, 1}), slice(mie->aYGain[0], 0, 4));
    // Slot 1 holds colour 2; colour 1's centre of 0.3, 0.3 is never used.
    EXPECT_EQ(0.1, mie->aCbCenter[1]);
    EXPECT_EQ(-0.2, mie->aCrCenter[1]);
    EXPECT_EQ(1.0, mie->aOutHue[1]);
    EXPECT_EQ(2.0, mie->aOutContrast[2]);

    ASSERT_EQ(QOV_SUCCESS, mie->setup());
    const MC_MIE &r = mc().sMIE;
    EXPECT_TRUE(r.bMemoryColour);
    EXPECT_EQ((std::vector<double>{0.5, 0.25, 1, 1}), slice(r.aGaussGain, 0, 4));
    // Centre 0.1, -0.2 becomes 0.5 + 0.1 = 0.6 and 0.5 - 0.2 = 0.3.
    EXPECT_DOUBLE_EQ(0.6, r.aGaussCB[1]);
    EXPECT_DOUBLE_EQ(0.3, r.aGaussCR[1]);
    // hue 1 with pi as 3.14159: the cosine is just above -1
    EXPECT_EQ((std::vector<double>{-0.9921875, 0}), slice(r.aRot, 2, 2));
    // luma window: lo 0.53125 is not below hi 0.5
    EXPECT_EQ(16.0, r.aGaussScaleY[2]);
    EXPECT_EQ(3.0, r.aCScale[2]);
    EXPECT_EQ(3.0, r.aGaussKB[2]);
    EXPECT_EQ(6.0, r.aGaussKR[2]);
    // Colour 3's aspect 1 with extents 0.5 to 4 gives the second ExtentSearch case; its scales
    // start at 8, which is slot 2 x 4.
    EXPECT_EQ((std::vector<double>{120, 60, 30, 15}), slice(r.aGaussScale, 8, 4));

    // saved as colours 0 to 2 of three
    ParameterList saved;
    // Saving renumbers the slots as colours 0 to 2: colour 2 is saved as MIE_CCENTER_1 and colour
    // 3 as MIE_CEXTENT_2.
    mie->save(saved, ModuleBase::SAVE_VAL);
    EXPECT_EQ(std::vector<std::string>{"3"}, valuesOf(saved, "MIE_MEMORY_COLOURS"));
    EXPECT_EQ(std::vector<std::string>{"1"}, valuesOf(saved, "MIE_ENABLED_1"));
    EXPECT_EQ((std::vector<std::string>{"0.1", "-0.2"}), valuesOf(saved, "MIE_CCENTER_1"));
    EXPECT_EQ((std::vector<std::string>{"0.5", "1", "2", "4"}), valuesOf(saved, "MIE_CEXTENT_2"));
    // With a count of 3 there is no fourth colour, so no key for colour 3 is written.
    EXPECT_TRUE(valuesOf(saved, "MIE_ENABLED_3").empty());
    ModuleMIE reloaded;
    // Loading the saved list into a new module gives back slot 2's contrast and aspect.
    reloaded.load(saved);
    EXPECT_EQ(2.0, reloaded.aOutContrast[2]);
    EXPECT_EQ(1.0, reloaded.aCAspect[2]);
}

// The luma window of every slot in the record: its floor is 0.25 + (black
// level + Y min) / 2 and its scale (1 - floor) / (ceiling - floor), the
// ceiling being 0.25 + Y max / 2; once the floor reaches the ceiling (equal
// included) the scale is 16 rather than a division by zero or less.
TEST_F(ModuleMIETest, TheLumaWindowScaleIsSixteenOnceTheFloorReachesTheCeiling)
{
    // Worked cases: black level 0.25 and Y min 0.25 put the floor at 0.5. Y max 0.5078125 puts the
    // ceiling at 0.50390625, so the scale is 0.5 / 0.00390625 = 128. With everything at 0 and Y
    // max 0.0078125, the scale is 0.75 / 0.00390625 = 192.
    struct Case {
        const char *what, *black, *yMin, *yMax;
        double minY, scaleY;
    } const cases[] = {
        {"floor meets ceiling", "0.25", "0.25", "0.5", 0.5, 16.0},
        {"ceiling just above", "0.25", "0.25", "0.5078125", 0.5, 128.0},
        {"ceiling just below", "0.25", "0.25", "0.4921875", 0.5, 16.0},
        {"black level alone meets ceiling", "0.5", "0", "0.5", 0.5, 16.0},
        {"all at their least", "0", "0", "0", 0.25, 16.0},
        {"ceiling just above the least", "0", "0", "0.0078125", 0.25, 192.0},
        {"all at their greatest", "1", "1", "2", 1.25, 16.0},
    };
    ModuleMIE *mie = add<ModuleMIE>();
    // The same module is reloaded for each case; every case sets all the keys it depends on.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All three colours are enabled with the same values, so each slot must show the same
        // window.
        Entries keys = {{"MIE_BLACK_LEVEL", {c.black}}, {"MIE_MEMORY_COLOURS", {"3"}}};
        for (int i = 0; i < 3; i++) {
            const std::string n = std::to_string(i);
            keys.push_back({"MIE_ENABLED_" + n, {"1"}});
            keys.push_back({"MIE_YMIN_" + n, {c.yMin}});
            keys.push_back({"MIE_YMAX_" + n, {c.yMax}});
        }
        ASSERT_EQ(QOV_SUCCESS, mie->load(listOf(keys)));
        ASSERT_EQ(QOV_SUCCESS, mie->setup());
        const MC_MIE &r = mc().sMIE;
        for (int i = 0; i < 3; i++) {
            // The comparison is exact, so the arithmetic must produce these binary-exact values
            // with no rounding drift.
            EXPECT_EQ(c.minY, r.aGaussMinY[i]) << "slot " << i;
            EXPECT_EQ(c.scaleY, r.aGaussScaleY[i]) << "slot " << i;
        }
    }
}

// As many enabled colours as the hardware has slots fill them all without a
// warning; the last colour the count covers is read, the one after it not.
TEST_F(ModuleMIETest, AsManyColoursAsSlotsFillThemQuietly)
{
    ModuleMIE *mie = add<ModuleMIE>();
    LogCapture log;
    // A count of 4 reads colours 0 to 3. With colour 0 off, colours 1, 2 and 3 fill the three
    // slots exactly. Colour 4 lies past the count, so its enable flag and its Y min of 0.75 are
    // not read.
    ASSERT_EQ(QOV_SUCCESS, mie->load(listOf({{"MIE_MEMORY_COLOURS", {"4"}},
                                            {"MIE_ENABLED_0", {"0"}},
                                            {"MIE_ENABLED_1", {"1"}},
                                            {"MIE_ENABLED_2", {"1"}},
                                            {"MIE_ENABLED_3", {"1"}},
                                            {"MIE_ENABLED_4", {"1"}},
                                            {"MIE_YMIN_3", {"0.25"}},
                                            {"MIE_YMIN_4", {"0.75"}}})));
    // The log must be empty: no overflow warning and no other message.
    EXPECT_EQ("", log.text());
    EXPECT_EQ((std::vector<bool>{true, true, true}), std::vector<bool>(mie->bEnabled, mie->bEnabled + 3));
    // Slot 2 holds colour 3's Y min of 0.25, not colour 4's 0.75.
    EXPECT_EQ(0.25, mie->aYMin[2]);
}

TEST_F(ModuleMIETest, NoColoursReadAndDeprecatedKeysWarn)
{
    ModuleMIE mie;
    // Without a count key, colour 0 is read, since the default count is 3.
    mie.load(listOf({{"MIE_ENABLED_0", {"1"}}, {"MIE_YMIN_0", {"0.5"}}}));
    EXPECT_TRUE(mie.bEnabled[0]);
    LogCapture log;
    // A count of 0 reads no colour. The values from the first load do not survive, so this load
    // starts the colours from their defaults.
    mie.load(listOf({{"MIE_MEMORY_COLOURS", {"0"}},
                   {"MIE_ENABLED_0", {"1"}},
                   {"MIE_YMIN_0", {"0.5"}},
                   {"MIE_MC_HUE", {"0.5"}}}));
    EXPECT_EQ((std::vector<bool>{false, false, false}), std::vector<bool>(mie.bEnabled, mie.bEnabled + 3));
    EXPECT_EQ(0.0, mie.aYMin[0]);
    EXPECT_EQ(1u, occurrences(log.text(), "WARNING [VOVA_MOD_MIE]: checkDeprecated() MIE_MC_HUE is deprecated! "
                                          "Update your MIE settings.\n"))
        << log.text();
    // Only the deprecated key is reported; the colour keys left unread draw no warning.
    EXPECT_EQ(1u, occurrences(log.text(), "deprecated"));
}

// The keys are read in the module's order, black level before the colours,
// so the warnings of a faulty list come in that order.
TEST_F(ModuleMIETest, TheBlackLevelIsReadBeforeTheColours)
{
    ModuleMIE mie;
    LogCapture log;
    // Each key gives two values where one is expected. The first is kept and the rest are ignored
    // with a warning, in the module's reading order: black level, deprecated keys, then the colour
    // count.
    ASSERT_EQ(QOV_SUCCESS, mie.load(listOf({{"MIE_BLACK_LEVEL", {"0.5", "0.75"}},
                                            {"MIE_MEMORY_COLOURS", {"1", "2"}},
                                            {"MIE_MC_ON", {"1"}}})));
    EXPECT_EQ("WARNING [VOVA_PARAMETER]: getParameter() 'MIE_BLACK_LEVEL' gives 2 value(s) for 1: the extra ones "
              "are ignored\n"
              "WARNING [VOVA_MOD_MIE]: checkDeprecated() MIE_MC_ON is deprecated! Update your MIE settings.\n"
              "WARNING [VOVA_PARAMETER]: getParameter() 'MIE_MEMORY_COLOURS' gives 2 value(s) for 1: the extra ones "
              "are ignored\n",
              log.text());
    // The first of the two black-level values is the one kept.
    EXPECT_EQ(0.5, mie.fBlackLevel);
}

TEST_F(ModuleMIETest, CbFirstEncoderExchangesTheChroma)
{
    ModuleMIE *mie = add<ModuleMIE>();
    mie->load(listOf({{"MIE_ENABLED_0", {"1"}},
                    {"MIE_CCENTER_0", {"0.1", "-0.2"}},
                    {"MIE_OUT_HUE_0", {"0.5"}},
                    {"MIE_CROTATION_0", {"0.25"}},
                    {"MIE_CASPECT_0", {"1"}},
                    {"MIE_CEXTENT_0", {"0.5", "1", "2", "4"}}}));
    // The sines are quantised the same way setup does it, with pi taken as 3.14159.
    const double sinHalf = mieQuantiseRotation(std::sin(0.5 * 3.14159));
    const double sinQuarter = mieQuantiseRotation(std::sin(0.25 * 3.14159));
    // YVU_422_PL12_10 keeps the chroma in the loaded order. The two YUV formats exchange the Cb
    // and Cr centres and the two factors, and negate both sines.
    struct Case {
        pxlFormat encoder;
        double cb, cr, kb, kr, hueSine, rotationSine;
    } cases[] = {
        {YVU_422_PL12_10, 0.6, 0.3, 3, 6, sinHalf, sinQuarter},
        {YUV_422_PL12_10, 0.3, 0.6, 6, 3, -sinHalf, -sinQuarter},
        {YUV_420_PL12_8, 0.3, 0.6, 6, 3, -sinHalf, -sinQuarter},
    };
    for (const Case &c : cases) {
        // The encoder type is set on the output module directly, and setup is run again for each
        // case.
        out->encoderType = c.encoder;
        ASSERT_EQ(QOV_SUCCESS, mie->setup());
        const MC_MIE &r = mc().sMIE;
        EXPECT_DOUBLE_EQ(c.cb, r.aGaussCB[0]) << c.encoder;
        EXPECT_DOUBLE_EQ(c.cr, r.aGaussCR[0]) << c.encoder;
        EXPECT_EQ(c.kb, r.aGaussKB[0]) << c.encoder;
        EXPECT_EQ(c.kr, r.aGaussKR[0]) << c.encoder;
        EXPECT_EQ(c.hueSine, r.aRot[1]) << c.encoder;
        EXPECT_EQ(c.rotationSine, r.aGaussRot[1]) << c.encoder;
        // the slice scales are not exchanged
        EXPECT_EQ((std::vector<double>{120, 60, 30, 15}), slice(r.aGaussScale, 0, 4));
    }
}

// Every slot, each with its own centre, hue, rotation and extents: a Cb-first
// encoder exchanges the chroma of each and keeps the rest.
TEST_F(ModuleMIETest, CbFirstEncoderExchangesTheChromaOfEverySlot)
{
    ModuleMIE *mie = add<ModuleMIE>();
    Entries keys;
    // The values grow with k = s + 1, so every slot has its own centre, hue, rotation and aspect.
    for (int s = 0; s < ModuleMIE::SLOTS; s++) {
        const std::string n = std::to_string(s);
        const double k = s + 1;
        keys.push_back({"MIE_ENABLED_" + n, {"1"}});
        keys.push_back({"MIE_CCENTER_" + n, {std::to_string(0.05 * k), std::to_string(-0.1 * k)}});
        keys.push_back({"MIE_OUT_HUE_" + n, {std::to_string(0.15 * k)}});
        keys.push_back({"MIE_CROTATION_" + n, {std::to_string(0.1 * k)}});
        keys.push_back({"MIE_CASPECT_" + n, {std::to_string(0.5 + 0.5 * k)}});
        keys.push_back({"MIE_CEXTENT_" + n, {"0.5", "1", "2", "4"}});
    }
    ASSERT_EQ(QOV_SUCCESS, mie->load(listOf(keys)));
    out->encoderType = YVU_422_PL12_10;
    ASSERT_EQ(QOV_SUCCESS, mie->setup());
    // This is a copy, because the next setup writes over the record that mc() returns.
    const MC_MIE crFirst = mc().sMIE;
    out->encoderType = YUV_422_PL12_10;
    ASSERT_EQ(QOV_SUCCESS, mie->setup());
    const MC_MIE &cbFirst = mc().sMIE;
    for (int s = 0; s < ModuleMIE::SLOTS; s++) {
        SCOPED_TRACE(s);
        // Unequal Cr and Cb values within a slot are required, so an exchange shows up as a
        // change.
        EXPECT_NE(crFirst.aGaussCB[s], crFirst.aGaussCR[s]);
        EXPECT_EQ(crFirst.aGaussCB[s], cbFirst.aGaussCR[s]);
        EXPECT_EQ(crFirst.aGaussCR[s], cbFirst.aGaussCB[s]);
        EXPECT_NE(crFirst.aGaussKB[s], crFirst.aGaussKR[s]);
        EXPECT_EQ(crFirst.aGaussKB[s], cbFirst.aGaussKR[s]);
        EXPECT_EQ(crFirst.aGaussKR[s], cbFirst.aGaussKB[s]);
        EXPECT_NE(0.0, crFirst.aRot[2 * s + 1]);
        EXPECT_EQ(crFirst.aRot[2 * s], cbFirst.aRot[2 * s]);
        EXPECT_EQ(-crFirst.aRot[2 * s + 1], cbFirst.aRot[2 * s + 1]);
        EXPECT_NE(0.0, crFirst.aGaussRot[2 * s + 1]);
        EXPECT_EQ(crFirst.aGaussRot[2 * s], cbFirst.aGaussRot[2 * s]);
        EXPECT_EQ(-crFirst.aGaussRot[2 * s + 1], cbFirst.aGaussRot[2 * s + 1]);
        // The extent scales stay in place for both encoder types.
        EXPECT_EQ(slice(crFirst.aGaussScale, 4 * s, 4), slice(cbFirst.aGaussScale, 4 * s, 4));
    }
    // the slots differ from each other, so that one slot's value in another's place shows
    EXPECT_NE(crFirst.aRot[1], crFirst.aRot[3]);
    EXPECT_NE(crFirst.aRot[3], crFirst.aRot[5]);
}

TEST_F(ModuleMIETest, NeedsTheOutputModule)
{
    // All other modules are removed, so setup finds no output module and fails with an error.
    dropModules();
    ModuleMIE *mie = add<ModuleMIE>();
    LogCapture log;
    EXPECT_EQ(QOV_ERROR_FAILURE, mie->setup());
    EXPECT_TRUE(log.contains("ERROR [VOVA_MOD_MIE]: setup():"));
    EXPECT_TRUE(log.contains("pipeline has no output module\n"));
}

TEST_F(ModuleMIETest, GroupAndSavedTexts)
{
    const ParameterGroup group = ModuleMIE::GetGroup();
    EXPECT_EQ("// Image Enhancer parameters", group.header);
    // Two shared keys, black level and colour count, plus 12 keys for each of 9 colours make 110.
    // The count's range of [0, 9] matches the 9 colours.
    EXPECT_EQ(2u + 9 * 12, group.parameters.size());
    EXPECT_EQ(1u, group.parameters.count("MIE_OUT_HUE_8"));
    EXPECT_EQ(1u, group.parameters.count("MIE_ENABLED_0"));

    // Only the three colours of the default count are written; keys come out in alphabetical
    // order, with defaults and ranges in the trailing comments.
    EXPECT_EQ("// Image Enhancer parameters\n"
              "MIE_BLACK_LEVEL 0.0625 // double range=[0,1]\n"
              "MIE_CASPECT_0 0 // double range=[-2,2]\n"
              "MIE_CASPECT_1 0 // double range=[-2,2]\n"
              "MIE_CASPECT_2 0 // double range=[-2,2]\n"
              "MIE_CCENTER_0 0 0 // double[2] range=[-0.5,0.5]\n"
              "MIE_CCENTER_1 0 0 // double[2] range=[-0.5,0.5]\n"
              "MIE_CCENTER_2 0 0 // double[2] range=[-0.5,0.5]\n"
              "MIE_CEXTENT_0 0.5 0.5 0.5 0.5 // double[4] range=[0.0039,4]\n"
              "MIE_CEXTENT_1 0.5 0.5 0.5 0.5 // double[4] range=[0.0039,4]\n"
              "MIE_CEXTENT_2 0.5 0.5 0.5 0.5 // double[4] range=[0.0039,4]\n"
              "MIE_CROTATION_0 0 // double range=[-1,1]\n"
              "MIE_CROTATION_1 0 // double range=[-1,1]\n"
              "MIE_CROTATION_2 0 // double range=[-1,1]\n"
              "MIE_ENABLED_0 0 // bool {0,1}\n"
              "MIE_ENABLED_1 0 // bool {0,1}\n"
              "MIE_ENABLED_2 0 // bool {0,1}\n"
              "MIE_MEMORY_COLOURS 3 // unsigned range=[0,9]\n"
              "MIE_OUT_BRIGHTNESS_0 0 // double range=[-1,1]\n"
              "MIE_OUT_BRIGHTNESS_1 0 // double range=[-1,1]\n"
              "MIE_OUT_BRIGHTNESS_2 0 // double range=[-1,1]\n"
              "MIE_OUT_CONTRAST_0 1 // double range=[0,4]\n"
              "MIE_OUT_CONTRAST_1 1 // double range=[0,4]\n"
              "MIE_OUT_CONTRAST_2 1 // double range=[0,4]\n"
              "MIE_OUT_HUE_0 0 // double range=[-1,1]\n"
              "MIE_OUT_HUE_1 0 // double range=[-1,1]\n"
              "MIE_OUT_HUE_2 0 // double range=[-1,1]\n"
              "MIE_OUT_SATURATION_0 1 // double range=[0,4]\n"
              "MIE_OUT_SATURATION_1 1 // double range=[0,4]\n"
              "MIE_OUT_SATURATION_2 1 // double range=[0,4]\n"
              "MIE_YGAINS_0 0 0 0 0 // double[4] range=[0,1]\n"
              "MIE_YGAINS_1 0 0 0 0 // double[4] range=[0,1]\n"
              "MIE_YGAINS_2 0 0 0 0 // double[4] range=[0,1]\n"
              "MIE_YMAX_0 1 // double range=[0,2]\n"
              "MIE_YMAX_1 1 // double range=[0,2]\n"
              "MIE_YMAX_2 1 // double range=[0,2]\n"
              "MIE_YMIN_0 0 // double range=[0,1]\n"
              "MIE_YMIN_1 0 // double range=[0,1]\n"
              "MIE_YMIN_2 0 // double range=[0,1]\n"
              "\n\n",
              savedText(ModuleMIE(), ModuleBase::SAVE_DEF, true));
    ParameterList min, max;
    ModuleMIE().save(min, ModuleBase::SAVE_MIN);
    ModuleMIE().save(max, ModuleBase::SAVE_MAX);
    // SAVE_MIN and SAVE_MAX write the bounds of each key, for example 0 and 9 for the colour count
    // and 0.0039 for each of the four extents.
    EXPECT_EQ(std::vector<std::string>{"0"}, valuesOf(min, "MIE_MEMORY_COLOURS"));
    EXPECT_EQ(std::vector<std::string>{"9"}, valuesOf(max, "MIE_MEMORY_COLOURS"));
    EXPECT_EQ(std::vector<std::string>{"0"}, valuesOf(min, "MIE_ENABLED_2"));
    EXPECT_EQ(std::vector<std::string>{"1"}, valuesOf(max, "MIE_ENABLED_2"));
    EXPECT_EQ(std::vector<std::string>(4, "0.0039"), valuesOf(min, "MIE_CEXTENT_1"));
    EXPECT_EQ(std::vector<std::string>{"4"}, valuesOf(max, "MIE_OUT_CONTRAST_0"));
}

}  // namespace
}  // namespace module_mie
