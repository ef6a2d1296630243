// Sensor PHY control: the PHY table, opening a PHY, switching gasket and PHY.
#include <cerrno>
#include <cstring>

#include "sensor_test_support.h"
#include "sensors/sensor_phy.h"
#include "simboard/isp_driver.h"
#include "simboard/sensor_chip.h"
#include "simboard/sensor_phy.h"

using sensortest::captureOutput;
using simboard::PhySwitch;
using simboard::SensorPhyDevice;
using testing::HasSubstr;

namespace {

// Fixture for the PHY calls: PHYs opened with open() are collected in phys so TearDown can
// deinitialise each one, and switches() reads back the requests a simulated PHY device has
// received.
class SensorPhy : public sensortest::SimBoardTest {
protected:
    void TearDown() override
    {
        // Every PHY opened through open() is deinitialised before the board fixture's own teardown
        // runs.
        for (SENSOR_PHY *phy : phys)
            SensorPhyDeinit(phy);
        SimBoardTest::TearDown();
    }

    // Opens the PHY of `num`, pointed at its row, for gasket `gasket`.
    SENSOR_PHY *open(sensor_num num, QOV_UINT8 gasket)
    {
        SENSOR_PHY *phy = nullptr;
        // The init runs under captureOutput so its log stays off the test output; only the
        // returned pointer is kept.
        captureOutput([&] { phy = SensorPhyInit(num); });
        // EXPECT rather than ASSERT: open() hands back the null pointer and each caller asserts on
        // it.
        EXPECT_NE(phy, nullptr);
        if (phy) {
            // The row for num from the PHY table is attached, and the gasket it names is then
            // overwritten with the one the test asks for.
            phy->psConfig = SensorPhyConfigPtr(num);
            phy->psGasket->uiGasket = gasket;
            // Only non-null PHYs are kept, so TearDown never hands a null pointer to
            // SensorPhyDeinit.
            phys.push_back(phy);
        }
        return phy;
    }

    // Requests recorded by simulated PHY device number `device`, oldest first; tests read them to
    // see what SensorPhyCtrl and the reset and multiplexer calls sent.
    const std::vector<PhySwitch> &switches(unsigned device)
    {
        return simboard::SensorBoard::instance().phy(device)->switches();
    }

    std::vector<SENSOR_PHY *> phys;
};

// Each sensor-table entry must match its PHY row: device, imager, link type and PHY count.
TEST(SensorPhyTable, RowsOfTheTable)
{
    // Every row: PHY device, ISP input, link type, PHY count, as the sensor
    // table wires its entry (number less one). (The lanes are not checked:
    // switching a sensor writes its row.)
    ASSERT_EQ(static_cast<size_t>(SENSOR_DURIDU_TOTAL_NUM), sensortest::sensorEntries().size());
    for (const sensortest::SensorEntry &e : sensortest::sensorEntries()) {
        // Table entries number sensors from one, the PHY table from zero: entry 1 is row 0.
        const auto num = static_cast<sensor_num>(e.sensor - 1);
        const sensor_duridu_if_config *row = SensorPhyConfigPtr(num);
        ASSERT_NE(row, nullptr) << e.name;
        EXPECT_EQ(row->sensor, num);
        EXPECT_EQ(GetDevNum(num), e.phy) << e.name;
        EXPECT_EQ(GetImagerNum(num), static_cast<imager_num>(e.gasket)) << e.name;
        EXPECT_EQ(row->params.type, e.linkType) << e.name;
        EXPECT_EQ(row->params.num_phys, e.numPhys) << e.name;
    }
    // Each in-range number returns the address of its own element of duridu_sensor_configs.
    for (int n = 0; n < SENSOR_DURIDU_TOTAL_NUM; ++n)
        EXPECT_EQ(SensorPhyConfigPtr(static_cast<sensor_num>(n)), &duridu_sensor_configs[n]);
    // The count itself is out of range: no row, the imager count as imager number, and 255 as
    // device number, which SensorPhyInit turns into /dev/sensor_phy255 in MissingKeyOpensNothing.
    EXPECT_EQ(SensorPhyConfigPtr(SENSOR_DURIDU_TOTAL_NUM), nullptr);
    EXPECT_EQ(GetImagerNum(SENSOR_DURIDU_TOTAL_NUM), IMAGER_DURIDU_TOTAL_NUM);
    EXPECT_EQ(GetDevNum(SENSOR_DURIDU_TOTAL_NUM), 255);
}

TEST(SensorPhyTable, FixedDevicePaths)
{
    // Fifteen bytes hold "/dev/spidev1.3" exactly: 14 characters and the terminator.
    char path[15];
    EXPECT_EQ(find_i2c_dev(path, sizeof(path)), QOV_SUCCESS);
    EXPECT_STREQ(path, "/dev/i2c-0");
    EXPECT_EQ(find_spi_dev(path, sizeof(path)), QOV_SUCCESS);
    EXPECT_STREQ(path, "/dev/spidev1.3");
    // A buffer too small for the path is refused and left alone.
    char small[8] = "keep";
    EXPECT_EQ(find_spi_dev(small, sizeof(small)), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_STREQ(small, "keep");
    // A null buffer is refused even with a length that would fit.
    EXPECT_EQ(find_i2c_dev(nullptr, 15), QOV_ERROR_INVALID_ARGUMENT);
}

TEST_F(SensorPhy, SwitchingOnAndOffMovesGasketAndPhyTogether)
{
    SENSOR_PHY *phy = open(SENSOR_DURIDU_OV4689_1, 1);
    ASSERT_NE(phy, nullptr);
    auto isp = simboard::IspDriver::installed();
    // The oscillator frequency is taken from the row, not from the call: setting it here makes it
    // appear as mipiOscFreq in the switch record.
    phy->psConfig->params.mipi_osc_freq = 438;

    sensortest::Output log;
    // Lanes 2 and range 0x1A are passed in the call and come back in both the log and the record.
    log = captureOutput([&] { EXPECT_EQ(SensorPhyCtrl(phy, QOV_TRUE, 2, 0x1A, 9), 0); });
    EXPECT_THAT(log.out, HasSubstr("[SensorPHY]: SensorPhyCtrl() Acquired gasket 1, enabling PHY ...\n"));
    EXPECT_THAT(log.out, HasSubstr("Mipi Lanes: 2, MipiHsFreqRange: 1a\n"));
    EXPECT_TRUE(isp->gasket(1).reserved);
    ASSERT_EQ(switches(1).size(), 1u);
    const PhySwitch &on = switches(1)[0];
    EXPECT_EQ(on.request, 0x8020F000ul);
    EXPECT_EQ(on.record.type, 8u);
    EXPECT_EQ(on.record.enable, 1);
    EXPECT_EQ(on.record.mipiLanes, 2);
    EXPECT_EQ(on.record.mipiHsFreqRange, 0x1A);
    EXPECT_EQ(on.record.mipiOscFreq, 438);
    EXPECT_EQ(on.record.numPhys, 0);
    // Only PHY device 1 received a request; device 0 stays untouched.
    EXPECT_TRUE(switches(0).empty());
    // The row keeps what was sent.
    EXPECT_EQ(SensorPhyConfigPtr(SENSOR_DURIDU_OV4689_1)->params.enable, 1);

    // Switching off releases the gasket and sends a second record with enable, lanes and range
    // cleared.
    log = captureOutput([&] { EXPECT_EQ(SensorPhyCtrl(phy, QOV_FALSE, 0, 0, 0), 0); });
    EXPECT_THAT(log.out, HasSubstr("Released gasket 1, disabling PHY ...\n"));
    EXPECT_FALSE(isp->gasket(1).reserved);
    ASSERT_EQ(switches(1).size(), 2u);
    EXPECT_EQ(switches(1)[1].record.enable, 0);
    EXPECT_EQ(switches(1)[1].record.mipiLanes, 0);
    EXPECT_EQ(switches(1)[1].record.mipiHsFreqRange, 0);
}

// Both sensors name gasket 0: the first acquires it, so the second fails before its PHY request,
// leaving one record on device 0.
TEST_F(SensorPhy, SecondSensorOnABusyGasketSendsNoPhyRequest)
{
    SENSOR_PHY *first = open(SENSOR_DURIDU_OV4689_0, 0);
    SENSOR_PHY *second = open(SENSOR_DURIDU_IMX219_0, 0);
    ASSERT_TRUE(first && second);
    captureOutput([&] { ASSERT_EQ(SensorPhyCtrl(first, QOV_TRUE, 4, 2, 0), 0); });
    QOV_RESULT ret = QOV_SUCCESS;
    const sensortest::Output log = captureOutput([&] { ret = SensorPhyCtrl(second, QOV_TRUE, 4, 2, 0); });
    EXPECT_NE(ret, QOV_SUCCESS);
    EXPECT_THAT(log.err, HasSubstr("failed to acquire the gasket 0!\n"));
    EXPECT_EQ(switches(0).size(), 1u);
    // Releasing a gasket it does not hold fails the same way.
    ret = QOV_SUCCESS;
    const sensortest::Output off = captureOutput([&] { ret = SensorPhyCtrl(second, QOV_FALSE, 0, 0, 0); });
    EXPECT_NE(ret, QOV_SUCCESS);
    EXPECT_THAT(off.err, HasSubstr("failed to release the gasket 0!\n"));
    EXPECT_EQ(switches(0).size(), 1u);
}

TEST_F(SensorPhy, RefusedPhyRequestAnswersMinusOne)
{
    SENSOR_PHY *phy = open(SENSOR_DURIDU_OV4689_0, 0);
    ASSERT_NE(phy, nullptr);
    // The PHY device answers its control request with -EIO.
    simboard::Board::instance().injectFault(SensorPhyDevice::path(0), SENSOR_PHY_IOCTL_CTRL, -EIO);
    captureOutput([&] { EXPECT_EQ(SensorPhyCtrl(phy, QOV_TRUE, 4, 2, 0), -1); });
    // At this level the gasket acquired before the refused request stays reserved;
    // EnableOnAGasketInUseFails shows the driver base giving it back.
    EXPECT_TRUE(simboard::IspDriver::installed()->gasket(0).reserved);
}

TEST_F(SensorPhy, ResetAndMultiplexerFields)
{
    SENSOR_PHY *phy = open(SENSOR_DURIDU_OV5695_2, 1);
    ASSERT_NE(phy, nullptr);
    // The reset and multiplexer calls each send a request of their own, one record per call.
    EXPECT_EQ(SensorPhySetGpioReset(phy, QOV_TRUE), 0);
    EXPECT_EQ(SensorPhySetMux(phy, QOV_TRUE), 0);
    EXPECT_EQ(SensorPhySetGpioReset(phy, QOV_FALSE), 0);
    ASSERT_EQ(switches(1).size(), 3u);
    EXPECT_EQ(switches(1)[0].request, 0x8020F003ul);
    EXPECT_EQ(switches(1)[0].record.resetGpio, 1);
    EXPECT_EQ(switches(1)[1].request, 0x8020F004ul);
    EXPECT_EQ(switches(1)[1].record.enableMux, 1);
    // The multiplexer record still carries resetGpio 1 from the earlier call, so each record holds
    // every field last set.
    EXPECT_EQ(switches(1)[1].record.resetGpio, 1);
    EXPECT_EQ(switches(1)[2].record.resetGpio, 0);
    // Switches the multiplexer back off; the result and its record are not checked.
    SensorPhySetMux(phy, QOV_FALSE);
}

TEST_F(SensorPhy, MissingKeyOpensNothing)
{
    // Preset to a non-null value so the check proves SensorPhyInit wrote the null pointer.
    SENSOR_PHY *phy = reinterpret_cast<SENSOR_PHY *>(1);
    const sensortest::Output log = captureOutput([&] { phy = SensorPhyInit(SENSOR_DURIDU_TOTAL_NUM); });
    EXPECT_EQ(phy, nullptr);
    EXPECT_THAT(log.out, HasSubstr("Device: /dev/sensor_phy255\n"));
    EXPECT_THAT(log.err, HasSubstr("Failed to open connection to sensor dev 255\n"));
    // The failed open leaves no driver connection behind.
    EXPECT_EQ(simboard::IspDriver::installed()->liveObjects().connections, 0u);
}

TEST_F(SensorPhy, RefusedDriverConnection)
{
    // The simulated ISP driver refuses the next connection, so the PHY cannot be opened.
    simboard::IspDriver::installed()->refuseOpen();
    SENSOR_PHY *phy = reinterpret_cast<SENSOR_PHY *>(1);
    const sensortest::Output log = captureOutput([&] { phy = SensorPhyInit(SENSOR_DURIDU_OV4689_0); });
    EXPECT_EQ(phy, nullptr);
    EXPECT_THAT(log.err, HasSubstr("Failed to open connection to Vezara Driver\n"));
}

TEST_F(SensorPhy, SwitchNeedsAGasketRequestAndARow)
{
    // Arguments are checked first: a null PHY and a PHY without a row both fail with no gasket
    // acquired and no PHY request sent.
    EXPECT_EQ(SensorPhyCtrl(nullptr, QOV_TRUE, 4, 2, 0), QOV_ERROR_INVALID_ARGUMENT);
    SENSOR_PHY *phy = open(SENSOR_DURIDU_OV4689_0, 0);
    ASSERT_NE(phy, nullptr);
    phy->psConfig = nullptr;
    EXPECT_EQ(SensorPhyCtrl(phy, QOV_TRUE, 4, 2, 0), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_FALSE(simboard::IspDriver::installed()->gasket(0).reserved);
    EXPECT_TRUE(switches(0).empty());
    // the reset and multiplexer requests likewise answer -1 with EINVAL
    for (SENSOR_PHY *without : {static_cast<SENSOR_PHY *>(nullptr), phy}) {
        // errno is cleared first so the EINVAL read afterwards comes from this call.
        errno = 0;
        EXPECT_EQ(SensorPhySetGpioReset(without, QOV_TRUE), -1);
        EXPECT_EQ(errno, EINVAL);
        errno = 0;
        EXPECT_EQ(SensorPhySetMux(without, QOV_TRUE), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_TRUE(switches(0).empty());
}

}  // namespace
