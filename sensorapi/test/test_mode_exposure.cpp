// The exposure a sensor reports once a mode is set, over every mode of every
// sensor-table entry with an exposure range: it lies within the mode's range,
// streaming the mode leaves the chip with that exposure, as the chip decodes
// its registers, and setting it again leaves the chip as it streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sensor_test_support.h"
#include "sensorapi/sensorapi.h"
#include "simboard/board.h"
#include "simboard/sensor_chip.h"

namespace mode_exposure {
namespace {

using sensortest::SensorEntry;

struct ModeCase {
    const SensorEntry *entry;
    QOV_UINT16 mode;
};

std::vector<ModeCase> modeCases()
{
    std::vector<ModeCase> cases;
    for (const SensorEntry &e : sensortest::sensorEntries())
        for (QOV_UINT16 mode : e.modes)
            cases.push_back({&e, mode});
    return cases;
}

using Opened = sensortest::OpenedSensorTest;

class ModeExposure : public Opened, public testing::WithParamInterface<ModeCase> {};

std::string caseName(const testing::TestParamInfo<ModeCase> &info)
{
    return std::string(info.param.entry->name) + "_mode" + std::to_string(info.param.mode);
}

// Set as the sensor wrapper sets a mode (the mode, then the description,
// which queries the mode again), the exposure lies within the mode's range,
// is what the chip streams once the sensor is enabled, and is what setting it
// again writes.
TEST_P(ModeExposure, LiesInTheRangeAndReachesTheChip)
{
    const ModeCase &c = GetParam();
    auto chip = open(*c.entry);
    ASSERT_NE(nullptr, m_handle);

    QOV_UINT32 exposure = 0, exposureMin = 0, exposureMax = 0;
    QOV_UINT8 contexts = 0;
    sensortest::captureOutput([&] { ASSERT_EQ(QOV_SUCCESS, Sensor_SetMode(m_handle, c.mode, SENSOR_FLIP_NONE)); });
    ASSERT_EQ(QOV_SUCCESS, Sensor_GetExposureRange(m_handle, &exposureMin, &exposureMax, &contexts));
    ASSERT_EQ(QOV_SUCCESS, Sensor_GetExposure(m_handle, &exposure, 0));
    EXPECT_LE(exposureMin, exposure);
    EXPECT_GE(exposureMax, exposure);
    SENSOR_INFO info{};
    sensortest::captureOutput([&] { ASSERT_EQ(QOV_SUCCESS, Sensor_GetInfo(m_handle, &info)); });
    EXPECT_EQ(exposureMin, info.sMode.ui32ExposureMin);
    EXPECT_EQ(exposureMax, info.sMode.ui32ExposureMax);
    ASSERT_EQ(QOV_SUCCESS, Sensor_GetExposure(m_handle, &exposure, 0));
    EXPECT_LE(exposureMin, exposure);
    EXPECT_GE(exposureMax, exposure);
    if (!c.entry->registers)
        return;

    sensortest::captureOutput([&] { ASSERT_EQ(QOV_SUCCESS, Sensor_Enable(m_handle)); });
    QOV_UINT32 streaming = 0;
    ASSERT_EQ(QOV_SUCCESS, Sensor_GetExposure(m_handle, &streaming, 0));
    EXPECT_EQ(exposure, streaming);

    // The chip streams the reported exposure within one of its own lines.
    // Two known gaps widen that: the drivers count lines of whole
    // microseconds, so the chip may stream more, up to the fraction of the
    // line time per line counted; and a driver that recomputes a PLL
    // multiplier describes the exact quotient while the chip holds the
    // truncated byte, so its lines are longer than described: the exposure
    // is taken to the chip's clock first.
    const SENSOR_MODE &mode = info.sMode;
    ASSERT_GT(mode.flFrameRate, 0.0);
    const double chipRate = chip->frameFormat().frameRate;
    ASSERT_GT(chipRate, 0.0);
    const double lineUs = chip->lineUs();
    ASSERT_GT(lineUs, 0.0);
    const double clockRatio = mode.flFrameRate / chipRate;
    const double describedLineUs = lineUs / clockRatio;
    const double wholeLineUs = std::max(1.0, std::floor(describedLineUs));
    const double rounding = exposure * clockRatio / wholeLineUs * (describedLineUs - std::floor(describedLineUs));
    // Near the top of its range a driver may keep a margin of a few lines
    // more before the frame's end (the IMX415 programs at most VMAX - 8 lines
    // where its range ends at VMAX - 4).
    const double streamed = chip->exposureUs();
    const double expected = exposure * clockRatio;
    const double margin = expected > exposureMax * clockRatio - 4 * lineUs ? 4 * lineUs : 0.0;
    EXPECT_GE(streamed, expected - lineUs - margin)
        << "less than the " << exposure << " us reported (lines of " << lineUs << " us)";
    EXPECT_LE(streamed, expected + lineUs + rounding)
        << "more than the " << exposure << " us reported (lines of " << lineUs << " us)";

    // Setting the reported exposure again writes it, and leaves the chip
    // with the very exposure it streams.
    chip->clearWrites();
    sensortest::captureOutput([&] { ASSERT_EQ(QOV_SUCCESS, Sensor_SetExposure(m_handle, exposure, 0)); });
    EXPECT_FALSE(chip->writes().empty());
    EXPECT_EQ(chip->exposureUs(), streamed) << "the chip streamed another exposure than " << exposure << " us";
}

INSTANTIATE_TEST_SUITE_P(Table, ModeExposure, testing::ValuesIn(modeCases()), caseName);

class ModeList : public Opened, public testing::WithParamInterface<SensorEntry> {};

std::string entryName(const testing::TestParamInfo<SensorEntry> &info) { return info.param.name; }

// The sensor table holds every mode each driver accepts.
TEST_P(ModeList, HoldsEveryModeOfTheDriver)
{
    const SensorEntry &e = GetParam();
    open(e);
    ASSERT_NE(nullptr, m_handle);
    std::set<QOV_UINT16> accepted;
    sensortest::captureOutput([&] {
        for (unsigned mode = 0; mode < 256; mode++) {
            SENSOR_MODE sMode{};
            if (Sensor_GetMode(m_handle, static_cast<QOV_UINT16>(mode), &sMode) == QOV_SUCCESS)
                accepted.insert(static_cast<QOV_UINT16>(mode));
        }
    });
    EXPECT_EQ(std::set<QOV_UINT16>(e.modes.begin(), e.modes.end()), accepted);
}

INSTANTIATE_TEST_SUITE_P(Table, ModeList, testing::ValuesIn(sensortest::sensorEntries()), entryName);

}  // namespace
}  // namespace mode_exposure
