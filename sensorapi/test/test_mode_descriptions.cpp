// The description of every mode of every driver, field by field, and what
// streaming it sends to the sensor PHY at each board position; then each
// driver's exposure, gain and focus setters at both ends of their ranges, as
// the chip receives them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sensor_test_support.h"
#include "sensorapi/sensorapi.h"
#include "simboard/board.h"
#include "simboard/isp_driver.h"
#include "simboard/sensor_chip.h"
#include "simboard/sensor_models.h"
#include "simboard/sensor_phy.h"

namespace mode_descriptions {
namespace {

using sensortest::SensorEntry;
using simboard::SensorBoard;

// The description of a mode of a chip, under the name of the chip's first
// sensor-table entry.
struct ModeRow {
    const char *kind;
    QOV_UINT16 mode;
    SENSOR_MODE expected;
};

// bit depth, width, height, frame rate, pixel rate, totals, flips, exposure
// range (us), lanes, PHY frequency range and oscillator, HDR readout, long
// exposure first, line gap.
const ModeRow kModes[] = {
    // AR330 (24 MHz): pixel rate 24 / pre-divider x multiplier / dividers in Mpx/s; line time
    // floor(line length / pixel rate); frame rate 1e6 / floor(line time x frame length); no lanes.
    {"AR330", 0, {10, 1280, 720, 17.90510295, 12.6, 1928, 730, 3, 76u, 4980660u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 1, {10, 1280, 720, 16.4365549, 14.4, 2028, 864, 3, 70u, 4587450u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 2, {10, 1280, 720, 29.44900904, 25.8, 2028, 864, 3, 39u, 2555865u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 3, {10, 1920, 1080, 20.90301003, 28.8, 2208, 1248, 3, 38u, 2490330u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 4, {10, 2304, 1296, 27.1997824, 44.4, 2496, 1308, 3, 28u, 1834980u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 5, {10, 2304, 1296, 17.64290755, 28.8, 2496, 1308, 3, 43u, 2818005u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 6, {10, 2304, 1296, 24.99437627, 40.8, 2496, 1308, 3, 30u, 1966050u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 7, {10, 2304, 1296, 19.84835854, 32.4, 2496, 1308, 3, 38u, 2490330u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 8, {10, 1280, 720, 14.72450452, 12.9, 2028, 864, 3, 78u, 5111730u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 9, {10, 1280, 720, 16.4365549, 14.4, 2028, 864, 3, 70u, 4587450u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 10, {10, 1280, 720, 17.12152861, 15.0, 2028, 864, 3, 67u, 4390845u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 11, {10, 1280, 720, 15.06704837, 13.2, 2028, 864, 3, 76u, 4980660u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 12, {10, 1920, 1088, 5.625562556, 14.4, 4224, 1212, 3, 146u, 9568110u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 13, {10, 1280, 720, 51.86721992, 43.2, 1928, 864, 3, 22u, 1441770u, 0, 0, 0, HDR_NONE, 0, 0}},
    {"AR330", 14, {10, 1280, 720, 17.90510295, 12.6, 1928, 730, 3, 76u, 4980660u, 0, 0, 0, HDR_NONE, 0, 0}},
    // OV4688: 54 MHz sensor clock in pixels per second, one lane, range 2.
    {"OV4688", 0, {10, 1280, 720, 13.44664372, 54000000.0, 5312, 756, 3, 98u, 102760350u, 1, 2, 0, HDR_NONE, 0, 0}},
    // OV4689: lanes x sensor clock (730 MHz / 6, or 1120 MHz / 9 for one lane) in Mpx/s.
    {"OV4689_0", 0, {10, 2688, 1520, 30.39308164, 243.3333333, 2576, 1554, 3, 21u, 22020075u, 2, 2, 0, HDR_NONE, 0, 0}},
    {"OV4689_0", 1, {10, 2016, 1520, 30.39308164, 243.3333333, 2576, 1554, 3, 21u, 22020075u, 2, 2, 0, HDR_NONE, 0, 0}},
    {"OV4689_0", 2, {10, 1920, 1080, 41.80226635, 243.3333333, 2608, 1116, 3, 21u, 22020075u, 2, 2, 0, HDR_NONE, 0, 0}},
    {"OV4689_0", 3, {10, 1344, 760, 57.99992118, 243.3333333, 2632, 797, 3, 21u, 22020075u, 2, 2, 0, HDR_NONE, 0, 0}},
    {"OV4689_0", 16, {10, 2688, 1520, 67.92542719, 486.6666667, 1116, 1605, 3, 9u, 9437175u, 4, 10, 0, HDR_NONE, 0, 0}},
    {"OV4689_0", 17, {10, 2016, 1520, 91.03788174, 486.6666667, 860, 1554, 3, 7u, 7340025u, 4, 10, 0, HDR_NONE, 0, 0}},
    {"OV4689_0", 18, {10, 1920, 1080, 133.6033219, 486.6666667, 816, 1116, 3, 6u, 6291450u, 4, 10, 0, HDR_NONE, 0, 0}},
    {"OV4689_0", 19, {10, 1344, 760, 181.7330864, 486.6666667, 840, 797, 3, 6u, 6291450u, 4, 10, 0, HDR_NONE, 0, 0}},
    {"OV4689_0", 32, {8, 1920, 1080, 25.93240903, 124.4444444, 4300, 1116, 3, 34u, 35651550u, 1, 2, 0, HDR_NONE, 0, 0}},
    {"OV4689_0", 33, {8, 1280, 720, 30.98815013, 124.4444444, 5312, 756, 3, 42u, 44040150u, 1, 2, 0, HDR_NONE, 0, 0}},
    // OV2718 revision 2A: 75 MHz in pixels per second; configuration 1 is staggered HDR, long first.
    {"OV2718_0", 0, {12, 1920, 1080, 30.3030303, 75000000.0, 2200, 1125, 3, 29u, 32941u, 4, 10, 0, HDR_NONE, 0, 0}},
    {"OV2718_0", 1, {12, 1280, 720, 30.3030303, 75000000.0, 2200, 1125, 3, 29u, 32941u, 4, 10, 0, HDR_NONE, 0, 0}},
    {"OV2718_0", 2, {12, 1936, 1096, 30.3030303, 75000000.0, 2200, 1125, 3, 29u, 32941u, 4, 10, 0, HDR_NONE, 0, 0}},
    {"OV2718_0", 3, {12, 1936, 1096, 30.3030303, 75000000.0, 2200, 1125, 3, 29u, 32941u, 4, 10, 0, HDR_NONE, 0, 0}},
    {"OV2718_0", 16, {12, 1920, 1080, 18.7626648, 75000000.0, 3550, 1126, 3, 47u, 53202u, 4, 10, 0, HDR_STAGGERED, 1, 0}},
    {"OV2718_0", 17, {12, 1280, 720, 18.7626648, 75000000.0, 3550, 1126, 3, 47u, 53202u, 4, 10, 0, HDR_STAGGERED, 1, 0}},
    // OV10823: 4 lanes x 104.4 MHz, range 25; minimum two line times of (HTS / lanes) / 104.4 MHz.
    {"OV10823_0", 0, {10, 4336, 2440, 30.01269503, 417.6, 5504, 2528, 3, 26u, 27262950u, 4, 25, 0, HDR_NONE, 0, 0}},
    {"OV10823_0", 1, {10, 3840, 2160, 30.01269503, 417.6, 5504, 2528, 3, 26u, 27262950u, 4, 25, 0, HDR_NONE, 0, 0}},
    {"OV10823_0", 2, {10, 2168, 1220, 60.02539005, 417.6, 5504, 1264, 3, 26u, 27262950u, 4, 25, 0, HDR_NONE, 0, 0}},
    {"OV10823_0", 3, {10, 1920, 1080, 60.02539005, 417.6, 5504, 1264, 3, 26u, 27262950u, 4, 25, 0, HDR_NONE, 0, 0}},
    // OV5647 (24 MHz board clock): 2 lanes x 78.4 MHz; no frequency range.
    {"OV5647_0", 0, {10, 1920, 1080, 29.39341587, 156.8, 2416, 1104, 3, 30u, 59040u, 2, 0, 0, HDR_NONE, 0, 0}},
    {"OV5647_0", 1, {10, 2592, 1944, 14.00752404, 156.8, 2844, 1968, 3, 36u, 70848u, 2, 0, 0, HDR_NONE, 0, 0}},
    // IMX415: 74.25 Mpx/s; range and oscillator from the per-mode tables.
    {"IMX415", 0, {12, 3864, 2192, 30.0, 74.25, 1100, 2250, 3, 112u, 33274u, 4, 41, 438, HDR_NONE, 0, 0}},
    {"IMX415", 1, {12, 3864, 2192, 50.76923077, 74.25, 650, 2250, 3, 64u, 19661u, 4, 62, 306, HDR_NONE, 0, 0}},
    {"IMX415", 2, {12, 3864, 2192, 60.0, 74.25, 550, 2250, 3, 56u, 16637u, 4, 62, 306, HDR_NONE, 0, 0}},
    {"IMX415", 3, {10, 3864, 2192, 90.16393443, 74.25, 366, 2250, 3, 32u, 11071u, 4, 71, 420, HDR_NONE, 0, 0}},
    {"IMX415", 4, {12, 3864, 2192, 30.0, 74.25, 1100, 2250, 3, 112u, 33274u, 4, 41, 438, HDR_NONE, 0, 0}},
    {"IMX415", 5, {12, 3864, 2192, 60.0, 74.25, 550, 2250, 3, 56u, 16637u, 4, 62, 306, HDR_NONE, 0, 0}},
    {"IMX415", 6, {12, 3864, 2192, 15.0, 74.25, 2200, 2250, 3, 232u, 66548u, 2, 41, 438, HDR_NONE, 0, 0}},
    {"IMX415", 7, {12, 3864, 2192, 50.76923077, 74.25, 650, 2250, 3, 64u, 19661u, 4, 62, 306, HDR_NONE, 0, 0}},
    {"IMX415", 8, {12, 3072, 2192, 60.0, 74.25, 550, 2250, 3, 56u, 16637u, 4, 62, 306, HDR_NONE, 0, 0}},
    {"IMX415", 9, {12, 3072, 2192, 30.0, 74.25, 1100, 2250, 3, 112u, 33274u, 4, 41, 438, HDR_NONE, 0, 0}},
    // OV5695: fixed 84 Mpx/s, 2 lanes, range 0x19, oscillator 438; no flips reported.
    {"OV5695_0", 0, {10, 2592, 1944, 30.044867, 84.0, 740, 2024, 0, 64u, 32320u, 2, 25, 438, HDR_NONE, 0, 0}},
    {"OV5695_0", 1, {10, 1920, 1080, 30.00192012, 84.0, 672, 2232, 0, 56u, 31192u, 2, 25, 438, HDR_NONE, 0, 0}},
    {"OV5695_0", 2, {10, 720, 1600, 30.044867, 84.0, 740, 2024, 0, 64u, 32320u, 2, 25, 438, HDR_NONE, 0, 0}},
    {"OV5695_0", 3, {10, 1296, 972, 30.00192012, 84.0, 672, 2232, 0, 56u, 31192u, 2, 25, 438, HDR_NONE, 0, 0}},
    // S5K3P9: 560 Mpx/s, line time LL / 560 us, oscillator 438.
    {"S5K3P9", 0, {10, 4640, 3488, 30.0062413, 560.0, 5088, 3668, 3, 63u, 33253u, 4, 12, 438, HDR_NONE, 0, 0}},
    {"S5K3P9", 1, {10, 4096, 3488, 30.0062413, 560.0, 5088, 3668, 3, 63u, 33253u, 4, 12, 438, HDR_NONE, 0, 0}},
    {"S5K3P9", 2, {10, 3840, 2160, 30.0062413, 560.0, 5088, 3668, 3, 63u, 33253u, 4, 12, 438, HDR_NONE, 0, 0}},
    {"S5K3P9", 3, {10, 2320, 1744, 30.01519627, 560.0, 8496, 2196, 3, 105u, 33195u, 4, 44, 438, HDR_NONE, 0, 0}},
    {"S5K3P9", 4, {10, 1920, 1080, 60.04522263, 560.0, 5088, 1833, 3, 63u, 16581u, 4, 12, 438, HDR_NONE, 0, 0}},
    {"S5K3P9", 5, {10, 720, 1600, 60.04522263, 560.0, 5088, 1833, 3, 63u, 16581u, 4, 12, 438, HDR_NONE, 0, 0}},
    {"S5K3P9", 6, {10, 1280, 720, 120.0249652, 560.0, 5088, 917, 3, 63u, 8258u, 4, 26, 438, HDR_NONE, 0, 0}},
    // IMX219 (24 MHz): 2 x 24 MHz / 3 x multiplier / 5 in pixels per second; flips not reported.
    {"IMX219_0", 0, {10, 3280, 2464, 21.16009281, 182400000.0, 3448, 2500, 0, 18u, 47183u, 2, 40, 0, HDR_NONE, 0, 0}},
    {"IMX219_0", 1, {10, 3280, 2464, 30.27915189, 265600000.0, 3448, 2544, 0, 12u, 32974u, 4, 26, 0, HDR_NONE, 0, 0}},
    {"IMX219_0", 2, {10, 1920, 1080, 29.95483127, 182400000.0, 3448, 1766, 0, 18u, 33307u, 2, 40, 0, HDR_NONE, 0, 0}},
    // IMX335: 37.125 Mpx/s, oscillator 438; the crop mode 2 allows no flips.
    {"IMX335", 0, {10, 2592, 1944, 60.0, 37.125, 275, 4500, 3, 7u, 33266u, 4, 59, 438, HDR_NONE, 0, 0}},
    {"IMX335", 1, {12, 2592, 1944, 30.0, 37.125, 550, 4500, 3, 14u, 66533u, 4, 25, 438, HDR_NONE, 0, 0}},
    {"IMX335", 2, {12, 2592, 1940, 30.0, 37.125, 550, 4500, 0, 14u, 66533u, 4, 7, 438, HDR_NONE, 0, 0}},
    {"IMX335", 3, {10, 2592, 1944, 60.0, 37.125, 275, 4500, 3, 7u, 33266u, 4, 59, 438, HDR_NONE, 0, 0}},
    {"IMX335", 4, {10, 2592, 1944, 30.0, 37.125, 550, 4500, 3, 14u, 66533u, 2, 59, 438, HDR_NONE, 0, 0}},
    {"IMX335", 5, {10, 2592, 1944, 20.47146402, 37.125, 806, 4500, 3, 21u, 97501u, 2, 59, 438, HDR_NONE, 0, 0}},
    {"IMX335", 6, {10, 2592, 1944, 60.0, 37.125, 275, 4500, 3, 7u, 33266u, 4, 59, 438, HDR_NONE, 0, 0}},
    {"IMX335", 7, {12, 2592, 1944, 30.0, 37.125, 550, 4500, 3, 14u, 66533u, 4, 25, 438, HDR_NONE, 0, 0}},
    // IMX327: 74.25 Mpx/s, range 22.
    {"IMX327", 0, {12, 1920, 1080, 30.0, 74.25, 4400, 1125, 3, 29u, 33274u, 2, 22, 0, HDR_NONE, 0, 0}},
    {"IMX327", 1, {12, 1920, 1080, 60.0, 74.25, 2200, 1125, 3, 14u, 16637u, 4, 22, 0, HDR_NONE, 0, 0}},
    // ZYNQ: two fixed 8-bit records, 200 Mpx/s, range 9, oscillator 438.
    {"ZYNQ", 0, {8, 64, 64, 30.0, 200.0, 64, 64, 0, 1u, 1u, 2, 9, 438, HDR_NONE, 0, 0}},
    {"ZYNQ", 1, {8, 640, 480, 30.0, 200.0, 640, 480, 0, 1u, 1u, 2, 9, 438, HDR_NONE, 0, 0}},
    // GC8034: 80 Mpx/s, range 24; frame rate lanes x 80e6 / (HTS x VTS).
    {"GC8034", 0, {10, 3264, 2448, 29.77200598, 80.0, 4272, 2516, 3, 53u, 33535u, 4, 24, 0, HDR_NONE, 0, 0}},
    {"GC8034", 16, {10, 1632, 1224, 14.88600299, 80.0, 4272, 2516, 3, 53u, 33535u, 2, 24, 0, HDR_NONE, 0, 0}},
    // GC5035: fixed figures, 175.2 Mpx/s, range 25.
    {"GC5035", 0, {10, 2592, 1944, 30.0, 175.2, 2920, 2000, 3, 33u, 16633u, 2, 25, 0, HDR_NONE, 0, 0}},
    // IMX662: 74.25 Mpx/s; mode 3 is staggered HDR, long first, line gap 1.
    {"IMX662", 0, {12, 1936, 1100, 30.0, 74.25, 1980, 1250, 3, 26u, 32396u, 4, 7, 0, HDR_NONE, 0, 0}},
    {"IMX662", 1, {12, 1936, 1100, 60.0, 74.25, 990, 1250, 3, 13u, 16198u, 4, 7, 0, HDR_NONE, 0, 0}},
    {"IMX662", 2, {10, 1936, 1100, 90.0, 74.25, 660, 1250, 3, 8u, 9968u, 4, 57, 0, HDR_NONE, 0, 0}},
    {"IMX662", 3, {10, 1936, 1100, 30.0, 74.25, 990, 2500, 3, 13u, 32396u, 4, 7, 0, HDR_STAGGERED, 1, 1}},
};

struct ModeCase {
    const SensorEntry *entry;
    QOV_UINT16 mode;
    const ModeRow *row;  // null: the mode has no description above
};

// Every mode of the first entry of each chip; mode 0 at the other board positions.
std::vector<ModeCase> modeCases()
{
    std::vector<ModeCase> cases;
    for (const SensorEntry &e : sensortest::sensorEntries()) {
        const SensorEntry &first = sensortest::firstOfChip(e);
        for (QOV_UINT16 mode : e.modes) {
            if (&first != &e && mode != 0)
                continue;
            const ModeRow *row = nullptr;
            for (const ModeRow &r : kModes)
                if (std::string(r.kind) == first.name && r.mode == mode)
                    row = &r;
            cases.push_back({&e, mode, row});
        }
    }
    return cases;
}

// Every description above is of a mode of the sensor table, so that each is checked.
TEST(ModeRows, EachIsOfAModeOfTheTable)
{
    const std::vector<ModeCase> cases = modeCases();
    for (const ModeRow &r : kModes) {
        bool listed = false;
        for (const ModeCase &c : cases)
            listed = listed || c.row == &r;
        EXPECT_TRUE(listed) << r.kind << " mode " << r.mode;
    }
}

std::string modeCaseName(const testing::TestParamInfo<ModeCase> &info)
{
    return std::string(info.param.entry->name) + "_mode" + std::to_string(info.param.mode);
}

using Opened = sensortest::OpenedSensorTest;

void expectSameMode(const SENSOR_MODE &want, const SENSOR_MODE &got)
{
    EXPECT_EQ(want.ui8BitDepth, got.ui8BitDepth);
    EXPECT_EQ(want.ui16Width, got.ui16Width);
    EXPECT_EQ(want.ui16Height, got.ui16Height);
    EXPECT_NEAR(want.flFrameRate, got.flFrameRate, want.flFrameRate * 1e-9);
    EXPECT_NEAR(want.flPixelRate, got.flPixelRate, want.flPixelRate * 1e-9);
    EXPECT_EQ(want.ui16HorizontalTotal, got.ui16HorizontalTotal);
    EXPECT_EQ(want.ui16VerticalTotal, got.ui16VerticalTotal);
    EXPECT_EQ(want.ui8SupportFlipping, got.ui8SupportFlipping);
    EXPECT_EQ(want.ui32ExposureMin, got.ui32ExposureMin);
    EXPECT_EQ(want.ui32ExposureMax, got.ui32ExposureMax);
    EXPECT_EQ(want.ui8MipiLanes, got.ui8MipiLanes);
    EXPECT_EQ(want.ui8MipiHsFreqRange, got.ui8MipiHsFreqRange);
    EXPECT_EQ(want.ui8MipiOscFreq, got.ui8MipiOscFreq);
    EXPECT_EQ(want.eHDRMode, got.eHDRMode);
    EXPECT_EQ(want.bLongExpFirst, got.bLongExpFirst);
    EXPECT_EQ(want.ui32LineGap, got.ui32LineGap);
}

class ModeDescription : public Opened, public testing::WithParamInterface<ModeCase> {};

// The mode as queried and, once set, as the sensor describes its current
// mode; streaming it switches the entry's PHY on with the mode's lanes,
// frequency range and oscillator setting (the OV4688 and AR330 send their
// own fixed range and no oscillator setting) and takes its ISP input;
// stopping switches that PHY off again and frees the input.
TEST_P(ModeDescription, EveryFieldAndWhatStreamingSendsToThePhy)
{
    const SensorEntry &e = *GetParam().entry;
    const QOV_UINT16 mode = GetParam().mode;
    ASSERT_NE(nullptr, GetParam().row) << "mode " << mode << " of " << e.name << " has no description";
    const SENSOR_MODE &want = GetParam().row->expected;
    open(e);
    ASSERT_NE(nullptr, m_handle);

    SENSOR_MODE queried{};
    sensortest::captureOutput([&] { ASSERT_EQ(QOV_SUCCESS, Sensor_GetMode(m_handle, mode, &queried)); });
    expectSameMode(want, queried);

    SENSOR_INFO info{};
    sensortest::captureOutput([&] {
        ASSERT_EQ(QOV_SUCCESS, Sensor_SetMode(m_handle, mode, SENSOR_FLIP_NONE));
        ASSERT_EQ(QOV_SUCCESS, Sensor_GetInfo(m_handle, &info));
    });
    EXPECT_EQ(mode, info.sStatus.ui16CurrentMode);
    expectSameMode(want, info.sMode);

    auto phy = SensorBoard::instance().phy(e.phy);
    auto otherPhy = SensorBoard::instance().phy(1 - e.phy);
    ASSERT_NE(nullptr, phy);
    ASSERT_NE(nullptr, otherPhy);
    sensortest::captureOutput([&] { ASSERT_EQ(QOV_SUCCESS, Sensor_Enable(m_handle)); });
    ASSERT_EQ(1u, phy->switches().size());
    EXPECT_TRUE(otherPhy->switches().empty());
    const simboard::PhySwitch &on = phy->switches().back();
    EXPECT_EQ(simboard::SensorPhyDevice::kCtrl, on.request);
    EXPECT_EQ(1, on.record.enable);
    EXPECT_EQ(e.linkType, on.record.type);
    EXPECT_EQ(e.numPhys, on.record.numPhys);
    EXPECT_EQ(want.ui8MipiLanes, on.record.mipiLanes);
    const bool ownRange = e.sensor == 1 || e.sensor == 2;  // AR330 10, OV4688 2
    EXPECT_EQ(ownRange ? (e.sensor == 1 ? 10 : 2) : want.ui8MipiHsFreqRange, on.record.mipiHsFreqRange);
    EXPECT_EQ(ownRange ? 0 : want.ui8MipiOscFreq, on.record.mipiOscFreq);
    const simboard::IspGasketView gasket = simboard::IspDriver::installed()->gasket(e.gasket);
    EXPECT_TRUE(gasket.reserved);
    EXPECT_EQ(e.gasket, gasket.request.uiGasket);
    // The AR330's HiSPi link lands on a parallel input, which is told the
    // frame (the height less one) and the PHY record the frame and depth.
    const bool parallel = e.linkType == 1;
    EXPECT_EQ(parallel, gasket.request.bParallel != 0);
    if (parallel) {
        EXPECT_EQ(want.ui16Width, gasket.request.uiWidth);
        EXPECT_EQ(want.ui16Height - 1, gasket.request.uiHeight);
        EXPECT_TRUE(gasket.request.bVSync);
        EXPECT_TRUE(gasket.request.bHSync);
        EXPECT_EQ(want.ui8BitDepth, gasket.request.ui8ParallelBitdepth);
    }
    EXPECT_EQ(parallel ? want.ui8BitDepth : 0, on.record.pixelRes);
    EXPECT_EQ(parallel ? want.ui16Width : 0u, on.record.frameWidth);
    EXPECT_EQ(parallel ? want.ui16Height : 0u, on.record.frameHeight);

    sensortest::captureOutput([&] { ASSERT_EQ(QOV_SUCCESS, Sensor_Disable(m_handle)); });
    ASSERT_EQ(2u, phy->switches().size());
    EXPECT_TRUE(otherPhy->switches().empty());
    const simboard::PhySwitch &off = phy->switches().back();
    EXPECT_EQ(simboard::SensorPhyDevice::kCtrl, off.request);
    EXPECT_EQ(0, off.record.enable);
    EXPECT_EQ(0, off.record.mipiLanes);
    EXPECT_EQ(0, off.record.mipiHsFreqRange);
    EXPECT_EQ(e.linkType, off.record.type);
    EXPECT_FALSE(simboard::IspDriver::installed()->gasket(e.gasket).reserved);
}

INSTANTIATE_TEST_SUITE_P(Table, ModeDescription, testing::ValuesIn(modeCases()), modeCaseName);

// A driver's setters at both ends of its ranges, in mode 0 and in modes of
// other configurations or line times, as the chip decodes its registers: exposure lines times the chip's line time,
// gain, lens position. The stored values read back unchanged.
struct RangeEnds {
    const char *kind;
    QOV_UINT16 mode;
    double lineUs;  // the chip's line time in the mode
    unsigned linesAtMin, linesAtMax;
    double gainAtMin, gainAtMax;
    bool focus;  // has the focus slots
    QOV_UINT16 focusMin, focusMax;
    int lensAtMin, lensAtMax;  // -1: no lens on the chip
};

const RangeEnds kRangeEnds[] = {
    // 16-bit line counts: the largest exposures of the AR330, OV4688, OV4689
    // and OV10823 ranges go beyond them and hold at 65535 lines.
    {"AR330", 0, 964 / 12.6, 1, 65535, 1.0, 16.0, false, 0, 0, -1, -1},
    // gain code 2039, the last of the gain table, which the chip reads as 15.9375
    {"OV4688", 0, 5312 / 54.0, 1, 65535, 1.0, 15.9375, true, 50, 600, -1, -1},
    {"OV4689_0", 0, 2576 / 120.0, 1, 65535, 1.0, 15.9375, true, 50, 600, -1, -1},
    {"OV2718_0", 0, 2200 / 75.0, 1, 32941 / 29, 0.5, 16.0, false, 0, 0, -1, -1},
    // counted in half lines of (HTS / lanes) / 104.4 MHz
    {"OV10823_0", 0, 5504 / 4 / 104.4, 2, 65535, 1.0, 64.0, false, 0, 0, -1, -1},
    {"OV5647_0", 0, 2416 / 78.4, 1, 1968, 1.0, 32.0, false, 0, 0, -1, -1},
    // eight lines at least, the frame length less 8 at most; gains in 0.3 dB steps
    {"IMX415", 0, 1100 / 74.25, 8, 2250 - 8, 1.0, std::pow(10.0, 239 * 0.3 / 20), false, 0, 0, -1, -1},
    // counted in steps of 4 lines
    {"OV5695_0", 0, 740 / 45.0, 4, 32320 / 64 * 4, 1.0, 15.5, false, 0, 0, -1, -1},
    {"S5K3P9", 0, 5088 / 560.0, 7, 33253 / 9, 1.0, 16.0, true, 80, 600, 716, 324},
    {"IMX219_0", 0, 3448 / 182.4, 1, 47183 / 18, 1.0, 256 / 24.0, false, 0, 0, -1, -1},
    {"IMX335", 0, 275 / 37.125, 1, 4500 - 9, 1.0, std::pow(10.0, 239 * 0.3 / 20), false, 0, 0, -1, -1},
    {"IMX327", 0, 1e6 / (30 * 1125), 1, 1125 - 2, 1.0, std::pow(10.0, 229 * 0.3 / 20), false, 0, 0, -1, -1},
    // four rows at least; the largest gain is level 7 (684 / 64) with digital 383 / 256
    {"GC8034", 0, 4272 / 320.0, 4, 2516 - 4, 1.0, 383 / 256.0 * 684 / 64, true, 20, 3000, 1020, 0},
    {"GC5035", 0, 2920 / 350.4, 4, 2000 - 4, 1.0, 262 / 256.0 * 998 / 64, false, 0, 0, -1, -1},
    {"IMX662", 0, 1980 / 74.25, 1, 32396 / 26, 1.0, std::pow(10.0, 80 * 0.3 / 20), false, 0, 0, -1, -1},
    // A mode of each further configuration, and a mode of another line time:
    // the line counts follow the mode set, not the first one. OV4689
    // configuration 1 runs 120 MHz too, configuration 2 24 MHz x 46 / 3 / 3.
    {"OV4689_0", 16, 1116 / 120.0, 1, 65535, 1.0, 15.9375, true, 50, 600, -1, -1},
    {"OV4689_0", 32, 4300 / (24 * 46 / 9.0), 1, 65535, 1.0, 15.9375, true, 50, 600, -1, -1},
    {"OV2718_0", 16, 3550 / 75.0, 1, 53202 / 47, 0.5, 16.0, false, 0, 0, -1, -1},
    {"GC8034", 16, 4272 / 320.0, 4, 2516 - 4, 1.0, 383 / 256.0 * 684 / 64, true, 20, 3000, 1020, 0},
    {"AR330", 12, 2112 / 14.4, 1, 65535, 1.0, 16.0, false, 0, 0, -1, -1},
    {"OV5647_0", 1, 2844 / 78.4, 1, 70848 / 36, 1.0, 32.0, false, 0, 0, -1, -1},
    {"IMX415", 3, 366 / 74.25, 8, 2250 - 8, 1.0, std::pow(10.0, 239 * 0.3 / 20), false, 0, 0, -1, -1},
    {"OV5695_0", 1, 672 / 45.0, 4, 31192 / 56 * 4, 1.0, 15.5, false, 0, 0, -1, -1},
    // fifteen-microsecond lines: 105 / 7
    {"S5K3P9", 3, 8496 / 560.0, 7, 33195 / 15, 1.0, 16.0, true, 80, 600, 716, 324},
    {"IMX219_0", 1, 3448 / 265.6, 1, 32974 / 12, 1.0, 256 / 24.0, false, 0, 0, -1, -1},
    {"IMX335", 5, 806 / 37.125, 1, 4500 - 9, 1.0, std::pow(10.0, 239 * 0.3 / 20), false, 0, 0, -1, -1},
    {"IMX327", 1, 1e6 / (60 * 1125), 1, 1125 - 2, 1.0, std::pow(10.0, 229 * 0.3 / 20), false, 0, 0, -1, -1},
    {"IMX662", 2, 660 / 74.25, 1, 9968 / 8, 1.0, std::pow(10.0, 80 * 0.3 / 20), false, 0, 0, -1, -1},
};

class SetterRangeEnds : public Opened, public testing::WithParamInterface<RangeEnds> {};

std::string rangeEndsName(const testing::TestParamInfo<RangeEnds> &info)
{
    return std::string(info.param.kind) + "_mode" + std::to_string(info.param.mode);
}

TEST_P(SetterRangeEnds, ReachTheChip)
{
    const RangeEnds &r = GetParam();
    const SensorEntry *entry = sensortest::findSensorEntry(r.kind);
    ASSERT_NE(nullptr, entry);
    const QOV_UINT16 mode = r.mode;
    auto chip = open(*entry);
    ASSERT_NE(nullptr, m_handle);
    sensortest::captureOutput([&] {
        ASSERT_EQ(QOV_SUCCESS, Sensor_SetMode(m_handle, mode, SENSOR_FLIP_NONE));
        ASSERT_EQ(QOV_SUCCESS, Sensor_Enable(m_handle));
    });

    QOV_UINT32 exposureMin = 0, exposureMax = 0;
    double gainMin = 0, gainMax = 0;
    QOV_UINT8 contexts = 0;
    ASSERT_EQ(QOV_SUCCESS, Sensor_GetExposureRange(m_handle, &exposureMin, &exposureMax, &contexts));
    ASSERT_EQ(QOV_SUCCESS, Sensor_GetGainRange(m_handle, &gainMin, &gainMax, &contexts));
    const struct {
        const char *end;
        QOV_UINT32 exposure;
        unsigned lines;
        double gain, chipGain;
    } ends[] = {{"lower", exposureMin, r.linesAtMin, gainMin, r.gainAtMin},
                {"upper", exposureMax, r.linesAtMax, gainMax, r.gainAtMax}};
    for (const auto &end : ends) {
        SCOPED_TRACE(std::string(end.end) + " ends");
        sensortest::captureOutput([&] {
            ASSERT_EQ(QOV_SUCCESS, Sensor_SetExposure(m_handle, end.exposure, 0));
            ASSERT_EQ(QOV_SUCCESS, Sensor_SetGain(m_handle, end.gain, 0));
        });
        EXPECT_NEAR(end.lines * r.lineUs, chip->exposureUs(), 0.01);
        EXPECT_NEAR(end.chipGain, chip->gain(), 1e-4);
        QOV_UINT32 exposure = 0;
        double gain = 0;
        ASSERT_EQ(QOV_SUCCESS, Sensor_GetExposure(m_handle, &exposure, 0));
        ASSERT_EQ(QOV_SUCCESS, Sensor_GetCurrentGain(m_handle, &gain, 0));
        EXPECT_EQ(end.exposure, exposure);
        EXPECT_DOUBLE_EQ(end.gain, gain);
    }

    QOV_UINT16 focusMin = 0, focusMax = 0;
    if (!r.focus) {
        EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, Sensor_GetFocusRange(m_handle, &focusMin, &focusMax));
        return;
    }
    ASSERT_EQ(QOV_SUCCESS, Sensor_GetFocusRange(m_handle, &focusMin, &focusMax));
    EXPECT_EQ(r.focusMin, focusMin);
    EXPECT_EQ(r.focusMax, focusMax);
    const struct {
        QOV_UINT16 focus;
        int lens;
    } focusEnds[] = {{focusMin, r.lensAtMin}, {focusMax, r.lensAtMax}};
    for (const auto &end : focusEnds) {
        SCOPED_TRACE("focus " + std::to_string(end.focus));
        sensortest::captureOutput([&] { ASSERT_EQ(QOV_SUCCESS, Sensor_SetFocus(m_handle, end.focus)); });
        QOV_UINT16 focus = 0;
        ASSERT_EQ(QOV_SUCCESS, Sensor_GetCurrentFocus(m_handle, &focus));
        if (end.lens < 0) {
            // no lens to move: the focus stays where the mode put it
            EXPECT_EQ(focusMin, focus);
            EXPECT_FALSE(chip->focus().has_value());
        } else {
            EXPECT_EQ(end.focus, focus);
            EXPECT_EQ(end.lens, chip->focus());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SetterRangeEnds, testing::ValuesIn(kRangeEnds), rangeEndsName);

// GetInfo announces the chip id it reads at the chip's own level, or not at
// all, and warns when the read fails.
TEST_F(Opened, GetInfoLogsTheDeviceIdAtEachChipsLevel)
{
    struct Case {
        const char *entry;
        const char *tag;
        const char *function;
        const char *level;  // null: the read is not logged
        const char *version;
    } const cases[] = {
        {"GC5035", "GC5035_SENSOR", "GC5035_GetInfo", "INFO", "0x5035"},
        {"IMX219_0", "IMX219_SENSOR", "IMX219_GetInfo", "WARNING", "0x219"},
        {"OV4689_0", "OV4689_SENSOR", "OV4689_GetInfo", nullptr, "0x4688"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        const SensorEntry *e = sensortest::findSensorEntry(c.entry);
        ASSERT_NE(nullptr, e);
        simboard::Board::instance().reset();
        open(*e);
        for (bool fails : {false, true}) {
            if (fails)
                simboard::Board::instance().injectFault("/dev/i2c-" + std::to_string(e->bus),
                                                        simboard::TraceEntry::READ, -EIO);
            SENSOR_INFO info{};
            QOV_RESULT ret;
            bool reading, outcome;
            std::string text;
            {
                // checked once the capture has ended, so that failures show
                sensortest::Log log(c.tag);
                ret = Sensor_GetInfo(m_handle, &info);
                reading = log.has("WARNING", c.function, "Reading device ID (GetInfo) ");
                outcome = fails ? log.has("WARNING", c.function, "Did not read device ID")
                                : log.has(c.level ? c.level : "", c.function,
                                          std::string("Read device ID ") + c.version);
                text = log.text();
            }
            ASSERT_EQ(QOV_SUCCESS, ret);
            EXPECT_STREQ(fails ? "not-verified" : c.version, info.pszSensorVersion);
            if (!c.level) {
                EXPECT_EQ(std::string::npos, text.find("device ID")) << text;
                continue;
            }
            EXPECT_TRUE(reading) << text;
            EXPECT_TRUE(outcome) << text;
        }
        sensortest::captureOutput([&] { EXPECT_EQ(QOV_SUCCESS, Sensor_Destroy(m_handle)); });
        m_handle = nullptr;
    }
}

}  // namespace
}  // namespace mode_descriptions
