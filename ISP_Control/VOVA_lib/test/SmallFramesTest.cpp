// Small frames with every control loop on: the data generator playing the
// sample file of testdata and the smallest files it takes, and the ZYNQ
// generator's modes. Each starts as the capture program starts it (its
// setup file, every loop registered) and runs a few frames when the
// simulated board feeds its source.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim_image/sim_image.h"
#include "vova/CameraFactory.h"
#include "vova/ControlAE.h"
#include "vova/ControlAF.h"
#include "vova/ControlAWB_Planckian.h"
#include "vova/ControlDNS.h"
#include "vova/ControlLBC.h"
#include "vova/ControlLSH.h"
#include "vova/ControlTNM.h"
#include "vova/DGCamera.h"
#include "vova/ParameterFileParser.h"
#include "vova/Shot.h"
#include "vova_test_support.h"

using namespace VOVA;

namespace {

constexpr int kZynqId = 20;  // "ZYNQ" in the sensor table

struct SmallCase {
    const char *name;
    bool zynq;          // the ZYNQ generator; else the internal data generator
    unsigned mode;      // ZYNQ mode
    std::string file;   // generator file from testdata; empty: written by the test
    unsigned width, height;
    std::string refusal;  // empty: runs; else the start-up refusal naming the size and the limit
};

class SmallFrames : public vovatest::BoardTest, public testing::WithParamInterface<SmallCase> {
protected:
    void TearDown() override
    {
        camera.reset();
        std::filesystem::remove_all(folder);
        vovatest::BoardTest::TearDown();
    }

    // A one-frame 10-bit RGGB file of mid-grey samples.
    std::string writeJux(unsigned width, unsigned height)
    {
        std::filesystem::create_directories(folder);
        const std::string path = (folder / "small.jux").string();
        sSimImageOut out;
        SimImageOut_init(&out);
        out.info.eColourModel = SimImage_RGGB;
        out.info.ui8BitDepth = 10;
        out.info.ui32Width = width;
        out.info.ui32Height = height;
        EXPECT_EQ(QOV_SUCCESS, SimImageOut_create(&out));
        EXPECT_EQ(QOV_SUCCESS, SimImageOut_open(&out, path.c_str()));
        std::vector<QOV_UINT8> frame(size_t{width} * height * 2);
        for (size_t i = 0; i < frame.size(); i += 2) {
            frame[i] = 0x00;
            frame[i + 1] = 0x02;  // 512
        }
        EXPECT_EQ(QOV_SUCCESS, SimImageOut_addFrame(&out, frame.data(), frame.size()));
        EXPECT_EQ(QOV_SUCCESS, SimImageOut_write(&out));
        EXPECT_EQ(QOV_SUCCESS, SimImageOut_close(&out));
        SimImageOut_clean(&out);
        return path;
    }

    // Every loop the capture program registers, as it registers them.
    void registerEveryLoop()
    {
        ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(new ControlAE("VOVA_CTRL_AE")));
        auto *awb = new ControlAWB_Planckian("VOVA_CTRL_AWB");
        ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(awb));
        auto *lsh = new ControlLSH("VOVA_CTRL_LSH");
        ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(lsh));
        lsh->registerCtrlAWB(awb);
        lsh->enableControl(true);
        ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(new ControlTNM("VOVA_CTRL_TNM")));
        ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(new ControlDNS(1.0, "VOVA_CTRL_DNS")));
        ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(new ControlLBC("VOVA_CTRL_LBC")));
        ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(new ControlAF("VOVA_CTRL_AF")));
    }

    std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("vova_small_" + std::to_string(getpid()));
    std::unique_ptr<Camera> camera;
};

TEST_P(SmallFrames, EveryLoopStartsAndRuns)
{
    const SmallCase &c = GetParam();
    std::string file;
    if (c.zynq) {
        camera = std::make_unique<Camera>(0, kZynqId, c.mode, SENSOR_FLIP_NONE);
    } else {
        file = c.file.empty() ? writeJux(c.width, c.height) : std::string(VEZARA_TESTDATA) + c.file;
        camera = std::make_unique<DGCamera>(0, file, 0, true);
    }
    ASSERT_EQ(Camera::CAM_CONNECTED, camera->state);
    ASSERT_EQ(c.width, camera->getSensor()->uiWidth);
    ASSERT_EQ(c.height, camera->getSensor()->uiHeight);
    ASSERT_EQ(QOV_SUCCESS, CameraFactory::populateCameraFromHWVersion(*camera, camera->getSensor()));
    const std::string setup = std::string(VEZARA_TESTDATA) + (c.zynq ? "/bramble/sensor_setup.txt"
                                                                    : "/bramble/dg_setup.txt");
    const ParameterList list = ParameterFileParser::parseFile(setup);
    if (!c.refusal.empty()) {
        vovatest::LogCapture log;
        EXPECT_NE(QOV_SUCCESS, camera->loadParameters(list));
        EXPECT_TRUE(log.contains(c.refusal)) << log.text();
        return;
    }
    ASSERT_EQ(QOV_SUCCESS, camera->loadParameters(list));
    registerEveryLoop();
    ASSERT_EQ(QOV_SUCCESS, camera->program());
    ASSERT_EQ(QOV_SUCCESS, camera->allocateBufferPool(2));

    vovatest::LogCapture log;
    ASSERT_EQ(QOV_SUCCESS, camera->startCapture()) << log.text();
    if (!c.zynq) {  // nothing on the simulated board feeds the ZYNQ generator
        for (int f = 0; f < 3; f++) {
            ASSERT_EQ(QOV_SUCCESS, camera->enqueueShot()) << f << "\n" << log.text();
            Shot shot;
            ASSERT_EQ(QOV_SUCCESS, camera->acquireShot(shot)) << f << "\n" << log.text();
            EXPECT_FALSE(shot.bFrameError) << f;
            camera->releaseShot(shot);
        }
    }
    EXPECT_EQ(QOV_SUCCESS, camera->stopCapture());
    // nothing the capture interface refuses (the loops may still miss a calibration)
    EXPECT_EQ(std::string::npos, log.text().find("ERROR [CI_API]")) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SmallFrames,
    testing::Values(
        SmallCase{"Datagen640x32SampleFile", false, 0, "/vova/dg_3frames_640x32_10bit_rggb.jux", 640, 32, ""},
        // the least width the tone mapper takes, with the least height
        SmallCase{"Datagen40x2", false, 0, "", 40, 2, ""},
        SmallCase{"Datagen38x2", false, 0, "", 38, 2,
                  "The given input size 38 for the imager is too small for the tone mapper to work (min=40)!"},
        SmallCase{"Datagen2x2", false, 0, "", 2, 2,
                  "The given input size 2 for the imager is too small for the tone mapper to work (min=40)!"},
        SmallCase{"Zynq64x64Mode0", true, 0, "", 64, 64, ""}, SmallCase{"Zynq640x480Mode1", true, 1, "", 640, 480, ""}),
    [](const testing::TestParamInfo<SmallCase> &info) { return info.param.name; });

}  // namespace
