// The exposure a sensor reports once a mode is set, over every mode of every
// sensor-table entry with an exposure range: it lies within the mode's range,
// and streaming the mode leaves the chip with that very exposure, as setting
// it again writes it.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sensor_test_support.h"
#include "sensorapi/sensorapi.h"
#include "simboard/board.h"
#include "simboard/sensor_chip.h"
#include "simboard/sensor_models.h"

namespace mode_exposure {
namespace {

using simboard::ChipModel;
using simboard::SensorBoard;

// A sensor-table entry, where the simulated board wires its chip, and the
// mode numbers its driver accepts.
struct Entry {
    const char *name;
    QOV_UINT16 sensor;
    ChipModel (*model)();
    unsigned bus;
    int phy;  // -1: the board's wiring
    std::vector<QOV_UINT16> modes;
    bool exposureRegisters;  // false: a data generator with nothing to program
};

// The sensor table but the internal data generator, whose modes have no
// exposure range (0 to 0).
const std::vector<Entry> &entries()
{
    static const std::vector<Entry> table = {
        {"AR330", 1, simboard::modelAR330, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, true},
        {"OV4688", 2, simboard::modelOV4688, 0, 1, {0}, true},
        {"OV4689_0", 3, simboard::modelOV4689, 0, -1, {0, 1, 2, 3, 16, 17, 18, 19, 32, 33}, true},
        {"OV4689_1", 4, simboard::modelOV4689, 1, -1, {0, 1, 2, 3, 16, 17, 18, 19, 32, 33}, true},
        {"OV2718_0", 5, simboard::modelOV2718, 0, -1, {0, 1, 2, 3, 16, 17}, true},
        {"OV2718_1", 6, simboard::modelOV2718, 1, -1, {0, 1, 2, 3, 16, 17}, true},
        {"OV10823_0", 7, simboard::modelOV10823, 0, -1, {0, 1, 2, 3}, true},
        {"OV10823_1", 8, simboard::modelOV10823, 1, -1, {0, 1, 2, 3}, true},
        {"OV5647_0", 9, simboard::modelOV5647, 0, -1, {0, 1}, true},
        {"OV5647_1", 10, simboard::modelOV5647, 1, -1, {0, 1}, true},
        {"IMX415", 11, simboard::modelIMX415, 0, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true},
        {"OV5695_0", 12, simboard::modelOV5695, 0, -1, {0, 1, 2, 3}, true},
        {"OV5695_1", 13, simboard::modelOV5695, 1, -1, {0, 1, 2, 3}, true},
        {"OV5695_2", 14, simboard::modelOV5695, 2, -1, {0, 1, 2, 3}, true},
        {"S5K3P9", 15, simboard::modelS5K3P9, 0, -1, {0, 1, 2, 3, 4, 5, 6}, true},
        {"IMX219_0", 16, simboard::modelIMX219, 0, -1, {0, 1, 2}, true},
        {"IMX219_1", 17, simboard::modelIMX219, 1, -1, {0, 1, 2}, true},
        {"IMX335", 18, simboard::modelIMX335, 0, -1, {0, 1, 2, 3, 4, 5, 6, 7}, true},
        {"IMX327", 19, simboard::modelIMX327, 0, -1, {0, 1}, true},
        {"ZYNQ", 20, simboard::modelZYNQ, 0, -1, {0, 1}, false},
        {"GC8034", 21, simboard::modelGC8034, 1, -1, {0, 16}, true},
        {"GC5035", 22, simboard::modelGC5035, 0, -1, {0}, true},
        {"IMX662", 23, simboard::modelIMX662, 0, -1, {0, 1, 2, 3}, true},
    };
    return table;
}

struct ModeCase {
    const Entry *entry;
    QOV_UINT16 mode;
};

std::vector<ModeCase> modeCases()
{
    std::vector<ModeCase> cases;
    for (const Entry &e : entries())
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
// which queries the mode again), the exposure lies within the mode's range;
// streaming leaves the chip's exposure registers as setting that exposure
// writes them.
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
    if (!c.entry->exposureRegisters)
        return;

    sensortest::captureOutput([&] { ASSERT_EQ(QOV_SUCCESS, Sensor_Enable(m_handle)); });
    QOV_UINT32 streaming = 0;
    ASSERT_EQ(QOV_SUCCESS, Sensor_GetExposure(m_handle, &streaming, 0));
    EXPECT_EQ(exposure, streaming);
    const double streamed = chip->exposureUs();
    chip->clearWrites();
    sensortest::captureOutput([&] { ASSERT_EQ(QOV_SUCCESS, Sensor_SetExposure(m_handle, exposure, 0)); });
    EXPECT_FALSE(chip->writes().empty());
    EXPECT_EQ(chip->exposureUs(), streamed) << "the chip streamed another exposure than " << exposure << " us";
}

INSTANTIATE_TEST_SUITE_P(Table, ModeExposure, testing::ValuesIn(modeCases()), caseName);

class ModeList : public Opened, public testing::WithParamInterface<Entry> {};

std::string entryName(const testing::TestParamInfo<Entry> &info) { return info.param.name; }

// The table above holds every mode each driver accepts.
TEST_P(ModeList, HoldsEveryModeOfTheDriver)
{
    const Entry &e = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Table, ModeList, testing::ValuesIn(entries()), entryName);

}  // namespace
}  // namespace mode_exposure
