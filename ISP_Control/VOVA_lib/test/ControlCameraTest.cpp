// The loops against the modules and sensor of a camera: the statistics each
// switches on at capture start, the updates that fail or wait, the flicker
// status, the fixed gain, and what reaches the modules.
#include <cmath>
#include <cstring>
#include <sstream>

#include "control_test_support.h"
#include "module_test_support.h"
#include "vova/ControlAE.h"
#include "vova/ControlAF.h"
#include "vova/ControlAWB_PID.h"
#include "vova/ControlAWB_Planckian.h"
#include "vova/ControlLBC.h"
#include "vova/ControlTNM.h"
#include "vova/ModuleAWS.h"
#include "vova/ModuleFLD.h"
#include "vova/ModuleFOS.h"
#include "vova/ModuleHIS.h"
#include "vova/ModuleR2Y.h"
#include "vova/ModuleSHA.h"
#include "vova/ModuleTNM.h"
#include "vova/ModuleWBS.h"

using namespace VOVA;

namespace {

class LoopsOnCamera : public vovatest::LoopCamera {
protected:
    // The exposure loop registered on a capturing camera, one frame taken.
    ControlAE *startedExposureLoop()
    {
        makeCamera();
        auto *ae = new ControlAE("VOVA_CTRL_AE");
        EXPECT_EQ(QOV_SUCCESS, camera->registerControlModule(ae));
        start();
        EXPECT_EQ(QOV_SUCCESS, frame());
        return ae;
    }
};

// Metadata whose every region meters `bin` of 16.
Metadata meteringAt(int bin)
{
    Metadata m{};
    for (auto &row : m.histogramStats.regionHistograms)
        for (auto &region : row)
            region[bin] = 100;
    for (int i = 0; i < 64; i++)
        m.histogramStats.globalHistogram[i] = 10;
    return m;
}

// Metadata whose every region is split between bins 7 and 8: metered 0.
Metadata balancedMetering()
{
    Metadata m = meteringAt(7);
    for (auto &row : m.histogramStats.regionHistograms)
        for (auto &region : row)
            region[8] = 100;
    return m;
}

TEST_F(LoopsOnCamera, ExposureSetsUpTheHistogramGridAndTheFlickerDetector)
{
    makeCamera();
    auto *ae = new ControlAE("VOVA_CTRL_AE");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(ae));
    ModuleHIS &his = module<ModuleHIS>();
    his.bEnableGlobal = true;
    his.bEnableROI = false;
    his.ui32InputOffset = 7;
    his.ui32InputScale = 9;
    // the flicker detector is given the sensor's timing, whatever it held
    module<ModuleFLD>().iVTotal = 1;
    module<ModuleFLD>().fFrameRate = 1.0;
    start();
    // 1296 x 972: tiles of 185 x 138 from (0, 3)
    EXPECT_TRUE(his.bEnableGlobal);
    EXPECT_TRUE(his.bEnableROI);
    EXPECT_EQ(256u, his.ui32InputOffset);
    EXPECT_EQ(32767u, his.ui32InputScale);
    EXPECT_EQ(185u, his.aGridTileSize[0]);
    EXPECT_EQ(138u, his.aGridTileSize[1]);
    EXPECT_EQ(0u, his.aGridStartCoord[0]);
    EXPECT_EQ(3u, his.aGridStartCoord[1]);
    EXPECT_TRUE(module<ModuleFLD>().bEnable);
    EXPECT_NEAR(sensor().flFrameRate, module<ModuleFLD>().fFrameRate, 0.01);
    SENSOR_INFO info{};
    ASSERT_EQ(QOV_SUCCESS, Sensor_GetInfo(sensor().getHandle(), &info));
    EXPECT_EQ(info.sMode.ui16VerticalTotal, module<ModuleFLD>().iVTotal);
    ASSERT_EQ(QOV_SUCCESS, frame([](const Shot &shot) {
        EXPECT_TRUE(shot.metadata.histogramConfig.bRegionEnable);
        EXPECT_TRUE(shot.metadata.flickerConfig.bEnable);
    }));

    // the gain and exposure limits in force include the sensor's
    EXPECT_EQ(std::fmin(256.0, sensor().getMaxGain()), ae->getMaxAeGain());
    EXPECT_EQ(static_cast<microseconds_t>(sensor().getMaxExposure()), ae->getMaxAeExposure());
}

TEST_F(LoopsOnCamera, ExposureUpdatesAsItsStateSays)
{
    makeCamera();
    auto *ae = new ControlAE("VOVA_CTRL_AE");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(ae));
    start();
    ASSERT_EQ(QOV_SUCCESS, frame());
    ASSERT_EQ(QOV_SUCCESS, sensor().setExposure(10000));
    ASSERT_EQ(QOV_SUCCESS, sensor().setGain(2.0));
    // exposure x gain over the minimum gain and the frame duration
    EXPECT_DOUBLE_EQ(sensor().getExposure() * sensor().getGain() * sensor().flFrameRate / 1e6,
                     ae->getApertureFactor());
    ASSERT_EQ(QOV_SUCCESS, sensor().setGain(1.0));

    // converged with no setting changed: the sensor is left alone
    const Metadata balanced = meteringAt(7);
    ae->update(balanced);  // settings changed since the start: this one runs
    ASSERT_EQ(QOV_SUCCESS, sensor().setExposure(10000));
    chip->clearWrites();
    EXPECT_EQ(QOV_SUCCESS, ae->update(balanced));
    EXPECT_TRUE(ae->hasConverged());
    EXPECT_TRUE(chip->writes().empty());
    // a new target alone does not mark the settings, but the loop is no longer converged
    ae->setTargetBrightness(0.5);
    EXPECT_EQ(QOV_SUCCESS, ae->update(balanced));
    EXPECT_FALSE(chip->writes().empty());
    EXPECT_GT(sensor().getExposure(), 10000u);

    // the flicker status: waiting keeps the frequency, undetermined drops it
    ae->enableFlickerRejection(true);
    struct Step {
        FLD_STATUS status;
        double frequency;
    } const steps[] = {{FLD_60HZ, 60}, {FLD_WAITING, 60}, {FLD_50HZ, 50}, {FLD_UNDETERMINED, 0}, {FLD_WAITING, 0}};
    for (const Step &s : steps) {
        Metadata m = balanced;
        m.flickerStats.flickerStatus = s.status;
        ae->update(m);
        EXPECT_EQ(s.frequency, ae->getFlickerRejectionFrequency()) << s.status;
    }

    // the fixed gain is programmed even outside the limits; underexposure is judged on the computed gain
    ae->setTargetBrightness(0.0);
    ae->setFixedAeGain(sensor().getMaxGain() * 10);
    ae->enableFixedAeGain(true);
    ae->update(meteringAt(0));
    EXPECT_EQ(sensor().getMaxGain(), ae->getFixedAeGain());  // the setter clamps to the sensor
    EXPECT_EQ(ae->getFixedAeGain(), ae->getNewGain());
}

// The state text with every key and setting away from its default (each
// flag the other way from the text of a fresh loop), the sensor's limits
// and frame duration read at the start, and the state of one update.
TEST_F(LoopsOnCamera, ExposureStateTextShowsEachFieldAsSet)
{
    makeCamera();
    auto *ae = new ControlAE("VOVA_CTRL_AE");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(ae));
    ASSERT_EQ(QOV_SUCCESS, ae->load(vovatest::listOf({{"AE_FLICKER_REJECTION", {"1"}},
                                                      {"AE_FLICKER_AUTODETECT", {"0"}},
                                                      {"AE_FLICKER_FREQ", {"60"}},
                                                      {"AE_BLC_AUTO", {"1"}},
                                                      {"AE_BLC_LEVEL", {"0.375"}},
                                                      {"AE_TARGET_BRIGHTNESS", {"-0.25"}},
                                                      {"AE_UPDATE_SPEED", {"0.625"}},
                                                      {"AE_BRACKET_SIZE", {"0.03125"}},
                                                      {"AE_TARGET_GAIN", {"6"}},
                                                      {"AE_MIN_GAIN", {"2"}},
                                                      {"AE_MAX_GAIN", {"12"}},
                                                      {"AE_MIN_EXPOSURE", {"110"}},
                                                      {"AE_MAX_EXPOSURE", {"20000"}}})));
    start();
    ASSERT_EQ(QOV_SUCCESS, frame());
    ASSERT_EQ(QOV_SUCCESS, ae->update(meteringAt(3)));  // dark: far from the target
    ae->setFixedAeGain(3.5);
    ae->enableFixedAeGain(true);
    ae->setFixedAeExposure(2500);
    ae->enableFixedAeExposure(true);
    ae->enableControl(false);
    // the update's figures: none at its default, none equal to another printed
    ASSERT_NE(1.0, ae->getNewGain());
    ASSERT_NE(0u, ae->getNewExposure());
    ASSERT_NE(0.0, ae->getCurrentBrightness());

    std::ostringstream expected, os;
    expected << "  VOVA_CTRL_AE:\n    config:\n    enabled = 0\n      flickerRejection = 1\n"
                "      autoFlickerRejection = 0\n      flickerFreqConfig = 60\n      blcAuto = 1\n"
                "      blcLevelConfig = 0.375\n      targetBrightness = -0.25\n      updateSpeed = 0.625\n"
                "      targetBracket = 0.03125\n      fTargetAeGain = 6\n      fMinAeGain = 2\n      fMaxAeGain = 12\n"
                "      uiMinAeExposure = 110\n      uiMaxAeExposure = 20000\n      uiMaxSensorExposure = "
             << static_cast<microseconds_t>(sensor().getMaxExposure())
             << "\n      fSensorFrameDuration = " << 1000000.0 / sensor().flFrameRate
             << "\n      useFixedAeGain = 1\n      fFixedAeGain = 3.5\n"
                "      useFixedAeExposure = 1\n      uiFixedAeExposure = 2500\n    state:\n      hasConverged = 0\n"
                "      currentBrightness = "
             << ae->getCurrentBrightness() << "\n      fNewGain = " << ae->getNewGain()
             << "\n      uiNewExposure = " << ae->getNewExposure() << "\n";
    ae->printState(os);
    EXPECT_EQ(expected.str(), os.str());
}

TEST_F(LoopsOnCamera, ExposureWithoutConfiguredStatisticsConfiguresThemAndWaitsAShot)
{
    makeCamera();
    ControlAE ae("VOVA_CTRL_AE");
    {
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_ERROR_NOT_INITIALISED, ae.configureStatistics());
        EXPECT_EQ(QOV_ERROR_NOT_INITIALISED, ae.update(meteringAt(0)));
        EXPECT_TRUE(log.contains("ControlAE has no pipeline owner! Cannot configure statistics.")) << log.text();
        EXPECT_TRUE(log.contains("ControlAE owner has no sensors!")) << log.text();
    }
    ASSERT_EQ(QOV_SUCCESS, ae.addPipeline(camera->getPipeline()));
    ASSERT_EQ(QOV_SUCCESS, ae.setPipelineOwner(camera->getPipeline()));
    vovatest::LogCapture log;
    EXPECT_EQ(QOV_SUCCESS, ae.update(meteringAt(0)));
    EXPECT_TRUE(log.contains("ControlAE Statistics were not configured! Trying to configure them now.")) << log.text();
    EXPECT_EQ(0u, ae.getNewExposure());  // nothing computed on that shot
    EXPECT_TRUE(module<ModuleHIS>().bEnableROI);
}

TEST_F(LoopsOnCamera, HistogramUsersSwitchOnOnlyTheGlobalHistogramAndOnlyWhenAllowed)
{
    makeCamera();
    ModuleHIS &his = module<ModuleHIS>();
    his.bEnableGlobal = false;
    his.bEnableROI = false;
    his.ui32InputOffset = 5;
    his.ui32InputScale = 9;
    ControlTNM tnm("VOVA_CTRL_TNM");
    ControlLBC lbc("VOVA_CTRL_LBC");
    for (ControlModule *c : std::initializer_list<ControlModule *>{&tnm, &lbc}) {
        ASSERT_EQ(QOV_SUCCESS, c->addPipeline(camera->getPipeline()));
        ASSERT_EQ(QOV_SUCCESS, c->setPipelineOwner(camera->getPipeline()));
    }
    {
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_SUCCESS, tnm.configureStatistics());
        EXPECT_EQ(QOV_SUCCESS, lbc.configureStatistics());
        EXPECT_TRUE(log.contains("Global Histograms in HIS are not enabled! The computed TNM curve will be flat."))
            << log.text();
        EXPECT_TRUE(log.contains("Global Histograms in HIS are not enabled! The LBC will not be able to compute the "
                                 "estimated brightness."))
            << log.text();
    }
    EXPECT_FALSE(his.bEnableGlobal);
    lbc.setAllowHISConfig(true);
    EXPECT_EQ(QOV_SUCCESS, lbc.configureStatistics());
    EXPECT_TRUE(his.bEnableGlobal);
    EXPECT_FALSE(his.bEnableROI);
    EXPECT_EQ(256u, his.ui32InputOffset);
    EXPECT_EQ(32767u, his.ui32InputScale);
}

// An all-zero global histogram (the statistics switched off) made 0/0 a
// level of NaN that stayed for ever: the shot is skipped and the level kept.
TEST_F(LoopsOnCamera, LightBasedControlSkipsAnEmptyHistogramAndKeepsItsLevel)
{
    makeCamera();
    auto *lbc = new ControlLBC("VOVA_CTRL_LBC");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(lbc));
    lbc->setUpdateSpeed(1.0);
    start();
    ASSERT_EQ(QOV_SUCCESS, frame());
    const double level = lbc->getLightLevel();
    ASSERT_TRUE(std::isfinite(level));
    ModuleSHA &sha = module<ModuleSHA>();
    sha.fStrength = 0.77;
    vovatest::LogCapture log;
    EXPECT_EQ(QOV_SUCCESS, lbc->update(Metadata{}));
    EXPECT_TRUE(log.contains("Imgage average brightness is 0, cannot compute LBC!")) << log.text();
    EXPECT_EQ(level, lbc->getLightLevel());
    EXPECT_EQ(0.0, lbc->getMeteredLightLevel());
    EXPECT_EQ(0.77, sha.fStrength);

    // a measured shot: exposure 20 ms at gain 2 with every count in bin 63 measures 0.04
    ASSERT_EQ(QOV_SUCCESS, sensor().setExposure(20000));
    ASSERT_EQ(QOV_SUCCESS, sensor().setGain(2.0));
    Metadata bright{};
    bright.histogramStats.globalHistogram[63] = 1000;
    EXPECT_EQ(QOV_SUCCESS, lbc->update(bright));
    EXPECT_NEAR(sensor().getExposure() / 1e6 * sensor().getGain(), lbc->getMeteredLightLevel(), 1e-12);
    EXPECT_NEAR(0.04, lbc->getLightLevel(), 0.002);
    EXPECT_EQ(0.4, sha.fStrength);  // the default set without a table
    EXPECT_EQ(1.0, module<ModuleR2Y>().fSaturation);
    // an empty histogram after it: nothing metered, the level kept
    const double measured = lbc->getLightLevel();
    ASSERT_GT(lbc->getMeteredLightLevel(), 0.0);
    EXPECT_EQ(QOV_SUCCESS, lbc->update(Metadata{}));
    EXPECT_EQ(0.0, lbc->getMeteredLightLevel());
    EXPECT_EQ(measured, lbc->getLightLevel());
}

// The level of a captured shot is exposure (s) x gain / brightness, smoothed
// from 1 by the update speed; the one set of the table reaches the
// sharpening and colour-plane modules, each value in its own field.
TEST_F(LoopsOnCamera, LightBasedControlMeasuresTheShotAndWritesEachSettingToItsField)
{
    makeCamera();
    auto *lbc = new ControlLBC("VOVA_CTRL_LBC");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(lbc));
    lbc->setUpdateSpeed(0.25);
    LightCorrection set;
    set.sharpness = 0.3;
    set.saturation = 1.7;
    set.brightness = -0.2;
    set.contrast = 1.3;
    lbc->addConfiguration(set);
    lbc->setAllowHISConfig(true);
    start();
    ASSERT_EQ(QOV_SUCCESS, sensor().setExposure(8000));
    ASSERT_EQ(QOV_SUCCESS, sensor().setGain(3.0));
    ASSERT_EQ(QOV_SUCCESS, frame());  // the histogram switched on at the start measures from here
    const double before = lbc->getLightLevel();
    double brightness = 0.0;
    ASSERT_EQ(QOV_SUCCESS, frame([&](const Shot &shot) { brightness = ControlLBC::calculateBrightness(shot.metadata); }));
    ASSERT_GT(brightness, 0.0);
    ASSERT_LT(brightness, 1.0);
    const double measured = sensor().getExposure() / 1e6 * sensor().getGain() / brightness;
    EXPECT_NEAR(measured, lbc->getMeteredLightLevel(), 1e-12 * measured);
    EXPECT_NEAR(0.75 * before + 0.25 * measured, lbc->getLightLevel(), 1e-12 * measured);
    {
        lbc->enableControl(false);
        std::ostringstream expected, os;
        expected << "  VOVA_CTRL_LBC:\n    config:\n      enabled = 0\n      updateSpeed = 0.25\n    state:\n"
                    "      meteredLightLevel = "
                 << measured << "\n      lightLevel = " << 0.75 * before + 0.25 * measured << "\n";
        lbc->printState(os);
        EXPECT_EQ(expected.str(), os.str());
        lbc->enableControl(true);
    }

    EXPECT_EQ(0.3, module<ModuleSHA>().fStrength);
    ModuleR2Y &r2y = module<ModuleR2Y>();
    EXPECT_EQ(1.7, r2y.fSaturation);
    EXPECT_EQ(-0.2, r2y.fBrightness);
    EXPECT_EQ(1.3, r2y.fContrast);

    // and reach the hardware with the next shot
    program();
    expectSent(r2y, ci().sRGBToYCC, [&](CI_MODULE_R2Y *out, int *mask) { return MC_R2YConvert(&mc().sR2Y, out, mask); });
    expectSent(module<ModuleSHA>(), ci().sSharpening, [&](CI_MODULE_SHA *out, int *mask) {
        return MC_SHAConvert(&mc().sSHA, out, mc().pHWInfo, mask);
    });
}

// Underexposed: the gain the target needs at the longest exposure lies above
// the maximum gain. Exposure capped at 5000 us and gain at 4; a dark
// metering asks for twice the product of the programmed exposure and gain.
TEST_F(LoopsOnCamera, ExposureIsUnderexposedOnlyWhenTheMaximumGainFallsShort)
{
    makeCamera();
    auto *ae = new ControlAE("VOVA_CTRL_AE");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(ae));
    start();
    ASSERT_EQ(QOV_SUCCESS, frame());
    ASSERT_GE(sensor().getMaxGain(), 4.0);
    ae->setMaxAeExposure(5000);
    ae->setMaxAeGain(4.0);
    struct Case {
        double gain;
        bool underexposed;
    } const cases[] = {
        {4.0, true},   // needs about 8 at 5000 us
        {1.0, false},  // needs about 2
        {4.0, true},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(QOV_SUCCESS, sensor().setExposure(5000));
        ASSERT_EQ(QOV_SUCCESS, sensor().setGain(c.gain));
        const double product = sensor().getExposure() * sensor().getGain();
        ae->update(meteringAt(0));
        EXPECT_EQ(c.underexposed, ae->isUnderexposed()) << c.gain;
        EXPECT_EQ(5000u, ae->getNewExposure()) << c.gain;
        EXPECT_NEAR(std::fmin(2 * product / 5000, 4.0), ae->getNewGain(), 0.01) << c.gain;
    }
}

// On a sensor whose gain goes below 1 (the OV2718 from 0.5) the loop's
// least gain can be set down to the sensor's own least, not below.
TEST_F(LoopsOnCamera, TheLeastGainGoesDownToTheSensorsLeast)
{
    makeCamera("OV2718", Sensor::GetSensorId("OV2718_0"), 0, ParameterList());
    auto *ae = new ControlAE("VOVA_CTRL_AE");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(ae));
    start();
    const double least = sensor().getMinGain();
    ASSERT_EQ(0.5, least);
    EXPECT_EQ(1.0, ae->getMinAeGain());  // the key's own least
    ae->setMinAeGain(0.75);
    EXPECT_EQ(0.75, ae->getMinAeGain());
    ae->setMinAeGain(0.25);
    EXPECT_EQ(least, ae->getMinAeGain());
}

// The limits in force are the loop's own within the sensor's range; the
// setters clamp to that range, the backlight level to [0, 1].
TEST_F(LoopsOnCamera, ExposureLimitsLieWithinTheSensorsRange)
{
    makeCamera();
    auto *ae = new ControlAE("VOVA_CTRL_AE");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(ae));
    start();
    const double minGain = sensor().getMinGain(), maxGain = sensor().getMaxGain();
    const auto minExposure = static_cast<microseconds_t>(sensor().getMinExposure());
    ASSERT_LT(minGain, 2.0);
    ASSERT_GT(maxGain, 3.0);
    ASSERT_LT(minExposure, 100u);
    EXPECT_EQ(std::fmax(1.0, minGain), ae->getMinAeGain());
    EXPECT_EQ(std::fmin(256.0, maxGain), ae->getTargetAeGain());
    EXPECT_EQ(minExposure > 1 ? minExposure : 1u, ae->getMinAeExposure());

    ae->setMinAeGain(2.0);
    ae->setTargetAeGain(3.0);
    ae->setMinAeExposure(100);
    ae->setMaxAeGain(maxGain * 2);
    EXPECT_EQ(2.0, ae->getMinAeGain());
    EXPECT_EQ(3.0, ae->getTargetAeGain());
    EXPECT_EQ(100u, ae->getMinAeExposure());
    EXPECT_EQ(maxGain, ae->getMaxAeGain());
    ParameterList saved;
    ASSERT_EQ(QOV_SUCCESS, ae->save(saved, ModuleBase::SAVE_VAL));
    EXPECT_EQ("2", saved.getParameter("AE_MIN_GAIN")->getString(0));
    EXPECT_EQ("3", saved.getParameter("AE_TARGET_GAIN")->getString(0));
    EXPECT_EQ("100", saved.getParameter("AE_MIN_EXPOSURE")->getString(0));

    struct Level {
        double set, held;
    } const levels[] = {{0.8, 0.8}, {1.5, 1.0}, {-0.2, 0.0}};
    for (const Level &l : levels) {
        ae->setBlcLevel(l.set);
        EXPECT_EQ(l.held, ae->getBlcLevel()) << l.set;
    }
}

// A fixed exposure (on the exposure step) takes the whole product as gain.
TEST_F(LoopsOnCamera, ExposureFixedTakesTheProductAsGain)
{
    makeCamera();
    auto *ae = new ControlAE("VOVA_CTRL_AE");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(ae));
    start();
    ASSERT_EQ(QOV_SUCCESS, frame());
    ae->setFixedAeExposure(3000);
    ae->enableFixedAeExposure(true);
    ASSERT_EQ(QOV_SUCCESS, sensor().setExposure(3000));
    ASSERT_EQ(QOV_SUCCESS, sensor().setGain(2.0));
    const double product = sensor().getExposure() * sensor().getGain();
    ae->update(meteringAt(0));  // a dark metering doubles the product
    // the exposure steps down to a whole number of minimum exposures
    const microseconds_t step = ae->getMinAeExposure();
    const microseconds_t exposure = 3000 / step * step;
    EXPECT_EQ(exposure, ae->getNewExposure());
    EXPECT_NEAR(2 * product / exposure, ae->getNewGain(), 0.01);
}

// Each fixed value holds while the loop computes the other from the
// product: a fixed gain takes the exposure (rounded half up, then on the
// exposure step), a fixed exposure the gain; with both fixed both hold. The
// fixed gain is programmed even beyond the maximum gain, and underexposure
// is judged on the gain the product needs. What the loop computes reaches
// the sensor.
TEST_F(LoopsOnCamera, ExposureFixedValueHoldsWhileTheOtherFollowsTheProduct)
{
    ControlAE *ae = startedExposureLoop();
    ASSERT_LT(sensor().getMinExposure(), 100.0);
    ASSERT_GE(sensor().getMaxGain(), 4.0);
    ae->setMinAeExposure(100);  // the exposure step
    ae->setMaxAeGain(3.0);
    struct Case {
        const char *name;
        bool fixGain, fixExposure;
        microseconds_t fixedExposure;
        bool underexposed;
    } const cases[] = {
        // T / 3.5 rounds half up to a whole microsecond, then down to the step of 100
        {"fixed gain beyond the maximum", true, false, 4000, true},
        {"fixed exposure, gain clamped", false, true, 4000, true},
        {"fixed exposure, gain within", false, true, 30000, false},
        {"both fixed", true, true, 4000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ae->enableFixedAeGain(false);
        ae->enableFixedAeExposure(false);
        ae->setFixedAeGain(3.5);
        ae->setFixedAeExposure(c.fixedExposure);
        ae->enableFixedAeGain(c.fixGain);
        ae->enableFixedAeExposure(c.fixExposure);
        ASSERT_EQ(QOV_SUCCESS, sensor().setExposure(12000));
        ASSERT_EQ(QOV_SUCCESS, sensor().setGain(2.0));
        const double previous = sensor().getExposure() * sensor().getGain();
        ASSERT_EQ(QOV_SUCCESS, ae->update(meteringAt(0)));
        const double T = previous * (1.0 + std::pow(-ae->getCurrentBrightness(), 1.25));
        const microseconds_t exposure = c.fixExposure
                                            ? c.fixedExposure
                                            : static_cast<microseconds_t>(std::floor(T / 3.5 + 0.5)) / 100 * 100;
        EXPECT_EQ(exposure, ae->getNewExposure());
        EXPECT_NEAR(c.fixGain ? 3.5 : std::fmin(T / exposure, 3.0), ae->getNewGain(), 1e-9);
        EXPECT_EQ(c.underexposed, ae->isUnderexposed());
        // programmed: the sensor holds them as near as its steps allow
        EXPECT_NEAR(ae->getNewGain(), sensor().getGain(), 0.07);
        EXPECT_NEAR(ae->getNewExposure(), sensor().getExposure(), 50.0);
    }
}

// A converged loop leaves the sensor alone until a setting changes: each
// setter that changes its value makes the next balanced shot program the
// sensor again; setting the value it already holds does not, and neither do
// the target, the speed or the bracket (the target acts through the
// convergence test instead). The steps run in order, each from the state
// the one before left.
TEST_F(LoopsOnCamera, ExposureSettingsThatChangeMakeAConvergedLoopProgramAgain)
{
    ControlAE *ae = startedExposureLoop();
    const Metadata balanced = balancedMetering();
    ASSERT_EQ(QOV_SUCCESS, sensor().setExposure(10000));
    ASSERT_EQ(QOV_SUCCESS, ae->update(balanced));  // the settings changed at the start
    ASSERT_TRUE(ae->hasConverged());
    struct Step {
        const char *name;
        std::function<void()> set;
        bool programs;
    } const steps[] = {
        {"nothing", [] {}, false},
        {"target gain", [&] { ae->setTargetAeGain(3.0); }, true},
        {"target gain again", [&] { ae->setTargetAeGain(3.0); }, false},
        {"minimum gain", [&] { ae->setMinAeGain(1.5); }, true},
        {"maximum gain", [&] { ae->setMaxAeGain(3.5); }, true},
        {"maximum gain again", [&] { ae->setMaxAeGain(3.5); }, false},
        {"minimum exposure", [&] { ae->setMinAeExposure(50); }, true},
        {"maximum exposure", [&] { ae->setMaxAeExposure(20000); }, true},
        {"maximum exposure again", [&] { ae->setMaxAeExposure(20000); }, false},
        {"fixed gain value", [&] { ae->setFixedAeGain(2.0); }, true},
        {"fixed exposure value", [&] { ae->setFixedAeExposure(9000); }, true},
        {"fixed exposure value again", [&] { ae->setFixedAeExposure(9000); }, false},
        {"fixed gain on", [&] { ae->enableFixedAeGain(true); }, true},
        {"fixed gain off", [&] { ae->enableFixedAeGain(false); }, true},
        {"fixed gain off again", [&] { ae->enableFixedAeGain(false); }, false},
        {"fixed exposure on", [&] { ae->enableFixedAeExposure(true); }, true},
        {"fixed exposure off", [&] { ae->enableFixedAeExposure(false); }, true},
        {"backlight automatic", [&] { ae->enableBlcAuto(true); }, true},
        {"backlight automatic again", [&] { ae->enableBlcAuto(true); }, false},
        {"backlight level", [&] { ae->setBlcLevel(0.5); }, true},
        {"backlight level again", [&] { ae->setBlcLevel(0.5); }, false},
        {"automatic flicker detection off", [&] { ae->enableAutoFlickerRejection(false); }, true},
        {"automatic flicker detection off again", [&] { ae->enableAutoFlickerRejection(false); }, false},
        // rejection: the switch, the frequency, and automatic detection
        {"rejection on at the same frequency", [&] { ae->enableFlickerRejection(true, 50.0); }, true},
        {"rejection as it is", [&] { ae->enableFlickerRejection(true, 50.0); }, false},
        {"rejection at another frequency", [&] { ae->enableFlickerRejection(true, 60.0); }, true},
        {"rejection detecting", [&] { ae->enableFlickerRejection(true, 0.0); }, true},
        {"rejection detecting again", [&] { ae->enableFlickerRejection(true, -1.0); }, false},
        {"rejection leaving detection at the same frequency", [&] { ae->enableFlickerRejection(true, 60.0); }, true},
        {"rejection off", [&] { ae->enableFlickerRejection(false, 60.0); }, true},
        // neither marks the settings
        {"update speed", [&] { ae->setUpdateSpeed(0.5); }, false},
        {"bracket", [&] { ae->setTargetBracket(0.2); }, false},
        {"target within the bracket", [&] { ae->setTargetBrightness(0.1); }, false},
        {"target beyond the bracket", [&] { ae->setTargetBrightness(0.3); }, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.set();
        chip->clearWrites();
        ASSERT_EQ(QOV_SUCCESS, ae->update(balanced));
        EXPECT_EQ(s.programs, !chip->writes().empty());
    }
    EXPECT_EQ(60.0, ae->getFlickerFreqConfig());
    EXPECT_FALSE(ae->getFlickerRejection());
    EXPECT_FALSE(ae->getAutoFlickerRejection());
}

// A sensor that stops answering refuses the exposure and gain: the update
// still succeeds, keeps what it computed, and the next shot that is not
// converged programs it once the sensor answers again.
TEST_F(LoopsOnCamera, ExposureRefusedByTheSensorIsProgrammedOnTheNextShot)
{
    ControlAE *ae = startedExposureLoop();
    ASSERT_EQ(QOV_SUCCESS, sensor().setExposure(8000));
    ASSERT_EQ(QOV_SUCCESS, sensor().setGain(1.0));
    const microseconds_t before = sensor().getExposure();
    chip->setResponding(false);
    {
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_SUCCESS, ae->update(meteringAt(0)));
        EXPECT_TRUE(log.contains("Failed to set exposure")) << log.text();
    }
    const microseconds_t computed = ae->getNewExposure();
    EXPECT_NEAR(2.0 * before, computed, 0.01 * before);
    EXPECT_EQ(before, sensor().getExposure());
    chip->setResponding(true);
    EXPECT_EQ(QOV_SUCCESS, ae->update(meteringAt(0)));
    // the same product again, to the exposure step of 56 us
    EXPECT_NEAR(computed, ae->getNewExposure(), 60.0);
    EXPECT_NEAR(ae->getNewExposure(), sensor().getExposure(), 60.0);
}

// Every key of the loop, loaded from a setup list at a value other than
// its default or at an end of its range, shapes the exposure and gain the
// next update computes and programs. From 12000 us at gain 1, a dark shot
// asks for about twice the product (T), a balanced one for the product
// itself; the exposure step is 100 us throughout.
TEST_F(LoopsOnCamera, ExposureKeysShapeWhatReachesTheSensor)
{
    ControlAE *ae = startedExposureLoop();
    ASSERT_LT(sensor().getMinExposure(), 100.0);
    ASSERT_GE(sensor().getMaxExposure(), 30000.0);
    ASSERT_GE(sensor().getMaxGain(), 4.0);
    const Metadata balanced = balancedMetering();
    const Metadata dark = meteringAt(0);
    // whole microseconds, then down to the step; the rest goes to the gain
    const auto stepped = [](double T) {
        const auto e = static_cast<microseconds_t>(std::floor(T + 0.5));
        return std::pair<microseconds_t, double>(e / 100 * 100, e / static_cast<double>(e / 100 * 100));
    };
    struct Case {
        const char *name;
        vovatest::Entries keys;
        const Metadata &shot;
        FLD_STATUS flicker;
        std::function<std::pair<microseconds_t, double>(double T)> expected;
        bool underexposed;
    };
    const Case cases[] = {
        {"update speed 0", {{"AE_UPDATE_SPEED", {"0"}}}, dark, FLD_UNDETERMINED, stepped, false},
        {"update speed 0.5", {{"AE_UPDATE_SPEED", {"0.5"}}}, dark, FLD_UNDETERMINED, stepped, false},
        {"target brightness 1", {{"AE_TARGET_BRIGHTNESS", {"1"}}}, balanced, FLD_UNDETERMINED, stepped, false},
        {"target brightness 0.5", {{"AE_TARGET_BRIGHTNESS", {"0.5"}}}, balanced, FLD_UNDETERMINED, stepped, false},
        // a product of 0 is raised to one step at the lowest gain
        {"target brightness -1", {{"AE_TARGET_BRIGHTNESS", {"-1"}}}, balanced, FLD_UNDETERMINED,
         [&](double) { return std::pair<microseconds_t, double>(100, ae->getMinAeGain()); }, false},
        {"maximum exposure", {{"AE_MAX_EXPOSURE", {"15000"}}}, dark, FLD_UNDETERMINED,
         [](double T) { return std::pair<microseconds_t, double>(15000, std::floor(T + 0.5) / 15000); }, false},
        {"maximum gain", {{"AE_MAX_EXPOSURE", {"15000"}}, {"AE_MAX_GAIN", {"1.2"}}}, dark, FLD_UNDETERMINED,
         [](double) { return std::pair<microseconds_t, double>(15000, 1.2); }, true},
        {"minimum gain", {{"AE_MIN_GAIN", {"3"}}}, dark, FLD_UNDETERMINED,
         [&](double T) { return std::pair<microseconds_t, double>(stepped(T).first, 3.0); }, false},
        {"flicker at 60 Hz", {{"AE_FLICKER_REJECTION", {"1"}}, {"AE_FLICKER_AUTODETECT", {"0"}}, {"AE_FLICKER_FREQ", {"60"}}},
         dark, FLD_50HZ,
         [](double T) { return std::pair<microseconds_t, double>(16666, T / (2 * 1e6 / 120)); }, false},
        {"flicker at 200 Hz", {{"AE_FLICKER_REJECTION", {"1"}}, {"AE_FLICKER_AUTODETECT", {"0"}}, {"AE_FLICKER_FREQ", {"200"}}},
         dark, FLD_50HZ, [](double T) { return std::pair<microseconds_t, double>(22500, T / 22500); }, false},
        {"flicker at 1 Hz", {{"AE_FLICKER_REJECTION", {"1"}}, {"AE_FLICKER_AUTODETECT", {"0"}}, {"AE_FLICKER_FREQ", {"1"}}},
         dark, FLD_50HZ, stepped, false},
        {"flicker detected at 50 Hz", {{"AE_FLICKER_REJECTION", {"1"}}}, dark, FLD_50HZ,
         [](double T) { return std::pair<microseconds_t, double>(20000, T / 20000); }, false},
        {"flicker frequency without rejection", {{"AE_FLICKER_AUTODETECT", {"0"}}, {"AE_FLICKER_FREQ", {"60"}}}, dark,
         FLD_50HZ, stepped, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vovatest::Entries keys = c.keys;
        keys.push_back({"AE_MIN_EXPOSURE", {"100"}});
        ASSERT_EQ(QOV_SUCCESS, ae->load(vovatest::listOf(keys)));
        ASSERT_EQ(QOV_SUCCESS, sensor().setExposure(12000));
        ASSERT_EQ(QOV_SUCCESS, sensor().setGain(1.0));
        const double previous = sensor().getExposure() * sensor().getGain();
        Metadata shot = c.shot;
        shot.flickerStats.flickerStatus = c.flicker;
        ASSERT_EQ(QOV_SUCCESS, ae->update(shot));
        const double e = ae->getTargetBrightness() - ae->getCurrentBrightness();
        const double T = previous * (1.0 + ae->getUpdateSpeed() * (e < 0 ? -1 : 1) * std::pow(std::fabs(e), 1.25));
        const auto [exposure, gain] = c.expected(T);
        EXPECT_EQ(exposure, ae->getNewExposure());
        EXPECT_NEAR(gain, ae->getNewGain(), 1e-9);
        EXPECT_EQ(c.underexposed, ae->isUnderexposed());
        EXPECT_NEAR(ae->getNewGain(), sensor().getGain(), 0.07);
        EXPECT_NEAR(ae->getNewExposure(), sensor().getExposure(), 50.0);
    }

    // the bracket: at its upper end any shot counts as converged and leaves
    // the sensor alone; at 0 not even a balanced shot does
    ASSERT_EQ(QOV_SUCCESS, ae->load(vovatest::listOf({{"AE_BRACKET_SIZE", {"1"}}})));
    chip->clearWrites();
    EXPECT_TRUE(ae->hasConverged());
    ASSERT_EQ(QOV_SUCCESS, ae->update(dark));
    EXPECT_TRUE(chip->writes().empty());
    ASSERT_EQ(QOV_SUCCESS, ae->load(vovatest::listOf({{"AE_BRACKET_SIZE", {"0"}}})));
    ASSERT_EQ(QOV_SUCCESS, ae->update(balanced));
    EXPECT_FALSE(ae->hasConverged());
    EXPECT_FALSE(chip->writes().empty());
}

// The sharpness of a shot: the grid weighted by the central table (the
// spread one as the centre weight falls), per pixel of a tile at 8 bits.
TEST_F(LoopsOnCamera, FocusSharpnessWeighsTheGridAndNormalisesByTheTileArea)
{
    Metadata centre{};
    centre.focusStats.gridSharpness[3][3] = 1000;
    centre.focusStats.gridSharpness[0][0] = 100000;  // a corner counts only in the spread table
    EXPECT_NEAR(276.3, ControlAF::sharpnessGridMetering(centre, 1.0), 1e-9);
    EXPECT_NEAR(28.3 + 1290.0, ControlAF::sharpnessGridMetering(centre, 0.0), 1e-9);
    EXPECT_NEAR(0.25 * 276.3 + 0.75 * 1318.3, ControlAF::sharpnessGridMetering(centre, 0.25), 1e-9);

    makeCamera();
    auto *af = new ControlAF("VOVA_CTRL_AF");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(af));
    start();
    ASSERT_EQ(QOV_SUCCESS, frame());  // the first update initialises
    double metered = 0.0;
    ASSERT_EQ(QOV_SUCCESS, frame([&](const Shot &shot) { metered = ControlAF::sharpnessGridMetering(shot.metadata, 1.0); }));
    ASSERT_GT(metered, 0.0);
    // 1296 x 972: tiles of 185 x 138
    EXPECT_NEAR(metered / (185.0 * 138.0 * 255.0), af->getSharpness(), 1e-15);

    // the centre weight of the setup file, at both ends and between, weighs the shot
    for (double weight : {0.0, 0.25, 1.0}) {
        ASSERT_EQ(QOV_SUCCESS, af->load(vovatest::listOf({{"AF_CENTER_WEIGTH", {std::to_string(weight)}}})));
        double other = 0.0;
        ASSERT_EQ(QOV_SUCCESS, frame([&](const Shot &shot) {
            metered = ControlAF::sharpnessGridMetering(shot.metadata, weight);
            other = ControlAF::sharpnessGridMetering(shot.metadata, 0.5);
        }));
        ASSERT_GT(std::fabs(metered - other), 1e-3 * metered) << "the scene weighs alike under both tables";
        EXPECT_NEAR(metered / (185.0 * 138.0 * 255.0), af->getSharpness(), 1e-15) << weight;
    }
}

TEST_F(LoopsOnCamera, ToneMappingWritesTheCurveAndTheLocalWeight)
{
    makeCamera();
    auto *tnm = new ControlTNM("VOVA_CTRL_TNM");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(tnm));
    ASSERT_EQ(QOV_SUCCESS, tnm->setUpdateSpeed(1.0));
    ASSERT_EQ(QOV_SUCCESS, tnm->setLocalStrength(0.8));
    tnm->enableLocalTNM(true);
    start();
    ASSERT_EQ(QOV_SUCCESS, frame());
    ModuleTNM &module_ = module<ModuleTNM>();
    EXPECT_EQ(0.0, module_.fWeightLocal);  // local mode without the adaptive mode has no weight
    EXPECT_EQ(tnm->getMappingCurve()[0][1], module_.aCurve[0]);
    program();  // the curve reaches the hardware with the next shot
    expectSent(module_, ci().sToneMapping, [&](CI_MODULE_TNM *out, int *mask) {
        return MC_TNMConvert(&mc().sTNM, &mc().sIIF, mc().pHWInfo->config_ui8Parallelism, out, mask);
    });

    // adaptive mode at the sensor's highest gain: identity curve, full local weight
    tnm->enableAdaptiveTNM(true);
    ASSERT_EQ(QOV_SUCCESS, sensor().setGain(sensor().getMaxGain()));
    ASSERT_EQ(QOV_SUCCESS, tnm->update(meteringAt(3)));
    const double strength = tnm->getAdaptiveStrength();  // 0 at the gain read back, within its rounding
    EXPECT_NEAR(0.0, strength, 0.05);
    EXPECT_NEAR(10 / 64.0 + strength * (tnm->getMappingCurve()[0][10] - 10 / 64.0), module_.aCurve[9], 1e-12);
    EXPECT_NEAR((1.0 - strength) * 0.8, module_.fWeightLocal, 1e-6);

    // an empty histogram puts the curve back to the identity at once
    tnm->enableAdaptiveTNM(false);
    vovatest::LogCapture log;
    ASSERT_EQ(QOV_SUCCESS, tnm->update(Metadata{}));
    EXPECT_TRUE(log.contains("The global histograms are 0, the curve cannot be computed it is forced to identity!"))
        << log.text();
    EXPECT_EQ(10 / 64.0, module_.aCurve[9]);
}

// The keys of the tone-mapping loop, loaded at distinct values and at both
// ends of their ranges, each reach the curve and local weight it writes: the
// curve is the one the curve arithmetic makes of the shot's histogram with
// those values, blended towards the identity by the gain when adaptive.
TEST_F(LoopsOnCamera, ToneMappingKeysReachTheCurveAndWeightItWrites)
{
    makeCamera();
    auto *tnm = new ControlTNM("VOVA_CTRL_TNM");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(tnm));
    start();
    ASSERT_EQ(QOV_SUCCESS, sensor().setGain(2.0));
    const double maxGain = sensor().getMaxGain(), gain = sensor().getGain();
    ASSERT_GT(maxGain, gain);
    Metadata peaked{};
    for (int i = 0; i < 64; i++)
        peaked.histogramStats.globalHistogram[i] = 10 + (i == 20 ? 5000 : 0) + (i > 40 ? 300 : 0);
    struct Case {
        const char *name;
        double tempering, histMin, histMax, smoothing, speed, strength;
        bool local, adaptive, enabled;
    } const cases[] = {
        {"distinct values", 0.0625, 0.125, 0.5, 0.625, 0.75, 0.375, true, true, false},
        {"lower ends", 0, 0, 0, 0, 0, 0, false, false, true},
        {"upper ends", 1, 1, 1, 1, 1, 1, true, true, true},
        {"local without adaptive", 0.25, 0.0625, 0.75, 0.125, 1, 0.5, true, false, false},
        {"adaptive without local", 0.125, 0.25, 0.375, 0.5, 0.25, 0.75, false, true, true},
    };
    ModuleTNM &written = module<ModuleTNM>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto text = [](double v) { return std::to_string(v); };
        ASSERT_EQ(QOV_SUCCESS, tnm->load(vovatest::listOf({{"TNMC_TEMPERING", {text(c.tempering)}},
                                                          {"TNMC_HIST_CLIP_MIN", {text(c.histMin)}},
                                                          {"TNMC_HIST_CLIP_MAX", {text(c.histMax)}},
                                                          {"TNMC_SMOOTHING", {text(c.smoothing)}},
                                                          {"TNMC_UPDATE_SPEED", {text(c.speed)}},
                                                          {"TNMC_LOCAL", {c.local ? "1" : "0"}},
                                                          {"TNMC_LOCALSTRENGTH", {text(c.strength)}},
                                                          {"TNMC_ADAPTIVE", {c.adaptive ? "1" : "0"}}})));
        Matrix expected = tnm->getMappingCurve();
        Matrix hist(1, 64);
        ControlTNM::loadHistogram(peaked, hist);
        ASSERT_EQ(QOV_SUCCESS, ControlTNM::generateMappingCurve(hist, c.histMin, c.histMax, c.smoothing, c.tempering,
                                                                c.speed, expected));
        ASSERT_EQ(QOV_SUCCESS, tnm->update(peaked));
        const double s = c.adaptive ? 1.0 - (gain - 1.0) / (maxGain - 1.0) : 1.0;
        EXPECT_DOUBLE_EQ(s, tnm->getAdaptiveStrength());
        for (int i = 0; i < 63; i++) {
            const double identity = (i + 1) / 64.0;
            ASSERT_NEAR(identity + s * (expected[0][i + 1] - identity), written.aCurve[i], 1e-12) << i;
        }
        EXPECT_NEAR(c.local ? (1.0 - s) * c.strength : 0.0, written.fWeightLocal, 1e-12);

        // the state text shows each of them, and the strength the gain gave
        tnm->enableControl(c.enabled);
        std::ostringstream expectedText, os;
        expectedText << "  VOVA_CTRL_TNM:\n    config:\n      enabled = " << c.enabled << "\n      adaptiveStrength = " << s
                     << "\n      histMin = " << c.histMin << "\n      histMax = " << c.histMax
                     << "\n      smoothing = " << c.smoothing << "\n      tempering = " << c.tempering
                     << "\n      updateSpeed = " << c.speed << "\n      localTNM = " << c.local
                     << "\n      adaptiveTNM = " << c.adaptive << "\n      localStrength = " << c.strength << "\n";
        tnm->printState(os);
        EXPECT_EQ(expectedText.str(), os.str());
        tnm->enableControl(true);
    }
}

TEST_F(LoopsOnCamera, FocusStatisticsCoverTheCentralThirdAndACentredGrid)
{
    makeCamera();
    auto *af = new ControlAF("VOVA_CTRL_AF");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(af));
    af->setCommand(ControlAF::AF_TRIGGER);  // lost: the first update only initialises
    start();
    const ModuleFOS &fos = module<ModuleFOS>();
    EXPECT_TRUE(fos.bEnableROI);
    EXPECT_EQ(432u, fos.aRoiStartCoord[0]);
    EXPECT_EQ(324u, fos.aRoiStartCoord[1]);
    EXPECT_EQ(864u, fos.aRoiEndCoord[0]);
    EXPECT_EQ(648u, fos.aRoiEndCoord[1]);
    EXPECT_TRUE(fos.bEnableGrid);
    EXPECT_EQ(185u, fos.aGridTileSize[0]);
    EXPECT_EQ(138u, fos.aGridTileSize[1]);
    EXPECT_EQ(0u, fos.aGridStartCoord[0]);
    EXPECT_EQ(3u, fos.aGridStartCoord[1]);
    {
        vovatest::LogCapture log;
        ASSERT_EQ(QOV_SUCCESS, frame());
        EXPECT_TRUE(log.contains("ControlAF is not initialised. Initialising it now")) << log.text();
    }
    ASSERT_EQ(QOV_SUCCESS, frame());
    EXPECT_EQ(ControlAF::AF_IDLE, af->getState());
    EXPECT_TRUE(af->hasConverged());
    // the trigger given before the first update was dropped: no scan starts
    ASSERT_EQ(QOV_SUCCESS, frame());
    EXPECT_EQ(ControlAF::AF_IDLE, af->getState());
}

// Word `index` of the load structure the driver took for the shot.
QOV_UINT32 loadWord(const Shot &shot, unsigned index)
{
    QOV_UINT32 w = 0;
    std::memcpy(&w, static_cast<const QOV_UINT8 *>(shot.pCIBuffer->pLoadStruct) + 4 * index, sizeof w);
    return w;
}

// What each loop sets in its statistics modules at capture start reaches
// the load structure of the first shot, not only the module: the factory's
// statistics modules start switched off, and the loops change fields and
// ask for the modules to be set up again. Read back as the shot's
// statistics configuration where that carries the field, from the words
// otherwise (the flicker steps, the tile statistics grid).
TEST_F(LoopsOnCamera, EachLoopsStatisticsReachTheFirstShot)
{
    using Seen = std::vector<double>;
    struct Case {
        const char *name;
        std::function<ControlModule *()> make;
        std::function<Seen(const Shot &)> seen;
        std::function<Seen()> expected;  // on the 1296 x 972 sensor
    };
    const auto histogram = [](const Shot &s) {
        const MC_HIS &h = s.metadata.histogramConfig;
        return Seen{double(h.bGlobalEnable), double(h.bRegionEnable), double(h.ui16Left),
                    double(h.ui16Top),       double(h.ui16Width),     double(h.ui16Height)};
    };
    const auto globalHistogram = [](const Shot &s) {
        return Seen{double(s.metadata.histogramConfig.bGlobalEnable), double(s.metadata.histogramConfig.bRegionEnable)};
    };
    const Case cases[] = {
        {"AE", [] { return new ControlAE("VOVA_CTRL_AE"); },
         [&](const Shot &shot) {
             Seen s = histogram(shot);
             const QOV_UINT32 steps = loadWord(shot, 226);
             s.insert(s.end(), {double(shot.metadata.flickerConfig.bEnable), double(steps & 0x7FFF),
                                double(steps >> 16 & 0x7FFF)});
             return s;
         },
         [this] {
             // steps of 50 and 60 Hz per line, 1.14, from the sensor's lines per second
             SENSOR_INFO info{};
             EXPECT_EQ(QOV_SUCCESS, Sensor_GetInfo(sensor().getHandle(), &info));
             const double lines = info.sMode.ui16VerticalTotal * static_cast<double>(info.sMode.flFrameRate);
             return Seen{1, 1, 0, 3, 185, 138, 1, std::round(12800 / lines * 16384), std::round(15360 / lines * 16384)};
         }},
        {"AF", [] { return new ControlAF("VOVA_CTRL_AF"); },
         [](const Shot &s) {
             const MC_FOS &f = s.metadata.focusConfig;
             return Seen{double(f.bGlobalEnable), double(f.bRegionEnable), double(f.ui16Left),
                         double(f.ui16Top),       double(f.ui16Width),     double(f.ui16Height),
                         double(f.ui16ROILeft),   double(f.ui16ROITop),    double(f.ui16ROIWidth),
                         double(f.ui16ROIHeight)};
         },
         [] { return Seen{1, 1, 0, 3, 185, 138, 432, 324, 433, 325}; }},
        {"AWB_PID", [] { return new ControlAWB_PID("VOVA_CTRL_AWB"); },
         [](const Shot &s) {
             const MC_WBS &w = s.metadata.whiteBalanceConfig;
             Seen seen{double(w.ui8ActiveROI)};
             for (int r = 0; r < 2; r++)
                 seen.insert(seen.end(), {double(w.aRoiLeft[r]), double(w.aRoiTop[r]), double(w.aRoiWidth[r]),
                                          double(w.aRoiHeight[r])});
             return seen;
         },
         [] { return Seen{2, 0, 0, 1295, 971, 0, 0, 1295, 971}; }},
        {"AWB_Planckian", [] { return new ControlAWB_Planckian("VOVA_CTRL_AWB"); },
         [](const Shot &s) {
             const QOV_UINT32 tile = loadWord(s, 40);
             return Seen{double(s.metadata.autoWhiteBalanceConfig.bEnable), double(tile & 0xFFF),
                         double(tile >> 16 & 0xFFF)};
         },
         [] { return Seen{1, 185 / 2 - 1, 138 / 2 - 1}; }},  // tiles of 185 x 138, counted in pairs less one
        {"TNM",
         [] {
             auto *tnm = new ControlTNM("VOVA_CTRL_TNM");
             tnm->setAllowHISConfig(true);
             return tnm;
         },
         globalHistogram, [] { return Seen{1, 0}; }},
        {"LBC",
         [] {
             auto *lbc = new ControlLBC("VOVA_CTRL_LBC");
             lbc->setAllowHISConfig(true);
             return lbc;
         },
         globalHistogram, [] { return Seen{1, 0}; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeCamera();
        Seen seen;
        {
            vovatest::LogCapture quiet;  // no calibration
            ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(c.make()));
            start();
            // the loops run after the shot is taken: it holds what was programmed before
            ASSERT_EQ(QOV_SUCCESS, frame([&](const Shot &shot) { seen = c.seen(shot); }));
        }
        EXPECT_EQ(c.expected(), seen);
        closeCamera();
    }
}

// On an image too small for the smallest histogram tiles (60 x 40: tiles
// of 8 x 5) the exposure loop raises them to 10 x 8 and keeps the start of
// the centred grid; the focus grid is centred as it is and its region of
// interest is the central third; the tile statistics take a seventh of
// each side, raised to the least tile the white-balance tiles take.
TEST_F(LoopsOnCamera, StatisticsGridsOfATinyImage)
{
    makeCamera();
    const unsigned width = sensor().uiWidth, height = sensor().uiHeight;
    sensor().uiWidth = 60;
    sensor().uiHeight = 40;
    ControlAE ae("VOVA_CTRL_AE");
    ControlAF af("VOVA_CTRL_AF");
    ControlAWB_Planckian awb("VOVA_CTRL_AWB");
    for (ControlModule *c : std::initializer_list<ControlModule *>{&ae, &af, &awb}) {
        ASSERT_EQ(QOV_SUCCESS, c->addPipeline(camera->getPipeline()));
        ASSERT_EQ(QOV_SUCCESS, c->setPipelineOwner(camera->getPipeline()));
    }
    module<ModuleHIS>().bEnableROI = false;
    {
        vovatest::LogCapture quiet;  // no calibration
        EXPECT_EQ(QOV_SUCCESS, ae.configureStatistics());
        EXPECT_EQ(QOV_SUCCESS, af.configureStatistics());
        EXPECT_EQ(QOV_SUCCESS, awb.configureStatistics());
    }
    sensor().uiWidth = width;
    sensor().uiHeight = height;
    const ModuleHIS &his = module<ModuleHIS>();
    EXPECT_EQ(10u, his.aGridTileSize[0]);
    EXPECT_EQ(8u, his.aGridTileSize[1]);
    EXPECT_EQ(2u, his.aGridStartCoord[0]);
    EXPECT_EQ(2u, his.aGridStartCoord[1]);
    const ModuleFOS &fos = module<ModuleFOS>();
    EXPECT_EQ(8u, fos.aGridTileSize[0]);
    EXPECT_EQ(5u, fos.aGridTileSize[1]);
    EXPECT_EQ(2u, fos.aGridStartCoord[0]);
    EXPECT_EQ(2u, fos.aGridStartCoord[1]);
    EXPECT_EQ(20u, fos.aRoiStartCoord[0]);
    EXPECT_EQ(13u, fos.aRoiStartCoord[1]);
    EXPECT_EQ(40u, fos.aRoiEndCoord[0]);
    EXPECT_EQ(26u, fos.aRoiEndCoord[1]);
    const ModuleAWS &aws = module<ModuleAWS>();
    EXPECT_EQ(ModuleAWS::AWS_TILE_WIDTH_MIN, aws.ui16TileWidth);
    EXPECT_EQ(ModuleAWS::AWS_TILE_WIDTH_MIN, aws.ui16TileHeight);
}

// The light-based and tone-mapping loops write every pipeline of their
// list that has all the modules they set, and skip one lacking any of them
// without touching what it has.
TEST_F(LoopsOnCamera, LoopsWriteEveryPipelineWithTheirModulesAndSkipTheRest)
{
    makeCamera();
    Pipeline second(camera->getConnection(), 1, camera->getSensor());
    Pipeline sharpOnly(camera->getConnection(), 1, camera->getSensor());
    Pipeline coloursOnly(camera->getConnection(), 1, camera->getSensor());
    auto *sha = new ModuleSHA(), *loneSha = new ModuleSHA();
    auto *r2y = new ModuleR2Y(), *loneR2y = new ModuleR2Y();
    auto *tnmModule = new ModuleTNM();
    ASSERT_EQ(QOV_SUCCESS, second.registerModule(sha));
    ASSERT_EQ(QOV_SUCCESS, second.registerModule(r2y));
    ASSERT_EQ(QOV_SUCCESS, second.registerModule(tnmModule));
    ASSERT_EQ(QOV_SUCCESS, sharpOnly.registerModule(loneSha));
    ASSERT_EQ(QOV_SUCCESS, coloursOnly.registerModule(loneR2y));
    loneSha->fStrength = 0.9;
    loneR2y->fSaturation = 2.5;
    for (SetupModule *m : std::initializer_list<SetupModule *>{sha, r2y, tnmModule, loneSha, loneR2y})
        m->clearFlags();

    ControlLBC lbc("VOVA_CTRL_LBC");
    ControlTNM tnm("VOVA_CTRL_TNM");
    LightCorrection set;
    set.sharpness = 0.3;
    set.saturation = 1.7;
    set.brightness = -0.2;
    set.contrast = 1.3;
    lbc.addConfiguration(set);
    for (ControlModule *c : std::initializer_list<ControlModule *>{&lbc, &tnm}) {
        for (Pipeline *p : {camera->getPipeline(), &sharpOnly, &coloursOnly, &second})
            ASSERT_EQ(QOV_SUCCESS, c->addPipeline(p));
        ASSERT_EQ(QOV_SUCCESS, c->setPipelineOwner(camera->getPipeline()));
    }
    ASSERT_EQ(QOV_SUCCESS, tnm.setUpdateSpeed(1.0));
    const Metadata shot = meteringAt(3);
    ASSERT_EQ(QOV_SUCCESS, lbc.update(shot));
    ASSERT_EQ(QOV_SUCCESS, tnm.update(shot));
    for (ModuleSHA *m : {&module<ModuleSHA>(), sha}) {
        EXPECT_EQ(0.3, m->fStrength);
        EXPECT_TRUE(m->isUpdateRequested());
    }
    for (ModuleR2Y *m : {&module<ModuleR2Y>(), r2y}) {
        EXPECT_EQ(1.7, m->fSaturation);
        EXPECT_EQ(-0.2, m->fBrightness);
        EXPECT_EQ(1.3, m->fContrast);
        EXPECT_TRUE(m->isUpdateRequested());
    }
    EXPECT_EQ(0.9, loneSha->fStrength);
    EXPECT_FALSE(loneSha->isUpdateRequested());
    EXPECT_EQ(2.5, loneR2y->fSaturation);
    EXPECT_FALSE(loneR2y->isUpdateRequested());
    for (ModuleTNM *m : {&module<ModuleTNM>(), tnmModule}) {
        EXPECT_EQ(tnm.getMappingCurve()[0][1], m->aCurve[0]);
        EXPECT_EQ(tnm.getMappingCurve()[0][40], m->aCurve[39]);
        EXPECT_TRUE(m->isUpdateRequested());
    }
}

TEST_F(LoopsOnCamera, ADisabledLoopConfiguresItsStatisticsButIsNotUpdated)
{
    makeCamera();
    auto *tnm = new ControlTNM("VOVA_CTRL_TNM");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(tnm));
    tnm->enableControl(false);
    tnm->setAllowHISConfig(true);
    module<ModuleHIS>().bEnableGlobal = false;
    module<ModuleTNM>().aCurve[20] = 0.123;
    start();
    EXPECT_TRUE(module<ModuleHIS>().bEnableGlobal);
    ASSERT_EQ(QOV_SUCCESS, frame());
    ASSERT_EQ(QOV_SUCCESS, frame());
    EXPECT_EQ(0.123, module<ModuleTNM>().aCurve[20]);
    tnm->enableControl(true);
    ASSERT_EQ(QOV_SUCCESS, frame());
    EXPECT_NE(0.123, module<ModuleTNM>().aCurve[20]);
}

// Each loop checks for itself what it needs: an owner, the statistics
// module it configures in the owner, and the owner's sensor; without one
// it fails, saying which, and touches nothing.
TEST_F(LoopsOnCamera, EachLoopFailsWithoutItsOwnerItsStatisticsModuleOrItsSensor)
{
    struct Case {
        const char *name;
        std::function<std::unique_ptr<ControlModule>()> make;
        std::function<SetupModule *()> statistics;
        const char *noOwner, *noModule, *noSensor;  // messages; noSensor empty: configured without one
        QOV_RESULT updateAlone;                     // the update of a loop without an owner
        const char *updateMessage;
    };
    const Case cases[] = {
        {"AE", [] { return std::make_unique<ControlAE>("VOVA_CTRL_AE"); }, [] { return new ModuleHIS(); },
         "ControlAE has no pipeline owner! Cannot configure statistics.", "ControlAE cannot find HIS module",
         "ControlAE owner has no sensors!", QOV_ERROR_NOT_INITIALISED, "ControlAE owner has no sensors!"},
        {"AF", [] { return std::make_unique<ControlAF>("VOVA_CTRL_AF"); }, [] { return new ModuleFOS(); },
         "ControlAF has no pipeline owner! Cannot configure statistics.", "", "ControlAF has no sensor!",
         QOV_ERROR_NOT_INITIALISED, "ControlAF has no sensor!"},
        {"AWB", [] { return std::make_unique<ControlAWB_PID>("VOVA_CTRL_AWB"); }, [] { return new ModuleWBS(); },
         "ControlAWB has no pipeline owner! Cannot configure statistics.", "ControlAWB cannot find WBS module.",
         "ControlAWB has no sensor! Cannot configure the statistics regions.", QOV_SUCCESS, ""},
        {"Planckian", [] { return std::make_unique<ControlAWB_Planckian>("VOVA_CTRL_AWB"); },
         [] { return new ModuleAWS(); }, "ControlAWB_Planckian has no pipeline owner! Cannot configure statistics.",
         "ControlAWB_Planckian cannot find AWS module.",
         "ControlAWB_Planckian has no sensor! Cannot configure statistics.", QOV_SUCCESS, ""},
        {"LBC", [] { return std::make_unique<ControlLBC>("VOVA_CTRL_LBC"); }, [] { return new ModuleHIS(); },
         "ControlLBC has no pipeline owner! Cannot configure statistics.", "ControlLBC cannot find HIS module", "",
         QOV_ERROR_NOT_INITIALISED, "ControlLBC has no sensor!"},
        {"TNM",
         [] {
             auto tnm = std::make_unique<ControlTNM>("VOVA_CTRL_TNM");
             tnm->enableAdaptiveTNM(true);  // only the adaptive strength needs the sensor
             return tnm;
         },
         [] { return new ModuleHIS(); }, "ControlTNM has no pipeline owner! Cannot configure statistics.",
         "ControlTNM cannot find HIS", "", QOV_ERROR_NOT_INITIALISED, "ControlTNM has no sensor!"},
    };
    makeCamera();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline bare(camera->getConnection(), 1, camera->getSensor());
        Pipeline sightless(camera->getConnection(), 1, nullptr);
        std::unique_ptr<ControlModule> loop = c.make();
        {
            vovatest::LogCapture log;
            EXPECT_EQ(QOV_ERROR_NOT_INITIALISED, loop->configureStatistics());
            EXPECT_EQ(c.updateAlone, loop->update(Metadata{}));
            EXPECT_TRUE(log.contains(c.noOwner)) << log.text();
            EXPECT_TRUE(log.contains(c.updateMessage)) << log.text();
        }
        ASSERT_EQ(QOV_SUCCESS, loop->addPipeline(&bare));
        ASSERT_EQ(QOV_SUCCESS, loop->setPipelineOwner(&bare));
        {
            vovatest::LogCapture log;
            EXPECT_EQ(QOV_ERROR_WRONG_STATE, loop->configureStatistics());
            EXPECT_TRUE(log.contains(c.noModule)) << log.text();
        }
        std::unique_ptr<ControlModule> blind = c.make();
        SetupModule *statistics = c.statistics();
        ASSERT_EQ(QOV_SUCCESS, sightless.registerModule(statistics));
        statistics->clearFlags();
        {
            vovatest::LogCapture log;
            ASSERT_EQ(QOV_SUCCESS, blind->addPipeline(&sightless));
            blind->setPipelineOwner(&sightless);
            const QOV_RESULT configured = blind->configureStatistics();
            if (*c.noSensor) {
                EXPECT_EQ(QOV_ERROR_NOT_INITIALISED, configured);
                EXPECT_TRUE(log.contains(c.noSensor)) << log.text();
                EXPECT_FALSE(statistics->isUpdateRequested());
            } else {
                EXPECT_EQ(QOV_SUCCESS, configured);
            }
            if (c.updateAlone != QOV_SUCCESS) {
                EXPECT_EQ(c.updateAlone, blind->update(Metadata{}));
            }
        }
    }
}

}  // namespace
