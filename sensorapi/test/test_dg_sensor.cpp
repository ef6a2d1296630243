// The internal data-generator sensor ("IIF Datagen") against the simulated
// ISP: small Bayer JUX files written per test are played in through the
// sensor interface, captured by a pipeline on the generator's gasket and
// compared sample by sample with the file's frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ci/ci_api.h"
#include "ci/ci_gasket.h"
#include "sensor_test_support.h"
#include "sensorapi/sensorapi.h"
#include "sim_image/sim_image.h"
#include "simboard/board.h"
#include "simboard/isp_driver.h"
#include "simboard/isp_model.h"

namespace {

constexpr QOV_UINT16 kDatagen = 0;  // "IIF Datagen" in the sensor table
const char kDatagenLog[] = "IntDG_SENSOR";  // its tag in the log

using sensortest::Log;
using sensortest::RecordingModel;

// Sample (x, y) of frame f of the files the tests write: every frame differs.
QOV_UINT16 fileSample(unsigned x, unsigned y, unsigned f, unsigned depth)
{
    // The mask keeps each sample within `depth` bits. At depth 10 the mask is 1023, so x=1, y=0,
    // f=2 gives 3 + 0 + 82 + 1 = 86. The 41 added per frame is what lets recordedFrames tell frame
    // 1 from frame 0 sample by sample.
    return static_cast<QOV_UINT16>((x * 3 + y * 7 + f * 41 + 1) & ((1u << depth) - 1));
}

// Fixture for every test in this file. Each test gets a freshly reset simulated board, one driver
// connection and a private temporary folder for its JUX files. TearDown then checks that the
// sensor and the connection left no driver objects behind.
class DgSensorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The board is reset before the installed driver is fetched, so state left by an earlier
        // test cannot leak into this one.
        simboard::Board::instance().reset();
        driver = simboard::IspDriver::installed();
        // Every helper dereferences `driver`, so a missing simulated driver stops the test here
        // rather than later.
        ASSERT_TRUE(driver);
        ASSERT_EQ(CI_DriverInit(&connection), QOV_SUCCESS);
        std::string pattern = testing::TempDir() + "dg_sensor_XXXXXX";
        // mkdtemp replaces the trailing XXXXXX of the buffer in place. After it succeeds,
        // `pattern` holds the name of the folder actually created.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }

    void TearDown() override
    {
        // The sensor is destroyed before the connection is finalised, because any generator it
        // holds was registered on that connection. Tests that destroy the sensor themselves set
        // `handle` to null so this step is skipped.
        if (handle) {
            EXPECT_EQ(Sensor_Destroy(handle), QOV_SUCCESS);
            handle = nullptr;
            // the sensor leaves nothing of its generator behind on the connection
            EXPECT_EQ(driver->liveObjects().generators, 0u);
            EXPECT_EQ(driver->liveObjects().generatorFrames, 0u);
        }
        // Tests that finalise and re-initialise the connection leave the new one in `connection`,
        // so this always finalises the current one.
        if (connection) {
            EXPECT_EQ(CI_DriverFinalise(connection), QOV_SUCCESS);
        }
        // Checked only after both the sensor and the connection are gone. Any object the driver
        // still counts here was leaked by one of them.
        EXPECT_EQ(driver->liveObjects().total(), 0u);
        std::filesystem::remove_all(folder);
        simboard::Board::instance().reset();
    }

    // Writes a JUX file of `frames` frames of fileSample values.
    std::string writeJux(const std::string &name, unsigned frames, unsigned width = 32, unsigned height = 16,
                         unsigned depth = 10, sSimImageColourModel model = SimImage_RGGB)
    {
        // The file goes into the per-test folder, which TearDown removes with everything in it.
        const std::string path = folder + "/" + name;
        sSimImageOut out;
        SimImageOut_init(&out);
        out.info.eColourModel = model;
        out.info.ui8BitDepth = static_cast<QOV_UINT8>(depth);
        out.info.ui32Width = width;
        out.info.ui32Height = height;
        out.info.isBGR = QOV_FALSE;
        // The image is created from the header fields set above before it is opened for writing.
        EXPECT_EQ(SimImageOut_create(&out), QOV_SUCCESS);
        EXPECT_EQ(SimImageOut_open(&out, path.c_str()), QOV_SUCCESS);
        // Any colour model comparing at or above SimImage_RGGB is written as 2x2 Bayer cells; the
        // other models take the four-sample branch below.
        const bool bayer = model >= SimImage_RGGB;
        for (unsigned f = 0; f < frames; ++f) {
            std::vector<QOV_UINT8> bytes;
            // Samples deeper than 8 bits take two bytes, low byte first; shallower ones take one
            // byte. A 32x16 frame at depth 10 is therefore 32 × 16 × 2 = 1024 bytes.
            auto put = [&](QOV_UINT16 v) {
                bytes.push_back(static_cast<QOV_UINT8>(v));
                if (depth > 8)
                    bytes.push_back(static_cast<QOV_UINT8>(v >> 8));
            };
            if (bayer) {
                // 2x2 cells: top-left, top-right, bottom-left, bottom-right
                for (unsigned cy = 0; cy < height / 2; ++cy)
                    for (unsigned cx = 0; cx < width / 2; ++cx) {
                        // Cell (cx, cy) covers pixels 2cx to 2cx+1 and 2cy to 2cy+1. An odd width
                        // or height would lose its last column or row, which is why the sizes used
                        // in this file are even.
                        put(fileSample(2 * cx, 2 * cy, f, depth));
                        put(fileSample(2 * cx + 1, 2 * cy, f, depth));
                        put(fileSample(2 * cx, 2 * cy + 1, f, depth));
                        put(fileSample(2 * cx + 1, 2 * cy + 1, f, depth));
                    }
            } else {  // four 16-bit samples per pixel
                // This branch ignores fileSample and writes a running counter limited to 10 bits.
                // Files written this way only serve to be refused.
                for (unsigned i = 0; i < width * height * 4; ++i)
                    put(static_cast<QOV_UINT16>(i & 0x3FF));
            }
            // Each frame is added and written before the next one is built, so the file holds
            // frames 0 to frames-1 in order.
            EXPECT_EQ(SimImageOut_addFrame(&out, bytes.data(), bytes.size()), QOV_SUCCESS);
            EXPECT_EQ(SimImageOut_write(&out), QOV_SUCCESS);
        }
        // The path is returned only after the file is closed, so the sensor never opens a file
        // that is still being written.
        EXPECT_EQ(SimImageOut_close(&out), QOV_SUCCESS);
        return path;
    }

    // Opens the sensor with the connection and a file.
    void open(const std::string &path)
    {
        // The order is Initialise, then connection, then file. With the connection already set,
        // the file's frame size is checked against the driver's gasket widths and context heights
        // at the moment it opens.
        ASSERT_EQ(Sensor_Initialise(kDatagen, &handle), QOV_SUCCESS);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(IIFDG_ExtendedSetConnection(handle, connection), QOV_SUCCESS);
        Log log(kDatagenLog);  // the file change is reported
        ASSERT_EQ(IIFDG_ExtendedSetSourceFile(handle, path.c_str()), QOV_SUCCESS);
    }

    // Reads the state through the shared support helper rather than through a sensor call.
    SENSOR_STATE state() { return sensortest::stateOf(handle); }

    // The generator the sensor registered, as the driver sees it.
    std::optional<simboard::IspGeneratorView> generator() const
    {
        // Walks the driver's recorded requests newest first, so after several Enable/Disable
        // cycles the view is of the latest generator. A register request with argument -1 and a
        // non-negative result carries the id of the generator that was created.
        for (auto it = driver->requests().rbegin(); it != driver->requests().rend(); ++it) {
            if (it->index == CI_IIFDG_REGISTER && it->argument == -1 && it->result >= 0)
                return driver->generator(static_cast<int>(it->result));
        }
        // Returns nullopt when no generator has been registered since the requests were last
        // cleared.
        return std::nullopt;
    }

    // A capturing pipeline on `gasket` for width x height frames with
    // `shots` shots triggered; every image reaching it is recorded.
    void capture(QOV_UINT8 gasket, unsigned shots, QOV_UINT32 width = 32, QOV_UINT32 height = 16)
    {
        // Every image the simulated ISP produces is now appended to `images`, the vector the
        // fixture shares with the model.
        driver->setImageModel(std::make_unique<RecordingModel>(images));
        CI_PIPELINE *pipeline = nullptr;
        ASSERT_EQ(CI_PipelineCreate(&pipeline, connection), QOV_SUCCESS);
        pipeline->config.ui8Context = 0;
        // The pipeline must read the gasket the sensor plays into, or no inserted frame reaches
        // it.
        pipeline->sImagerInterface.ui8Imager = gasket;
        pipeline->sImagerInterface.eBayerFormat = MOSAIC_RGGB;
        // The imager size is given in 2x2 cells minus one, so a 32x16 frame gives 15 and 7.
        pipeline->sImagerInterface.ui16ImagerSize[0] = static_cast<QOV_UINT16>(width / 2 - 1);
        pipeline->sImagerInterface.ui16ImagerSize[1] = static_cast<QOV_UINT16>(height / 2 - 1);
        pipeline->sToneMapping.bBypassTNM = 1;
        ASSERT_EQ(CI_PipelineRegister(pipeline), QOV_SUCCESS);
        // One buffer and one trigger per expected image prepare the pipeline for exactly `shots`
        // insertions.
        ASSERT_EQ(CI_PipelineAddPool(pipeline, shots), QOV_SUCCESS);
        ASSERT_EQ(CI_PipelineComputeLinestore(pipeline), QOV_SUCCESS);
        ASSERT_EQ(CI_PipelineStartCapture(pipeline), QOV_SUCCESS);
        for (unsigned i = 0; i < shots; ++i)
            ASSERT_EQ(CI_PipelineTriggerShoot(pipeline), QOV_SUCCESS);
    }

    // Which file frame each recorded image is (-1: none of the first `frames`);
    // a file of `depth` bits arrives at `wireDepth` bits, scaled up to it.
    std::vector<int> recordedFrames(unsigned frames, unsigned depth = 10, unsigned wireDepth = 10) const
    {
        // For each recorded image, file frames 0 to frames-1 are tried in turn and the first one
        // whose every sample matches is kept. An image of the wrong size fails on the first
        // comparison.
        std::vector<int> found;
        for (const simboard::BayerFrame &image : *images) {
            int which = -1;
            for (unsigned f = 0; f < frames && which < 0; ++f) {
                bool same = image.samples.size() == size_t{image.width} * image.height;
                // The expected value is shifted up by the depth difference. An 8-bit file on a
                // 10-bit wire turns sample 86 into 344.
                for (unsigned y = 0; same && y < image.height; ++y)
                    for (unsigned x = 0; same && x < image.width; ++x)
                        same = image.samples[size_t{y} * image.width + x] ==
                               fileSample(x, y, f, depth) << (wireDepth - depth);
                if (same)
                    which = static_cast<int>(f);
            }
            // An image that matches no frame is recorded as -1, so a corrupted or unexpected image
            // shows up in the returned vector instead of being dropped.
            found.push_back(which);
        }
        return found;
    }

    // Each insertion is waited for before the next one, so images are recorded one at a time in
    // insertion order.
    void insertAndWait(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            ASSERT_EQ(Sensor_Insert(handle), QOV_SUCCESS) << "insertion " << i;
            ASSERT_EQ(Sensor_WaitProcessed(handle), QOV_SUCCESS) << "insertion " << i;
        }
    }

    // The installed simulated driver. Every check on requests, faults, gaskets and live objects
    // goes through it.
    std::shared_ptr<simboard::IspDriver> driver;
    CI_CONNECTION *connection = nullptr;
    SENSOR_HANDLE handle = nullptr;
    std::string folder;
    // A shared pointer so that the RecordingModel handed to the driver and the fixture append to
    // and read the same vector.
    std::shared_ptr<std::vector<simboard::BayerFrame>> images = std::make_shared<std::vector<simboard::BayerFrame>>();
};

TEST_F(DgSensorTest, CreationTouchesNoHardwareAndStartsFromTheDefaults)
{
    // Requests are cleared first, so any request seen after Initialise would have come from
    // creating the sensor.
    driver->clearRequests();
    ASSERT_EQ(Sensor_Initialise(kDatagen, &handle), QOV_SUCCESS);
    EXPECT_TRUE(driver->requests().empty());
    EXPECT_EQ(state(), SENSOR_STATE_UNINITIALISED);

    // Each output starts at a sentinel (7, or "x" for the file) so that a getter leaving it
    // untouched fails the checks below. The defaults are one buffer and zero everywhere else, with
    // no file.
    QOV_UINT32 buffers = 0, cap = 7, hb = 7, vb = 7;
    QOV_UINT8 gasket = 7, dg = 7;
    QOV_BOOL8 video = 7, preload = 7;
    const char *file = "x";
    EXPECT_EQ(IIFDG_ExtendedGetNbBuffers(handle, &buffers), QOV_SUCCESS);
    EXPECT_EQ(IIFDG_ExtendedGetFrameCap(handle, &cap), QOV_SUCCESS);
    EXPECT_EQ(IIFDG_ExtendedGetBlanking(handle, &hb, &vb), QOV_SUCCESS);
    EXPECT_EQ(IIFDG_ExtendedGetGasket(handle, &gasket), QOV_SUCCESS);
    EXPECT_EQ(IIFDG_ExtendedGetDatagen(handle, &dg), QOV_SUCCESS);
    EXPECT_EQ(IIFDG_ExtendedGetIsVideo(handle, &video), QOV_SUCCESS);
    EXPECT_EQ(IIFDG_ExtendedGetPreload(handle, &preload), QOV_SUCCESS);
    EXPECT_EQ(IIFDG_ExtendedGetSourceFile(handle, &file), QOV_SUCCESS);
    EXPECT_EQ(buffers, 1u);
    EXPECT_EQ(cap, 0u);
    EXPECT_EQ(hb, 0u);
    EXPECT_EQ(vb, 0u);
    EXPECT_EQ(gasket, 0);
    EXPECT_EQ(dg, 0);
    EXPECT_EQ(video, QOV_FALSE);
    EXPECT_EQ(preload, QOV_FALSE);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(IIFDG_ExtendedGetFrameNO(handle), 0u);
    EXPECT_EQ(IIFDG_ExtendedGetFrameCount(handle), 0u);

    // no focus, no flash
    QOV_UINT16 lo = 0, hi = 0;
    // The generator sensor supports neither focus nor flash.
    EXPECT_EQ(Sensor_GetFocusRange(handle, &lo, &hi), QOV_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Sensor_ConfigureFlash(handle, QOV_FALSE, 0, 0, 0), QOV_ERROR_NOT_SUPPORTED);

    // without a file there is no mode; the description is partial
    Log log(kDatagenLog);
    SENSOR_MODE mode{};
    // Mode 1 is refused on range alone. Mode 0 is refused only because no file is set, with
    // WRONG_STATE.
    EXPECT_EQ(Sensor_GetMode(handle, 1, &mode), QOV_ERROR_OUT_OF_RANGE);
    EXPECT_EQ(Sensor_GetMode(handle, 0, &mode), QOV_ERROR_WRONG_STATE);
    SENSOR_INFO info{};
    // GetInfo fails, yet it still fills the parts that need no file: the name, the "not-verified"
    // version and RGGB for both Bayer orders.
    EXPECT_EQ(Sensor_GetInfo(handle, &info), QOV_ERROR_WRONG_STATE);
    EXPECT_STREQ(info.pszSensorName, "IIF Datagen");
    EXPECT_STREQ(info.pszSensorVersion, "not-verified");
    EXPECT_EQ(info.eBayerOriginal, MOSAIC_RGGB);
    EXPECT_EQ(info.eBayerEnabled, MOSAIC_RGGB);
    EXPECT_TRUE(info.bBackFacing);
    EXPECT_TRUE(log.error("IIFDG_GetMode", "only supports mode 0\n"));
    EXPECT_TRUE(log.error("IIFDG_GetMode", "must specify the source JUX file before getMode\n"));
    // The version comes from the connection's hardware info, which the sensor does not have yet.
    // ModeAndDescriptionComeFromTheFile shows the version once a connection is set.
    EXPECT_TRUE(log.has("WARNING", "IIFDG_GetInfo", "need the connection to have been set to get version\n"));
    EXPECT_TRUE(log.has("WARNING", "IIFDG_GetInfo",
                        "need a filename to have been selected before getting "
                        "all dg sensor information!\n"));
}

TEST_F(DgSensorTest, ModeAndDescriptionComeFromTheFile)
{
    // A profile reaches the hardware info only through a new connection, so the connection is
    // finalised and initialised again after the profile is set.
    driver->setProfile(simboard::IspProfile::version(2, 5));
    ASSERT_EQ(CI_DriverFinalise(connection), QOV_SUCCESS);
    ASSERT_EQ(CI_DriverInit(&connection), QOV_SUCCESS);
    // One 10-bit GRBG frame of 640x480; the mode and both Bayer orders must follow it.
    open(writeJux("vga.jux", 1, 640, 480, 10, SimImage_GRBG));
    ASSERT_EQ(IIFDG_ExtendedSetBlanking(handle, 100, 14), QOV_SUCCESS);
    ASSERT_EQ(IIFDG_ExtendedSetGasket(handle, 2), QOV_SUCCESS);

    SENSOR_INFO info{};
    ASSERT_EQ(Sensor_GetInfo(handle, &info), QOV_SUCCESS);
    EXPECT_EQ(info.sMode.ui8BitDepth, 10);
    EXPECT_EQ(info.sMode.ui16Width, 640);
    EXPECT_EQ(info.sMode.ui16Height, 480);
    // Each total is the frame size plus the blanking: 640 + 100 = 740 and 480 + 14 = 494. The 11
    // frames per second, times these totals, gives the pixel rate checked next.
    EXPECT_EQ(info.sMode.ui16HorizontalTotal, 740);
    EXPECT_EQ(info.sMode.ui16VerticalTotal, 494);
    EXPECT_DOUBLE_EQ(info.sMode.flFrameRate, 11.0);
    EXPECT_DOUBLE_EQ(info.sMode.flPixelRate, 4021160.0);  // 740 x 494 x 11
    EXPECT_EQ(info.sMode.ui8SupportFlipping, 0);
    EXPECT_EQ(info.sMode.ui32ExposureMin, 0u);
    EXPECT_EQ(info.sMode.ui32ExposureMax, 0u);
    EXPECT_EQ(info.sMode.ui8MipiLanes, 0);
    EXPECT_EQ(info.eBayerOriginal, MOSAIC_GRBG);
    EXPECT_EQ(info.eBayerEnabled, MOSAIC_GRBG);
    // The gasket chosen through SetGasket is reported as the imager.
    EXPECT_EQ(info.ui8Imager, 2);
    EXPECT_EQ(info.sStatus.ui16CurrentMode, 0);
    EXPECT_EQ(info.sStatus.eState, SENSOR_STATE_UNINITIALISED);
    const CI_HWINFO &hw = connection->sHWInfo;
    EXPECT_EQ(hw.rev_ui8Major, 2);
    EXPECT_EQ(hw.rev_ui8Minor, 5);
    // The version text is the hardware's major, minor and maintenance revisions joined by dots.
    EXPECT_EQ(std::string(info.pszSensorVersion), "2.5." + std::to_string(hw.rev_ui8Maint));
    EXPECT_EQ(IIFDG_ExtendedGetFrameCount(handle), 1u);

    // blanking is kept in 16 bits
    ASSERT_EQ(IIFDG_ExtendedSetBlanking(handle, 65536 + 100, 70000), QOV_SUCCESS);
    // Blanking is kept modulo 65536. 65636 reads back as 100, and 70000 reads back as 70000 −
    // 65536 = 4464.
    QOV_UINT32 hb = 0, vb = 0;
    ASSERT_EQ(IIFDG_ExtendedGetBlanking(handle, &hb, &vb), QOV_SUCCESS);
    EXPECT_EQ(hb, 100u);
    EXPECT_EQ(vb, 4464u);
}

TEST_F(DgSensorTest, ModeFlipsExposureAndGain)
{
    // No connection is set here; exposure and gain need only the file's mode.
    ASSERT_EQ(Sensor_Initialise(kDatagen, &handle), QOV_SUCCESS);
    QOV_UINT32 lo = 0, hi = 0, exposure = 0;
    QOV_UINT8 contexts = 9;
    {
        Log log(kDatagenLog);  // exposures need the mode, and so the file
        EXPECT_EQ(Sensor_GetExposureRange(handle, &lo, &hi, &contexts), QOV_ERROR_WRONG_STATE);
        EXPECT_EQ(Sensor_GetExposure(handle, &exposure, 0), QOV_ERROR_WRONG_STATE);
        EXPECT_TRUE(log.error("IIFDG_GetExposureRange", "could not get sensor mode\n"));
        EXPECT_TRUE(log.error("IIFDG_GetExposure", "could not get exposure ranges\n"));
    }
    // Once a file is set the mode exists and the exposure calls below succeed, still without a
    // connection.
    ASSERT_EQ(IIFDG_ExtendedSetSourceFile(handle, writeJux("one.jux", 1).c_str()), QOV_SUCCESS);

    Log log(kDatagenLog);
    // Only mode 0 without flipping is accepted: mode 1 is out of range and vertical flipping is
    // not supported.
    EXPECT_EQ(Sensor_SetMode(handle, 0, SENSOR_FLIP_NONE), QOV_SUCCESS);
    EXPECT_EQ(Sensor_SetMode(handle, 1, SENSOR_FLIP_NONE), QOV_ERROR_OUT_OF_RANGE);
    EXPECT_EQ(Sensor_SetMode(handle, 0, SENSOR_FLIP_VERTICAL), QOV_ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(log.error("IIFDG_SetMode", "supports only mode 0!\n"));
    EXPECT_TRUE(log.error("IIFDG_SetMode", "cannot enable flipping!\n"));

    // 1e6 / 11 frames per second, a thousandth of it, the geometric mean
    ASSERT_EQ(Sensor_GetExposureRange(handle, &lo, &hi, &contexts), QOV_SUCCESS);
    // The upper limit is 1e6 / 11 = 90909 after truncation and the lower is a thousandth of it,
    // 90. The default exposure is sqrt(90 × 90909) ≈ 2860.3, kept as 2860.
    EXPECT_EQ(lo, 90u);
    EXPECT_EQ(hi, 90909u);
    EXPECT_EQ(contexts, 0);
    ASSERT_EQ(Sensor_GetExposure(handle, &exposure, 0), QOV_SUCCESS);
    EXPECT_EQ(exposure, 2860u);
    EXPECT_EQ(Sensor_GetExposure(handle, &exposure, 1), QOV_ERROR_NOT_SUPPORTED);
    // The bounds are inclusive: 89 and 90910 are refused, and 90909 is accepted just below.
    EXPECT_EQ(Sensor_SetExposure(handle, 89, 0), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Sensor_SetExposure(handle, 90910, 0), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Sensor_SetExposure(handle, 90909, 3),
              QOV_SUCCESS);  // the context is not consulted
    ASSERT_EQ(Sensor_GetExposure(handle, &exposure, 0), QOV_SUCCESS);
    EXPECT_EQ(exposure, 90909u);
    EXPECT_TRUE(log.error("IIFDG_GetExposure", "supports only sensor context 0\n"));
    EXPECT_TRUE(log.error("IIFDG_SetExposure", "given exposure 89 is illegal (mode=0 min=90 max=90909)\n"));

    double gmin = 0, gmax = 0, gain = 0;
    ASSERT_EQ(Sensor_GetGainRange(handle, &gmin, &gmax, &contexts), QOV_SUCCESS);
    // The gain is fixed at 1.0, so setting 1.0 succeeds and any other value is NOT_SUPPORTED.
    EXPECT_EQ(gmin, 1.0);
    EXPECT_EQ(gmax, 1.0);
    EXPECT_EQ(contexts, 0);
    ASSERT_EQ(Sensor_GetCurrentGain(handle, &gain, 0), QOV_SUCCESS);
    EXPECT_EQ(gain, 1.0);
    EXPECT_EQ(Sensor_SetGain(handle, 1.5, 0), QOV_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Sensor_SetGain(handle, 1.0, 0), QOV_SUCCESS);
    EXPECT_TRUE(log.error("IIFDG_SetGain", "cannot change gain\n"));
}

TEST_F(DgSensorTest, StillFramesArePlayedIntoTheGasket)
{
    // Gasket 2, two buffers, the blanking and preload are all set before Enable; each is then read
    // back from the generator's setup.
    open(writeJux("three.jux", 3));
    ASSERT_EQ(IIFDG_ExtendedSetGasket(handle, 2), QOV_SUCCESS);
    ASSERT_EQ(IIFDG_ExtendedSetNbBuffers(handle, 2), QOV_SUCCESS);
    ASSERT_EQ(IIFDG_ExtendedSetBlanking(handle, 120, 20), QOV_SUCCESS);
    ASSERT_EQ(IIFDG_ExtendedSetPreload(handle, QOV_TRUE), QOV_SUCCESS);
    // The capturing pipeline on gasket 2 is started before the sensor is enabled, so three
    // triggered shots are waiting for the three insertions.
    capture(2, 3);
    ASSERT_EQ(Sensor_SetMode(handle, 0, SENSOR_FLIP_NONE), QOV_SUCCESS);
    ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
    EXPECT_EQ(state(), SENSOR_STATE_RUNNING);

    auto view = generator();
    ASSERT_TRUE(view.has_value());
    EXPECT_TRUE(view->started);
    EXPECT_EQ(view->setup.ui8Gasket, 2);
    EXPECT_EQ(view->setup.ui8IIFDGIndex, 0);
    EXPECT_EQ(view->setup.eFormat, CI_DGFMT_PARALLEL);
    EXPECT_EQ(view->setup.ui8FormatBitdepth, 10);
    EXPECT_EQ(view->setup.eBayerMosaic, MOSAIC_RGGB);
    EXPECT_EQ(view->setup.bPreload, QOV_TRUE);
    // Two buffers were asked for, so the generator holds two frames.
    EXPECT_EQ(view->frames.size(), 2u);

    // without video playback every insertion sends frame 0
    insertAndWait(3);
    EXPECT_EQ(recordedFrames(3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(IIFDG_ExtendedGetFrameNO(handle), 0u);
    // The simulated gasket counted all three frames that went in.
    EXPECT_EQ(driver->gasket(2).frameCount, 3u);
    unsigned sent = 0;
    // Each insertion leaves one CI_IIFDG_RELEASE request whose record is a CI_DG_FRAMETRIG. Its
    // trigger flag, frame size and blanking must match the settings above.
    for (const simboard::IspRequest &r : driver->requests()) {
        if (r.index != CI_IIFDG_RELEASE)
            continue;
        CI_DG_FRAMETRIG trig{};
        ASSERT_EQ(r.record.size(), sizeof(trig));
        // The record's bytes are copied into a typed value before its fields are read.
        memcpy(&trig, r.record.data(), sizeof(trig));
        EXPECT_EQ(trig.bTrigger, QOV_TRUE);
        EXPECT_EQ(trig.uiWidth, 32);
        EXPECT_EQ(trig.uiHeight, 16);
        EXPECT_EQ(trig.uiHorizontalBlanking, 120);
        EXPECT_EQ(trig.uiVerticalBlanking, 20);
        ++sent;
    }
    EXPECT_EQ(sent, 3u);

    {
        // every frame, returned by the hardware, is destroyed without a word
        Log stop(kDatagenLog);
        ASSERT_EQ(Sensor_Disable(handle), QOV_SUCCESS);
        EXPECT_EQ(stop.text().find("WARNING"), std::string::npos) << stop.text();
    }
    EXPECT_EQ(state(), SENSOR_STATE_UNINITIALISED);
    // Disable alone removes the generator and its frames; Destroy is not needed for that.
    EXPECT_EQ(driver->liveObjects().generators, 0u);
    EXPECT_EQ(driver->liveObjects().generatorFrames, 0u);

    // enabled again, playback starts over from the first frame
    ASSERT_EQ(IIFDG_ExtendedSetIsVideo(handle, QOV_TRUE), QOV_SUCCESS);
    ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
    ASSERT_EQ(Sensor_Insert(handle), QOV_SUCCESS);
    // One insertion in video mode moves the frame number from 0 to 1. That makes the return to 0
    // after the next Enable observable.
    EXPECT_EQ(IIFDG_ExtendedGetFrameNO(handle), 1u);
    ASSERT_EQ(Sensor_Disable(handle), QOV_SUCCESS);
    ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
    EXPECT_EQ(IIFDG_ExtendedGetFrameNO(handle), 0u);
}

// One parameter row: the frame cap, and the file frames expected in order from successive
// insertions of a three-frame file.
struct PlaybackCase {
    const char *name;
    QOV_UINT32 cap;
    std::vector<int> frames;  // the file frames of successive insertions
};

class DgPlaybackTest : public DgSensorTest, public testing::WithParamInterface<PlaybackCase> {};

TEST_P(DgPlaybackTest, VideoWrapsAtTheFrameCap)
{
    const PlaybackCase &c = GetParam();
    open(writeJux("three.jux", 3));
    // Blanking is raised because a new sensor's zero blanking is refused at insertion, as
    // FailedInsertionsGiveTheFrameBack shows.
    ASSERT_EQ(IIFDG_ExtendedSetBlanking(handle, 100, 14), QOV_SUCCESS);
    ASSERT_EQ(IIFDG_ExtendedSetIsVideo(handle, QOV_TRUE), QOV_SUCCESS);
    ASSERT_EQ(IIFDG_ExtendedSetFrameCap(handle, c.cap), QOV_SUCCESS);
    // One shot per expected image, captured on gasket 0, the gasket a new sensor uses.
    capture(0, static_cast<unsigned>(c.frames.size()));
    ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
    insertAndWait(static_cast<unsigned>(c.frames.size()));
    // With a cap of 2, for example, the frames go 0, 1, then wrap to 0, 1. The file's frame 2 is
    // never sent.
    EXPECT_EQ(recordedFrames(3), c.frames);
}

// WholeFile sends 0, 1, 2 and then wraps to 0, 1 on the fourth and fifth insertions. Each row's
// name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(Caps, DgPlaybackTest,
                         testing::Values(PlaybackCase{"WholeFile", 3, {0, 1, 2, 0, 1}},
                                         PlaybackCase{"CapOfTwo", 2, {0, 1, 0, 1}}, PlaybackCase{"CapOfOne", 1, {0, 0}},
                                         // no cap plays the whole file instead of running past its end
                                         PlaybackCase{"NoCap", 0, {0, 1, 2, 0}}),
                         [](const testing::TestParamInfo<PlaybackCase> &info) { return info.param.name; });

TEST_F(DgSensorTest, FrameCapCannotExceedTheFile)
{
    open(writeJux("three.jux", 3));
    QOV_UINT32 cap = 0;
    ASSERT_EQ(IIFDG_ExtendedGetFrameCap(handle, &cap), QOV_SUCCESS);
    EXPECT_EQ(cap, 3u);  // a new file is played whole
    Log log(kDatagenLog);
    // A cap above the file's frame count is refused, and the earlier cap of 3 stays.
    EXPECT_EQ(IIFDG_ExtendedSetFrameCap(handle, 5), QOV_ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(log.error("IIFDG_ExtendedSetFrameCap", "currently loaded image is 3 frames - proposed cap of "
                                                       "5 is not possible\n"));
    ASSERT_EQ(IIFDG_ExtendedGetFrameCap(handle, &cap), QOV_SUCCESS);
    EXPECT_EQ(cap, 3u);
}

// Each Bayer order of the file: reported by GetInfo and set up in the generator.
TEST_F(DgSensorTest, FileBayerOrderReachesInfoAndGenerator)
{
    // Each file colour model paired with the mosaic that GetInfo and the generator setup must both
    // report.
    const std::pair<sSimImageColourModel, MOSAICType> orders[] = {
        {SimImage_RGGB, MOSAIC_RGGB},
        {SimImage_GRBG, MOSAIC_GRBG},
        {SimImage_GBRG, MOSAIC_GBRG},
        {SimImage_BGGR, MOSAIC_BGGR},
    };
    // The first file opens a new sensor with its connection. Later files replace the source on the
    // same sensor, which is disabled at that point.
    for (const auto &[model, mosaic] : orders) {
        // The model's number goes into the name, so each order writes its own file.
        const std::string path = writeJux("order" + std::to_string(int(model)) + ".jux", 1, 32, 16, 10, model);
        if (!handle) {
            open(path);
        } else {
            ASSERT_EQ(IIFDG_ExtendedSetSourceFile(handle, path.c_str()), QOV_SUCCESS);
        }
        SENSOR_INFO info{};
        ASSERT_EQ(Sensor_GetInfo(handle, &info), QOV_SUCCESS);
        EXPECT_EQ(info.eBayerOriginal, mosaic) << model;
        EXPECT_EQ(info.eBayerEnabled, mosaic) << model;
        // Enable creates the generator whose setup is read. The Disable that follows lets the next
        // file be set, since source changes are refused while running.
        ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
        EXPECT_EQ(generator()->setup.eBayerMosaic, mosaic) << model;
        ASSERT_EQ(Sensor_Disable(handle), QOV_SUCCESS);
    }
}

struct DepthCase {
    unsigned fileDepth;
    QOV_UINT8 wireDepth;  // 0: refused
};

class DgDepthTest : public DgSensorTest, public testing::WithParamInterface<DepthCase> {};

TEST_P(DgDepthTest, FileDepthChoosesTheParallelWire)
{
    const DepthCase &c = GetParam();
    open(writeJux("depth.jux", 1, 32, 16, c.fileDepth));
    ASSERT_EQ(IIFDG_ExtendedSetBlanking(handle, 100, 14), QOV_SUCCESS);
    // A refused depth fails at Enable before any generator exists, and the state stays
    // uninitialised.
    if (c.wireDepth == 0) {
        Log log(kDatagenLog);
        EXPECT_EQ(Sensor_Enable(handle), QOV_ERROR_NOT_SUPPORTED);
        EXPECT_TRUE(log.error("IIFDG_Enable", "input bit depth " + std::to_string(c.fileDepth) +
                                                  " isn't supported (PARALLEL max is 12b)\n"));
        EXPECT_EQ(driver->liveObjects().generators, 0u);
        EXPECT_EQ(state(), SENSOR_STATE_UNINITIALISED);
        return;
    }
    // the file travels, and is described, at the wire's depth
    SENSOR_MODE mode{};
    // The mode describes the wire's depth, not the file's: an 11-bit file is described as 12 bits.
    ASSERT_EQ(Sensor_GetMode(handle, 0, &mode), QOV_SUCCESS);
    EXPECT_EQ(mode.ui8BitDepth, c.wireDepth);
    capture(0, 1);
    ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
    EXPECT_EQ(generator()->setup.ui8FormatBitdepth, c.wireDepth);
    insertAndWait(1);
    // Samples arrive shifted up to the wire depth. An 11-bit file on the 12-bit wire arrives with
    // each sample doubled.
    EXPECT_EQ(recordedFrames(1, c.fileDepth, c.wireDepth), (std::vector<int>{0}));
    ASSERT_EQ(images->size(), 1u);
    EXPECT_EQ(images->front().bitDepth, c.wireDepth);
}

// Depths up to 10 go out at 10 bits and 11 or 12 at 12 bits. 13 and 14 are refused, since the
// parallel wire stops at 12.
INSTANTIATE_TEST_SUITE_P(Depths, DgDepthTest,
                         testing::Values(DepthCase{8, 10}, DepthCase{10, 10}, DepthCase{11, 12},
                                         DepthCase{12, 12}, DepthCase{13, 0}, DepthCase{14, 0}),
                         [](const testing::TestParamInfo<DepthCase> &info) {
                             // Gives parameter names such as Depth11, taken from the file depth.
                             return "Depth" + std::to_string(info.param.fileDepth);
                         });

TEST_F(DgSensorTest, SettingsOfTheGeneratorAreRefusedWhileRunning)
{
    const std::string path = writeJux("three.jux", 3);
    open(path);
    ASSERT_EQ(IIFDG_ExtendedSetBlanking(handle, 100, 14), QOV_SUCCESS);
    ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);

    // One row per setting that must be refused while running: the function named in the log, the
    // words for the setting in its message, and the call itself.
    struct Refused {
        const char *function;
        const char *what;
        std::function<QOV_RESULT()> call;
    };
    const std::vector<Refused> refused = {
        {"IIFDG_ExtendedSetSourceFile", "parameter source file",
         [&] { return IIFDG_ExtendedSetSourceFile(handle, path.c_str()); }},
        {"IIFDG_ExtendedSetGasket", "gasket", [&] { return IIFDG_ExtendedSetGasket(handle, 1); }},
        {"IIFDG_ExtendedSetDatagen", "Datagen context", [&] { return IIFDG_ExtendedSetDatagen(handle, 1); }},
        {"IIFDG_ExtendedSetNbBuffers", "number of buffers", [&] { return IIFDG_ExtendedSetNbBuffers(handle, 4); }},
        {"IIFDG_ExtendedSetPreload", "the preload option", [&] { return IIFDG_ExtendedSetPreload(handle, QOV_TRUE); }},
    };
    for (const Refused &r : refused) {
        // Each call gets its own Log, so each message check applies to that call alone.
        Log log(kDatagenLog);
        EXPECT_EQ(r.call(), QOV_ERROR_NOT_ALLOWED) << r.function;
        // The message carries the sensor's state number followed by the description of the
        // setting.
        EXPECT_TRUE(log.error(r.function, std::string("sensor is in wrong state 2 to change ") + r.what + "\n"))
            << log.text();
    }
    // Sentinels. The getters must return the values from before the refused calls: gasket 0,
    // context 0, one buffer and no preload.
    QOV_UINT8 gasket = 9, dg = 9;
    QOV_UINT32 buffers = 0;
    QOV_BOOL8 preload = 9;
    IIFDG_ExtendedGetGasket(handle, &gasket);
    IIFDG_ExtendedGetDatagen(handle, &dg);
    IIFDG_ExtendedGetNbBuffers(handle, &buffers);
    IIFDG_ExtendedGetPreload(handle, &preload);
    EXPECT_EQ(gasket, 0);
    EXPECT_EQ(dg, 0);
    EXPECT_EQ(buffers, 1u);
    EXPECT_EQ(preload, QOV_FALSE);

    // playback settings act on the next insertion, running or not
    EXPECT_EQ(IIFDG_ExtendedSetBlanking(handle, 200, 30), QOV_SUCCESS);
    // Unlike the settings above, the cap and video flag are accepted while the generator runs.
    EXPECT_EQ(IIFDG_ExtendedSetFrameCap(handle, 2), QOV_SUCCESS);
    EXPECT_EQ(IIFDG_ExtendedSetIsVideo(handle, QOV_TRUE), QOV_SUCCESS);
    ASSERT_EQ(Sensor_Insert(handle), QOV_SUCCESS);
    ASSERT_EQ(Sensor_WaitProcessed(handle), QOV_SUCCESS);
    CI_DG_FRAMETRIG trig{};
    // Only the last CI_IIFDG_RELEASE record is kept, which is the insertion made after the
    // changes.
    for (const simboard::IspRequest &r : driver->requests()) {
        if (r.index == CI_IIFDG_RELEASE)
            memcpy(&trig, r.record.data(), sizeof(trig));
    }
    EXPECT_EQ(trig.uiHorizontalBlanking, 200);
    EXPECT_EQ(trig.uiVerticalBlanking, 30);
    // With video on, one insertion leaves the frame number at 1.
    EXPECT_EQ(IIFDG_ExtendedGetFrameNO(handle), 1u);

    // stopped, the settings change again
    ASSERT_EQ(Sensor_Disable(handle), QOV_SUCCESS);
    // Once the sensor is disabled, every previously refused setting is accepted again, including a
    // new source file.
    EXPECT_EQ(IIFDG_ExtendedSetGasket(handle, 1), QOV_SUCCESS);
    EXPECT_EQ(IIFDG_ExtendedSetNbBuffers(handle, 4), QOV_SUCCESS);
    EXPECT_EQ(IIFDG_ExtendedSetSourceFile(handle, path.c_str()), QOV_SUCCESS);
}

TEST_F(DgSensorTest, FrameOperationsNeedARunningGenerator)
{
    ASSERT_EQ(Sensor_Initialise(kDatagen, &handle), QOV_SUCCESS);
    Log log(kDatagenLog);
    EXPECT_EQ(Sensor_Enable(handle),
              QOV_ERROR_NOT_INITIALISED);  // neither file nor connection
    ASSERT_EQ(IIFDG_ExtendedSetSourceFile(handle, writeJux("one.jux", 1).c_str()), QOV_SUCCESS);
    // With a file but no connection, Enable still fails, so no generator exists. Insert,
    // WaitProcessed and Disable therefore each refuse with NOT_INITIALISED.
    EXPECT_EQ(Sensor_Enable(handle), QOV_ERROR_NOT_INITIALISED);  // no connection
    EXPECT_EQ(Sensor_Insert(handle), QOV_ERROR_NOT_INITIALISED);
    EXPECT_EQ(Sensor_WaitProcessed(handle), QOV_ERROR_NOT_INITIALISED);
    EXPECT_EQ(Sensor_Disable(handle), QOV_ERROR_NOT_INITIALISED);
    EXPECT_TRUE(log.error("IIFDG_Enable", "selecting a connection and an input file is "
                                          "needed before enabling the sensor!\n"));
    EXPECT_TRUE(log.error("IIFDG_Insert", "cannot insert before enabling the sensor!\n"));
    EXPECT_TRUE(log.error("IIFDG_WaitProcessed", "cannot wait for processed frame if not enabled!\n"));
    EXPECT_TRUE(log.error("IIFDG_Disable", "cannot disable before enabling the sensor!\n"));
    EXPECT_EQ(driver->liveObjects().generators, 0u);
}

TEST_F(DgSensorTest, FailedInsertionsGiveTheFrameBack)
{
    open(writeJux("three.jux", 3));
    ASSERT_EQ(IIFDG_ExtendedSetIsVideo(handle, QOV_TRUE), QOV_SUCCESS);
    ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
    // True only when a generator is registered and every frame it holds is Free in the driver. A
    // frame left taken after a failed insertion makes it false.
    auto allFree = [&] {
        const auto view = generator();
        if (!view)
            return false;
        for (const auto &[id, frameState] : view->frames) {
            if (frameState != simboard::IspFrameState::Free)
                return false;
        }
        return true;
    };
    {
        // the blanking of a new sensor is below the generator's minimum
        Log log(kDatagenLog);
        EXPECT_EQ(Sensor_Insert(handle), QOV_ERROR_NOT_SUPPORTED);
        EXPECT_TRUE(log.error("IIFDG_Insert", "failed to trigger frame!\n"));
        EXPECT_TRUE(allFree());
    }
    // With the blanking raised, the next failure comes from the driver instead of from the trigger
    // check.
    ASSERT_EQ(IIFDG_ExtendedSetBlanking(handle, 100, 14), QOV_SUCCESS);
    {
        // no frame free in the driver
        driver->planFault(CI_IIFDG_ACQUIRE, -EALREADY);
        Log log(kDatagenLog);
        // A failed acquire gives NOT_AVAILABLE. The frame number is left as it was, and the next
        // block checks it is still 1.
        EXPECT_EQ(Sensor_Insert(handle), QOV_ERROR_NOT_AVAILABLE);
        EXPECT_TRUE(log.error("IIFDG_Insert", "failed to acquire an available frame\n"));
    }
    {
        // the file lost its later frames after it was opened
        const std::string path = folder + "/three.jux";
        // A 32x16 frame at 10 bits is 32 × 16 × 2 = 1024 bytes. Cutting 2048 bytes off the end
        // removes the data of frames 1 and 2, leaving the header and frame 0.
        ASSERT_EQ(truncate(path.c_str(), std::filesystem::file_size(path) - 32 * 16 * 2 * 2), 0);
        ASSERT_EQ(IIFDG_ExtendedGetFrameNO(handle),
                  1u);  // frame 0 went out in the first attempt
        Log log(kDatagenLog);
        // Only the failure and the message naming frame 1 are checked, not the exact result code.
        EXPECT_NE(Sensor_Insert(handle), QOV_SUCCESS);
        EXPECT_TRUE(log.error("IIFDG_Insert", "failed to load frame 1 from '" + path + "'\n")) << log.text();
        EXPECT_TRUE(allFree());
    }
    // nothing is left taken: every frame is destroyed by Disable
    ASSERT_EQ(Sensor_Disable(handle), QOV_SUCCESS);
    // Every generator frame is counted as gone after Disable, including those that went through
    // failed insertions.
    EXPECT_EQ(driver->liveObjects().generatorFrames, 0u);
}

// Disable when the driver will not stop the generator: the failure is
// reported and the generator keeps running for a later Disable. Frames the
// driver will not hand back for destruction are each reported, and go with
// the generator.
TEST_F(DgSensorTest, DisableFailures)
{
    // A one-frame file with two buffers, so there are two generator frames for the destruction
    // warnings to count.
    open(writeJux("one.jux", 1));
    ASSERT_EQ(IIFDG_ExtendedSetNbBuffers(handle, 2), QOV_SUCCESS);
    ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
    {
        driver->planFault(CI_IIFDG_STOP, -EIO);
        Log log(kDatagenLog);
        // A failed stop leaves the sensor running with both frames still held, so Disable can be
        // called again later.
        EXPECT_EQ(Sensor_Disable(handle), QOV_ERROR_FAILURE);
        EXPECT_TRUE(log.error("IIFDG_Disable", "failed to stop the data-generator!\n")) << log.text();
        EXPECT_EQ(state(), SENSOR_STATE_RUNNING);
        EXPECT_EQ(driver->liveObjects().generatorFrames, 2u);
    }
    {
        // With this acquire fault planned, the retried Disable cannot get either frame back and
        // warns for each as 1/2 and 2/2. It still succeeds, and the frames go away with the
        // generator.
        driver->planFault(CI_IIFDG_ACQUIRE, -EALREADY, 0);
        Log log(kDatagenLog);
        EXPECT_EQ(Sensor_Disable(handle), QOV_SUCCESS);
        EXPECT_TRUE(log.has("WARNING", "IIFDG_Disable", "failed to get frame 1/2 for destruction\n")) << log.text();
        EXPECT_TRUE(log.has("WARNING", "IIFDG_Disable", "failed to get frame 2/2 for destruction\n")) << log.text();
        EXPECT_EQ(state(), SENSOR_STATE_UNINITIALISED);
        EXPECT_EQ(driver->liveObjects().generators, 0u);
        EXPECT_EQ(driver->liveObjects().generatorFrames, 0u);
    }
}

TEST_F(DgSensorTest, EnableFailuresLeaveNoGenerator)
{
    const std::string path = writeJux("one.jux", 1);
    open(path);
    {
        // one generator on the standard ISP: index 1 is refused at the start
        ASSERT_EQ(IIFDG_ExtendedSetDatagen(handle, 1), QOV_SUCCESS);
        Log log(kDatagenLog);
        EXPECT_NE(Sensor_Enable(handle), QOV_SUCCESS);
        EXPECT_TRUE(log.error("IIFDG_Enable", "failed to start datagen!\n"));
        EXPECT_EQ(driver->liveObjects().generators, 0u);
        EXPECT_EQ(driver->liveObjects().generatorFrames, 0u);
        // The context is set back to 0 so the next block fails only on the planned allocation
        // fault.
        ASSERT_EQ(IIFDG_ExtendedSetDatagen(handle, 0), QOV_SUCCESS);
    }
    {
        ASSERT_EQ(IIFDG_ExtendedSetNbBuffers(handle, 3), QOV_SUCCESS);
        // The planned fault makes the second of three frame allocations fail, as the 2/3 in the
        // message shows. The generator and the frame already allocated must both be released.
        driver->planFault(CI_IIFDG_ALLOCATE, -ENOMEM, 1, 1);
        Log log(kDatagenLog);
        EXPECT_EQ(Sensor_Enable(handle), QOV_ERROR_NO_MEMORY);
        EXPECT_TRUE(log.error("IIFDG_Enable", "failed to allocate frame 2/3\n")) << log.text();
        EXPECT_EQ(driver->liveObjects().generators, 0u);
        EXPECT_EQ(driver->liveObjects().generatorFrames, 0u);
        EXPECT_EQ(state(), SENSOR_STATE_UNINITIALISED);
    }
    // With no fault left, the same settings enable and the generator holds all three frames.
    ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
    EXPECT_EQ(generator()->frames.size(), 3u);
}

TEST_F(DgSensorTest, HardwareWithoutGeneratorRefusesEnable)
{
    ASSERT_EQ(CI_DriverFinalise(connection), QOV_SUCCESS);
    // The profile is set between Finalise and Init, so the new connection's hardware has no
    // generator.
    driver->setProfile(simboard::IspProfile::noFunctionalities());
    ASSERT_EQ(CI_DriverInit(&connection), QOV_SUCCESS);
    open(writeJux("one.jux", 1));
    Log log(kDatagenLog);
    EXPECT_EQ(Sensor_Enable(handle), QOV_ERROR_NOT_SUPPORTED);
    // Enable cannot create a generator object on this hardware and reports NOT_SUPPORTED.
    EXPECT_TRUE(log.error("IIFDG_Enable", "failed to create datagen object! Can HW support it?\n"));
}

TEST_F(DgSensorTest, DestroyStopsARunningGenerator)
{
    open(writeJux("one.jux", 1));
    ASSERT_EQ(IIFDG_ExtendedSetBlanking(handle, 100, 14), QOV_SUCCESS);
    ASSERT_EQ(IIFDG_ExtendedSetNbBuffers(handle, 2), QOV_SUCCESS);
    ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
    // One insertion, so Destroy finds the generator running with a frame already sent.
    ASSERT_EQ(Sensor_Insert(handle), QOV_SUCCESS);
    Log log(kDatagenLog);
    ASSERT_EQ(Sensor_Destroy(handle), QOV_SUCCESS);
    // Set to null so TearDown does not destroy the sensor a second time.
    handle = nullptr;
    EXPECT_TRUE(log.has("WARNING", "IIFDG_Destroy", "destroying a running sensor! forces to stop\n"));
    // The warning is the only report: the forced stop must not log an error.
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << "the stop succeeded";
    EXPECT_EQ(driver->liveObjects().generators, 0u);
    EXPECT_EQ(driver->liveObjects().generatorFrames, 0u);
}

TEST_F(DgSensorTest, DestroyFreesAGeneratorTheDriverDoesNotReportStarted)
{
    open(writeJux("one.jux", 1));
    ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
    // the started query fails: the sensor looks idle although it holds a
    // generator
    driver->planFault(CI_IIFDG_ISSTARTED, -EIO, 0);
    Log log(kDatagenLog);
    // With the started query failing, state() reports IDLE. Destroy must still free the generator
    // and its frames even though the sensor looks idle.
    EXPECT_EQ(state(), SENSOR_STATE_IDLE);
    ASSERT_EQ(Sensor_Destroy(handle), QOV_SUCCESS);
    handle = nullptr;
    EXPECT_EQ(driver->liveObjects().generators, 0u);
    EXPECT_EQ(driver->liveObjects().generatorFrames, 0u);
}

TEST_F(DgSensorTest, SourceFileChanges)
{
    // No connection is set in this test; loading a file does not need one.
    ASSERT_EQ(Sensor_Initialise(kDatagen, &handle), QOV_SUCCESS);
    const std::string good = writeJux("three.jux", 3);
    const std::string missing = folder + "/absent.jux";
    {
        Log log(kDatagenLog);
        ASSERT_EQ(IIFDG_ExtendedSetSourceFile(handle, good.c_str()), QOV_SUCCESS);
        EXPECT_TRUE(log.has("INFO", "IIFDG_ExtendedSetSourceFile",
                            "change input file to '" + good + "' containing 3 frames\n"));
    }
    const char *file = nullptr;
    ASSERT_EQ(IIFDG_ExtendedGetSourceFile(handle, &file), QOV_SUCCESS);
    EXPECT_EQ(std::string(file), good);
    EXPECT_EQ(IIFDG_ExtendedGetFrameCount(handle), 3u);
    {
        Log log(kDatagenLog);
        // A missing file fails and also clears the earlier file: the source reads back as null and
        // the count as 0.
        EXPECT_EQ(IIFDG_ExtendedSetSourceFile(handle, missing.c_str()), QOV_ERROR_INVALID_ARGUMENT);
        EXPECT_TRUE(log.error("IIFDG_ExtendedSetSourceFile", "failed to load '" + missing + "'\n"));
        EXPECT_TRUE(log.has("INFO", "IIFDG_ExtendedSetSourceFile",
                            "change input file to '" + missing + "' containing 0 frames\n"));
    }
    ASSERT_EQ(IIFDG_ExtendedGetSourceFile(handle, &file), QOV_SUCCESS);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(IIFDG_ExtendedGetFrameCount(handle), 0u);

    // a file whose frames are counted before it is refused (planes of
    // different depths): no frames remain
    const std::string mixed = writeJux("mixed.jux", 3);
    {
        // The header is patched in place so that the last of the four plane depths reads 12. The
        // frames are counted before the file is refused, yet none remain afterwards.
        std::fstream file(mixed, std::ios::in | std::ios::out | std::ios::binary);
        // Only the first 512 bytes are searched for the BITDEPTH line.
        std::string head(512, '\0');
        file.read(head.data(), static_cast<std::streamsize>(head.size()));
        const size_t at = head.find("BITDEPTH=10 10 10 10");
        ASSERT_NE(at, std::string::npos);
        // clear() resets any end-of-file or failure flag the read set. Otherwise the seekp and
        // write below would do nothing.
        file.clear();
        file.seekp(static_cast<std::streamoff>(at));
        // The replacement is the same 20 characters long as the text it overwrites, so nothing
        // after it in the file moves.
        file.write("BITDEPTH=10 10 10 12", 20);
    }
    {
        Log log(kDatagenLog);
        EXPECT_EQ(IIFDG_ExtendedSetSourceFile(handle, mixed.c_str()), QOV_ERROR_INVALID_ARGUMENT);
        EXPECT_TRUE(log.has("INFO", "IIFDG_ExtendedSetSourceFile",
                            "change input file to '" + mixed + "' containing 0 frames\n"));
    }
    QOV_UINT32 cap = 9;
    ASSERT_EQ(IIFDG_ExtendedGetFrameCap(handle, &cap), QOV_SUCCESS);
    // The cap is reset to 0 as well, not left at the 3 frames that were counted.
    EXPECT_EQ(cap, 0u);
    EXPECT_EQ(IIFDG_ExtendedGetFrameCount(handle), 0u);

    Log log(kDatagenLog);
    // A null filename is refused and logged.
    EXPECT_EQ(IIFDG_ExtendedSetSourceFile(handle, nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(log.error("IIFDG_ExtendedSetSourceFile", "NULL filename given\n"));
}

// A file whose frames the generator cannot send is refused when it is opened,
// with its size and the limits: the gasket's own width (here gasket 2 takes
// 1024 pixels, the others 8192) and the tallest frame. The largest accepted
// frames run through the generator; a gasket chosen after the file must take
// it as well, and a connection given after the file brings the check to Enable.
// A file is refused as it opens only when no gasket takes its width or no
// context its height, as the driver reports them: the gasket it enters is
// chosen after the file (and checked then), and checked again at Enable.
TEST_F(DgSensorTest, FramesBeyondTheGeneratorAreRefusedWhenTheFileOpens)
{
    // Gasket 0 is limited to 1024 pixels, gasket 1 keeps the standard 8192 and gasket 2 gets 4096.
    // The two contexts are 64 and 128 lines high, so the widest gasket and tallest context allow
    // 8192 and 128.
    simboard::IspProfile profile = simboard::IspProfile::standard();
    profile.info.gasket_aMaxWidth[0] = 1024;
    profile.info.gasket_aMaxWidth[2] = 4096;
    profile.info.context_aMaxHeight[0] = 64;
    profile.info.context_aMaxHeight[1] = 128;
    driver->setProfile(profile);
    // The connection is remade so its hardware info carries this profile.
    ASSERT_EQ(CI_DriverFinalise(connection), QOV_SUCCESS);
    ASSERT_EQ(CI_DriverInit(&connection), QOV_SUCCESS);
    // Confirms gasket 1 kept the standard width that the refusal messages name.
    ASSERT_EQ(connection->sHWInfo.gasket_aMaxWidth[1], 8192);

    // Builds the expected refusal text from the file path, its size and the limits the message
    // names.
    auto refusal = [](const std::string &path, unsigned width, unsigned height, unsigned maxWidth, unsigned gasket,
                      unsigned maxHeight) {
        return "frames of " + std::to_string(width) + "x" + std::to_string(height) + " in '" + path +
               "' are larger than the data generator takes: at most " + std::to_string(maxWidth) +
               " pixels wide on gasket " + std::to_string(gasket) + " and " + std::to_string(maxHeight) +
               " lines high\n";
    };
    // Sizes at and just over the limits, then at and past the 16-bit range. All widths and heights
    // are even because frames are written in 2x2 cells; 8192x2 and 2x128 are the largest accepted.
    const struct {
        unsigned width, height;
        bool accepted;
    } sizes[] = {
        {8192, 2, true},  {8194, 2, false}, {65534, 2, false}, {65536, 2, false},
        {2, 128, true},   {2, 130, false},  {2, 65536, false},
    };
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const std::string path = writeJux("frame.jux", 1, size.width, size.height);
        // A fresh sensor for each size, so a refused file leaves no state behind for the next
        // size.
        ASSERT_EQ(Sensor_Initialise(kDatagen, &handle), QOV_SUCCESS);
        ASSERT_EQ(IIFDG_ExtendedSetConnection(handle, connection), QOV_SUCCESS);
        Log log(kDatagenLog);
        if (size.accepted) {
            // accepted while gasket 0 (1024 wide) is still set
            ASSERT_EQ(IIFDG_ExtendedSetSourceFile(handle, path.c_str()), QOV_SUCCESS);
            SENSOR_MODE mode{};
            ASSERT_EQ(Sensor_GetMode(handle, 0, &mode), QOV_SUCCESS);
            EXPECT_EQ(mode.ui16Width, size.width);
            EXPECT_EQ(mode.ui16Height, size.height);
            // Gasket 1 is chosen only after the file is accepted. It is wide enough for 8192, and
            // the one frame is then played through it.
            ASSERT_EQ(IIFDG_ExtendedSetGasket(handle, 1), QOV_SUCCESS);
            ASSERT_EQ(IIFDG_ExtendedSetBlanking(handle, 100, 14), QOV_SUCCESS);
            ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
            insertAndWait(1);
            ASSERT_EQ(Sensor_Disable(handle), QOV_SUCCESS);
        } else {
            // Refused sizes name gasket 1 at 8192 and a height of 128: the widest gasket and
            // tallest context available.
            EXPECT_EQ(IIFDG_ExtendedSetSourceFile(handle, path.c_str()), QOV_ERROR_NOT_SUPPORTED);
            EXPECT_TRUE(log.error("IIFDG_ExtendedSetSourceFile", refusal(path, size.width, size.height, 8192, 1, 128)))
                << log.text();
            // Sentinel. After the refusal the source must read back as null.
            const char *file = "x";
            EXPECT_EQ(IIFDG_ExtendedGetSourceFile(handle, &file), QOV_SUCCESS);
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(IIFDG_ExtendedGetFrameCount(handle), 0u);
        }
        EXPECT_EQ(Sensor_Destroy(handle), QOV_SUCCESS);
        handle = nullptr;
    }

    // The data-generator wrapper's order: the file, then the gasket. A
    // 2048-wide file opens on gasket 0 (1024 wide), gasket 2 (4096) takes
    // it, and gasket 0 is then refused with gasket 2 kept.
    const std::string wide = writeJux("wide.jux", 1, 2048, 2);
    open(wide);
    ASSERT_EQ(IIFDG_ExtendedSetGasket(handle, 2), QOV_SUCCESS);
    {
        Log log(kDatagenLog);
        // Gasket 0 is narrower than the loaded 2048-wide file, so choosing it is refused and
        // gasket 2 stays selected.
        EXPECT_EQ(IIFDG_ExtendedSetGasket(handle, 0), QOV_ERROR_NOT_SUPPORTED);
        EXPECT_TRUE(log.error("IIFDG_ExtendedSetGasket", refusal(wide, 2048, 2, 1024, 0, 128))) << log.text();
    }
    QOV_UINT8 gasket = 9;
    ASSERT_EQ(IIFDG_ExtendedGetGasket(handle, &gasket), QOV_SUCCESS);
    EXPECT_EQ(gasket, 2);
    ASSERT_EQ(IIFDG_ExtendedSetBlanking(handle, 100, 14), QOV_SUCCESS);
    // Captured on gasket 2 at 2048x2, the single wide frame must match file frame 0.
    capture(2, 1, 2048, 2);
    ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
    insertAndWait(1);
    EXPECT_EQ(recordedFrames(1), (std::vector<int>{0}));
    ASSERT_EQ(Sensor_Disable(handle), QOV_SUCCESS);
    EXPECT_EQ(Sensor_Destroy(handle), QOV_SUCCESS);
    handle = nullptr;

    // A gasket chosen before a file wider than it: the file opens (another
    // gasket takes it) and Enable refuses the pair.
    ASSERT_EQ(Sensor_Initialise(kDatagen, &handle), QOV_SUCCESS);
    ASSERT_EQ(IIFDG_ExtendedSetConnection(handle, connection), QOV_SUCCESS);
    // Gasket 0 is chosen first. The file still opens, because gasket 1 or 2 could take its width.
    ASSERT_EQ(IIFDG_ExtendedSetGasket(handle, 0), QOV_SUCCESS);
    ASSERT_EQ(IIFDG_ExtendedSetSourceFile(handle, wide.c_str()), QOV_SUCCESS);
    {
        // Requests are cleared so the check below shows Enable refusing before it sends anything
        // to the driver.
        driver->clearRequests();
        Log log(kDatagenLog);
        EXPECT_EQ(Sensor_Enable(handle), QOV_ERROR_NOT_SUPPORTED);
        EXPECT_TRUE(log.error("IIFDG_Enable", refusal(wide, 2048, 2, 1024, 0, 128))) << log.text();
        EXPECT_TRUE(driver->requests().empty());
    }
    EXPECT_EQ(Sensor_Destroy(handle), QOV_SUCCESS);
    handle = nullptr;

    // Without a connection only the mode's 16-bit sizes bound the file; the
    // driver's limits then hold when the generator is enabled.
    const std::string wider = writeJux("wider.jux", 1, 65534, 2);
    ASSERT_EQ(Sensor_Initialise(kDatagen, &handle), QOV_SUCCESS);
    // Without a connection the only bounds are the mode's 16-bit sizes, 65535 each way, so a
    // 65534-wide file passes.
    ASSERT_EQ(IIFDG_ExtendedSetSourceFile(handle, wider.c_str()), QOV_SUCCESS);
    {
        Log log(kDatagenLog);
        const std::string widest = writeJux("widest.jux", 1, 65536, 2);
        EXPECT_EQ(IIFDG_ExtendedSetSourceFile(handle, widest.c_str()), QOV_ERROR_NOT_SUPPORTED);
        // The refusal then names 65535 for both limits and gasket 0, the gasket still selected.
        EXPECT_TRUE(log.error("IIFDG_ExtendedSetSourceFile", refusal(widest, 65536, 2, 65535, 0, 65535)))
            << log.text();
    }
    // The 65534-wide file is opened again so it is the source when the connection arrives.
    ASSERT_EQ(IIFDG_ExtendedSetSourceFile(handle, wider.c_str()), QOV_SUCCESS);
    ASSERT_EQ(IIFDG_ExtendedSetConnection(handle, connection), QOV_SUCCESS);
    driver->clearRequests();
    Log log(kDatagenLog);
    // Now that a connection exists, Enable applies the driver's limits: gasket 0 at 1024 and a
    // height of 128. The pair is refused before any request is sent.
    EXPECT_EQ(Sensor_Enable(handle), QOV_ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(log.error("IIFDG_Enable", refusal(wider, 65534, 2, 1024, 0, 128))) << log.text();
    EXPECT_TRUE(driver->requests().empty());
}

TEST_F(DgSensorTest, RgbFilesAreRefused)
{
    // A small RGB file, written with four samples per pixel rather than as Bayer cells.
    open(writeJux("rgb.jux", 1, 8, 4, 10, SimImage_RGB64));
    ASSERT_EQ(IIFDG_ExtendedSetBlanking(handle, 100, 14), QOV_SUCCESS);
    Log log(kDatagenLog);
    SENSOR_INFO info{};
    // GetInfo and Enable both refuse the non-Bayer format, and no generator is created.
    EXPECT_EQ(Sensor_GetInfo(handle, &info), QOV_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Sensor_Enable(handle), QOV_ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(log.error("IIFDG_GetInfo", "un-expected image format!\n"));
    EXPECT_TRUE(log.error("IIFDG_Enable", "un-expected input format!\n"));
    EXPECT_EQ(driver->liveObjects().generators, 0u);
}

TEST_F(DgSensorTest, ConnectionIsSetOnce)
{
    ASSERT_EQ(Sensor_Initialise(kDatagen, &handle), QOV_SUCCESS);
    CI_CONNECTION *other = nullptr;
    // A second connection from the same driver, used to try replacing the first one.
    ASSERT_EQ(CI_DriverInit(&other), QOV_SUCCESS);
    Log log(kDatagenLog);
    EXPECT_EQ(IIFDG_ExtendedSetConnection(handle, nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(log.error("IIFDG_ExtendedSetConnection", "NULL conn given\n"));
    ASSERT_EQ(IIFDG_ExtendedSetConnection(handle, connection), QOV_SUCCESS);
    // Once a connection is set, any other is refused with ALREADY_EXISTS.
    EXPECT_EQ(IIFDG_ExtendedSetConnection(handle, other), QOV_ERROR_ALREADY_EXISTS);
    // the first connection stays: the other one may go
    ASSERT_EQ(CI_DriverFinalise(other), QOV_SUCCESS);
    ASSERT_EQ(IIFDG_ExtendedSetSourceFile(handle, writeJux("one.jux", 1).c_str()), QOV_SUCCESS);
    ASSERT_EQ(Sensor_Enable(handle), QOV_SUCCESS);
    // Enable uses the first connection, which still works after the other one is finalised.
    EXPECT_EQ(driver->liveObjects().generators, 1u);
}

TEST_F(DgSensorTest, ExtensionsRefuseMissingHandlesAndPointers)
{
    // A single Log covers the whole test, and every message check below looks in it.
    Log log(kDatagenLog);
    QOV_UINT32 u32 = 0;
    QOV_UINT8 u8 = 0;
    QOV_BOOL8 b8 = 0;
    const char *name = nullptr;
    // Every extension call, each with the handle as its only free argument. Setters get plain
    // values, and getters point at the locals above.
    const std::vector<std::function<QOV_RESULT(SENSOR_HANDLE)>> all = {
        [](SENSOR_HANDLE h) { return IIFDG_ExtendedSetConnection(h, nullptr); },
        [](SENSOR_HANDLE h) { return IIFDG_ExtendedSetSourceFile(h, "x"); },
        [&](SENSOR_HANDLE h) { return IIFDG_ExtendedGetSourceFile(h, &name); },
        [](SENSOR_HANDLE h) { return IIFDG_ExtendedSetGasket(h, 0); },
        [&](SENSOR_HANDLE h) { return IIFDG_ExtendedGetGasket(h, &u8); },
        [](SENSOR_HANDLE h) { return IIFDG_ExtendedSetDatagen(h, 0); },
        [&](SENSOR_HANDLE h) { return IIFDG_ExtendedGetDatagen(h, &u8); },
        [](SENSOR_HANDLE h) { return IIFDG_ExtendedSetFrameCap(h, 0); },
        [&](SENSOR_HANDLE h) { return IIFDG_ExtendedGetFrameCap(h, &u32); },
        [](SENSOR_HANDLE h) { return IIFDG_ExtendedSetIsVideo(h, 0); },
        [&](SENSOR_HANDLE h) { return IIFDG_ExtendedGetIsVideo(h, &b8); },
        [](SENSOR_HANDLE h) { return IIFDG_ExtendedSetNbBuffers(h, 1); },
        [&](SENSOR_HANDLE h) { return IIFDG_ExtendedGetNbBuffers(h, &u32); },
        [](SENSOR_HANDLE h) { return IIFDG_ExtendedSetBlanking(h, 0, 0); },
        [&](SENSOR_HANDLE h) { return IIFDG_ExtendedGetBlanking(h, &u32, &u32); },
        [](SENSOR_HANDLE h) { return IIFDG_ExtendedSetPreload(h, 0); },
        [&](SENSOR_HANDLE h) { return IIFDG_ExtendedGetPreload(h, &b8); },
    };
    // Passing a null handle gives NOT_INITIALISED from each extension.
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i](nullptr), QOV_ERROR_NOT_INITIALISED) << "extension " << i;
    // These two getters return a count rather than a result code; for a null handle the test
    // expects 17 from each.
    EXPECT_EQ(IIFDG_ExtendedGetFrameNO(nullptr), 17u);
    EXPECT_EQ(IIFDG_ExtendedGetFrameCount(nullptr), 17u);
    EXPECT_TRUE(log.error("IIFDG_ExtendedSetGasket", "NULL handle given\n"));

    // a handle of another driver is not taken for the generator's
    SENSOR_FUNCS foreign{};
    // A zeroed SENSOR_FUNCS passed as the handle is refused by each extension with
    // INVALID_ARGUMENT.
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i](&foreign), QOV_ERROR_INVALID_ARGUMENT) << "extension " << i;

    ASSERT_EQ(Sensor_Initialise(kDatagen, &handle), QOV_SUCCESS);
    // Each getter called with a null output pointer, paired with the log function and the message
    // expected from it.
    const struct {
        const char *function;
        const char *message;
        std::function<QOV_RESULT()> call;
    } getters[] = {
        {"IIFDG_ExtendedGetSourceFile", "NULL filename given\n",
         [&] { return IIFDG_ExtendedGetSourceFile(handle, nullptr); }},
        {"IIFDG_ExtendedGetGasket", "NULL pGasket given\n", [&] { return IIFDG_ExtendedGetGasket(handle, nullptr); }},
        {"IIFDG_ExtendedGetDatagen", "NULL pContext given\n",
         [&] { return IIFDG_ExtendedGetDatagen(handle, nullptr); }},
        {"IIFDG_ExtendedGetFrameCap", "NULL pFrameCap given\n",
         [&] { return IIFDG_ExtendedGetFrameCap(handle, nullptr); }},
        {"IIFDG_ExtendedGetIsVideo", "NULL pIsVideo given\n",
         [&] { return IIFDG_ExtendedGetIsVideo(handle, nullptr); }},
        {"IIFDG_ExtendedGetNbBuffers", "NULL pNBuffers given\n",
         [&] { return IIFDG_ExtendedGetNbBuffers(handle, nullptr); }},
        {"IIFDG_ExtendedGetBlanking", "NULL pHBlanking or pVBlanking given\n",
         [&] { return IIFDG_ExtendedGetBlanking(handle, &u32, nullptr); }},
        {"IIFDG_ExtendedGetPreload", "pbPreload is NULL\n", [&] { return IIFDG_ExtendedGetPreload(handle, nullptr); }},
    };
    // Every getter must refuse with INVALID_ARGUMENT and log its own message.
    for (const auto &g : getters) {
        EXPECT_EQ(g.call(), QOV_ERROR_INVALID_ARGUMENT) << g.function;
        EXPECT_TRUE(log.error(g.function, g.message)) << g.function;
    }
}

}  // namespace
