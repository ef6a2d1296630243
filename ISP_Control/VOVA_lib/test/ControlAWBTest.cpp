// The white-balance control and its PID variant on a programmed camera:
// keys and groups of the three classes, the statistics regions and the
// tracked thresholds reaching the statistics module with the shot, the
// two-region averages, the correction temperature, the PID loading, frame
// skipping, modes and resets.
#include <cmath>
#include <set>
#include <sstream>

#include "control_test_support.h"
#include "module_test_support.h"
#include "vova/ControlAWB_PID.h"
#include "vova/ControlAWB_Planckian.h"
#include "vova/ModuleCCM.h"
#include "vova/ModuleWBC.h"
#include "vova/ModuleWBS.h"
#include "wb_test_support.h"

using namespace VOVA;
using vovatest::listOf;

namespace {

// Seven ascending calibration temperatures with 6500 K at index 4; tests read front() and back()
// as the range an estimate must stay in, and the PID range test rewrites the gains at index 4.
const std::vector<double> kCalibration = {3000, 4000, 5000, 6000, 6500, 7500, 9000};

// Access to the fields the Parts name, for the checks.
template <class C> struct Probe : public C {
    // Forwards the logging name; the using-declarations below lift the listed inherited members
    // into public access, so the tests can read the tracked thresholds, the pixel count and the
    // inverse correction, and set doAwb to hold the correction.
    explicit Probe(const std::string &name) : C(name) {}
    using C::HLWThreshold;
    using C::doAwb;
    using C::imageTotalPixels;
    using C::inverseCCM;
    using C::WPThresholdB;
    using C::WPThresholdG;
    using C::WPThresholdR;
};

// Loads a two-point calibration (3000 K and 6500 K) into each class through the ControlAWB base
// pointer and saves the current values. The group named after the class must carry its header and
// exactly its own keys, with the calibration count and the TemperatureCorrection group saved
// beside it.
TEST(WhiteBalanceKeys, EachClassSavesItsGroupUnderItsNameWithTheCalibration)
{
    struct Case {
        const char *name;
        std::unique_ptr<ControlAWB> control;
        const char *header;
        std::set<std::string> keys;
    };
    // The PID group holds only WB_FRAME_DELAY; the Planckian group shares only
    // WB_TARGET_TEMPERATURE with the plain one.
    Case cases[] = {
        {"ControlAWB", std::make_unique<ControlAWB>("AWB"), "// Auto White Balance parameters",
         {"WB_ESTIMATION_OFFSET", "WB_ESTIMATION_SCALE", "WB_TARGET_PIXEL_RATIO", "WB_TARGET_TEMPERATURE"}},
        {"ControlAWB_PID", std::make_unique<ControlAWB_PID>("PID"), "// Auto White Balance parameters",
         {"WB_FRAME_DELAY"}},
        {"ControlAWB_Planckian", std::make_unique<ControlAWB_Planckian>("PL"),
         "// Auto White Balance parameters (Planckian)",
         {"AWB_MAX_RATIO_DISTANCE", "AWB_USE_AWS_CONFIG", "WBT_TEMPORAL_STRETCH", "WBT_USE_FLASH_FILTERING",
          "WBT_USE_SMOOTHING", "WBT_WEIGHT_BASE", "WB_TARGET_TEMPERATURE"}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        ParameterList calibration;
        vovatest::addCalibration(calibration, {3000, 6500});
        ASSERT_EQ(QOV_SUCCESS, c.control->load(calibration));
        ParameterList saved;
        ASSERT_EQ(QOV_SUCCESS, c.control->save(saved, ModuleBase::SAVE_VAL));
        ASSERT_TRUE(saved.hasGroup(c.name));
        EXPECT_EQ(c.header, saved.getGroup(c.name).header);
        // Set equality, so an extra key in the group fails just as a missing one does.
        EXPECT_EQ(c.keys, saved.getGroup(c.name).parameters);
        for (const std::string &key : c.keys)
            EXPECT_TRUE(saved.exists(key)) << key;
        // Two temperatures were given, so the saved correction count is "2".
        EXPECT_EQ("2", saved.getParameterString("WB_CORRECTIONS", 0, ""));
        EXPECT_EQ(CTRL_AWB, c.control->getModuleID());
        EXPECT_TRUE(saved.hasGroup("TemperatureCorrection"));
    }
}

// Saves values by kind, clamps an out-of-range value on load and resets every key on an empty
// load. It then prints the PID state and checks the clamped frame delay with the warnings that
// load logs.
TEST(WhiteBalanceKeys, ReadClampedAndSavedByKind)
{
    ControlAWB awb("VOVA_CTRL_AWB");
    EXPECT_EQ("0.075", vovatest::savedValues(awb, "WB_TARGET_PIXEL_RATIO", ModuleBase::SAVE_DEF).at(0));
    // SAVE_MAX and SAVE_MIN write the bounds a loaded value is clamped to, not the current value.
    EXPECT_EQ("20", vovatest::savedValues(awb, "WB_ESTIMATION_SCALE", ModuleBase::SAVE_MAX).at(0));
    EXPECT_EQ("-6500", vovatest::savedValues(awb, "WB_ESTIMATION_OFFSET", ModuleBase::SAVE_MIN).at(0));
    // 25 is above the maximum of 20, so the scale is read as 20; the target 5000 is inside its
    // range and is kept.
    ASSERT_EQ(QOV_SUCCESS, awb.load(listOf({{"WB_ESTIMATION_SCALE", {"25"}}, {"WB_TARGET_TEMPERATURE", {"5000"}}})));
    EXPECT_EQ("20", vovatest::savedValues(awb, "WB_ESTIMATION_SCALE").at(0));
    EXPECT_EQ(5000.0, awb.getTargetTemperature());
    ASSERT_EQ(QOV_SUCCESS, awb.load(ParameterList()));  // every key read again
    EXPECT_EQ(6500.0, awb.getTargetTemperature());
    // A control that has loaded but never updated reports convergence.
    EXPECT_TRUE(awb.hasConverged());

    ControlAWB_PID pid("VOVA_CTRL_AWB-PID");
    std::ostringstream os;
    pid.printState(os);
    // The state text is the name indented by two spaces, a "config:" line and the enabled flag as
    // 1 or 0; enableControl(false) changes only that flag.
    EXPECT_EQ("  VOVA_CTRL_AWB-PID:\n    config:\n      enabled = 1\n", os.str());
    pid.enableControl(false);
    std::ostringstream disabled;
    pid.printState(disabled);
    EXPECT_EQ("  VOVA_CTRL_AWB-PID:\n    config:\n      enabled = 0\n", disabled.str());
    vovatest::LogCapture log;
    // 300 exceeds the delay's maximum of 200 and is read as 200. The skipped count starts equal to
    // it, so the first update after a load is processed, as shot 1 is in the frame-delay tests.
    ASSERT_EQ(QOV_SUCCESS, pid.load(listOf({{"WB_FRAME_DELAY", {"300"}}})));
    EXPECT_EQ(200u, pid.getNumberToSkip());
    EXPECT_EQ(200u, pid.getNumberOfSkipped());
    // The list holds no calibration at all, so the correction table has no 6500 K entry; both
    // warnings carry the tag VOVA_CTRL_AWB although this loop was named VOVA_CTRL_AWB-PID.
    EXPECT_TRUE(log.contains("WARNING [VOVA_CTRL_AWB]: load() loaded temperature correction does not have 6500K "
                             "entry!\n"))
        << log.text();
    EXPECT_TRUE(log.contains("WARNING [VOVA_CTRL_AWB]: load() number of frames to skipped is not expected to change "
                             "from default!\n"))
        << log.text();
}

// A count beyond the temperatures given: each missing index is named and
// left out, so the loop holds and uses exactly the complete file's calibration.
TEST(WhiteBalanceKeys, ACountBeyondTheGivenTemperaturesLeavesTheMissingIndexesOut)
{
    // complete holds seven corrections; in the copy WB_CORRECTIONS is overwritten to 10, so
    // indexes 7, 8 and 9 name temperatures that are not there.
    ParameterList complete;
    vovatest::addCalibration(complete, kCalibration);
    ParameterList overcounted = complete;
    overcounted.addParameter(Parameter("WB_CORRECTIONS", "10"), true);

    // Both loops are built alike and loaded under separate log captures, so the warnings of each
    // load are kept apart.
    ControlAWB_Planckian full("VOVA_CTRL_AWB_PL");
    ControlAWB_Planckian over("VOVA_CTRL_AWB_PL");
    std::string fullLog, overLog;
    {
        vovatest::LogCapture log;
        ASSERT_EQ(QOV_SUCCESS, full.load(complete));
        fullLog = log.text();
    }
    {
        vovatest::LogCapture log;
        ASSERT_EQ(QOV_SUCCESS, over.load(overcounted));
        overLog = log.text();
    }
    // The seven-point file loads with no warning, so every warning of the second load comes from
    // the raised count.
    EXPECT_EQ(std::string::npos, fullLog.find("WARNING")) << fullLog;
    std::string warnings;
    std::istringstream lines(overLog);
    // rfind(prefix, 0) matches only at position 0, so this keeps the lines starting with WARNING
    // and drops the other lines of the load.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("WARNING", 0) == 0)
            warnings += line + "\n";
    // Exactly one warning for each missing index, in order, and nothing else; indexes 0 to 6 load
    // as in the complete file.
    EXPECT_EQ("WARNING [VOVA_TEMPCTRL]: loadParameters() Unable to load temperature correction 7. "
              "'WB_TEMPERATURE_7' not defined, the correction is left out\n"
              "WARNING [VOVA_TEMPCTRL]: loadParameters() Unable to load temperature correction 8. "
              "'WB_TEMPERATURE_8' not defined, the correction is left out\n"
              "WARNING [VOVA_TEMPCTRL]: loadParameters() Unable to load temperature correction 9. "
              "'WB_TEMPERATURE_9' not defined, the correction is left out\n",
              warnings);

    const TemperatureCorrection &a = full.getTemperatureCorrections();
    const TemperatureCorrection &b = over.getTemperatureCorrections();
    // Both tables hold seven corrections, not ten: the missing indexes add no empty entries.
    ASSERT_EQ(static_cast<int>(kCalibration.size()), a.size());
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); i++) {
        EXPECT_EQ(kCalibration[i], a.getCorrection(i).temperature);
        EXPECT_EQ(a.getCorrection(i).temperature, b.getCorrection(i).temperature);
        // gains[0][3] is the blue gain of the first gain set, the index the balance tests divide
        // by the 6500 K blue gain.
        EXPECT_EQ(a.getCorrection(i).gains[0][3], b.getCorrection(i).gains[0][3]);
    }
    // The lines between points are built from the same seven corrections, so their number matches.
    EXPECT_EQ(a.lines.size(), b.lines.size());
    // grey under 3300 K light, measured relative to the 6500 K gains
    const std::vector<double> gains = vovatest::neutralGains(3300);
    const std::vector<double> reference = vovatest::neutralGains(6500);
    // The ratios are the 6500 K gains over the 3300 K ones for red and blue, with green passed as
    // 1; 3300 K falls between the 3000 K and 4000 K points.
    const double r = reference[0] / gains[0];
    const double bl = reference[3] / gains[3];
    const double kelvin = a.getCorrelatedTemperature(r, 1.0, bl);
    EXPECT_NEAR(3300, kelvin, 100);  // the calibration is linear between its points
    // Exact equality: the table loaded with the raised count answers the same query with the same
    // temperature.
    EXPECT_EQ(kelvin, b.getCorrelatedTemperature(r, 1.0, bl));
}

TEST(WhiteBalanceKeys, CorrectionNames)
{
    // 7 and -1 lie outside the named types and map to "unknown"; the cast is how such a value
    // reaches the function.
    const std::pair<int, const char *> names[] = {{0, "NONE"},          {1, "Average Colour"},
                                                  {2, "White Patch"},   {3, "High Luminance White"},
                                                  {4, "Combined"},      {7, "unknown"},
                                                  {-1, "unknown"}};
    for (auto [type, name] : names)
        EXPECT_STREQ(name, ControlAWB::CorrectionName(static_cast<ControlAWB::Correction_Types>(type)));
}

// The white-patch thresholds track the counts of region 0 towards the
// largest count of region 1, whichever channel holds it.
TEST(WhiteBalanceThresholds, TheWhitePatchTargetIsTheLargestSecondRegionCountOfAnyChannel)
{
    // Fixes region 0's counts at 50, 60 and 70 and takes region 1's from the argument. It then
    // runs three frames of the tracking with 1000 pixels and a 0.075 target ratio (the default
    // WB_TARGET_PIXEL_RATIO) and returns the three thresholds after the third frame.
    auto track = [](const QOV_UINT32 (&second)[3]) {
        Metadata m{};
        for (int c = 0; c < 3; c++) {
            m.whiteBalanceStats.whitePatch[0].channelCount[c] = 50 + 10 * c;
            m.whiteBalanceStats.whitePatch[1].channelCount[c] = second[c];
        }
        // The tracking states start default-constructed and are carried from frame to frame, so
        // each call moves the thresholds again from where the last call left them.
        awb::Threshold r, g, b;
        double t[3] = {};
        for (int frame = 0; frame < 3; frame++)
            ControlAWB::estimateWPThresholds(m, 1000.0, 0.075, r, g, b, t[0], t[1], t[2]);
        return std::vector<double>(t, t + 3);
    };
    // The reference run has every region-1 count at 300.
    const std::vector<double> expected = track({300, 300, 300});
    // All-zero region-1 counts give other thresholds, so region 1 does change the outcome.
    EXPECT_NE(track({0, 0, 0}), expected);
    // Each permutation with 300 in one channel and smaller counts in the others matches the
    // reference. So only the largest region-1 count reaches the target; neither its channel nor
    // the other counts matter.
    EXPECT_EQ(expected, track({300, 20, 10}));
    EXPECT_EQ(expected, track({20, 300, 10}));
    EXPECT_EQ(expected, track({10, 20, 300}));
}

// Fixture on the loop camera. After registration the probe's pixel count equals the sensor's width
// times height, so later loads and updates scale their averages by the whole image.
class WhiteBalanceControl : public vovatest::LoopCamera {
protected:
    template <class C> Probe<C> *registered(const ParameterList &calibration)
    {
        auto *control = new Probe<C>("VOVA_CTRL_AWB");
        EXPECT_EQ(QOV_SUCCESS, camera->registerControlModule(control));
        // EXPECT rather than ASSERT: gtest's fatal assertions return void and cannot be used in a
        // function that returns a pointer.
        EXPECT_EQ(QOV_SUCCESS, control->load(calibration));
        return control;
    }
    // Returns the seven-point calibration as a new list, which callers extend with CCM, offset,
    // gain or delay keys before loading.
    static ParameterList calibration()
    {
        ParameterList list;
        vovatest::addCalibration(list, kCalibration);
        return list;
    }
};

// The first configureStatistics moves both regions over the whole image, enables two regions and
// writes both regions' thresholds. A second call leaves the regions and their count as the caller
// set them, but writes region 1's fixed thresholds again.
TEST_F(WhiteBalanceControl, RegionsOnceOverTheWholeImageThresholdsOnEveryCall)
{
    makeCamera();
    auto *awb = registered<ControlAWB_PID>(calibration());
    // The pixel count is the full sensor, width × height.
    EXPECT_EQ(vovatest::kSensorWidth * vovatest::kSensorHeight, awb->imageTotalPixels);
    ModuleWBS &wbs = module<ModuleWBS>();
    // regions a setup left elsewhere are moved over the whole image
    for (int region = 0; region < 2; region++) {
        // Start points differ per region, so the reset of each region shows on its own.
        wbs.aROIStartCoord[region][0] = 16 + region;
        wbs.aROIStartCoord[region][1] = 32 + region;
        wbs.aROIEndCoord[region][0] = 64;
        wbs.aROIEndCoord[region][1] = 48;
    }
    ASSERT_EQ(QOV_SUCCESS, awb->configureStatistics());
    for (int region = 0; region < 2; region++) {
        EXPECT_EQ(0u, wbs.aROIStartCoord[region][0]);
        EXPECT_EQ(0u, wbs.aROIStartCoord[region][1]);
        // End coordinates are inclusive: the last column and row, width − 1 and height − 1.
        EXPECT_EQ(vovatest::kSensorWidth - 1, wbs.aROIEndCoord[region][0]);
        EXPECT_EQ(vovatest::kSensorHeight - 1, wbs.aROIEndCoord[region][1]);
    }
    EXPECT_EQ(2u, wbs.ui32NROIEnabled);
    // region 0 the tracked thresholds (their start), region 1 fixed ones
    for (double *th : {&wbs.aRedMaxTH[0], &wbs.aGreenMaxTH[0], &wbs.aBlueMaxTH[0]})
        EXPECT_EQ(0.4, *th);
    // Region 0 gets the starting values of the tracked thresholds, 0.4 for each colour channel and
    // 0.75 for luma; the tracking tests move them from there.
    EXPECT_EQ(0.75, wbs.aYHLWTH[0]);
    for (double *th : {&wbs.aRedMaxTH[1], &wbs.aGreenMaxTH[1], &wbs.aBlueMaxTH[1]})
        EXPECT_EQ(0.44999998807907104, *th);
    EXPECT_EQ(0.8999999761581421, wbs.aYHLWTH[1]);
    EXPECT_TRUE(wbs.isUpdateRequested());

    // After the first configuration, region 0's end, the region count and a region-1 threshold are
    // changed by hand.
    wbs.aROIEndCoord[0][0] = 100;
    wbs.ui32NROIEnabled = 1;
    wbs.aRedMaxTH[1] = 0.1;
    ASSERT_EQ(QOV_SUCCESS, awb->configureStatistics());
    // The region settings are written only once: the second call keeps 100 and a count of 1.
    EXPECT_EQ(100u, wbs.aROIEndCoord[0][0]);
    EXPECT_EQ(1u, wbs.ui32NROIEnabled);
    // Region 1's threshold, unlike the regions, is written again on every call.
    EXPECT_EQ(0.44999998807907104, wbs.aRedMaxTH[1]);
}

// Without an owner, configureStatistics fails and logs. With a sensorless pipeline that lacks the
// statistics module, the owner is accepted with a warning, the pixel count stays at its maximum
// and configuring fails. The camera's pipeline, never added to this loop, is refused.
TEST_F(WhiteBalanceControl, StatisticsFailures)
{
    // Built on the stack and never registered, so it has no pipeline owner.
    Probe<ControlAWB_PID> lone("VOVA_CTRL_AWB-PID");
    {
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_ERROR_NOT_INITIALISED, lone.configureStatistics());
        EXPECT_TRUE(log.contains(" ControlAWB has no pipeline owner! Cannot configure statistics.\n")) << log.text();
    }
    makeCamera();
    // A pipeline given a null sensor and no registered modules.
    Pipeline bare(camera->getConnection(), 1, nullptr);
    ASSERT_EQ(QOV_SUCCESS, lone.addPipeline(&bare));
    vovatest::LogCapture log;
    ASSERT_EQ(QOV_SUCCESS, lone.setPipelineOwner(&bare));
    // The owner is set, but the bare pipeline has no statistics module; the log also gains the
    // line that no WBS module is found.
    EXPECT_EQ(QOV_ERROR_WRONG_STATE, lone.configureStatistics());
    // Only addPipeline(&bare) was called on this loop, and the camera's pipeline is refused; the
    // log records that the parent's setPipelineOwner failed.
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, lone.setPipelineOwner(camera->getPipeline()));
    EXPECT_TRUE(log.contains("WARNING [VOVA_CTRL_AWB-PID]: setPipelineOwner() Pipeline set but imageTotalPixels cannot "
                             "be computed because pipeline does not have a sensor!\n"))
        << log.text();
    EXPECT_EQ(4294967295u, lone.imageTotalPixels);  // no sensor: every pixel there can be
    EXPECT_TRUE(log.contains(" ControlAWB cannot find WBS module.")) << log.text();
    EXPECT_TRUE(log.contains(" parent's setPipelineOwner failed")) << log.text();
}

// Statistics of a shot: average colour, and per region the white-patch and
// high-luminance counts and sums.
Metadata statistics(QOV_UINT32 acR, QOV_UINT32 acG, QOV_UINT32 acB)
{
    // Value-initialised, so every white-patch and highlight count and sum of both regions stays
    // zero and the two-region estimators fall back to the average colour. The loops divide these
    // sums by the pixel count: 50 * N, 100 * N, 80 * N give averages of 50, 100 and 80.
    Metadata m{};
    m.whiteBalanceStats.averageColor[0].channelAccumulated[0] = acR;
    m.whiteBalanceStats.averageColor[0].channelAccumulated[1] = acG;
    m.whiteBalanceStats.averageColor[0].channelAccumulated[2] = acB;
    return m;
}

// Registered after the capture started, the loop has not configured its
// statistics: its first update does, once.
TEST_F(WhiteBalanceControl, PidConfiguresItsStatisticsOnItsFirstUpdate)
{
    // Disturbs the region count and region 1's end and clears the module flags, so the first
    // update's configuration shows in each of them.
    makeCamera();
    auto *pid = registered<ControlAWB_PID>(calibration());
    ModuleWBS &wbs = module<ModuleWBS>();
    wbs.ui32NROIEnabled = 0;
    wbs.aROIEndCoord[1][0] = 7;
    wbs.clearFlags();
    // N is the pixel count as a double; products such as 50 * N are converted to the QOV_UINT32
    // parameters of statistics.
    const double N = pid->imageTotalPixels;
    {
        vovatest::LogCapture log;
        // The first update logs that the statistics were not configured, and configures them
        // before processing this shot.
        ASSERT_EQ(QOV_SUCCESS, pid->update(statistics(50 * N, 100 * N, 80 * N)));
        EXPECT_TRUE(log.contains("ControlAWB Statistics were not configured! Trying to configure them now."))
            << log.text();
    }
    EXPECT_EQ(2u, wbs.ui32NROIEnabled);
    EXPECT_EQ(vovatest::kSensorWidth - 1, wbs.aROIEndCoord[1][0]);
    EXPECT_TRUE(wbs.isUpdateRequested());
    vovatest::LogCapture log;
    // The second update finds them configured and logs nothing, so configuring happens once per
    // loop and not once per shot.
    ASSERT_EQ(QOV_SUCCESS, pid->update(statistics(50 * N, 100 * N, 80 * N)));
    EXPECT_FALSE(log.contains("were not configured")) << log.text();
}

// Over three shots with fixed counts, each shot's update is requested, and the four region-0
// thresholds programmed into the statistics module equal the loop's own tracked fields. So the
// thresholds travel with the shot that moved them.
TEST_F(WhiteBalanceControl, TrackedThresholdsReachTheStatisticsModuleWithTheShot)
{
    makeCamera();
    auto *awb = registered<ControlAWB_PID>(calibration());
    ASSERT_EQ(QOV_SUCCESS, awb->configureStatistics());
    ModuleWBS &wbs = module<ModuleWBS>();
    const double N = awb->imageTotalPixels;
    Metadata m = statistics(100 * N, 100 * N, 100 * N);
    // region 0 counts 2 % of the pixels in red, 5 % in green and 8 % in
    // blue, region 1 none: each channel's threshold tracks its own count,
    // down below the target, up above it
    for (int c = 0; c < 3; c++)
        m.whiteBalanceStats.whitePatch[0].channelCount[c] = static_cast<QOV_UINT32>((0.02 + 0.03 * c) * N);
    // Highlights count 2 % of the pixels, under the 0.075 target; the luma threshold ends below
    // 0.5 from its 0.75 start.
    m.whiteBalanceStats.highLuminance[0].lumaCount = static_cast<QOV_UINT32>(0.02 * N);
    for (int shot = 0; shot < 3; shot++) {
        // Flags are cleared per shot, so each isUpdateRequested belongs to that update alone.
        wbs.clearFlags();
        ASSERT_EQ(QOV_SUCCESS, awb->update(m));
        EXPECT_TRUE(wbs.isUpdateRequested());
        EXPECT_EQ(awb->WPThresholdR, wbs.aRedMaxTH[0]);
        EXPECT_EQ(awb->WPThresholdG, wbs.aGreenMaxTH[0]);
        EXPECT_EQ(awb->WPThresholdB, wbs.aBlueMaxTH[0]);
        EXPECT_EQ(awb->HLWThreshold, wbs.aYHLWTH[0]);
    }
    // After three shots the order follows the counts: red (2 %) sits below green (5 %), both under
    // 0.5, and blue (8 %, above the 7.5 % target) sits over 0.5.
    EXPECT_LT(wbs.aRedMaxTH[0], 0.5);
    EXPECT_GT(wbs.aRedMaxTH[0], 0.0);
    EXPECT_LT(wbs.aRedMaxTH[0], wbs.aGreenMaxTH[0]);
    EXPECT_LT(wbs.aGreenMaxTH[0], 0.5);
    EXPECT_GT(wbs.aBlueMaxTH[0], 0.5);
    EXPECT_LT(wbs.aYHLWTH[0], 0.5);
}

// Runs twelve captured frames of a textured 5000 K scene in combined mode, and reads region 0's
// red and luma maxima from each shot's white-balance configuration metadata.
TEST_F(WhiteBalanceControl, TrackedThresholdsMeasureTheFollowingShots)
{
    ParameterList setup = calibration();
    scene().map = simboard::SceneMap::Texture;
    scene().colourTemperature = 5000;
    scene().lightLevel = 0.4;
    makeCamera(setup);
    auto *awb = registered<ControlAWB_PID>(setup);
    awb->setCorrectionMode(ControlAWB::WB_COMBINED);
    start();
    std::vector<double> red, luma;
    for (int shot = 0; shot < 12; shot++) {
        ASSERT_EQ(QOV_SUCCESS, frame([&](const Shot &s) {
            red.push_back(s.metadata.whiteBalanceConfig.aRMax[0]);
            luma.push_back(s.metadata.whiteBalanceConfig.aYMax[0]);
        }));
    }
    // the shots are measured with the thresholds tracked on the shots
    // before (capture start: 0.4 and 0.75), and these stay inside the range
    EXPECT_EQ(819, red.front());
    // 819 and 1536 match 0.4 and 0.75 of 2048 (819.2 truncated, and 1536), 2048 being the upper
    // bound the loop below checks.
    EXPECT_EQ(1536, luma.front());
    // The first and last shots differ, so the thresholds moved between shots.
    EXPECT_NE(red.front(), red.back());
    EXPECT_NE(luma.front(), luma.back());
    // From the second shot on, every value stays strictly between 0 and 2048.
    for (size_t k = 1; k < red.size(); k++) {
        EXPECT_GT(red[k], 0) << k;
        EXPECT_LT(red[k], 2048) << k;
        EXPECT_GT(luma[k], 0) << k;
        EXPECT_LT(luma[k], 2048) << k;
    }
}

// An average is region 0's sum minus region 1's, over region 0's count minus region 1's: (5000 −
// 1000) / (50 − 10) = 100. When a count difference is zero or negative, or a sum difference
// negative, the average colour (sum over N) is used instead: 2000 / 1000 = 2.
TEST_F(WhiteBalanceControl, TwoRegionAveragesFallBackToTheAverageColourInsteadOfWrapping)
{
    const double N = 1000;
    struct Case {
        const char *name;
        void (*fill)(Metadata &);
        void (*get)(const Metadata &, double, double &, double &, double &);
        double red;
    } const cases[] = {
        {"high luminance between the regions",
         [](Metadata &m) {
             // A highlight region holds three channel sums and one luma count.
             m.whiteBalanceStats.highLuminance[0] = {{5000, 6000, 7000}, 50};
             m.whiteBalanceStats.highLuminance[1] = {{1000, 1000, 1000}, 10};
         },
         ControlAWB::getHLWAverages, 100.0},
        {"high luminance, region 1 counting more",
         [](Metadata &m) {
             // Region 1 counts 50 against region 0's 10, a negative difference, so red falls back
             // to 2.
             m.whiteBalanceStats.highLuminance[0] = {{5000, 6000, 7000}, 10};
             m.whiteBalanceStats.highLuminance[1] = {{1000, 1000, 1000}, 50};
         },
         ControlAWB::getHLWAverages, 2.0},
        {"high luminance, region 1 summing more",
         [](Metadata &m) {
             // Only red's sum difference is negative (500 − 1000), and red falls back to 2.
             m.whiteBalanceStats.highLuminance[0] = {{500, 6000, 7000}, 50};
             m.whiteBalanceStats.highLuminance[1] = {{1000, 1000, 1000}, 10};
         },
         ControlAWB::getHLWAverages, 2.0},
        {"white patch between the regions",
         [](Metadata &m) {
             // A white-patch region holds three sums and a count per channel: (9000 − 1000) / (40
             // − 20) = 400.
             m.whiteBalanceStats.whitePatch[0] = {{9000, 9000, 9000}, {40, 40, 40}};
             m.whiteBalanceStats.whitePatch[1] = {{1000, 1000, 1000}, {20, 20, 20}};
         },
         ControlAWB::getWPAverages, 400.0},
        {"white patch, region 1 counting more",
         [](Metadata &m) {
             m.whiteBalanceStats.whitePatch[0] = {{9000, 9000, 9000}, {40, 40, 40}};
             // Only red counts more in region 1 (60 against 40), and that is enough for red to
             // fall back.
             m.whiteBalanceStats.whitePatch[1] = {{1000, 1000, 1000}, {60, 20, 20}};
         },
         ControlAWB::getWPAverages, 2.0},
        {"white patch, no pixel in region 0",
         [](Metadata &m) { m.whiteBalanceStats.whitePatch[0] = {{9000, 9000, 9000}, {40, 0, 40}}; },
         ControlAWB::getWPAverages, 2.0},
        {"white patch, no red pixel in region 0",
         [](Metadata &m) { m.whiteBalanceStats.whitePatch[0] = {{9000, 9000, 9000}, {0, 40, 40}}; },
         ControlAWB::getWPAverages, 2.0},
        {"white patch, no blue pixel in region 0",
         [](Metadata &m) { m.whiteBalanceStats.whitePatch[0] = {{9000, 9000, 9000}, {40, 40, 0}}; },
         ControlAWB::getWPAverages, 2.0},
        {"white patch, one pixel of each in region 0 only",
         [](Metadata &m) { m.whiteBalanceStats.whitePatch[0] = {{300, 200, 100}, {1, 1, 1}}; },
         ControlAWB::getWPAverages, 300.0},
        {"high luminance, one pixel in region 0 only",
         [](Metadata &m) { m.whiteBalanceStats.highLuminance[0] = {{700, 600, 500}, 1}; },
         ControlAWB::getHLWAverages, 700.0},
    };
    // Where region 0 has one zero count and region 1 is empty, red reads the fallback 2 even with
    // its own count at 40 (9000 / 40 would be 225). So a zero count in any channel switches red to
    // the average colour; single pixels give the plain sums, 300 and 700.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An average colour of 2000, 3000 and 4000 over N = 1000 gives fallback values of 2, 3 and
        // 4.
        Metadata m = statistics(2000, 3000, 4000);
        c.fill(m);
        double r = 0, g = 0, b = 0;
        c.get(m, N, r, g, b);
        EXPECT_DOUBLE_EQ(c.red, r);
        EXPECT_TRUE(std::isfinite(g) && std::isfinite(b));
        // Every red stays below 1000, so no negative unsigned difference comes through as a huge
        // value.
        EXPECT_LT(r, 1000.0);
    }
}

TEST_F(WhiteBalanceControl, TheTargetShiftsTheCorrectionTemperature)
{
    makeCamera();
    auto *awb = registered<ControlAWB>(calibration());
    awb->setTargetTemperature(5000);
    // WB_NONE: the balances are set by hand, and the measured temperature is read back from them
    // rather than from statistics.
    awb->setCorrectionMode(ControlAWB::WB_NONE);
    // hand-set balances of a 6000 K scene relative to the 6500 K correction
    const std::vector<double> at6000 = awb->getTemperatureCorrections().getColorCorrection(6000).gains[0];
    const std::vector<double> at6500 = vovatest::neutralGains(6500);
    // Each balance is the 6000 K correction's gain over the neutral 6500 K one, the form the loop
    // itself produces from an estimate.
    awb->setRedBalance(at6000[0] / at6500[0]);
    awb->setBlueBalance(at6000[3] / at6500[3]);
    // All-zero statistics, unused in this mode.
    ASSERT_EQ(QOV_SUCCESS, awb->update(statistics(0, 0, 0)));
    EXPECT_NEAR(6000, awb->getMeasuredTemperature(), 1.0);  // not smoothed
    // 6000 + (6500 − 5000) = 7500: the target moves the correction by its distance from 6500 K,
    // and the gains programmed are the 7500 K correction's.
    EXPECT_NEAR(7500, awb->getCorrectionTemperature(), 1.0);
    const std::vector<double> expected = vovatest::neutralGains(7500);
    const ModuleWBC &wbc = module<ModuleWBC>();
    for (int c = 0; c < 4; c++)
        EXPECT_NEAR(expected[c], wbc.aWBGain[c], 1e-3) << c;
    // With this calibration the centre coefficient of the programmed matrix is 1.0.
    EXPECT_EQ(1.0, module<ModuleCCM>().aMatrix[4]);
}

// By hand (no estimate), with the target at 6500 K, the gains programmed are
// the hand-set balances applied each to its own gain of the 6500 K
// correction, even for a pair off the locus; the greens stay. Alike for the
// estimating loop and the PID loop.
template <class C> void expectHandSetBalancesScaleTheirOwnGains(C &awb, const ModuleWBC &wbc)
{
    // WB_NONE with the default 6500 K target, so the correction is the 6500 K one and only the
    // balances change the gains.
    awb.setCorrectionMode(ControlAWB::WB_NONE);
    ASSERT_EQ(6500.0, awb.getTargetTemperature());
    const std::vector<double> at6500 = awb.getTemperatureCorrections().getColorCorrection(6500).gains[0];
    for (const auto &[red, blue] : {std::pair{1.0, 1.0}, std::pair{1.3, 0.8}, std::pair{0.7, 1.25}}) {
        SCOPED_TRACE(red);
        awb.setRedBalance(red);
        awb.setBlueBalance(blue);
        // An all-zero Metadata is enough, since this mode does not use the statistics.
        ASSERT_EQ(QOV_SUCCESS, awb.update(Metadata{}));
        // The red gain is the balance times the 6500 K red gain, e.g. 1.3 × at6500[0]; index 3
        // works the same way with blue, and indexes 1 and 2 keep the 6500 K values.
        EXPECT_NEAR(red * at6500[0], wbc.aWBGain[0], 1e-9);
        EXPECT_NEAR(at6500[1], wbc.aWBGain[1], 1e-9);
        EXPECT_NEAR(at6500[2], wbc.aWBGain[2], 1e-9);
        EXPECT_NEAR(blue * at6500[3], wbc.aWBGain[3], 1e-9);
    }
}

TEST_F(WhiteBalanceControl, HandSetBalancesScaleTheirOwnGainsOfTheNeutralCorrection)
{
    makeCamera();
    expectHandSetBalancesScaleTheirOwnGains(*registered<ControlAWB>(calibration()), module<ModuleWBC>());
}

TEST_F(WhiteBalanceControl, PidHandSetBalancesScaleTheirOwnGainsOfTheNeutralCorrection)
{
    makeCamera();
    expectHandSetBalancesScaleTheirOwnGains(*registered<ControlAWB_PID>(calibration()), module<ModuleWBC>());
}

// The colour matrix follows the temperature: with a calibration whose
// matrices differ from point to point, the matrix and offsets programmed are
// the calibration's at the loop's correction temperature (the PID loop's at
// the temperature it measured).
template <class C> void expectTheMatrixFollowsTheTemperature(C &awb, const ModuleCCM &ccm, bool atMeasured)
{
    // Three points whose entries vary by index: coefficient [0][0] = 1 + 0.2i, [2][1] = −0.03i and
    // [2][2] = 1 − 0.1i, with offsets 2i, 0 and −i. The list is loaded after registration and
    // replaces the seven-point table.
    ParameterList list;
    vovatest::addCalibration(list, {3000, 6500, 9000});
    for (int i = 0; i < 3; i++) {
        const std::string n = std::to_string(i);
        list.addParameter(Parameter("WB_CCM_" + n, {std::to_string(1.0 + 0.2 * i), "0.05", "0", "0", "1", "0", "0",
                                                    std::to_string(-0.03 * i), std::to_string(1.0 - 0.1 * i)}),
                          true);
        list.addParameter(Parameter("WB_OFFSETS_" + n, {std::to_string(2 * i), "0", std::to_string(-i)}), true);
    }
    ASSERT_EQ(QOV_SUCCESS, awb.load(list));
    const double N = awb.imageTotalPixels;
    // A scene short of red and one short of blue (60/100/110 and 110/100/60) move the temperature
    // to either side.
    for (const auto &[r, b] : {std::pair{60.0, 110.0}, std::pair{110.0, 60.0}}) {
        SCOPED_TRACE(r);
        // Four shots let the estimate move before the matrix is compared.
        for (int shot = 0; shot < 4; shot++)
            ASSERT_EQ(QOV_SUCCESS, awb.update(statistics(r * N, 100 * N, b * N)));
        // The plain loop programs the matrix at its correction temperature, the PID loop at the
        // temperature it measured.
        const double at = atMeasured ? awb.getMeasuredTemperature() : awb.getCorrectionTemperature();
        const ColorCorrection expected = awb.getTemperatureCorrections().getColorCorrection(at);
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(expected.coefficients[i][j], ccm.aMatrix[3 * i + j], 1e-9) << i << j;
            EXPECT_NEAR(expected.offsets[0][i], ccm.aOffset[i], 1e-9) << i;
        }
        // [0][0] is exactly 1.0 only at the 3000 K point, so any other value shows the matrix did
        // not come from that point alone.
        EXPECT_NE(1.0, ccm.aMatrix[0]);
    }
}

TEST_F(WhiteBalanceControl, TheMatrixFollowsTheTemperature)
{
    makeCamera();
    auto *awb = registered<ControlAWB>(calibration());
    // WB_AC estimates from the average colour, the only statistic filled.
    awb->setCorrectionMode(ControlAWB::WB_AC);
    expectTheMatrixFollowsTheTemperature(*awb, module<ModuleCCM>(), false);
}

TEST_F(WhiteBalanceControl, PidTheMatrixFollowsTheTemperature)
{
    makeCamera();
    auto *pid = registered<ControlAWB_PID>(calibration());
    pid->setCorrectionMode(ControlAWB::WB_AC);
    expectTheMatrixFollowsTheTemperature(*pid, module<ModuleCCM>(), true);
}

// An estimated temperature sets both balances: the gains of its correction
// relative to those of the 6500 K correction.
TEST_F(WhiteBalanceControl, AnEstimateSetsBothBalancesFromItsCorrection)
{
    makeCamera();
    auto *awb = registered<ControlAWB>(calibration());
    awb->setCorrectionMode(ControlAWB::WB_AC);
    const double N = awb->imageTotalPixels;
    for (int shot = 0; shot < 12; shot++)  // the estimate all instances share settles on this scene
        ASSERT_EQ(QOV_SUCCESS, awb->update(statistics(50 * N, 100 * N, 80 * N)));
    const double E = awb->getMeasuredTemperature();
    // The estimate must have left 6500 K by over 100 K, so balances of 1 cannot pass the checks.
    ASSERT_GT(std::fabs(E - 6500.0), 100.0);
    const std::vector<double> at = awb->getTemperatureCorrections().getColorCorrection(E).gains[0];
    const std::vector<double> at6500 = awb->getTemperatureCorrections().getColorCorrection(6500).gains[0];
    // The red balance is the red gain at E over the red gain at 6500 K; the blue balance uses
    // index 3 the same way.
    EXPECT_NEAR(at[0] / at6500[0], awb->getRedBalance(), 1e-9);
    EXPECT_NEAR(at[3] / at6500[3], awb->getBlueBalance(), 1e-9);
    // The two balances differ, so they are not one shared scale factor.
    EXPECT_NE(awb->getRedBalance(), awb->getBlueBalance());
}

// Each estimating mode moves the estimate half way from where it stood to
// its measurement at every shot, and settles on the scene's temperature
// (empty white-patch and highlight regions: all three measure the average
// colour, and so does their combination). The hand-set balances of a
// 6000 K scene place the shared estimate first; the correction is held so
// that every shot measures alike.
TEST_F(WhiteBalanceControl, EachEstimateMovesHalfWayToTheSceneAtEveryShot)
{
    makeCamera();
    auto *awb = registered<ControlAWB>(calibration());
    // Cleared on the probe to hold the correction; the estimate still moves, as
    // getMeasuredTemperature shows.
    awb->doAwb = false;
    const double N = awb->imageTotalPixels;
    const std::vector<double> at6000 = awb->getTemperatureCorrections().getColorCorrection(6000).gains[0];
    const std::vector<double> at6500 = vovatest::neutralGains(6500);
    for (ControlAWB::Correction_Types mode :
         {ControlAWB::WB_AC, ControlAWB::WB_WP, ControlAWB::WB_HLW, ControlAWB::WB_COMBINED}) {
        SCOPED_TRACE(mode);
        // Each mode starts from the same 6000 K estimate, placed through hand-set balances.
        awb->setCorrectionMode(ControlAWB::WB_NONE);
        awb->setRedBalance(at6000[0] / at6500[0]);
        awb->setBlueBalance(at6000[3] / at6500[3]);
        ASSERT_EQ(QOV_SUCCESS, awb->update(statistics(0, 0, 0)));
        ASSERT_NEAR(6000, awb->getMeasuredTemperature(), 1.0);
        const double start = awb->getMeasuredTemperature();

        awb->setCorrectionMode(mode);
        // One shot in the mode from a start of 6000 towards a scene S gives 3000 + S / 2.
        ASSERT_EQ(QOV_SUCCESS, awb->update(statistics(50 * N, 100 * N, 80 * N)));
        const double first = awb->getMeasuredTemperature();
        // After 41 halvings the gap left is under 2^-41 of the first one, small enough for the
        // 1e-6 check on first.
        for (int shot = 0; shot < 40; shot++)
            ASSERT_EQ(QOV_SUCCESS, awb->update(statistics(50 * N, 100 * N, 80 * N)));
        const double scene = awb->getMeasuredTemperature();
        EXPECT_GT(std::fabs(scene - start), 100.0);
        // The settled value lies inside the calibration range, 3000 to 9000.
        EXPECT_GE(scene, kCalibration.front());
        EXPECT_LE(scene, kCalibration.back());
        EXPECT_NEAR(0.5 * start + 0.5 * scene, first, 1e-6);
    }
}

// Loading another calibration drops the correction kept for the last
// temperature: the same estimate then programs the new matrix.
TEST_F(WhiteBalanceControl, ANewCalibrationTakesEffectAtTheSameTemperature)
{
    makeCamera();
    auto *awb = registered<ControlAWB>(calibration());
    awb->setCorrectionMode(ControlAWB::WB_NONE);
    // Programs the matrix at the current estimate with the seven-point calibration, whose
    // coefficient [0][1] is 0.
    ASSERT_EQ(QOV_SUCCESS, awb->update(statistics(0, 0, 0)));
    EXPECT_EQ(0.0, module<ModuleCCM>().aMatrix[1]);

    ParameterList list = calibration();
    for (size_t i = 0; i < kCalibration.size(); i++)
        list.addParameter(Parameter("WB_CCM_" + std::to_string(i),
                                    {"1.5", "-0.25", "-0.25", "-0.5", "2", "-0.5", "0", "-1", "2"}),
                          true);
    // Every point gets the same matrix, so any temperature gives it.
    ASSERT_EQ(QOV_SUCCESS, awb->load(list));
    // Same mode, same balances and same estimate: only the reload can change what is programmed.
    // Index 1 now holds −0.25, and index 7 (row 2, column 1) holds −1.
    ASSERT_EQ(QOV_SUCCESS, awb->update(statistics(0, 0, 0)));
    EXPECT_EQ(-0.25, module<ModuleCCM>().aMatrix[1]);
    EXPECT_EQ(-1.0, module<ModuleCCM>().aMatrix[7]);
}

TEST_F(WhiteBalanceControl, TheCorrectionReachesEveryPipelineWithBothModules)
{
    makeCamera();
    ParameterList list = calibration();
    for (size_t i = 0; i < kCalibration.size(); i++) {
        const std::string n = std::to_string(i);
        list.addParameter(Parameter("WB_CCM_" + n, {"1.5", "-0.25", "-0.25", "-0.5", "2", "-0.5", "0", "-1", "2"}), true);
        list.addParameter(Parameter("WB_OFFSETS_" + n, {"1", "2", "3"}), true);
    }
    auto *awb = registered<ControlAWB>(list);
    // A second pipeline on the same sensor with both modules, and below it a third with only the
    // gains module; both are added to the loop.
    Pipeline second(camera->getConnection(), 1, camera->getSensor());
    auto *wbc = new ModuleWBC();
    auto *ccm = new ModuleCCM();
    ASSERT_EQ(QOV_SUCCESS, second.registerModule(wbc));
    ASSERT_EQ(QOV_SUCCESS, second.registerModule(ccm));
    Pipeline gainsOnly(camera->getConnection(), 1, camera->getSensor());
    auto *lone = new ModuleWBC();
    ASSERT_EQ(QOV_SUCCESS, gainsOnly.registerModule(lone));
    ASSERT_EQ(QOV_SUCCESS, awb->addPipeline(&second));
    ASSERT_EQ(QOV_SUCCESS, awb->addPipeline(&gainsOnly));

    // WB_NONE with the default balances, so the correction is the 6500 K one.
    awb->setCorrectionMode(ControlAWB::WB_NONE);
    ASSERT_EQ(QOV_SUCCESS, awb->update(statistics(0, 0, 0)));
    // The camera's own matrix module and the second pipeline's both get the matrix and the
    // offsets; offset index 2 is the third value, "3".
    for (ModuleCCM *m : {&module<ModuleCCM>(), ccm}) {
        EXPECT_EQ(-0.5, m->aMatrix[3]);  // row 1, column 0
        EXPECT_EQ(-1.0, m->aMatrix[7]);
        EXPECT_EQ(3.0, m->aOffset[2]);
        EXPECT_TRUE(m->isUpdateRequested());
    }
    const std::vector<double> gains = vovatest::neutralGains(6500);
    // The second pipeline's gains are the neutral 6500 K gains.
    EXPECT_NEAR(gains[3], wbc->aWBGain[3], 1e-5);
    EXPECT_EQ(1.0, lone->aWBGain[3]);  // no colour-matrix module: skipped
    EXPECT_FALSE(lone->isUpdateRequested());
}

// Offsets of 40, 0, 0 at every point. The first shot shows the inverse red offset of −40; a red
// average of 10 then lies below it, yet the measured temperature and all four gains stay finite.
TEST_F(WhiteBalanceControl, AChannelBelowTheInverseOffsetGivesNoNaN)
{
    makeCamera();
    ParameterList list = calibration();
    for (size_t i = 0; i < kCalibration.size(); i++)
        list.addParameter(Parameter("WB_OFFSETS_" + std::to_string(i), {"40", "0", "0"}), true);
    auto *awb = registered<ControlAWB>(list);
    const double N = awb->imageTotalPixels;
    ASSERT_EQ(QOV_SUCCESS, awb->update(statistics(100 * N, 100 * N, 100 * N)));
    // The inverse correction holds the offset negated, −40 for red.
    EXPECT_EQ(-40.0, awb->inverseCCM.offsets[0][0]);
    // red averages 10, below the offset of 40 that the inverse takes off
    ASSERT_EQ(QOV_SUCCESS, awb->update(statistics(10 * N, 100 * N, 100 * N)));
    EXPECT_TRUE(std::isfinite(awb->getMeasuredTemperature()));
    for (int c = 0; c < 4; c++)
        EXPECT_TRUE(std::isfinite(module<ModuleWBC>().aWBGain[c])) << c;
}

TEST_F(WhiteBalanceControl, PidRangesComeFromTheSixFiveHundredGains)
{
    makeCamera();
    ParameterList list = calibration();
    const int at6500 = 4;
    // Rewrites the 6500 K point's gains to red 2.0 and blue 0.5.
    list.addParameter(Parameter("WB_GAINS_" + std::to_string(at6500), {"2.0", "1", "1", "0.5"}), true);
    auto *pid = registered<ControlAWB_PID>(list);
    // Both controllers get the same range, 0.2 to 2.0.
    EXPECT_NEAR(0.2, pid->getRedState().flMinGain, 1e-7);
    EXPECT_EQ(2.0, pid->getRedState().flMaxGain);
    EXPECT_NEAR(0.2, pid->getBlueState().flMinGain, 1e-7);
    EXPECT_EQ(2.0, pid->getBlueState().flMaxGain);
    // The red integral starts at 0.2 / 0.1 = 2, so times Ki (0.1 in the modes test) it equals the
    // lower end of the range.
    EXPECT_NEAR(0.2 / 0.1, pid->getRedState().flIntegral, 1e-6);
    EXPECT_EQ(0.1, pid->getRedState().Kp);
    EXPECT_EQ(0.01, pid->getRedState().Kd);
}

TEST_F(WhiteBalanceControl, PidProcessesOneFrameInDelayPlusOne)
{
    makeCamera();
    ParameterList list = calibration();
    list.addParameter(Parameter("WB_FRAME_DELAY", "2"), true);
    auto *pid = registered<ControlAWB_PID>(list);
    const double N = pid->imageTotalPixels;
    std::vector<int> processed;
    vovatest::LogCapture log;
    // Shots are numbered from 1, so the expected vector reads as shot numbers.
    for (int shot = 1; shot <= 7; shot++) {
        // Cleared per shot: a requested gains update marks that shot as processed.
        module<ModuleWBC>().clearFlags();
        ASSERT_EQ(QOV_SUCCESS, pid->update(statistics(50 * N, 100 * N, 80 * N)));
        if (module<ModuleWBC>().isUpdateRequested())
            processed.push_back(shot);
    }
    // Delay 2 processes one frame in three. Shot 1 runs since the skipped count starts at 2; shots
    // 2 and 3 are skipped and logged as 0/2 and 1/2; shot 4 runs, and so on up to 7.
    EXPECT_EQ((std::vector<int>{1, 4, 7}), processed);
    EXPECT_TRUE(log.contains("INFO [VOVA_CTRL_AWB]: update() skipping frame - skipped 0/2")) << log.text();
    EXPECT_TRUE(log.contains("skipping frame - skipped 1/2")) << log.text();
}

// Both ends of the delay: 0 processes every frame, 200 one in 201.
TEST_F(WhiteBalanceControl, PidFrameDelayAtBothEndsOfItsRange)
{
    makeCamera();
    struct Case {
        const char *delay;
        int shots;
        std::vector<int> processed;
    } const cases[] = {{"0", 4, {1, 2, 3, 4}}, {"200", 403, {1, 202, 403}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delay);
        ParameterList list = calibration();
        list.addParameter(Parameter("WB_FRAME_DELAY", c.delay), true);
        // Collects the INFO lines of up to 403 shots; none is checked.
        vovatest::LogCapture quiet;
        // Each case registers a new loop with its own delay on the same camera; only this loop is
        // updated.
        auto *pid = registered<ControlAWB_PID>(list);
        const double N = pid->imageTotalPixels;
        std::vector<int> processed;
        for (int shot = 1; shot <= c.shots; shot++) {
            module<ModuleWBC>().clearFlags();
            ASSERT_EQ(QOV_SUCCESS, pid->update(statistics(50 * N, 100 * N, 80 * N)));
            if (module<ModuleWBC>().isUpdateRequested())
                processed.push_back(shot);
        }
        EXPECT_EQ(c.processed, processed);
    }
}

TEST_F(WhiteBalanceControl, PidModesTargetAndResets)
{
    makeCamera();
    auto *pid = registered<ControlAWB_PID>(calibration());
    // both controllers with the loop's constants
    for (const ControlAWB_PID::State *s : {&pid->getRedState(), &pid->getBlueState()}) {
        // Kp, Kd and Ki are the same for both controllers.
        EXPECT_EQ(0.1, s->Kp);
        EXPECT_EQ(0.01, s->Kd);
        EXPECT_EQ(0.1, s->Ki);
    }
    const double N = pid->imageTotalPixels;
    pid->setTargetTemperature(3000);
    // The PID loop keeps 6500 K as its target; setting 3000 has no effect on it.
    EXPECT_EQ(6500.0, pid->getTargetTemperature());

    // a grey measurement: both controllers at their set point
    ASSERT_EQ(QOV_SUCCESS, pid->update(statistics(100 * N, 100 * N, 100 * N)));
    EXPECT_TRUE(pid->hasConverged());
    EXPECT_EQ(pid->getMeasuredTemperature(), pid->getCorrectionTemperature());
    // too little red: the red gain goes up
    const double red = module<ModuleWBC>().aWBGain[0];
    // Red 50 against green 100 gives a ratio of 0.5.
    ASSERT_EQ(QOV_SUCCESS, pid->update(statistics(50 * N, 100 * N, 100 * N)));
    EXPECT_FALSE(pid->hasConverged());
    EXPECT_GT(module<ModuleWBC>().aWBGain[0], red);
    // The red gain is the neutral 6500 K red gain times the red balance.
    EXPECT_NEAR(vovatest::neutralGains(6500)[0] * pid->getRedBalance(), module<ModuleWBC>().aWBGain[0], 1e-5);

    // re-enabling resets both controllers' set points and flags, not their
    // integrals
    const double integral = pid->getRedState().flIntegral;
    ASSERT_TRUE(pid->getBlueState().bConverged);  // blue stayed at its set point
    // enableControl(true) on an already enabled loop still resets both controllers: it clears
    // their flags and last errors and keeps their integrals.
    pid->enableControl(true);
    EXPECT_FALSE(pid->getRedState().bConverged);
    EXPECT_EQ(0.0, pid->getRedState().flLastError);
    EXPECT_EQ(integral, pid->getRedState().flIntegral);
    EXPECT_FALSE(pid->getBlueState().bConverged);
    // With state resets off, a grey shot converges red again, and enabling no longer clears the
    // flag.
    pid->setResetStates(false);
    ASSERT_EQ(QOV_SUCCESS, pid->update(statistics(100 * N, 100 * N, 100 * N)));
    pid->enableControl(true);
    EXPECT_TRUE(pid->getRedState().bConverged);

    // a black frame changes nothing; an unknown mode fails
    const double gain = module<ModuleWBC>().aWBGain[3];
    ASSERT_EQ(QOV_SUCCESS, pid->update(statistics(0, 0, 0)));
    EXPECT_EQ(gain, module<ModuleWBC>().aWBGain[3]);
    EXPECT_TRUE(std::isfinite(pid->getMeasuredTemperature()));
    // Type 5 lies past the named types 0 to 4, and update returns OUT_OF_RANGE.
    pid->setCorrectionMode(static_cast<ControlAWB::Correction_Types>(5));
    EXPECT_EQ(QOV_ERROR_OUT_OF_RANGE, pid->update(statistics(100 * N, 100 * N, 100 * N)));
    // Through the camera, the same failure makes frame() fail and log the module's failed update.
    start();
    vovatest::LogCapture log;
    EXPECT_EQ(QOV_ERROR_FAILURE, frame());
    EXPECT_TRUE(log.contains("Failed to update module with id 0")) << log.text();
}

TEST_F(WhiteBalanceControl, PidWithoutEstimationTakesTheHandSetBalances)
{
    makeCamera();
    auto *pid = registered<ControlAWB_PID>(calibration());
    pid->setCorrectionMode(ControlAWB::WB_NONE);
    pid->setRedBalance(1.25);
    pid->setBlueBalance(0.8);
    ASSERT_EQ(QOV_SUCCESS, pid->update(statistics(0, 0, 0)));
    const std::vector<double> at6500 = vovatest::neutralGains(6500);
    // 1.25 and 0.8 scale the 6500 K red and blue gains, and the red balance reads back as set.
    EXPECT_NEAR(at6500[0] * 1.25, module<ModuleWBC>().aWBGain[0], 1e-4);
    EXPECT_NEAR(at6500[3] * 0.8, module<ModuleWBC>().aWBGain[3], 1e-4);
    EXPECT_EQ(1.25, pid->getRedBalance());
}

// The combined mode balances each channel against green: with the white
// patch and highlight regions empty every estimator falls back to the
// average colour, so too little red raises only the red gain, too little
// blue only the blue one.
TEST_F(WhiteBalanceControl, PidCombinedModeBalancesEachChannelAgainstGreen)
{
    makeCamera();
    auto *pid = registered<ControlAWB_PID>(calibration());
    pid->setCorrectionMode(ControlAWB::WB_COMBINED);
    const double N = pid->imageTotalPixels;
    // A grey shot leaves both controllers at their set point.
    ASSERT_EQ(QOV_SUCCESS, pid->update(statistics(100 * N, 100 * N, 100 * N)));
    EXPECT_TRUE(pid->hasConverged());
    const ModuleWBC &wbc = module<ModuleWBC>();
    double red = wbc.aWBGain[0], blue = wbc.aWBGain[3];
    ASSERT_EQ(QOV_SUCCESS, pid->update(statistics(50 * N, 100 * N, 100 * N)));
    EXPECT_GT(wbc.aWBGain[0], red);
    // Exact equality: with blue at green's level its gain does not move at all.
    EXPECT_DOUBLE_EQ(blue, wbc.aWBGain[3]);
    ASSERT_EQ(QOV_SUCCESS, pid->update(statistics(100 * N, 100 * N, 50 * N)));
    EXPECT_GT(wbc.aWBGain[3], blue);
}

// A shot whose three estimators see three different colours: the average
// colour grey, the white patch short of red, the highlights short of blue.
Metadata threeColours(double N)
{
    // Average colour 100 on each channel; with region 1 empty, the white patch gives (50000,
    // 100000, 100000) / 1000 = 50, 100, 100, and the highlights give 100, 100, 50.
    Metadata m = statistics(static_cast<QOV_UINT32>(100 * N), static_cast<QOV_UINT32>(100 * N),
                            static_cast<QOV_UINT32>(100 * N));
    m.whiteBalanceStats.whitePatch[0] = {{50 * 1000, 100 * 1000, 100 * 1000}, {1000, 1000, 1000}};
    m.whiteBalanceStats.highLuminance[0] = {{100 * 1000, 100 * 1000, 50 * 1000}, 1000};
    return m;
}

// Each estimating mode follows its own estimator, and the combined mode
// weighs the three 0.4 (white patch), 0.25 (average colour) and 0.35
// (highlights). The plain loop: each mode's measurement is read from the
// half-way step it makes from a hand-set 6000 K start.
TEST_F(WhiteBalanceControl, EachModeFollowsItsOwnEstimator)
{
    makeCamera();
    auto *awb = registered<ControlAWB>(calibration());
    awb->doAwb = false;
    const double N = awb->imageTotalPixels;
    const Metadata shot = threeColours(N);
    const std::vector<double> at6000 = awb->getTemperatureCorrections().getColorCorrection(6000).gains[0];
    const std::vector<double> at6500 = vovatest::neutralGains(6500);
    // Returns the start and the measurement. One shot moves half way, so the measurement is 2 ×
    // after − start: start 6000 and after 6400 give 6800.
    auto stepFrom6000 = [&](ControlAWB::Correction_Types mode) {
        awb->setCorrectionMode(ControlAWB::WB_NONE);
        awb->setRedBalance(at6000[0] / at6500[0]);
        awb->setBlueBalance(at6000[3] / at6500[3]);
        EXPECT_EQ(QOV_SUCCESS, awb->update(statistics(0, 0, 0)));
        const double start = awb->getMeasuredTemperature();
        awb->setCorrectionMode(mode);
        EXPECT_EQ(QOV_SUCCESS, awb->update(shot));
        return std::pair<double, double>(start, 2 * awb->getMeasuredTemperature() - start);
    };
    const double ac = stepFrom6000(ControlAWB::WB_AC).second;
    const double wp = stepFrom6000(ControlAWB::WB_WP).second;
    const double hlw = stepFrom6000(ControlAWB::WB_HLW).second;
    // short of red is bluer light, short of blue redder
    EXPECT_GT(wp, ac + 100);
    EXPECT_GT(ac, hlw + 100);
    const auto [start, combined] = stepFrom6000(ControlAWB::WB_COMBINED);
    // The combined measurement equals the weighted sum with weights 0.4, 0.25 and 0.35, which add
    // up to 1.
    EXPECT_NEAR(0.4 * wp + 0.25 * ac + 0.35 * hlw, combined, 1e-6) << start;

    // the PID loop: each mode drives its controllers with its estimator's ratios
    auto *pid = registered<ControlAWB_PID>(calibration());
    struct Mode {
        ControlAWB::Correction_Types mode;
        void (*get)(const Metadata &, double, double &, double &, double &);
    } const modes[] = {{ControlAWB::WB_AC, ControlAWB::getACAverages},
                       {ControlAWB::WB_WP, ControlAWB::getWPAverages},
                       {ControlAWB::WB_HLW, ControlAWB::getHLWAverages},
                       {ControlAWB::WB_COMBINED, nullptr}};
    std::set<std::pair<double, double>> gains;
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.mode);
        // The calibration is reloaded and the controllers reset before each mode, so every mode
        // starts alike.
        ASSERT_EQ(QOV_SUCCESS, pid->load(calibration()));
        pid->enableControl(true);  // fresh controllers
        pid->setCorrectionMode(m.mode);
        double R, G, B;
        // The expected averages come from the mode's own static function; for the combined mode
        // they are the per-channel weighted sum of all three.
        if (m.get) {
            m.get(shot, N, R, G, B);
        } else {
            double a[3][3];
            ControlAWB::getWPAverages(shot, N, a[0][0], a[0][1], a[0][2]);
            ControlAWB::getACAverages(shot, N, a[1][0], a[1][1], a[1][2]);
            ControlAWB::getHLWAverages(shot, N, a[2][0], a[2][1], a[2][2]);
            R = 0.4 * a[0][0] + 0.25 * a[1][0] + 0.35 * a[2][0];
            G = 0.4 * a[0][1] + 0.25 * a[1][1] + 0.35 * a[2][1];
            B = 0.4 * a[0][2] + 0.25 * a[1][2] + 0.35 * a[2][2];
        }
        // Copies of the states: PIDGain works through the pointer on the copy, and update must
        // reach the same balances from the loop's own states.
        ControlAWB_PID::State red = pid->getRedState(), blue = pid->getBlueState();
        // The red balance comes from R/G and the blue from B/G, each measured against green.
        const double rg = ControlAWB_PID::PIDGain(&red, R / G), bg = ControlAWB_PID::PIDGain(&blue, B / G);
        ASSERT_EQ(QOV_SUCCESS, pid->update(shot));
        EXPECT_DOUBLE_EQ(rg, pid->getRedBalance());
        EXPECT_DOUBLE_EQ(bg, pid->getBlueBalance());
        EXPECT_NEAR(vovatest::neutralGains(6500)[0] * rg, module<ModuleWBC>().aWBGain[0], 1e-5);
        EXPECT_NEAR(vovatest::neutralGains(6500)[3] * bg, module<ModuleWBC>().aWBGain[3], 1e-5);
        gains.insert({rg, bg});
    }
    // Four different balance pairs: no two modes give the same result on this shot.
    EXPECT_EQ(4u, gains.size());  // the four modes tell apart
}

// 1.0 and 2.5 give VOVA_CTRL_AWB-PID; 2.6, 3.0 and 1.7 give VOVA_CTRL_AWB; each version also gives
// VOVA_CTRL_LSH.
TEST(WhiteBalanceFactory, ThePidLoopUpToMinor5OfMajor2TheirPlanckianAfter)
{
    struct Case {
        unsigned major, minor;
        const char *awb;
    } const cases[] = {{1, 0, "VOVA_CTRL_AWB-PID"}, {2, 5, "VOVA_CTRL_AWB-PID"}, {2, 6, "VOVA_CTRL_AWB"},
                       {3, 0, "VOVA_CTRL_AWB"},     {1, 7, "VOVA_CTRL_AWB"}};
    for (const Case &c : cases) {
        // The test deletes every returned module once its ID and name are read.
        std::list<ControlModule *> loops = CameraFactory::controlModulesFromHWVersion(c.major, c.minor);
        std::string awb, lsh;
        for (ControlModule *loop : loops) {
            if (loop->getModuleID() == CTRL_AWB)
                awb = loop->getLoggingName();
            if (loop->getModuleID() == CTRL_LSH)
                lsh = loop->getLoggingName();
            delete loop;
        }
        EXPECT_EQ(c.awb, awb) << c.major << "." << c.minor;
        EXPECT_EQ("VOVA_CTRL_LSH", lsh);
    }
}

}  // namespace
