// Creation failures at every chip entry of the sensor table: the PHY that
// cannot be made and the I2C bus that cannot be opened. Several drivers
// have their own copy of these steps; each must fail cleanly (device
// failure, null handle, its message, nothing left open or requested).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sensor_test_support.h"
#include "sensorapi/sensorapi.h"
#include "simboard/board.h"
#include "simboard/gpio.h"
#include "simboard/isp_driver.h"
#include "simboard/sensor_chip.h"
#include "simboard/sensor_phy.h"

namespace create_failures {
namespace {

using sensortest::captureOutput;
using simboard::Board;
using simboard::GpioBank;
using simboard::SensorBoard;

using sensortest::SensorEntry;

// The entries of a chip, on its I2C bus (not the data generator).
std::vector<SensorEntry> chipEntries()
{
    std::vector<SensorEntry> entries;
    for (const SensorEntry &e : sensortest::sensorEntries())
        if (e.registers)
            entries.push_back(e);
    return entries;
}

std::string entryName(const testing::TestParamInfo<SensorEntry> &info) { return info.param.name; }

class CreateFailures : public sensortest::SimBoardTest, public testing::WithParamInterface<SensorEntry> {
protected:
    // Places the chip, makes `device` refuse to open and creates the driver.
    void createWith(const std::string &device, const std::string &message)
    {
        const SensorEntry &e = GetParam();
        SetUp();  // a fresh board for each step
        SensorBoard::instance().place(e.bus, e.model(), static_cast<int>(e.phy));
        Board::instance().injectFault(device, Board::OPEN_REQUEST, -ENOENT);
        SENSOR_HANDLE handle = reinterpret_cast<SENSOR_HANDLE>(&handle);
        const sensortest::Output log =
            captureOutput([&] { EXPECT_EQ(QOV_ERROR_DEVICE_FAILED, Sensor_Initialise(e.sensor, &handle)); });
        EXPECT_EQ(nullptr, handle);
        EXPECT_NE(std::string::npos, log.err.find(message)) << log.err;
        EXPECT_EQ(0u, Board::instance().openDescriptors());
        EXPECT_EQ(0u, simboard::IspDriver::installed()->liveObjects().connections);
        EXPECT_EQ(0, GpioBank::instance().openChips());
        for (const char *chip : {"gpiochip0", "gpiochip1"})
            for (unsigned line : {0u, 1u, 10u, 11u, 12u, 13u})
                EXPECT_FALSE(GpioBank::instance().requested(chip, line)) << chip << " " << line;
        EXPECT_FALSE(SensorBoard::instance().phy(e.phy)->enabled());
    }
};

TEST_P(CreateFailures, PhyThatCannotBeMade)
{
    createWith("/dev/sensor_phy" + std::to_string(GetParam().phy), "Failed to create sensor phy!\n");
}

TEST_P(CreateFailures, BusThatCannotBeOpened)
{
    // The AR330 and OV4688 use the fixed first bus.
    const unsigned bus = GetParam().sensor <= 2 ? 0 : GetParam().bus;
    const std::string device = "/dev/i2c-" + std::to_string(bus);
    createWith(device, "Failed to open I2C device: \"" + device + "\", err = 2\n");
}

INSTANTIATE_TEST_SUITE_P(Table, CreateFailures, testing::ValuesIn(chipEntries()), entryName);

}  // namespace
}  // namespace create_failures
