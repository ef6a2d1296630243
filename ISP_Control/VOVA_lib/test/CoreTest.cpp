// The core's pieces one by one: identifiers and module bases, the module
// and loop registries, the driver connection, the sensor wrapper, the
// pipeline's update bookkeeping and driver queries, shots, the camera
// factory and the timing hooks.
#include <cerrno>
#include <iterator>
#include <list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vova/Camera.h"
#include "vova/CameraFactory.h"
#include "vova/Connection.h"
#include "vova/Control.h"
#include "vova/ModuleBLC.h"
#include "vova/ModuleIIF.h"
#include "vova/ModuleOUT.h"
#include "vova/PerfTime.h"
#include "vova/Pipeline.h"
#include "vova/Sensor.h"
#include "vova/Shot.h"
#include "vova_test_support.h"

using namespace VOVA;

namespace {

// A control loop that records when it runs and can be told to fail.
template <ControlID ID> class RecordingLoop : public ControlModuleBase<ID> {
public:
    // Keeps the caller's vector rather than a copy, so several loops can append to one shared
    // vector and a test can read the order they ran in. The flag makes load, save, update and
    // configureStatistics all report failure; the name "TEST_LOOP" is what the printState and
    // printAllState checks look for.
    RecordingLoop(std::vector<int> *runs, bool fail = false)
        : ControlModuleBase<ID>("TEST_LOOP"), m_runs(runs), m_fail(fail)
    {
    }
    // The parameters are ignored: the result depends only on the failing flag, which is how
    // loadAll and loadControlModule are shown to pass on a single loop's failure.
    QOV_RESULT load(const ParameterList &) override { return m_fail ? QOV_ERROR_FAILURE : QOV_SUCCESS; }
    // Counts every call, including failing ones, so a test can tell that a collective save still
    // reached this loop. The counter is mutable because save is const.
    QOV_RESULT save(ParameterList &, ModuleBase::SaveType) const override
    {
        saves++;
        return m_fail ? QOV_ERROR_FAILURE : QOV_SUCCESS;
    }
    QOV_RESULT programCorrection() override { return QOV_SUCCESS; }
    // Records the identifier before reporting the result, so a failing loop still shows up in the
    // run order. That is how the registry tests see that one loop's failure does not stop the
    // loops after it.
    QOV_RESULT update(const Metadata &) override
    {
        m_runs->push_back(ID);
        return m_fail ? QOV_ERROR_FAILURE : QOV_SUCCESS;
    }
    // Counted on every call, failing or not, so that configureStatistics on the registry can be
    // shown to try each loop.
    QOV_RESULT configureStatistics() override
    {
        configured++;
        return m_fail ? QOV_ERROR_FAILURE : QOV_SUCCESS;
    }
    // Never converged, so nothing in the registry can skip this loop for having settled.
    bool hasConverged() const override { return false; }
    // Counts the calls to init. Registering the same object twice must leave this at 1, which
    // shows init runs only when the object is new to the camera.
    void init() override { inits++; }
    // Lets a test clear the failure on a loop that is already registered, without registering it
    // again.
    void setFailing(bool fail) { m_fail = fail; }
    // Public counters that the tests read directly after calling the registry's collective
    // operations.
    int inits = 0;
    mutable int saves = 0;
    int configured = 0;

private:
    // Not owned: the vector must outlive every call to update that appends to it.
    std::vector<int> *m_runs;
    bool m_fail;
};

// A setup module that can be told to fail its set-up or its save.
class FailingBLC : public ModuleBLC {
public:
    using ModuleBLC::save;
    // A set-up failure returns before the base set-up runs, so the module's figures never reach
    // the pipeline on that attempt.
    QOV_RESULT setup() override { return failSetup ? QOV_ERROR_FAILURE : ModuleBLC::setup(); }
    // The using-declaration above keeps the base class's other save overloads visible, so that
    // overriding this one does not hide them.
    QOV_RESULT save(ParameterList &parameters, ModuleBase::SaveType t) const override
    {
        // The failure is checked before the base save runs, so a failing save writes none of this
        // module's keys.
        return failSave ? QOV_ERROR_FAILURE : ModuleBLC::save(parameters, t);
    }
    bool failSetup = false;
    bool failSave = false;
};

/*-------------------------------------------------------------------------
 * Identifiers and bases
 *-------------------------------------------------------------------------*/

TEST(ModuleIds, NamesOfTheIdentifiers)
{
    // Looks up setup identifiers by name, including the last two by number. One past the last and
    // a negative value both fall back to the same fixed text instead of reading outside the table.
    EXPECT_STREQ("STP_IIF", ModuleBase::setupIDName(STP_IIF));
    EXPECT_STREQ("STP_HDR", ModuleBase::setupIDName(static_cast<SetupID>(27)));
    EXPECT_STREQ("STP_OUT", ModuleBase::setupIDName(static_cast<SetupID>(28)));
    EXPECT_STREQ("unkown-setupID", ModuleBase::setupIDName(static_cast<SetupID>(29)));
    EXPECT_STREQ("unkown-setupID", ModuleBase::setupIDName(static_cast<SetupID>(-1)));
    // Control identifiers are looked up the same way, and an identifier past the table gets its
    // own fallback text.
    EXPECT_STREQ("CTRL_LSH", ModuleBase::controlIDName(static_cast<ControlID>(6)));
    EXPECT_STREQ("CTRL_AUX2", ModuleBase::controlIDName(CTRL_AUX2));
    EXPECT_STREQ("unkown-controlID", ModuleBase::controlIDName(static_cast<ControlID>(9)));
    // The static identifier of the class and the identifier reported by an instance agree.
    EXPECT_EQ(STP_BLC, ModuleBLC::id);
    EXPECT_EQ(STP_OUT, ModuleOUT().getModuleID());
}

// Covers the rules for a loop's pipeline list and owner. Null is refused. A pipeline already in
// the list is refused. The owner must already be in the list. The current owner cannot be removed.
// Removing a pipeline that is not in the list reports that it is not there.
TEST(ModuleBases, ControlLoopPipelinesAndOwner)
{
    std::vector<int> runs;
    RecordingLoop<CTRL_AE> loop(&runs);
    // The two pointer values only need to differ, so the loop can tell the two pipelines apart.
    Pipeline *a = reinterpret_cast<Pipeline *>(0x1000), *b = reinterpret_cast<Pipeline *>(0x2000);
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, loop.addPipeline(nullptr));
    EXPECT_EQ(QOV_SUCCESS, loop.addPipeline(a));
    EXPECT_EQ(QOV_ERROR_ALREADY_EXISTS, loop.addPipeline(a));
    EXPECT_EQ(1u, loop.getPipelines().size());
    EXPECT_EQ(QOV_SUCCESS, loop.addPipeline(b));
    // A loop has no sensor until it has an owner; the Registries test below shows the sensor
    // coming from the owner once the camera has set it.
    EXPECT_EQ(nullptr, loop.getPipelineOwner());
    EXPECT_EQ(nullptr, loop.getSensor());
    // This pipeline was never added to the list, so it cannot become the owner.
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, loop.setPipelineOwner(reinterpret_cast<Pipeline *>(0x3000)));
    EXPECT_EQ(QOV_SUCCESS, loop.setPipelineOwner(a));
    EXPECT_EQ(a, loop.getPipelineOwner());
    // The owner is held in place: it must first be cleared with a null owner before it can be
    // removed.
    EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, loop.removePipeline(a));
    EXPECT_EQ(QOV_SUCCESS, loop.removePipeline(b));
    // b was removed on the line before, so removing it again fails as not found.
    EXPECT_EQ(QOV_ERROR_NOT_INITIALISED, loop.removePipeline(b));
    EXPECT_EQ(QOV_SUCCESS, loop.setPipelineOwner(nullptr));
    EXPECT_EQ(QOV_SUCCESS, loop.removePipeline(a));
    // clearing drops every pipeline and the owner with them
    EXPECT_EQ(QOV_SUCCESS, loop.addPipeline(a));
    EXPECT_EQ(QOV_SUCCESS, loop.addPipeline(b));
    EXPECT_EQ(QOV_SUCCESS, loop.setPipelineOwner(b));
    // Clearing empties the list and the owner together, so no owner is left pointing outside the
    // list.
    loop.clearPipelines();
    EXPECT_TRUE(loop.getPipelines().empty());
    EXPECT_EQ(nullptr, loop.getPipelineOwner());
    EXPECT_EQ(QOV_SUCCESS, loop.addPipeline(b));
    std::ostringstream os;
    // A loop prints its name, then its config section, and starts out enabled.
    loop.printState(os);
    EXPECT_EQ("  TEST_LOOP:\n    config:\n      enabled = 1\n", os.str());
}

// A setup module's flags are exercised before it belongs to any pipeline.
TEST(ModuleBases, FlagsOfASetupModule)
{
    ModuleBLC blc;
    EXPECT_FALSE(blc.isUpdateRequested());
    blc.requestUpdate();
    EXPECT_TRUE(blc.isUpdateRequested());
    vovatest::LogCapture log;
    // Set-up needs a pipeline. Without one it fails as being in the wrong state and logs under the
    // module's name.
    EXPECT_EQ(QOV_ERROR_WRONG_STATE, blc.setup());
    EXPECT_TRUE(log.contains("ERROR [VOVA_MOD_BLC]: setup():")) << log.text();
    EXPECT_TRUE(log.contains("pipeline not set!")) << log.text();
    // clearFlags resets both the update request and the set-up flag.
    blc.clearFlags();
    EXPECT_FALSE(blc.isUpdateRequested());
    EXPECT_FALSE(blc.isSetup());
    EXPECT_EQ(NORMAL, blc.getPriority());
    std::ostringstream os;
    // The stream operator prints the module's name line. The other module tests read set-up
    // through the pipeline's MC structure instead.
    os << blc;
    EXPECT_EQ("  VOVA_MOD_BLC:\n", os.str());
}

// With the timing hooks switched off, every hook accepts null or dummy arguments, writes nothing
// to the log and leaves the hooks unavailable.
TEST(TimingHooks, SwitchedOff)
{
    vovatest::LogCapture log;
    EXPECT_FALSE(LOG_Perf_Available());
    LOG_Perf_Out(nullptr, nullptr, nullptr, 0);
    LOG_Perf_In("x", "y", "z", 1);
    LOG_Perf_Register(static_cast<const char *>(nullptr), true);
    LOG_Perf_Register(static_cast<const ModuleBase *>(nullptr), false);
    LOG_Perf_Summary();
    EXPECT_FALSE(LOG_Perf_Available());
    EXPECT_EQ("", log.text());
}

/*-------------------------------------------------------------------------
 * Registries
 *-------------------------------------------------------------------------*/

class Registries : public vovatest::BoardTest {};

TEST_F(Registries, TheSameObjectRegisteredTwiceStaysInPlace)
{
    // A default sensor has no chip behind it. That is enough here, because only the registries are
    // tested.
    Sensor sensor;
    Camera camera(0, &sensor);
    Pipeline *p = camera.getPipeline();
    ModuleBLC *blc = new ModuleBLC();
    ASSERT_EQ(QOV_SUCCESS, p->registerModule(blc));
    {
        vovatest::LogCapture log;
        // The second registration of the same pointer succeeds and logs nothing, so the module is
        // neither replaced nor deleted.
        EXPECT_EQ(QOV_SUCCESS, p->registerModule(blc));
        EXPECT_EQ("", log.text());
    }
    EXPECT_EQ(blc, p->getModule(STP_BLC));
    blc->ui32SystemBlack = 7;  // still alive: not deleted by the second registration
    ModuleBLC *other = new ModuleBLC();
    vovatest::LogCapture log;
    // A different object with the same identifier does replace the first. It only warns, naming
    // the identifier by its number.
    EXPECT_EQ(QOV_SUCCESS, p->registerModule(other));
    EXPECT_TRUE(log.contains("WARNING [VOVA_PIPELINE]: registerModule() Module with id = 2 was previously registered"));
    EXPECT_EQ(other, p->getModule(STP_BLC));
    // Registration hands the pipeline to the module, which is what later lets it set itself up.
    EXPECT_EQ(p, other->getPipeline());

    std::vector<int> runs;
    auto *loop = new RecordingLoop<CTRL_AE>(&runs);
    // Registration through the camera makes the camera's pipeline the loop's owner, and gives the
    // loop the camera's sensor.
    ASSERT_EQ(QOV_SUCCESS, camera.registerControlModule(loop));
    // A repeat registration of the same loop succeeds without calling init again; inits stays at 1
    // below.
    EXPECT_EQ(QOV_SUCCESS, camera.registerControlModule(loop));
    EXPECT_EQ(loop, camera.getControlModule(CTRL_AE));
    EXPECT_EQ(1, loop->inits);
    EXPECT_EQ(p, loop->getPipelineOwner());
    EXPECT_EQ(&sensor, loop->getSensor());
}

TEST_F(Registries, ControlLoopsRunInIdOrderAndEveryOneIsTried)
{
    std::vector<int> runs;
    Control control;
    // AE fails its update. The other three succeed, so any run that includes AE reports failure.
    auto *ae = new RecordingLoop<CTRL_AE>(&runs, true);
    auto *awb = new RecordingLoop<CTRL_AWB>(&runs);
    auto *lsh = new RecordingLoop<CTRL_LSH>(&runs);
    auto *tnm = new RecordingLoop<CTRL_TNM>(&runs);
    // Registered out of identifier order, so the run order below has to come from the identifiers,
    // not from the order of registration.
    for (ControlModule *m : std::initializer_list<ControlModule *>{lsh, ae, tnm, awb})
        ASSERT_EQ(QOV_SUCCESS, control.registerControlModule(m, nullptr));
    // A disabled loop is left out of the bulk runs below, but runControlModule still runs it.
    tnm->enableControl(false);
    // LSH only updates on request, so a run for UPDATE_SHOT leaves it out.
    lsh->setUpdateType(UPDATE_REQUEST);
    Metadata metadata{};
    {
        vovatest::LogCapture log;
        // AE fails, yet AWB still runs. The run as a whole reports failure and logs AE by its
        // identifier.
        EXPECT_EQ(QOV_ERROR_FAILURE, control.runControlModules(UPDATE_SHOT, metadata));
        EXPECT_TRUE(log.contains("Failed to update module with id 1")) << log.text();
    }
    // AWB runs before AE, so its identifier is lower. TNM is absent because it is disabled, and
    // LSH because it only updates on request.
    EXPECT_EQ((std::vector<int>{CTRL_AWB, CTRL_AE}), runs);
    runs.clear();
    vovatest::LogCapture log;
    // The overload without an update type also runs the request-only LSH, after AE, so LSH has the
    // higher identifier.
    EXPECT_EQ(QOV_ERROR_FAILURE, control.runControlModules(metadata));
    EXPECT_EQ((std::vector<int>{CTRL_AWB, CTRL_AE, CTRL_LSH}), runs);
    runs.clear();
    // Running one loop by identifier ignores the enabled flag: the disabled TNM still runs.
    EXPECT_EQ(QOV_SUCCESS, control.runControlModule(CTRL_TNM, metadata));
    EXPECT_EQ(std::vector<int>{CTRL_TNM}, runs);
    // loadAll fails because AE's load fails.
    EXPECT_EQ(QOV_ERROR_FAILURE, control.loadAll(ParameterList()));
    ParameterList saved;
    // one loop alone answers for itself
    EXPECT_EQ(QOV_ERROR_FAILURE, control.loadControlModule(CTRL_AE, ParameterList()));
    EXPECT_EQ(QOV_SUCCESS, control.loadControlModule(CTRL_AWB, ParameterList()));
    EXPECT_EQ(QOV_ERROR_FAILURE, control.saveControlModule(CTRL_AE, saved, ModuleBase::SAVE_VAL));
    // The count is taken first, so the check below shows exactly one more save from the
    // single-loop call.
    const int awbSaves = awb->saves;
    EXPECT_EQ(QOV_SUCCESS, control.saveControlModule(CTRL_AWB, saved, ModuleBase::SAVE_VAL));
    EXPECT_EQ(awbSaves + 1, awb->saves);
    // For an identifier that was never registered, save reports a plain failure, while load and
    // run report an invalid argument; all three log that the module was not found.
    EXPECT_EQ(QOV_ERROR_FAILURE, control.saveControlModule(CTRL_AF, saved, ModuleBase::SAVE_VAL));
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, control.loadControlModule(CTRL_AF, ParameterList()));
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, control.runControlModule(CTRL_AF, metadata));
    // A null module is refused and logged.
    EXPECT_EQ(QOV_ERROR_FAILURE, control.registerControlModule(nullptr, nullptr));
    EXPECT_TRUE(log.contains("Module with id 2 not found.")) << log.text();
    EXPECT_TRUE(log.contains("NULL module provided")) << log.text();
}

// Saving, configuring the statistics and handing a pipeline to the loops try
// every loop, and fail when any one fails.
TEST_F(Registries, CollectiveOperationsTryEveryLoop)
{
    std::vector<int> runs;
    Control control;
    // AE fails, AWB succeeds: each collective call below must still reach AWB.
    auto *ae = new RecordingLoop<CTRL_AE>(&runs, true);
    auto *awb = new RecordingLoop<CTRL_AWB>(&runs);
    ASSERT_EQ(QOV_SUCCESS, control.registerControlModule(ae, nullptr));
    ASSERT_EQ(QOV_SUCCESS, control.registerControlModule(awb, nullptr));
    ParameterList saved;
    {
        vovatest::LogCapture log;
        // Both calls fail because of AE, yet AWB's counters show it was saved and configured once
        // each.
        EXPECT_EQ(QOV_ERROR_FAILURE, control.saveAll(saved, ModuleBase::SAVE_VAL));
        EXPECT_EQ(QOV_ERROR_FAILURE, control.configureStatistics());
        EXPECT_TRUE(log.contains("Failed to save module with id 1")) << log.text();
        EXPECT_TRUE(log.contains("Failed to configure the statistics for module withid 1")) << log.text();
    }
    EXPECT_EQ(1, awb->saves);
    EXPECT_EQ(1, awb->configured);
    // With the failure cleared both calls pass. AE's save count is 2, because its earlier failed
    // save was counted too.
    ae->setFailing(false);
    EXPECT_EQ(QOV_SUCCESS, control.saveAll(saved, ModuleBase::SAVE_VAL));
    EXPECT_EQ(QOV_SUCCESS, control.configureStatistics());
    EXPECT_EQ(2, ae->saves);
    EXPECT_EQ(2, awb->configured);

    Pipeline *a = reinterpret_cast<Pipeline *>(0x1000), *b = reinterpret_cast<Pipeline *>(0x2000);
    // Each loop gets pipeline a and then makes it its owner. Both calls succeed only because a was
    // added first.
    EXPECT_EQ(QOV_SUCCESS, control.addPipelineToAll(a));
    EXPECT_EQ(QOV_SUCCESS, control.setPipelineOwnerToAll(a));
    EXPECT_EQ(a, ae->getPipelineOwner());
    EXPECT_EQ(a, awb->getPipelineOwner());
    vovatest::LogCapture log;
    // Both loops already hold a, so both refuse it, and the log counts the 2 refusals.
    EXPECT_EQ(QOV_ERROR_FAILURE, control.addPipelineToAll(a));  // already held by both
    // b was never added, so neither loop accepts it as owner, and each keeps a.
    EXPECT_EQ(QOV_ERROR_FAILURE, control.setPipelineOwnerToAll(b));  // held by neither
    EXPECT_TRUE(log.contains("Failed to add pipeline to 2 modules")) << log.text();
    EXPECT_TRUE(log.contains("Failed to set pipeline owner to 2 modules")) << log.text();
    EXPECT_EQ(a, awb->getPipelineOwner());
    std::ostringstream os;
    control.printAllState(os);
    // Counts the occurrences of the loop name in the printed state. Each search starts one
    // character past the last match, so each loop's block counts once: 2 for the two loops.
    EXPECT_EQ(2u, [&] {
        size_t n = 0;
        for (size_t at = os.str().find("TEST_LOOP:"); at != std::string::npos; at = os.str().find("TEST_LOOP:", at + 1))
            n++;
        return n;
    }());
}

/*-------------------------------------------------------------------------
 * Driver connection
 *-------------------------------------------------------------------------*/

class Connections : public vovatest::BoardTest {};

TEST_F(Connections, OneDriverConnectionForAllReferences)
{
    {
        // Two references share one driver connection: the counter reads 2 and the driver sees a
        // single live connection.
        CI_Connection first;
        CI_Connection second;
        EXPECT_EQ(2, first.getNConnections());
        EXPECT_EQ(first.getConnection(), second.getConnection());
        EXPECT_EQ(1u, driver->liveObjects().connections);
    }
    // When the last reference is destroyed, the driver connection is closed.
    EXPECT_EQ(0u, driver->liveObjects().connections);
    // The driver refuses the next opening only. The reference below therefore gets no connection
    // and a count of 0, and logs the driver's return value.
    driver->refuseOpen();
    vovatest::LogCapture log;
    CI_Connection refused;
    EXPECT_EQ(nullptr, refused.getConnection());
    EXPECT_EQ(0, refused.getNConnections());
    EXPECT_TRUE(log.contains("Unable to initialize connection to CI")) << log.text();
    EXPECT_TRUE(log.contains("Failed to connect (returned 3)")) << log.text();
    // The refusal was used up by the reference above, so the camera's own connection opens.
    Camera camera(0);
    EXPECT_EQ(Camera::CAM_CONNECTED, camera.state);  // the refusal was for one opening only
}

// A close with no reference left is refused and counts nothing: the next
// reference still opens the driver, and the last one closes it.
TEST_F(Connections, ACloseWithoutAReferenceIsRefusedAndCountsNothing)
{
    {
        vovatest::LogCapture log;
        // A close with no reference fails and logs the bad counter. The next reference below still
        // sees a count of 1, so the failed close did not change it.
        EXPECT_EQ(QOV_ERROR_FAILURE, CI_Connection::disconnect());
        EXPECT_TRUE(log.contains("Unable to close connection to CI (invalid connection counter)")) << log.text();
    }
    {
        CI_Connection reference;
        EXPECT_NE(nullptr, reference.getConnection());
        EXPECT_EQ(1, reference.getNConnections());
        EXPECT_EQ(1u, driver->liveObjects().connections);
    }
    EXPECT_EQ(0u, driver->liveObjects().connections);
}

/*-------------------------------------------------------------------------
 * Sensor wrapper
 *-------------------------------------------------------------------------*/

class SensorWrapper : public vovatest::BoardTest {};

TEST_F(SensorWrapper, ConstructionFiguresAreTheKeysInMicroseconds)
{
    // Built without an identifier, the sensor has no chip. It keeps its construction figures and
    // stays in the error state.
    Sensor sensor;
    // Figures are kept in microseconds: 35000 here is saved below as "35" under the millisecond
    // key.
    EXPECT_EQ(35000u, sensor.getExposure());
    EXPECT_EQ(0u, sensor.getMinExposure());
    // The longest exposure is 5000000 microseconds, which is the millisecond range [0,5000]
    // reported with the defaults below.
    EXPECT_EQ(5000000u, sensor.getMaxExposure());
    EXPECT_DOUBLE_EQ(128.0, sensor.getMaxGain());
    EXPECT_EQ(Sensor::SENSOR_ERROR, sensor.getState());
    EXPECT_EQ(1280u, sensor.uiWidth);
    EXPECT_EQ(525u, sensor.nVTot);
    ParameterList saved;
    EXPECT_EQ(QOV_SUCCESS, sensor.save(saved, ModuleBase::SAVE_VAL));
    EXPECT_EQ("35", saved.getParameter("SENSOR_EXPOSURE_MS")->getString(0));
    EXPECT_EQ((std::vector<std::string>{"1280", "720"}), saved.getParameter("SENSOR_ACTIVE_SIZE")->getValues());
    EXPECT_EQ("// Sensor information", saved.getGroup("Sensor").header);
    // The "Sensor" group holds 8 keys, the same 8 that the key tests below check one by one.
    EXPECT_EQ(8u, saved.getGroup("Sensor").parameters.size());
    ParameterList defaults;
    sensor.save(defaults, ModuleBase::SAVE_DEF);
    EXPECT_EQ("double range=[0,5000]", defaults.getParameter("SENSOR_EXPOSURE_MS")->getInfo());
    // A name must match a table entry exactly: a plain prefix of an entry's name gives -1.
    EXPECT_EQ(0, Sensor::GetSensorId("IIF Datagen"));
    EXPECT_EQ(12, Sensor::GetSensorId("OV5695_0"));
    EXPECT_EQ(-1, Sensor::GetSensorId("OV5695"));
    // A state value outside the enumeration is named "UNKNOWN".
    EXPECT_STREQ("UNKNOWN", Sensor::StateName(static_cast<Sensor::State>(9)));
    const std::pair<Sensor::State, const char *> states[] = {{Sensor::SENSOR_ERROR, "SENSOR_ERROR"},
                                                            {Sensor::SENSOR_INITIALIZED, "SENSOR_INITIALIZED"},
                                                            {Sensor::SENSOR_ENABLED, "SENSOR_ENABLED"},
                                                            {Sensor::SENSOR_CONFIGURED, "SENSOR_CONFIGURED"}};
    for (const auto &[state, name] : states)
        EXPECT_STREQ(name, Sensor::StateName(state));
}

// A sensor whose programmed exposure and gain a test sets.
class FigureSensor : public Sensor {
public:
    // Sets the protected programmed figures directly. Saves and the global setup then read them
    // without any chip.
    FigureSensor(QOV_UINT32 exposure, double gain)
    {
        programmedExposure = exposure;
        programmedGain = gain;
    }
};

// A wrapper that counts as streaming but whose handle is gone: the sensor
// library refuses every call on it.
class StreamingWithoutHandle : public Sensor {
public:
    // A default-built sensor has no handle. Forcing the streaming state gives a wrapper that
    // accepts stop requests, while the sensor library refuses each call it passes on.
    StreamingWithoutHandle() { state = SENSOR_ENABLED; }
};

// Every figure distinct and away from its default: each reaches its own saved
// key and its own field of the global setup.
TEST_F(SensorWrapper, EveryFigureReachesItsKeyAndTheGlobalSetup)
{
    // 12345 microseconds is saved as "12.345" milliseconds. Each figure differs from its default,
    // so a key that read the wrong field would show it.
    FigureSensor sensor(12345, 3.5);
    sensor.uiWidth = 1000;
    sensor.uiHeight = 600;
    sensor.uiImager = 2;
    sensor.nVTot = 777;
    sensor.eBayerFormat = MOSAIC_GBRG;
    sensor.uiBitDepth = 12;
    sensor.flFrameRate = 24.5;
    sensor.uiWellDepth = 6000;
    sensor.flReadNoise = 2.25;
    sensor.eHDRMode = HDR_ALTERNATE_ROW;
    sensor.bLongExpFirst = true;
    sensor.ui32LineGap = 9;
    ParameterList saved;
    ASSERT_EQ(QOV_SUCCESS, sensor.save(saved, ModuleBase::SAVE_VAL));
    const std::pair<const char *, std::vector<std::string>> keys[] = {
        {"SENSOR_EXPOSURE_MS", {"12.345"}}, {"SENSOR_GAIN", {"3.5"}},          {"SENSOR_BITDEPTH", {"12"}},
        {"SENSOR_WELL_DEPTH", {"6000"}},    {"SENSOR_READ_NOISE", {"2.25"}},   {"SENSOR_FRAME_RATE", {"24.5"}},
        {"SENSOR_ACTIVE_SIZE", {"1000", "600"}}, {"SENSOR_VTOT", {"777"}},
    };
    for (const auto &k : keys)
        EXPECT_EQ(k.second, saved.getParameter(k.first)->getValues()) << k.first;

    // The pipeline takes its figures from this sensor when it is built, using context 1 of the
    // driver connection.
    CI_Connection connection;
    Pipeline pipeline(connection.getConnection(), 1, &sensor);
    ASSERT_EQ(VOVA_Ctx_INIT, pipeline.getStatus());
    EXPECT_EQ(1, pipeline.getCIPipeline()->config.ui8Context);
    // Width and height come from the sensor: 1000 for the display width and 600 for the encoder
    // height.
    EXPECT_EQ(1000u, pipeline.getMaxDisplayWidth());
    EXPECT_EQ(600u, pipeline.getMaxEncoderHeight());
    EXPECT_EQ(2, pipeline.getCIPipeline()->sImagerInterface.ui8Imager);
    const Global_Setup g = pipeline.getGlobalSetup();
    EXPECT_EQ(1000u, g.ui32Sensor_width);
    EXPECT_EQ(600u, g.ui32Sensor_height);
    EXPECT_EQ(12u, g.ui32Sensor_bitdepth);
    EXPECT_EQ(2u, g.ui32Sensor_imager);
    EXPECT_DOUBLE_EQ(3.5, g.fSensor_gain);
    EXPECT_EQ(6000u, g.ui32Sensor_well_depth);
    EXPECT_EQ(MOSAIC_GBRG, g.eSensor_bayer_format);
    EXPECT_DOUBLE_EQ(2.25, g.fSensor_read_noise);
    EXPECT_EQ(HDR_ALTERNATE_ROW, g.eSensorHDRMode);
    EXPECT_EQ(QOV_TRUE, g.bSensorLongExpFirst);
    EXPECT_EQ(9u, g.ui32SensorLineGap);
    EXPECT_EQ(1000u, g.ui32ImageWidth);  // twice the imager-interface cells
    EXPECT_EQ(600u, g.ui32ImageHeight);
}

// A pipeline that could not be made describes the sensor alone, and says it
// is in no state to be used; without a sensor it has nothing to describe.
TEST_F(SensorWrapper, APipelineInErrorDescribesTheSensorOnly)
{
    // A sensor with figures, used to check that a failed pipeline still describes it.
    FigureSensor sensor(20000, 2.0);
    sensor.uiWidth = 1000;
    sensor.uiHeight = 600;
    CI_Connection connection;
    // Contexts are counted from 0, so a context equal to the count is one past the last.
    const unsigned contexts = connection.getConnection()->sHWInfo.config_ui8NContexts;
    struct Case {
        const char *what;
        Sensor *sensor;
        unsigned context;
        const char *message;
        QOV_UINT32 width;
    } const cases[] = {
        {"context past the last", &sensor, contexts, "Pipeline is in error state", 1000},
        {"no sensor", nullptr, 0, "Pipeline does not have a sensor!", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vovatest::LogCapture log;
        // Either failure leaves the pipeline in its error state as soon as it is built.
        Pipeline pipeline(connection.getConnection(), c.context, c.sensor);
        ASSERT_EQ(VOVA_Ctx_ERROR, pipeline.getStatus());
        QOV_RESULT ret = QOV_SUCCESS;
        // Asking for the global setup in this state reports the wrong state through ret. The
        // fields still show the sensor's width, or 0 when there is no sensor.
        const Global_Setup g = pipeline.getGlobalSetup(&ret);
        EXPECT_EQ(QOV_ERROR_WRONG_STATE, ret);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        EXPECT_EQ(c.width, g.ui32Sensor_width);
        EXPECT_EQ(c.width, g.ui32ImageWidth);
        EXPECT_EQ(0xFFFFFFFFu, g.ui32EncWidth);
        EXPECT_EQ(2u, g.CFA_WIDTH);
    }
}

// Each kind of saving gives every key its bound or default, over the values
// an earlier save left in the same list.
TEST_F(SensorWrapper, EverySaveKindWritesEveryKey)
{
    using Texts = std::vector<std::string>;
    // The keys are listed in the same order as each case's values.
    const char *const keys[] = {"SENSOR_EXPOSURE_MS", "SENSOR_GAIN",       "SENSOR_BITDEPTH",    "SENSOR_WELL_DEPTH",
                                "SENSOR_READ_NOISE",  "SENSOR_FRAME_RATE", "SENSOR_ACTIVE_SIZE", "SENSOR_VTOT"};
    struct Case {
        ModuleBase::SaveType kind;
        std::vector<Texts> values;  // in the order of the keys
    } const cases[] = {
        {ModuleBase::SAVE_MIN, {{"0"}, {"0"}, {"8"}, {"0"}, {"0"}, {"1"}, {"0", "0"}, {"0"}}},
        {ModuleBase::SAVE_MAX,
         {{"5000"}, {"128"}, {"16"}, {"65535"}, {"100"}, {"255"}, {"16384", "16384"}, {"16383"}}},
        {ModuleBase::SAVE_DEF, {{"35"}, {"1"}, {"10"}, {"5000"}, {"0"}, {"30"}, {"1280", "720"}, {"525"}}},
    };
    // Distinct programmed figures make sure the MIN, MAX and DEF values below come from the save
    // kind, not from the sensor.
    FigureSensor sensor(12345, 3.5);
    sensor.nVTot = 777;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ParameterList list;
        // A save of the values first, then the kind under test over the same list: every key must
        // be rewritten with its bound or default.
        ASSERT_EQ(QOV_SUCCESS, sensor.save(list, ModuleBase::SAVE_VAL));
        ASSERT_EQ(QOV_SUCCESS, sensor.save(list, c.kind));
        for (size_t k = 0; k < std::size(keys); k++)
            EXPECT_EQ(c.values[k], list.getParameter(keys[k])->getValues()) << keys[k];
    }
}

// Configuring copies the mode and the chip's figures as the sensor library
// reports them, and the ranges the driver gives: a chip with a lens motor,
// and one in a staggered HDR mode (long exposure first, a line gap).
TEST_F(SensorWrapper, ConfiguredFiguresAreTheSensorLibrarys)
{
    struct Case {
        const char *chip;
        int mode;
        bool focus, hdr;
    } const cases[] = {{"S5K3P9", 3, true, false}, {"IMX662", 3, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chip);
        // The chip is placed in slot 0 before the sensor is opened, so opening by identifier finds
        // it.
        simboard::SensorBoard::instance().place(0, *simboard::chipModelByName(c.chip));
        Sensor sensor(Sensor::GetSensorId(c.chip));
        ASSERT_EQ(QOV_SUCCESS, sensor.configure(c.mode, SENSOR_FLIP_NONE));
        EXPECT_EQ(Sensor::SENSOR_CONFIGURED, sensor.getState());
        // The library's own report is read back through the wrapper's handle and compared with
        // each field the wrapper copied.
        SENSOR_INFO info{};
        ASSERT_EQ(QOV_SUCCESS, Sensor_GetInfo(sensor.getHandle(), &info));
        // Asserted, so that each case really checks the mode it is meant to cover.
        ASSERT_EQ(c.hdr, info.sMode.eHDRMode != HDR_NONE);
        EXPECT_EQ(info.sMode.ui16Width, sensor.uiWidth);
        EXPECT_EQ(info.sMode.ui16Height, sensor.uiHeight);
        EXPECT_EQ(info.ui8Imager, sensor.uiImager);
        EXPECT_EQ(info.sMode.ui16VerticalTotal, sensor.nVTot);
        EXPECT_EQ(info.eBayerEnabled, sensor.eBayerFormat);
        EXPECT_EQ(info.sMode.ui8BitDepth, sensor.uiBitDepth);
        EXPECT_EQ(info.ui32WellDepth, sensor.uiWellDepth);
        EXPECT_EQ(info.ui16FocalLength, sensor.uiFocalLength);
        EXPECT_DOUBLE_EQ(info.flReadNoise, sensor.flReadNoise);
        EXPECT_DOUBLE_EQ(info.fNumber, sensor.flAperture);
        EXPECT_DOUBLE_EQ(info.sMode.flFrameRate, sensor.flFrameRate);
        EXPECT_EQ(info.sMode.eHDRMode, sensor.eHDRMode);
        EXPECT_EQ(info.sMode.ui32LineGap, sensor.ui32LineGap);
        EXPECT_EQ(info.sMode.bLongExpFirst != 0, sensor.bLongExpFirst);
        // The exposure and its range are read from the library and compared with what configuring
        // stored.
        QOV_UINT32 exposure = 0, lo = 0, hi = 0;
        QOV_UINT8 contexts = 0;
        ASSERT_EQ(QOV_SUCCESS, Sensor_GetExposure(sensor.getHandle(), &exposure, 0));
        ASSERT_EQ(QOV_SUCCESS, Sensor_GetExposureRange(sensor.getHandle(), &lo, &hi, &contexts));
        EXPECT_EQ(exposure, sensor.getExposure());
        EXPECT_EQ(lo, sensor.getMinExposure());
        EXPECT_EQ(hi, sensor.getMaxExposure());
        double gainLo = 0, gainHi = 0;
        ASSERT_EQ(QOV_SUCCESS, Sensor_GetGainRange(sensor.getHandle(), &gainLo, &gainHi, &contexts));
        EXPECT_DOUBLE_EQ(gainLo, sensor.getMinGain());
        EXPECT_DOUBLE_EQ(gainHi, sensor.getMaxGain());
        // Configuring sets the gain to 1.0. The refusal tests below expect "Failed to set initial
        // gain to 1.0" when that write fails.
        EXPECT_DOUBLE_EQ(1.0, sensor.getGain());
        EXPECT_EQ(contexts, sensor.ui8SensorContexts);
        EXPECT_EQ(c.focus, sensor.getFocusSupported());
        // Only a chip with a lens motor has a focus range and a current distance to compare.
        if (c.focus) {
            QOV_UINT16 focusLo = 0, focusHi = 0, focus = 0;
            ASSERT_EQ(QOV_SUCCESS, Sensor_GetFocusRange(sensor.getHandle(), &focusLo, &focusHi));
            ASSERT_EQ(QOV_SUCCESS, Sensor_GetCurrentFocus(sensor.getHandle(), &focus));
            EXPECT_EQ(focusLo, sensor.getMinFocus());
            EXPECT_EQ(focusHi, sensor.getMaxFocus());
            EXPECT_EQ(focus, sensor.getFocusDistance());
        }
    }
}

// The names come after what the list held, each with its place in the table.
TEST_F(SensorWrapper, SensorNamesAreTheTableInOrder)
{
    // The list already holds an entry. GetSensorNames must append after it, not clear the list.
    std::list<std::pair<std::string, int>> names{{"earlier", 99}};
    Sensor::GetSensorNames(names);
    // One name per table entry plus the earlier one: 1 + Sensor_NumberSensors().
    ASSERT_EQ(1u + Sensor_NumberSensors(), names.size());
    EXPECT_EQ("earlier", names.front().first);
    names.pop_front();
    int index = 0;
    for (const auto &entry : names) {
        // Each name carries its index in the table, starting from 0 at the generator entry.
        EXPECT_EQ(index, entry.second);
        EXPECT_EQ(Sensor_ListAll()[index], entry.first);
        index++;
    }
    EXPECT_EQ((std::pair<std::string, int>{"IIF Datagen", 0}), names.front());
    EXPECT_EQ("OV5695_0", std::next(names.begin(), vovatest::kSensorId)->first);
}

// A chip without a lens motor: any distance is accepted and nothing is sent.
TEST_F(SensorWrapper, FocusOnASensorWithoutFocusIsAcceptedAndIgnored)
{
    // The default chip has no lens motor.
    auto chip = placeChip();
    Sensor sensor(vovatest::kSensorId);
    ASSERT_EQ(QOV_SUCCESS, sensor.configure(vovatest::kSensorMode, SENSOR_FLIP_NONE));
    ASSERT_FALSE(sensor.getFocusSupported());
    const unsigned transfers = chip->transfers();
    vovatest::LogCapture log;
    // Accepted with success, but the distance stays 0 and the chip's transfer count does not move,
    // so nothing was sent.
    EXPECT_EQ(QOV_SUCCESS, sensor.setFocusDistance(500));
    EXPECT_EQ(0u, sensor.getFocusDistance());
    EXPECT_EQ(transfers, chip->transfers());
    EXPECT_EQ("", log.text());
}

TEST_F(SensorWrapper, ExposureAndGainOnlyWhileStreamingAndARefusedGainFails)
{
    auto chip = placeChip();
    Sensor sensor(vovatest::kSensorId);
    // Opening a sensor whose chip is on the board leaves it initialised but not configured.
    ASSERT_EQ(Sensor::SENSOR_INITIALIZED, sensor.getState());
    ASSERT_EQ(QOV_SUCCESS, sensor.configure(vovatest::kSensorMode, SENSOR_FLIP_NONE));
    EXPECT_EQ(vovatest::kSensorWidth, sensor.uiWidth);
    EXPECT_EQ(MOSAIC_BGGR, sensor.eBayerFormat);
    {
        vovatest::LogCapture log;
        // Exposure, gain and stopping all require the streaming state; each refusal names the
        // state that was expected.
        EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.setExposure(10000));
        EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.setGain(2.0));
        EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.disable());
        EXPECT_TRUE(log.contains("Sensor is in state SENSOR_CONFIGURED, expecting SENSOR_ENABLED")) << log.text();
    }
    ASSERT_EQ(QOV_SUCCESS, sensor.enable());
    // A sensor that is streaming cannot be configured again.
    EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.configure(0, 0));
    ASSERT_EQ(QOV_SUCCESS, sensor.setGain(2.0));
    // The gain is compared within 0.1, on the wrapper and on the chip alike, rather than exactly.
    EXPECT_NEAR(2.0, sensor.getGain(), 0.1);
    EXPECT_NEAR(2.0, chip->gain(), 0.1);
    ASSERT_EQ(QOV_SUCCESS, sensor.setExposure(10000));
    EXPECT_NEAR(10000.0, sensor.getExposure(), 100.0);

    // While the chip answers nothing, each write fails and logs what it tried to set.
    chip->setResponding(false);  // the chip acknowledges nothing
    {
        vovatest::LogCapture log;
        EXPECT_NE(QOV_SUCCESS, sensor.setGain(4.0));
        EXPECT_NE(QOV_SUCCESS, sensor.setExposure(20000));
        EXPECT_TRUE(log.contains("Failed to set gain to 4.000000")) << log.text();
        EXPECT_TRUE(log.contains("Failed to set exposure to 20000")) << log.text();
    }
    // Refused writes leave the chip's gain and the wrapper's exposure at the values set before.
    EXPECT_NEAR(2.0, chip->gain(), 0.1);
    EXPECT_NEAR(10000.0, sensor.getExposure(), 100.0);
    chip->setResponding(true);
    // Stopping returns the sensor to configured, not to initialised.
    ASSERT_EQ(QOV_SUCCESS, sensor.disable());
    EXPECT_EQ(Sensor::SENSOR_CONFIGURED, sensor.getState());
}

TEST_F(SensorWrapper, FocusOutsideTheRangeIsClampedToTheNearerEnd)
{
    auto chip = simboard::SensorBoard::instance().place(0, *simboard::chipModelByName("S5K3P9"));
    Sensor sensor(Sensor::GetSensorId("S5K3P9"));
    ASSERT_EQ(QOV_SUCCESS, sensor.configure(3, SENSOR_FLIP_NONE));
    ASSERT_TRUE(sensor.getFocusSupported());
    const unsigned lo = sensor.getMinFocus(), hi = sensor.getMaxFocus();
    ASSERT_LT(lo, hi);
    {
        vovatest::LogCapture log;
        // A distance past the far end succeeds but is clamped to the far end. The warning gives
        // the range and the value that is used instead.
        EXPECT_EQ(QOV_SUCCESS, sensor.setFocusDistance(hi + 100));
        EXPECT_TRUE(log.contains("Requested focus distance " + std::to_string(hi + 100) + " out of range (" +
                                 std::to_string(lo) + "; " + std::to_string(hi) + "). Setting focus distance to " +
                                 std::to_string(hi)))
            << log.text();
    }
    EXPECT_EQ(hi, sensor.getFocusDistance());
    // A distance inside the range is kept exactly. (lo + hi) / 2 rounds down on unsigned values.
    EXPECT_EQ(QOV_SUCCESS, sensor.setFocusDistance((lo + hi) / 2));
    EXPECT_EQ((lo + hi) / 2, sensor.getFocusDistance());
    // Only tried when lo > 0, since lo - 1 on an unsigned value at 0 would wrap to the largest
    // value.
    if (lo > 0) {
        EXPECT_EQ(QOV_SUCCESS, sensor.setFocusDistance(lo - 1));
        EXPECT_EQ(lo, sensor.getFocusDistance());
    }
    chip->setResponding(false);  // a refused move fails and says so
    vovatest::LogCapture log;
    // With the chip silent, a move inside the range fails and logs the distance that was asked
    // for.
    EXPECT_NE(QOV_SUCCESS, sensor.setFocusDistance(lo + 1));
    EXPECT_TRUE(log.contains("Failed to set focus distance to " + std::to_string(lo + 1))) << log.text();
}

// Both ends of the focus range are distances like any other: programmed as
// asked, without a warning.
TEST_F(SensorWrapper, FocusAtEitherEndOfItsRangeIsProgrammedAsAsked)
{
    simboard::SensorBoard::instance().place(0, *simboard::chipModelByName("S5K3P9"));
    Sensor sensor(Sensor::GetSensorId("S5K3P9"));
    ASSERT_EQ(QOV_SUCCESS, sensor.configure(3, SENSOR_FLIP_NONE));
    ASSERT_TRUE(sensor.getFocusSupported());
    const unsigned lo = sensor.getMinFocus(), hi = sensor.getMaxFocus();
    ASSERT_LT(lo, hi);
    // hi, lo, hi: each request differs from the last, so each is a real move, and neither end
    // draws the out-of-range warning.
    for (unsigned distance : {hi, lo, hi}) {
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_SUCCESS, sensor.setFocusDistance(distance));
        EXPECT_EQ(distance, sensor.getFocusDistance());
        EXPECT_FALSE(log.contains("out of range")) << log.text();
    }
}

// A wrapper that closes the sensor it has open and opens another by its
// identifier, as a wrapper switching between the sensors of a board would.
class ReopeningSensor : public Sensor {
public:
    using Sensor::Sensor;
    // Tears down the open sensor, then opens another through the same init the constructor uses.
    QOV_RESULT reopen(int sensorId)
    {
        // Streaming is stopped before the handle is destroyed.
        if (state == SENSOR_ENABLED)
            Sensor_Disable(hSensorHandle);
        if (hSensorHandle)
            Sensor_Destroy(hSensorHandle);
        // The handle is cleared before init, so a failed open leaves a null handle, as the test
        // below expects.
        hSensorHandle = nullptr;
        return init(sensorId);
    }
};

// An identifier outside the sensor table opens nothing, not even the entry it
// would name once cut to the interface's 16 bits, nor does one whose chip does
// not answer: the wrapper ends in error
// without a handle and cannot be configured nor started, whether it was new or
// had a sensor open, configured or streaming before.
TEST_F(SensorWrapper, AnIdentifierOutsideTheTableOpensNothing)
{
    // Only the default chip is on the board.
    placeChip();
    // (the last: a sensor of the table whose chip is not on the board)
    const int ids[] = {-1, static_cast<int>(Sensor_NumberSensors()), 0x10000 + vovatest::kSensorId,
                       Sensor::GetSensorId("IMX335")};
    // Each starting state, from a wrapper that never opened a sensor to one that is streaming.
    const Sensor::State before[] = {Sensor::SENSOR_ERROR, Sensor::SENSOR_INITIALIZED, Sensor::SENSOR_CONFIGURED,
                                    Sensor::SENSOR_ENABLED};
    for (Sensor::State previous : before) {
        for (int id : ids) {
            SCOPED_TRACE(std::string(Sensor::StateName(previous)) + ", identifier " + std::to_string(id));
            vovatest::LogCapture log;
            // In the error case the bad identifier is given to the constructor; in every other
            // case the wrapper opens the valid sensor first and then switches to the bad one.
            ReopeningSensor sensor(previous == Sensor::SENSOR_ERROR ? id : vovatest::kSensorId);
            if (previous != Sensor::SENSOR_ERROR) {
                if (previous != Sensor::SENSOR_INITIALIZED) {
                    ASSERT_EQ(QOV_SUCCESS, sensor.configure(vovatest::kSensorMode, SENSOR_FLIP_NONE));
                }
                if (previous == Sensor::SENSOR_ENABLED) {
                    ASSERT_EQ(QOV_SUCCESS, sensor.enable());
                }
                ASSERT_EQ(previous, sensor.getState());
                // Switching to any of these identifiers fails.
                EXPECT_NE(QOV_SUCCESS, sensor.reopen(id));
            }
            // Whatever the state before, the wrapper ends in error with no handle, and the log
            // names the identifier as given.
            EXPECT_EQ(Sensor::SENSOR_ERROR, sensor.getState());
            EXPECT_EQ(nullptr, sensor.getHandle());
            EXPECT_TRUE(log.contains("Failed to get a sensor handle for identifier " + std::to_string(id) + "."))
                << log.text();
            // In error, starting, stopping and exposure are refused as unsupported, while
            // configuring fails with some error.
            EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.enable());
            EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.disable());
            EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.setExposure(10000));
            EXPECT_NE(QOV_SUCCESS, sensor.configure(vovatest::kSensorMode, SENSOR_FLIP_NONE));
            EXPECT_EQ(Sensor::SENSOR_ERROR, sensor.getState());
        }
    }
}

// A configuration that fails at any step leaves the sensor in error, so that
// it cannot be enabled: a mode the chip lacks, a generator with no source
// file to describe, and each call to the chips in turn failing.
TEST_F(SensorWrapper, AFailedConfigurationLeavesTheSensorInError)
{
    // Two refusals: a mode the default chip lacks, and the generator at entry 0, whose information
    // cannot be read.
    struct Refusal {
        int sensorId, mode;
        const char *message;
    } const refusals[] = {{vovatest::kSensorId, 99, "failed to set sensor's mode to 99 with flipping 0x0"},
                          {0, 0, "failed to get sensor's info"}};
    placeChip();
    for (const Refusal &r : refusals) {
        // Opening succeeds in both cases; only configuring fails.
        Sensor sensor(r.sensorId);
        ASSERT_EQ(Sensor::SENSOR_INITIALIZED, sensor.getState());
        vovatest::LogCapture log;
        EXPECT_NE(QOV_SUCCESS, sensor.configure(r.mode, SENSOR_FLIP_NONE)) << r.message;
        EXPECT_EQ(Sensor::SENSOR_ERROR, sensor.getState()) << r.message;
        // Left in error, the sensor cannot be started.
        EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.enable()) << r.message;
        EXPECT_TRUE(log.contains(r.message)) << log.text();
    }
    // The chip's calls one by one: a failed device-ID read is tolerated, a
    // failed gain write is not.
    simboard::Board &board = simboard::Board::instance();
    // The trace is cleared, then one successful configuration is recorded, to count how many chip
    // calls configuring makes.
    board.clearTrace();
    size_t calls = 0;
    {
        Sensor sensor(vovatest::kSensorId);
        const size_t before = board.trace().size();
        ASSERT_EQ(QOV_SUCCESS, sensor.configure(vovatest::kSensorMode, SENSOR_FLIP_NONE));
        calls = board.trace().size() - before;
    }
    int failed = 0;
    // Each pass fails one of those calls, the k-th after the trace as it stands now: the trace
    // keeps growing, so the index is offset by its current size.
    for (size_t k = 0; k < calls; k++) {
        Sensor sensor(vovatest::kSensorId);
        board.failCall(board.trace().size() + k, {simboard::CallFault::ERROR, -EIO});
        vovatest::LogCapture log;
        const QOV_RESULT ret = sensor.configure(vovatest::kSensorMode, SENSOR_FLIP_NONE);
        // Faults are cleared at once, so that the wrapper's destruction and the next pass run
        // without them.
        board.clearFaults();
        // A tolerated failure still leaves the sensor configured.
        if (ret == QOV_SUCCESS) {
            EXPECT_EQ(Sensor::SENSOR_CONFIGURED, sensor.getState()) << k;
            continue;
        }
        failed++;
        EXPECT_EQ(Sensor::SENSOR_ERROR, sensor.getState()) << k;
        EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.enable()) << k;
        // Whatever call failed, the fatal one is reported as the initial gain write.
        EXPECT_TRUE(log.contains("Failed to set initial gain to 1.0")) << log.text();
    }
    // At least one call must turn out fatal, or no failure path would have been tested.
    EXPECT_GT(failed, 0);
}

// A start the chip refuses leaves the sensor in error: it cannot be started
// again until it is configured anew.
TEST_F(SensorWrapper, AFailedStartLeavesTheSensorInError)
{
    auto chip = placeChip();
    Sensor sensor(vovatest::kSensorId);
    ASSERT_EQ(QOV_SUCCESS, sensor.configure(vovatest::kSensorMode, SENSOR_FLIP_NONE));
    // The chip stops answering before the start.
    chip->setResponding(false);
    {
        vovatest::LogCapture log;
        EXPECT_NE(QOV_SUCCESS, sensor.enable());
        EXPECT_TRUE(log.contains("Failed to start transmitting data from the sensor!")) << log.text();
    }
    EXPECT_EQ(Sensor::SENSOR_ERROR, sensor.getState());
    chip->setResponding(true);
    // Even with the chip answering again, a start is refused until the sensor is configured anew.
    EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.enable());
    EXPECT_EQ(Sensor::SENSOR_ERROR, sensor.getState());
}

// An exposure too long for the interface's 32 bits asks for the longest it
// can carry, never for what its low bits would name.
TEST_F(SensorWrapper, AnExposureBeyondThirtyTwoBitsIsTheLongest)
{
    auto chip = placeChip();
    Sensor sensor(vovatest::kSensorId);
    ASSERT_EQ(QOV_SUCCESS, sensor.configure(vovatest::kSensorMode, SENSOR_FLIP_NONE));
    ASSERT_EQ(QOV_SUCCESS, sensor.enable());
    const unsigned long shortest = sensor.getMinExposure();
    ASSERT_EQ(QOV_SUCCESS, sensor.setExposure(shortest));
    const double shortestOnChip = chip->exposureUs();
    // (1 << 32) + shortest has the same low 32 bits as shortest. A cut value would leave the chip
    // at its shortest exposure; instead the wrapper holds 0xFFFFFFFF and the chip moves longer.
    EXPECT_EQ(QOV_SUCCESS, sensor.setExposure((1ul << 32) + shortest));
    EXPECT_EQ(0xFFFFFFFFul, sensor.getExposure());
    EXPECT_GT(chip->exposureUs(), shortestOnChip);
    EXPECT_EQ(QOV_SUCCESS, sensor.disable());
}

// A stop the sensor library refuses leaves the wrapper in error: it no
// longer takes the sensor for streaming, so exposure and gain are refused.
TEST_F(SensorWrapper, AFailedStopLeavesTheSensorInError)
{
    StreamingWithoutHandle sensor;
    {
        vovatest::LogCapture log;
        // The library refuses the stop because there is no handle, and the wrapper logs it.
        EXPECT_NE(QOV_SUCCESS, sensor.disable());
        EXPECT_TRUE(log.contains("Failed to stop transmitting data from the sensor!")) << log.text();
    }
    // After the failed stop the wrapper is in error, so a second stop, gain and exposure are all
    // refused as unsupported.
    EXPECT_EQ(Sensor::SENSOR_ERROR, sensor.getState());
    EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.disable());
    EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.setGain(2.0));
    EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.setExposure(10000));
}

// A camera whose own sensor refuses to stop stops the capture all the same,
// and ends in error with the failure said.
TEST_F(SensorWrapper, ACameraWhoseSensorRefusesToStopEndsInError)
{
    // Made on the heap, because the camera deletes it once it is made the owner below.
    auto *sensor = new StreamingWithoutHandle();
    Camera camera(0, sensor);  // borrowed while it starts: the start leaves it alone
    // The camera's modules come from the hardware version; OUT_ENC is then set to NV21 so the
    // pipeline can be programmed and given a buffer.
    ASSERT_EQ(QOV_SUCCESS, CameraFactory::populateCameraFromHWVersion(camera, sensor));
    ParameterList list;
    list.addParameter(Parameter("OUT_ENC", "NV21"), true);
    ASSERT_EQ(QOV_SUCCESS, camera.loadParameters(list));
    ASSERT_EQ(QOV_SUCCESS, camera.program());
    ASSERT_EQ(QOV_SUCCESS, camera.allocateBufferPool(1));
    ASSERT_EQ(QOV_SUCCESS, camera.startCapture());
    camera.setOwnSensor(true);  // from now on the camera stops the sensor and deletes it
    {
        vovatest::LogCapture log;
        // The stop fails because of the sensor but still stops the pipeline, as isStarted shows
        // below, and the camera ends in error.
        EXPECT_EQ(QOV_ERROR_FAILURE, camera.stopCapture());
        EXPECT_TRUE(log.contains("Failed to stop the sensor!")) << log.text();
    }
    EXPECT_EQ(Camera::CAM_ERROR, camera.state);
    bool started = true;
    EXPECT_EQ(QOV_SUCCESS, camera.getPipeline()->isStarted(started));
    EXPECT_FALSE(started);
}

// A chip with a lens motor, each of its calls failing in turn while the
// wrapper is configured: whatever step fails leaves the sensor in error with
// its refusal said, and a configuration that succeeds reads the lens.
TEST_F(SensorWrapper, EachFailingCallOfAConfigurationWithFocusLeavesTheSensorInError)
{
    // The lens-motor chip is placed in slot 0, and its calls are counted over one successful
    // configuration in mode 3.
    simboard::SensorBoard::instance().place(0, *simboard::chipModelByName("S5K3P9"));
    const int id = Sensor::GetSensorId("S5K3P9");
    simboard::Board &board = simboard::Board::instance();
    board.clearTrace();
    size_t calls = 0;
    {
        Sensor sensor(id);
        const size_t before = board.trace().size();
        ASSERT_EQ(QOV_SUCCESS, sensor.configure(3, SENSOR_FLIP_NONE));
        calls = board.trace().size() - before;
    }
    int failed = 0;
    // As with the default chip, each call in turn is failed once, offset by the current size of
    // the trace.
    for (size_t k = 0; k < calls; k++) {
        SCOPED_TRACE(k);
        Sensor sensor(id);
        board.failCall(board.trace().size() + k, {simboard::CallFault::ERROR, -EIO});
        vovatest::LogCapture log;
        const QOV_RESULT ret = sensor.configure(3, SENSOR_FLIP_NONE);
        board.clearFaults();
        // A tolerated failure still configures the sensor, with focus support read from the chip.
        if (ret == QOV_SUCCESS) {
            EXPECT_EQ(Sensor::SENSOR_CONFIGURED, sensor.getState());
            EXPECT_TRUE(sensor.getFocusSupported());
            continue;
        }
        failed++;
        EXPECT_EQ(Sensor::SENSOR_ERROR, sensor.getState());
        EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.enable());
        // A fatal failure is reported either at the mode change or at the initial gain write.
        EXPECT_TRUE(log.contains("failed to set sensor's mode to 3") || log.contains("Failed to set initial gain"))
            << log.text();
    }
    EXPECT_GT(failed, 0);
}

// A driver that answers one of the wrapper's queries with an error while it
// is configured: whichever query it is, the configuration fails, the wrapper
// ends in error with what failed said, and it is not taken for streaming.
TEST_F(SensorWrapper, EachRefusedDriverQueryOfAConfigurationLeavesTheSensorInError)
{
    // Each case replaces one entry of the driver's function table with a lambda that always fails.
    // Lambdas without captures convert to the plain function pointers the table holds.
    struct Case {
        const char *query;
        void (*refuse)(SENSOR_FUNCS &);
        const char *message;
    };
    static const Case cases[] = {
        {"GetInfo",
         [](SENSOR_FUNCS &f) { f.GetInfo = [](SENSOR_HANDLE, SENSOR_INFO *) { return QOV_ERROR_FAILURE; }; },
         "failed to get sensor's info"},
        {"GetExposure",
         [](SENSOR_FUNCS &f) {
             f.GetExposure = [](SENSOR_HANDLE, QOV_UINT32 *, QOV_UINT8) { return QOV_ERROR_FAILURE; };
         },
         "Failed to get initial exposure"},
        {"GetExposureRange",
         [](SENSOR_FUNCS &f) {
             f.GetExposureRange = [](SENSOR_HANDLE, QOV_UINT32 *, QOV_UINT32 *, QOV_UINT8 *) {
                 return QOV_ERROR_FAILURE;
             };
         },
         "Failed to get exposure range"},
        {"GetGainRange",
         [](SENSOR_FUNCS &f) {
             f.GetGainRange = [](SENSOR_HANDLE, double *, double *, QOV_UINT8 *) { return QOV_ERROR_FAILURE; };
         },
         "Failed to get gain range"},
        {"SetGain",
         [](SENSOR_FUNCS &f) { f.SetGain = [](SENSOR_HANDLE, double, QOV_UINT8) { return QOV_ERROR_FAILURE; }; },
         "Failed to set initial gain to 1.0"},
        {"GetCurrentFocus",
         [](SENSOR_FUNCS &f) { f.GetCurrentFocus = [](SENSOR_HANDLE, QOV_UINT16 *) { return QOV_ERROR_FAILURE; }; },
         "failed to get initial focus"},
    };
    simboard::SensorBoard::instance().place(0, *simboard::chipModelByName("S5K3P9"));
    const int id = Sensor::GetSensorId("S5K3P9");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        Sensor sensor(id);
        // The handle must exist, because its function table is edited in place.
        ASSERT_NE(nullptr, sensor.getHandle());
        SENSOR_FUNCS &driver = *sensor.getHandle();
        // The table is copied, so it can be restored after the failed configuration.
        const SENSOR_FUNCS kept = driver;
        c.refuse(driver);
        vovatest::LogCapture log;
        // Whichever query fails, configuring fails and logs what failed.
        EXPECT_NE(QOV_SUCCESS, sensor.configure(3, SENSOR_FLIP_NONE));
        driver = kept;  // the driver answers again: the wrapper still refuses
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        EXPECT_EQ(Sensor::SENSOR_ERROR, sensor.getState());
        // Even with the table restored, the wrapper stays in error and refuses to start.
        EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, sensor.enable());
    }
}

/*-------------------------------------------------------------------------
 * Pipeline: updates that do not reach the driver, driver queries
 *-------------------------------------------------------------------------*/

class PipelineUpdates : public vovatest::BoardTest {
protected:
    void SetUp() override
    {
        // The board is set up first; then a camera on the member sensor is populated, given NV21
        // output, programmed, and given a pool of 2 buffers.
        vovatest::BoardTest::SetUp();
        camera = std::make_unique<Camera>(0, &sensor);
        ASSERT_EQ(QOV_SUCCESS, CameraFactory::populateCameraFromHWVersion(*camera, &sensor));
        ParameterList list;
        list.addParameter(Parameter("OUT_ENC", "NV21"), true);
        ASSERT_EQ(QOV_SUCCESS, camera->loadParameters(list));
        ASSERT_EQ(QOV_SUCCESS, camera->program());
        ASSERT_EQ(QOV_SUCCESS, camera->allocateBufferPool(2));
        pipeline = camera->getPipeline();
    }
    void TearDown() override
    {
        // The camera is destroyed before the board's own tear-down runs.
        camera.reset();
        vovatest::BoardTest::TearDown();
    }
    // The update masks the driver received since the last clear.
    std::vector<int> sentMasks() const
    {
        // Keeps only the configuration updates whose record is large enough to hold a
        // CI_PIPE_PARAM. memcpy copies the record out rather than casting the byte buffer.
        std::vector<int> masks;
        for (const simboard::IspRequest &r : driver->requests()) {
            if (r.index != CI_CONFIG_UPDATE || r.record.size() < sizeof(CI_PIPE_PARAM))
                continue;
            CI_PIPE_PARAM param;
            memcpy(&param, r.record.data(), sizeof param);
            masks.push_back(param.eUpdateMask);
        }
        return masks;
    }

    // Declared before the camera that borrows it.
    Sensor sensor;
    std::unique_ptr<Camera> camera;
    Pipeline *pipeline = nullptr;
};

// One module saved alone writes its own keys; a module the pipeline does not
// hold is refused by every single-module operation.
// A loop that cannot configure its statistics stops the start before the
// driver is asked to capture, and the camera stays ready; one that cannot
// save fails the camera's save, after the sensor and the modules have
// written their keys.
TEST_F(PipelineUpdates, AFailingLoopStopsTheStartAndFailsTheSave)
{
    std::vector<int> runs;
    // Failing from the start: configureStatistics and save both fail until the flag is cleared.
    auto *loop = new RecordingLoop<CTRL_AE>(&runs, true);
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(loop));
    ASSERT_EQ(Camera::CAM_READY, camera->state);
    // Counts CI_CAPTURE_START requests, to show whether the start reached the driver.
    const auto starts = [&] {
        size_t n = 0;
        for (const simboard::IspRequest &r : driver->requests())
            n += r.index == CI_CAPTURE_START;
        return n;
    };
    {
        vovatest::LogCapture log;
        // Statistics are configured before the driver is asked to start. The failure therefore
        // leaves the camera ready, with no start request sent.
        EXPECT_EQ(QOV_ERROR_FAILURE, camera->startCapture());
        EXPECT_TRUE(log.contains("Could not configure the control modules statistics!")) << log.text();
    }
    EXPECT_EQ(Camera::CAM_READY, camera->state);
    EXPECT_EQ(0u, starts());
    ParameterList saved;
    {
        vovatest::LogCapture log;
        // The save fails at the controls, yet the sensor and module keys are written before that,
        // as the two lookups below show.
        EXPECT_EQ(QOV_ERROR_FAILURE, camera->saveParameters(saved, ModuleBase::SAVE_VAL));
        EXPECT_TRUE(log.contains("Saving the parameter of the controls failed.")) << log.text();
        EXPECT_FALSE(log.contains("Saving the parameters of the sensor failed.")) << log.text();
    }
    EXPECT_NE(nullptr, saved.getParameter("SENSOR_GAIN"));
    EXPECT_NE(nullptr, saved.getParameter("OUT_ENC"));
    loop->setFailing(false);
    EXPECT_EQ(QOV_SUCCESS, camera->saveParameters(saved, ModuleBase::SAVE_VAL));
    // With the loop healthy again, the start reaches the driver exactly once.
    ASSERT_EQ(QOV_SUCCESS, camera->startCapture());
    EXPECT_EQ(Camera::CAM_CAPTURING, camera->state);
    EXPECT_EQ(1u, starts());
    EXPECT_EQ(QOV_SUCCESS, camera->stopCapture());
}

// Starting a capture that runs already only warns: the driver is not asked
// again, and one stop ends it.
TEST_F(PipelineUpdates, StartingARunningCaptureAgainOnlyWarns)
{
    ASSERT_EQ(QOV_SUCCESS, camera->startCapture());
    driver->clearRequests();
    {
        vovatest::LogCapture log;
        // A second start on the pipeline itself succeeds with a warning. The loop below checks
        // that no new start request was sent.
        EXPECT_EQ(QOV_SUCCESS, pipeline->startCapture());
        EXPECT_TRUE(log.contains("capture already started.")) << log.text();
    }
    for (const simboard::IspRequest &r : driver->requests())
        EXPECT_NE(CI_CAPTURE_START, r.index);
    EXPECT_EQ(QOV_SUCCESS, camera->stopCapture());
    bool started = true;
    // isStarted reports through its argument. It was set to true first, so the false result must
    // come from the call.
    EXPECT_EQ(QOV_SUCCESS, pipeline->isStarted(started));
    EXPECT_FALSE(started);
}

// A module whose set-up fails stops the start with the camera still ready,
// and ends the camera at an enqueue with nothing triggered; a module whose
// save fails fails the camera's save, the sensor and the loops saved still.
TEST_F(PipelineUpdates, AFailingModuleStopsTheStartOrTheEnqueueAndFailsTheSave)
{
    // Replaces the BLC module the factory registered, so the camera's save and set-up reach the
    // failing one.
    auto *blc = new FailingBLC();
    ASSERT_EQ(QOV_SUCCESS, pipeline->registerModule(blc));
    std::vector<int> runs;
    auto *loop = new RecordingLoop<CTRL_AE>(&runs);
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(loop));
    const auto sent = [&](CI_eIOCTL request) {
        size_t n = 0;
        for (const simboard::IspRequest &r : driver->requests())
            n += r.index == request;
        return n;
    };
    blc->failSave = true;
    ParameterList saved;
    {
        vovatest::LogCapture log;
        // The module save fails, yet the sensor's keys are written and the loop is saved once, so
        // saving goes on past the failed module.
        EXPECT_EQ(QOV_ERROR_FAILURE, camera->saveParameters(saved, ModuleBase::SAVE_VAL));
        EXPECT_TRUE(log.contains("Saving the parameter of the modules failed.")) << log.text();
    }
    EXPECT_NE(nullptr, saved.getParameter("SENSOR_GAIN"));
    EXPECT_EQ(1, loop->saves);

    // An update request makes the start set the module up, and the set-up fails: the start stops
    // before the driver, and the camera stays ready.
    blc->failSetup = true;
    blc->requestUpdate();
    driver->clearRequests();
    {
        vovatest::LogCapture log;
        EXPECT_NE(QOV_SUCCESS, camera->startCapture());
        EXPECT_TRUE(log.contains("Unable to setup modules before starting")) << log.text();
    }
    EXPECT_EQ(Camera::CAM_READY, camera->state);
    EXPECT_EQ(0u, sent(CI_CAPTURE_START));
    blc->failSetup = false;
    // With set-up working the capture starts. The failure is then set again for the enqueue below.
    ASSERT_EQ(QOV_SUCCESS, camera->startCapture());
    blc->failSetup = true;
    blc->requestUpdate();
    driver->clearRequests();
    {
        vovatest::LogCapture log;
        // Enqueueing first updates the requested modules. The failure puts the camera in error
        // before any trigger is sent.
        EXPECT_NE(QOV_SUCCESS, camera->enqueueShot());
        EXPECT_TRUE(log.contains("Error updating requested modules")) << log.text();
    }
    EXPECT_EQ(Camera::CAM_ERROR, camera->state);
    EXPECT_EQ(0u, sent(CI_CAPTURE_TRIGGER));
    // Stopped on the pipeline directly, since the camera is now in error.
    EXPECT_EQ(QOV_SUCCESS, pipeline->stopCapture());
}

TEST_F(PipelineUpdates, SingleModuleOperationsNeedARegisteredModule)
{
    ParameterList saved;
    // Saving one module writes only its own keys: OUT_ENC is present and no BLC key appears.
    ASSERT_EQ(QOV_SUCCESS, pipeline->saveModule(STP_OUT, saved, ModuleBase::SAVE_VAL));
    EXPECT_EQ("NV21", saved.getParameterString("OUT_ENC", 0, ""));
    EXPECT_FALSE(saved.exists("BLC_SYS_BLACK_LEVEL"));

    // A pipeline with no modules registered refuses a null registration, and refuses to save or
    // reload a module it does not hold.
    Pipeline bare(camera->getConnection(), 1, &sensor);
    vovatest::LogCapture log;
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, bare.registerModule(nullptr));
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, bare.saveModule(STP_OUT, saved, ModuleBase::SAVE_VAL));
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, bare.reloadModule(STP_OUT, saved));
    EXPECT_EQ(nullptr, bare.getModule(STP_OUT));
    EXPECT_TRUE(log.contains("Given module is NULL")) << log.text();
    EXPECT_TRUE(log.contains("Module not found: id=" + std::to_string(STP_OUT))) << log.text();
}

// Shots are deleted only while the capture is stopped and none is pending
// or acquired; then the pipeline has none left to enqueue.
TEST_F(PipelineUpdates, ShotsAreDeletedOnlyWhenNoneIsInUse)
{
    ASSERT_EQ(QOV_SUCCESS, camera->startCapture());
    {
        vovatest::LogCapture log;
        // Shots cannot be deleted while the capture runs.
        EXPECT_EQ(QOV_ERROR_WRONG_STATE, camera->deleteShots());
        EXPECT_TRUE(log.contains("Pipeline is started - cannot delete shots")) << log.text();
    }
    ASSERT_EQ(QOV_SUCCESS, camera->stopCapture());
    ASSERT_EQ(QOV_SUCCESS, camera->deleteShots());
    ASSERT_EQ(QOV_SUCCESS, camera->startCapture());
    vovatest::LogCapture log;
    // After deletion the pipeline has no shot left, so an enqueue fails even after a fresh start.
    EXPECT_NE(QOV_SUCCESS, camera->enqueueShot());
    EXPECT_TRUE(log.contains("Failed to add a frame to be captured")) << log.text();
}

TEST_F(PipelineUpdates, AFailedUpdateKeepsItsGroupsForTheNextOne)
{
    MC_PIPELINE *mc = pipeline->getMCPipeline();
    // Marks the BLC group as changed in the MC structure, without going through the module.
    mc->sBLC.updateNeeded = QOV_TRUE;
    // The next configuration update to the driver fails.
    driver->planFault(CI_CONFIG_UPDATE, -EINVAL);
    {
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_ERROR_FAILURE, pipeline->programPipeline(false));
        EXPECT_TRUE(log.contains("Failed to update the pipeline configuration for module")) << log.text();
    }
    // The failed update keeps the BLC group pending, so it is not lost.
    EXPECT_EQ(CI_UPD_BLC, pipeline->getPendingUpdates() & CI_UPD_BLC);
    driver->clearRequests();
    ASSERT_EQ(QOV_SUCCESS, pipeline->programPipeline(false));  // nothing converted this time
    // The retry sends one update that carries the kept BLC group, and nothing is left pending
    // after it.
    ASSERT_EQ(1u, sentMasks().size());
    EXPECT_EQ(CI_UPD_BLC, sentMasks()[0] & CI_UPD_BLC);
    EXPECT_EQ(0, pipeline->getPendingUpdates());
}

TEST_F(PipelineUpdates, StoppedOnlyRegistersWaitForTheCaptureToStop)
{
    ASSERT_EQ(QOV_SUCCESS, camera->startCapture());
    MC_PIPELINE *mc = pipeline->getMCPipeline();
    mc->sLSH.updateNeeded = QOV_TRUE;  // lens shading: group 0 and its matrix registers
    mc->sAWS.updateNeeded = QOV_TRUE;  // white-balance tiles: group 0 and their curve registers
    driver->clearRequests();
    ASSERT_EQ(QOV_SUCCESS, pipeline->programPipeline(false));
    ASSERT_EQ(1u, sentMasks().size());
    // While capturing, only group 0 is sent. The lens-shading and white-balance register bits are
    // held back as pending.
    EXPECT_EQ(CI_UPD_GRP_0, sentMasks()[0] & (CI_UPD_GRP_0 | CI_UPD_LSH_REG | CI_UPD_AWS_REG));
    EXPECT_EQ(CI_UPD_LSH_REG | CI_UPD_AWS_REG, pipeline->getPendingUpdates());
    // still held while the capture runs
    ASSERT_EQ(QOV_SUCCESS, pipeline->programPipeline(false));
    // Held back again on a second programming, since the capture still runs.
    EXPECT_EQ(0, sentMasks()[1] & (CI_UPD_LSH_REG | CI_UPD_AWS_REG));
    ASSERT_EQ(QOV_SUCCESS, camera->stopCapture());
    driver->clearRequests();
    // After the stop, setting up and programming send both held register bits in a single update,
    // and the pending mask empties.
    ASSERT_EQ(QOV_SUCCESS, camera->setupModules());
    ASSERT_EQ(QOV_SUCCESS, camera->program());
    ASSERT_EQ(1u, sentMasks().size());
    EXPECT_EQ(CI_UPD_LSH_REG | CI_UPD_AWS_REG, sentMasks()[0] & (CI_UPD_LSH_REG | CI_UPD_AWS_REG));
    EXPECT_EQ(0, pipeline->getPendingUpdates());
}

// Only the modules not yet set up are set up: a change to a module that is
// set up waits for its update request.
TEST_F(PipelineUpdates, SetupPendingSkipsTheModulesAlreadySetUp)
{
    // The factory-made BLC module was set up when the camera was programmed.
    auto *blc = static_cast<ModuleBLC *>(pipeline->getModule(STP_BLC));
    MC_PIPELINE *mc = pipeline->getMCPipeline();
    ASSERT_TRUE(blc->isSetup());
    const QOV_UINT16 before = mc->ui16SystemBlackLevel;
    // A change to a module that is set up does not reach the MC structure through setupPending;
    // after clearFlags it is set up again and the new level appears.
    blc->ui32SystemBlack = before + 7u;
    ASSERT_EQ(QOV_SUCCESS, pipeline->setupPending());
    EXPECT_EQ(before, mc->ui16SystemBlackLevel);
    blc->clearFlags();
    ASSERT_EQ(QOV_SUCCESS, pipeline->setupPending());
    EXPECT_EQ(before + 7u, mc->ui16SystemBlackLevel);
    EXPECT_TRUE(blc->isSetup());
}

// A priority sets up the modules of that priority and of every higher one.
TEST_F(PipelineUpdates, SetupByPriorityIncludesTheGivenPriority)
{
    // One module for each priority: BLC high, CCM left at normal, TNM low.
    SetupModule *high = pipeline->getModule(STP_BLC), *normal = pipeline->getModule(STP_CCM),
                *low = pipeline->getModule(STP_TNM);
    high->setPriority(HIGH);
    low->setPriority(LOW);
    struct Case {
        modulePriority priority;
        bool high, normal, low;
    } const cases[] = {{HIGH, true, false, false}, {NORMAL, true, true, false}, {LOW, true, true, true}};
    for (const Case &c : cases) {
        // Flags are cleared before each case, so only that case's set-up counts.
        for (SetupModule *m : {high, normal, low})
            m->clearFlags();
        ASSERT_EQ(QOV_SUCCESS, pipeline->setupByPriority(c.priority));
        EXPECT_EQ(c.high, high->isSetup()) << c.priority;
        EXPECT_EQ(c.normal, normal->isSetup()) << c.priority;
        EXPECT_EQ(c.low, low->isSetup()) << c.priority;
    }
}

TEST_F(PipelineUpdates, AFailedDriverQueryFailsTheOperation)
{
    ASSERT_EQ(QOV_SUCCESS, camera->startCapture());
    // The next is-started query to the driver fails. programShot fails, logs the driver's return
    // value, and sends no trigger.
    driver->planFault(CI_CAPTURE_ISSTARTED, -EINVAL);
    {
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_ERROR_FAILURE, pipeline->programShot());
        EXPECT_TRUE(log.contains("Failed to ask the driver whether the capture runs (returned 11)")) << log.text();
    }
    EXPECT_EQ(0u, driver->requestCount(CI_CAPTURE_TRIGGER));
    ASSERT_EQ(QOV_SUCCESS, camera->stopCapture());

    // The next query for available shots fails, and adding a shot fails with it.
    driver->planFault(CI_CAPTURE_HASAVAILABLE, -EINVAL);
    vovatest::LogCapture log;
    EXPECT_EQ(QOV_ERROR_FAILURE, pipeline->addShots(1));
    EXPECT_TRUE(log.contains("Failed to ask the driver for available shots (returned 11)")) << log.text();
}

class MissingOutputModule : public vovatest::BoardTest {};

TEST_F(MissingOutputModule, OperationsThatNeedItSaySoAndGiveTheShotBack)
{
    placeChip();
    // The camera opens its own sensor by identifier and mode.
    Camera camera(0, vovatest::kSensorId, vovatest::kSensorMode, SENSOR_FLIP_NONE);
    ASSERT_EQ(QOV_SUCCESS, CameraFactory::populateCameraFromHWVersion(camera, camera.getSensor()));
    ParameterList list;
    list.addParameter(Parameter("OUT_ENC", "NV21"), true);
    ASSERT_EQ(QOV_SUCCESS, camera.loadParameters(list));
    ASSERT_EQ(QOV_SUCCESS, camera.program());
    ASSERT_EQ(QOV_SUCCESS, camera.allocateBufferPool(2));
    ASSERT_EQ(QOV_SUCCESS, camera.startCapture());
    // One shot is enqueued, so that acquireShot has a shot to take.
    ASSERT_EQ(QOV_SUCCESS, camera.enqueueShot());
    Pipeline *pipeline = camera.getPipeline();
    // Removing every module takes the output module with them, and the calls below need it.
    pipeline->clearModules();
    Shot shot;
    // Each result is stored under the one log capture, then checked afterwards.
    QOV_RESULT verify, program, acquire, pool;
    vovatest::LogCapture log;
    verify = pipeline->verifyConfiguration();
    program = pipeline->programPipeline(false);
    // The acquire fails and leaves the shot without a buffer. The check of the driver's shots
    // below shows that none stays acquired.
    acquire = pipeline->acquireShot(shot, true);
    // Allocating buffers also fails, because the global module cannot be found.
    pool = camera.allocateBufferPool(1);
    EXPECT_EQ(QOV_ERROR_NOT_INITIALISED, verify);
    EXPECT_EQ(QOV_ERROR_NOT_INITIALISED, program);
    EXPECT_EQ(QOV_ERROR_NOT_INITIALISED, acquire);
    EXPECT_EQ(QOV_ERROR_FAILURE, pool);
    EXPECT_EQ(nullptr, shot.pCIBuffer);
    EXPECT_TRUE(log.contains("Pipeline has no registered ModuleOUT!")) << log.text();
    EXPECT_TRUE(log.contains("Configuration not supported")) << log.text();
    EXPECT_TRUE(log.contains("global module not found")) << log.text();
    // the shot that could not be described went back to the driver
    auto view = driver->pipeline(driver->pipelineIds().at(0));
    ASSERT_TRUE(view);
    for (const simboard::IspShotView &s : view->shots)
        EXPECT_NE(simboard::IspShotState::Acquired, s.state);
    EXPECT_EQ(QOV_SUCCESS, camera.stopCapture());
}

// Each of the four sizes at both ends of its 16-bit field: 65535 is kept,
// 65536 refused with the size kept before (the other side is 1, in range).
TEST_F(PipelineUpdates, EachOutputSizeIsTakenUpTo65535AndRefusedAbove)
{
    // Each case pairs a setter and a getter as member-function pointers, and says which side of
    // the setter carries the size under test.
    struct Case {
        const char *what;
        QOV_RESULT (Camera::*set)(QOV_UINT32, QOV_UINT32);
        bool height;
        QOV_UINT32 (Pipeline::*get)() const;
    } const cases[] = {
        {"display width", &Camera::setDisplayDimensions, false, &Pipeline::getMaxDisplayWidth},
        {"display height", &Camera::setDisplayDimensions, true, &Pipeline::getMaxDisplayHeight},
        {"encoder width", &Camera::setEncoderDimensions, false, &Pipeline::getMaxEncoderWidth},
        {"encoder height", &Camera::setEncoderDimensions, true, &Pipeline::getMaxEncoderHeight},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The other side is set to 1, so only the size under test can cause a refusal; the log is
        // captured to keep the warnings quiet.
        const auto set = [&](QOV_UINT32 size) {
            vovatest::LogCapture quiet;
            return c.height ? (camera.get()->*c.set)(1, size) : (camera.get()->*c.set)(size, 1);
        };
        EXPECT_EQ(QOV_SUCCESS, set(65535));
        EXPECT_EQ(65535u, (pipeline->*c.get)());
        // 65536 is refused, and the size set before, 65535, is kept.
        EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, set(65536));
        EXPECT_EQ(65535u, (pipeline->*c.get)());
        // 0 is accepted and stored as given.
        EXPECT_EQ(QOV_SUCCESS, set(0));
        EXPECT_EQ(0u, (pipeline->*c.get)());
    }
}

TEST_F(PipelineUpdates, SizesLargerThanTheHardwareFieldsAreRefused)
{
    vovatest::LogCapture log;
    // A display width of 70000 is refused and logged, and the display width stays at the sensor's
    // 1280.
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, camera->setDisplayDimensions(70000, 480));
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, camera->setEncoderDimensions(640, 65536));
    // 65535 by 65535 is accepted after the refused 65536, which shows the limit is inclusive.
    EXPECT_EQ(QOV_SUCCESS, camera->setEncoderDimensions(65535, 65535));
    EXPECT_TRUE(log.contains("Display size 70000x480 is larger than the hardware can describe (65535)")) << log.text();
    EXPECT_EQ(1280u, pipeline->getMaxDisplayWidth());
    EXPECT_EQ(65535u, pipeline->getMaxEncoderWidth());
}

}  // namespace
