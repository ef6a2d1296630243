// Every camera and pipeline operation in the states that refuse it: the
// message, the code and the state that follows. Also the camera that
// borrows a sensor without a handle, driven as far as it can go.
#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <sstream>

#include "vova/Camera.h"
#include "vova/CameraFactory.h"
#include "vova/ControlLSH.h"
#include "vova/ModuleOUT.h"
#include "vova/Pipeline.h"
#include "vova/Sensor.h"
#include "vova/Shot.h"
#include "vova_test_support.h"

using namespace VOVA;

namespace {

// Checks that Camera and Pipeline operations refuse the states they do not accept, and the
// construction paths that end in the error state. Each check builds a fresh camera, moves it along
// the application's road with driveTo, then opens a LogCapture and compares the returned code, a
// logged substring and the state that follows. The misuse table pairs each operation with the
// states it is tried from, so one row can stand for several cameras. E is the message every
// error-state row expects.
const char *const E = "Unable to perform operation, camera is in error state.";

// A minimal list that only names an encoder output format. driveTo loads it to move a camera from
// registered to set up, and the load tests build their bad lists on top of it.
ParameterList encoderOnly()
{
    ParameterList list;
    list.addParameter(Parameter("OUT_ENC", "NV21"), true);
    return list;
}

// Drives a camera on a borrowed sensor to `target` by the application's road.
void driveTo(Camera &camera, Camera::State target)
{
    // The error state is not on the road. It is reached by driving to ready and enqueuing a shot,
    // which the table shows is refused there and moves the camera to CAM_ERROR.
    if (target == Camera::CAM_ERROR) {
        driveTo(camera, Camera::CAM_READY);
        camera.enqueueShot();
        ASSERT_EQ(Camera::CAM_ERROR, camera.state);
        return;
    }
    // Each entry is the state the camera should be in before the step chosen for it in the switch.
    // The loop does not read the current state to pick a step; it assumes a freshly built camera
    // starts at CAM_CONNECTED. For target CAM_SET_UP it populates, loads, then returns when the
    // check finds the target.
    const Camera::State road[] = {Camera::CAM_CONNECTED, Camera::CAM_REGISTERED, Camera::CAM_SET_UP,
                                  Camera::CAM_PROGRAMMED, Camera::CAM_READY, Camera::CAM_CAPTURING};
    for (Camera::State s : road) {
        if (camera.state == target)
            return;
        switch (s) {
        case Camera::CAM_CONNECTED:
            // Populating with the camera's own borrowed sensor takes it from connected to
            // registered.
            ASSERT_EQ(QOV_SUCCESS, CameraFactory::populateCameraFromHWVersion(camera, camera.getSensor()));
            break;
        case Camera::CAM_REGISTERED:
            ASSERT_EQ(QOV_SUCCESS, camera.loadParameters(encoderOnly()));
            break;
        case Camera::CAM_SET_UP:
            ASSERT_EQ(QOV_SUCCESS, camera.program());
            break;
        case Camera::CAM_PROGRAMMED:
            // One buffer is enough to reach ready; the pipeline status also becomes
            // VOVA_Ctx_READY, as PipelineOperationsOutOfOrder shows.
            ASSERT_EQ(QOV_SUCCESS, camera.allocateBufferPool(1));
            break;
        case Camera::CAM_READY:
            ASSERT_EQ(QOV_SUCCESS, camera.startCapture());
            break;
        default:
            break;
        }
    }
    // Only reached for CAM_CAPTURING, whose road entry runs no step. A step that succeeded but
    // left a different state fails here. Because ASSERT only leaves driveTo, callers must check
    // HasFatalFailure.
    ASSERT_EQ(target, camera.state);
}

// One row of the misuse table. Each state in states gets its own fresh camera; message is matched
// as a substring of the captured log.
struct Misuse {
    const char *operation;
    std::function<QOV_RESULT(Camera &)> call;
    std::vector<Camera::State> states;
    const char *message;
    QOV_RESULT code;
    bool toError;  // the camera ends in CAM_ERROR (otherwise its state is unchanged)
};

// Shared by the acquire and release rows, whose lambdas capture nothing and so cannot own a Shot.
Shot g_shot;

const std::vector<Misuse> &misuses()
{
    using S = Camera::State;
    const S CONN = Camera::CAM_CONNECTED, REG = Camera::CAM_REGISTERED, SET = Camera::CAM_SET_UP,
            PROG = Camera::CAM_PROGRAMMED, READY = Camera::CAM_READY, CAPT = Camera::CAM_CAPTURING,
            ERR = Camera::CAM_ERROR;
    // Built once on the first call as a function-local static. Only substrings are matched, so
    // rows can give a message prefix such as "Invalid camera state (". allocateBufferPool in the
    // error state answers QOV_ERROR_FAILURE rather than QOV_ERROR_WRONG_STATE. Rows with toError
    // false leave the starting state untouched.
    static const std::vector<Misuse> table = {
        {"loadParameters", [](Camera &c) { return c.loadParameters(ParameterList()); }, {ERR}, E, QOV_ERROR_WRONG_STATE, true},
        {"loadParameters", [](Camera &c) { return c.loadParameters(ParameterList()); }, {CONN},
         "Camera modules must be registered before loading parameters.", QOV_ERROR_WRONG_STATE, true},
        {"loadControlParameters", [](Camera &c) { return c.loadControlParameters(ParameterList()); }, {ERR}, E,
         QOV_ERROR_WRONG_STATE, true},
        {"setupModules", [](Camera &c) { return c.setupModules(); }, {ERR}, E, QOV_ERROR_WRONG_STATE, true},
        {"setupModules", [](Camera &c) { return c.setupModules(); }, {CONN},
         "Camera modules must be registered before set up.", QOV_ERROR_WRONG_STATE, true},
        {"setupModule", [](Camera &c) { return c.setupModule(STP_BLC); }, {ERR}, E, QOV_ERROR_WRONG_STATE, true},
        {"program", [](Camera &c) { return c.program(); }, {ERR}, E, QOV_ERROR_WRONG_STATE, true},
        {"program", [](Camera &c) { return c.program(); }, {CONN, REG},
         "Error programming pipeline. Camera modules must be set up before programming the pipeline.",
         QOV_ERROR_WRONG_STATE, false},
        {"addShots", [](Camera &c) { return c.addShots(1); }, {ERR}, E, QOV_ERROR_WRONG_STATE, true},
        {"addShots", [](Camera &c) { return c.addShots(1); }, {CONN, REG, SET}, "Invalid camera state ",
         QOV_ERROR_WRONG_STATE, true},
        {"addShots(0)", [](Camera &c) { return c.addShots(0); }, {PROG, READY},
         "Given number of Shots to add is too small: 0", QOV_ERROR_INVALID_ARGUMENT, false},
        {"deleteShots", [](Camera &c) { return c.deleteShots(); }, {ERR}, E, QOV_ERROR_WRONG_STATE, true},
        {"allocateBufferPool", [](Camera &c) { return c.allocateBufferPool(1); }, {ERR}, E, QOV_ERROR_FAILURE, true},
        {"allocateBufferPool", [](Camera &c) { return c.allocateBufferPool(1); }, {CONN, REG, SET},
         "Invalid camera state (", QOV_ERROR_FAILURE, true},
        {"allocateBuffer", [](Camera &c) { return c.allocateBuffer(CI_TYPE_ENCODER, false, nullptr); }, {ERR}, E,
         QOV_ERROR_WRONG_STATE, true},
        {"allocateBuffer", [](Camera &c) { return c.allocateBuffer(CI_TYPE_ENCODER, false, nullptr); },
         {CONN, REG, SET}, "invalid camera state (", QOV_ERROR_WRONG_STATE, true},
        {"importBuffer", [](Camera &c) { return c.importBuffer(CI_TYPE_ENCODER, 5, 4096, false, nullptr); }, {ERR},
         E, QOV_ERROR_WRONG_STATE, true},
        {"importBuffer", [](Camera &c) { return c.importBuffer(CI_TYPE_ENCODER, 5, 4096, false, nullptr); },
         {CONN, REG, SET}, "invalid camera state (", QOV_ERROR_WRONG_STATE, true},
        {"importBuffer(size 0)", [](Camera &c) { return c.importBuffer(CI_TYPE_ENCODER, 5, 0, false, nullptr); },
         {CONN, PROG}, "size is 0", QOV_ERROR_INVALID_ARGUMENT, false},
        {"deregisterBuffer", [](Camera &c) { return c.deregisterBuffer(1); }, {ERR}, E, QOV_ERROR_WRONG_STATE, true},
        {"startCapture", [](Camera &c) { return c.startCapture(); }, {ERR}, E, QOV_ERROR_WRONG_STATE, true},
        {"startCapture", [](Camera &c) { return c.startCapture(); }, {CONN, REG, SET, PROG, CAPT},
         "Camera not ready to start capture.", QOV_ERROR_WRONG_STATE, false},
        {"stopCapture", [](Camera &c) { return c.stopCapture(); }, {ERR}, E, QOV_ERROR_WRONG_STATE, true},
        {"stopCapture", [](Camera &c) { return c.stopCapture(); }, {CONN, REG, SET, PROG, READY},
         "Camera was not capturing.", QOV_ERROR_WRONG_STATE, false},
        {"enqueueShot", [](Camera &c) { return c.enqueueShot(); }, {ERR}, E, QOV_ERROR_WRONG_STATE, true},
        {"enqueueShot", [](Camera &c) { return c.enqueueShot(); }, {CONN, REG, SET, PROG, READY},
         "Camera must me programmed and buffers allocated before enqueuing a shot.", QOV_ERROR_WRONG_STATE, true},
        {"enqueueSpecifiedShot", [](Camera &c) { return c.enqueueSpecifiedShot(CI_BUFFID{}); }, {READY},
         "Camera must me programmed and buffers allocated before enqueuing a shot.", QOV_ERROR_WRONG_STATE, true},
        {"acquireShot", [](Camera &c) { return c.acquireShot(g_shot); }, {ERR}, E, QOV_ERROR_WRONG_STATE, true},
        {"tryAcquireShot", [](Camera &c) { return c.tryAcquireShot(g_shot); }, {ERR}, E, QOV_ERROR_WRONG_STATE, true},
        {"releaseShot", [](Camera &c) { return c.releaseShot(g_shot); }, {ERR}, E, QOV_ERROR_WRONG_STATE, true},
        {"setDisplayDimensions", [](Camera &c) { return c.setDisplayDimensions(640, 480); }, {CAPT},
         "Can't change display buffer size when pipeline is running", QOV_ERROR_WRONG_STATE, false},
        {"setEncoderDimensions", [](Camera &c) { return c.setEncoderDimensions(640, 480); }, {CAPT},
         "Can't change encoder buffer size when pipeline is running", QOV_ERROR_WRONG_STATE, false},
        {"populate", [](Camera &c) { return CameraFactory::populateCameraFromHWVersion(c, c.getSensor()); }, {ERR},
         E, QOV_ERROR_WRONG_STATE, true},
        {"populate", [](Camera &c) { return CameraFactory::populateCameraFromHWVersion(c, c.getSensor()); }, {CAPT},
         "Cannot replace the modules of a capturing camera", QOV_ERROR_WRONG_STATE, false},
    };
    return table;
}

// Board fixture from the test support; its placeChip and driver members are used by the sensor and
// driver cases below.
class CameraMisuse : public vovatest::BoardTest {};

TEST_F(CameraMisuse, EachOperationInEachWrongStateGivesItsMessageCodeAndNextState)
{
    for (const Misuse &m : misuses()) {
        for (Camera::State start : m.states) {
            // Names the operation and start state in any failure, since one test body covers every
            // row and state.
            SCOPED_TRACE(std::string(m.operation) + " in " + Camera::StateName(start));
            Sensor sensor;
            Camera camera(0, &sensor);
            driveTo(camera, start);
            // Stops the whole test if driving failed, rather than misusing a camera in an
            // unexpected state.
            if (HasFatalFailure())
                return;
            // Created after driving, so the checked log belongs to the misused call.
            vovatest::LogCapture log;
            EXPECT_EQ(m.code, m.call(camera));
            EXPECT_TRUE(log.contains(m.message)) << log.text();
            // Either CAM_ERROR or the state the camera was driven to.
            EXPECT_EQ(m.toError ? Camera::CAM_ERROR : start, camera.state);
        }
    }
}

// Loading and setting up are expected from a registered to a programmed
// camera: there they are silent, later they warn but still run.
TEST_F(CameraMisuse, LoadingAndSettingUpWarnOnlyOutsideTheirStates)
{
    using S = Camera::State;
    // Substrings of the warnings; each applies only to its own operation.
    const char *const load = "Possible invalid camera state for registering pipeline modules";
    const char *const setupAll = "Possible invalid camera state for setting up modules.";
    const char *const setupOne = "Possible invalid camera state for setting up module.";
    // silent lists the states where the call must succeed without the warning, warned those where
    // it succeeds with it.
    struct Case {
        const char *operation;
        std::function<QOV_RESULT(Camera &)> call;
        const char *warning;
        std::vector<S> silent, warned;
    } const cases[] = {
        {"loadParameters", [](Camera &c) { return c.loadParameters(encoderOnly()); }, load,
         {Camera::CAM_REGISTERED, Camera::CAM_SET_UP, Camera::CAM_PROGRAMMED}, {Camera::CAM_READY}},
        {"setupModules", [](Camera &c) { return c.setupModules(); }, setupAll,
         {Camera::CAM_REGISTERED, Camera::CAM_SET_UP, Camera::CAM_PROGRAMMED}, {Camera::CAM_READY}},
        {"setupModule", [](Camera &c) { return c.setupModule(STP_BLC); }, setupOne,
         {Camera::CAM_REGISTERED, Camera::CAM_SET_UP}, {Camera::CAM_PROGRAMMED, Camera::CAM_READY}},
    };
    for (const Case &c : cases) {
        // warns selects the list and is also the expected answer of log.contains. For setupModule,
        // true runs CAM_PROGRAMMED and CAM_READY and requires the warning there.
        for (bool warns : {false, true}) {
            for (S start : warns ? c.warned : c.silent) {
                SCOPED_TRACE(std::string(c.operation) + " in " + Camera::StateName(start));
                Sensor sensor;
                Camera camera(0, &sensor);
                driveTo(camera, start);
                if (HasFatalFailure())
                    return;
                vovatest::LogCapture log;
                EXPECT_EQ(QOV_SUCCESS, c.call(camera));
                EXPECT_EQ(warns, log.contains(c.warning)) << log.text();
                // A warning never moves the camera to the error state.
                EXPECT_NE(Camera::CAM_ERROR, camera.state);
            }
        }
    }
}

// A load stops at the first step that fails, with that step's code, and
// leaves the camera registered: the setup modules' keys, then the loops'.
TEST_F(CameraMisuse, ALoadStopsAtTheFailingStepAndLeavesTheCameraRegistered)
{
    Sensor sensor;
    Camera camera(0, &sensor);
    driveTo(camera, Camera::CAM_REGISTERED);
    // Adds a lens shading control module, so the load has a control step whose keys can fail after
    // the setup step.
    ASSERT_EQ(QOV_SUCCESS, camera.registerControlModule(new ControlLSH("VOVA_CTRL_LSH")));
    ParameterList unreadable = encoderOnly();
    // One correction whose file key names a path that is not expected to exist, so the control
    // load cannot read it.
    unreadable.addParameter(Parameter("LSH_CTRL_CORRECTIONS", "1"), true);
    unreadable.addParameter(Parameter("LSH_CTRL_TEMPERATURE_0", "3000"), true);
    unreadable.addParameter(Parameter("LSH_CTRL_FILE_0", "/nonexistent.lsh"), true);
    // A copy with the encoder format replaced by a value the setup step rejects. The setup step
    // fails first, so the control keys are never reached.
    ParameterList both = unreadable;
    both.addParameter(Parameter("OUT_ENC", "BOGUS"), true);
    QOV_RESULT ret[3];
    std::string setupLog, controlLog;
    {
        vovatest::LogCapture log;
        // Expected to stop at the setup step with QOV_ERROR_INVALID_ARGUMENT, logging no control
        // error.
        ret[0] = camera.loadParameters(both);
        setupLog = log.text();
    }
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, ret[0]);
    EXPECT_NE(std::string::npos, setupLog.find("error loading setup parameters in the pipeline.")) << setupLog;
    EXPECT_EQ(std::string::npos, setupLog.find("error loading control parameters")) << setupLog;
    EXPECT_EQ(Camera::CAM_REGISTERED, camera.state);
    {
        vovatest::LogCapture log;
        // Here the setup keys are valid, so the load reaches the control step and fails there with
        // QOV_ERROR_FAILURE. loadControlParameters alone fails the same way.
        ret[1] = camera.loadParameters(unreadable);
        ret[2] = camera.loadControlParameters(unreadable);
        controlLog = log.text();
    }
    EXPECT_EQ(QOV_ERROR_FAILURE, ret[1]);
    EXPECT_EQ(QOV_ERROR_FAILURE, ret[2]);
    EXPECT_NE(std::string::npos, controlLog.find("error loading control parameters in the pipeline")) << controlLog;
    EXPECT_EQ(Camera::CAM_REGISTERED, camera.state);
    // Neither failed load harmed the camera: a valid list still moves it from registered to set
    // up.
    EXPECT_EQ(QOV_SUCCESS, camera.loadParameters(encoderOnly()));
    EXPECT_EQ(Camera::CAM_SET_UP, camera.state);
}

TEST_F(CameraMisuse, BorrowedSensorWithoutHandleCapturesButNoFrameEverArrives)
{
    Sensor sensor;  // the default figures: 1280 x 720, imager 0
    {
        Camera camera(0, &sensor);
        // A camera given a Sensor pointer borrows it and does not own it.
        EXPECT_FALSE(camera.ownsSensor());
        driveTo(camera, Camera::CAM_CAPTURING);
        ASSERT_EQ(Camera::CAM_CAPTURING, camera.state);
        EXPECT_EQ(Sensor::SENSOR_ERROR, sensor.getState());  // never enabled: it is not the camera's
        // Enqueuing is accepted even though no frame can follow.
        ASSERT_EQ(QOV_SUCCESS, camera.enqueueShot());
        Shot shot;
        {
            vovatest::LogCapture log;
            // The non-blocking acquire reports QOV_ERROR_NOT_AVAILABLE. The blocking one fails
            // with QOV_ERROR_FAILURE and logs "Unable to get shot".
            EXPECT_EQ(QOV_ERROR_NOT_AVAILABLE, camera.tryAcquireShot(shot));
            EXPECT_EQ(QOV_ERROR_FAILURE, camera.acquireShot(shot));
            EXPECT_TRUE(log.contains("Unable to get shot")) << log.text();
        }
        // Neither failed acquire filled the shot's buffer.
        EXPECT_EQ(nullptr, shot.pCIBuffer);
        EXPECT_EQ(Camera::CAM_CAPTURING, camera.state);
        // Stopping still works and returns the camera to ready.
        EXPECT_EQ(QOV_SUCCESS, camera.stopCapture());
        EXPECT_EQ(Camera::CAM_READY, camera.state);
    }
    // Destroying the camera left the borrowed sensor in the same state.
    EXPECT_EQ(Sensor::SENSOR_ERROR, sensor.getState());
}

TEST_F(CameraMisuse, DestroyingACapturingCameraStopsItsSensorFirst)
{
    // Places a simulated chip that the sensor identifier can find. The camera then opens and owns
    // its own sensor, and driving it to capture sets the chip streaming.
    auto chip = placeChip();
    auto camera = std::make_unique<Camera>(0, vovatest::kSensorId, vovatest::kSensorMode, SENSOR_FLIP_NONE);
    driveTo(*camera, Camera::CAM_CAPTURING);
    EXPECT_TRUE(chip->streaming());
    vovatest::LogCapture log;
    // Destroys the camera while capturing; the destructor warns and stops the chip streaming.
    camera.reset();
    EXPECT_TRUE(log.contains("Camera in capture state, should be stopped before destroying.")) << log.text();
    EXPECT_FALSE(chip->streaming());
}

// The pipeline of a context the hardware does not have stays in its error
// state; every operation with a state check refuses it.
TEST_F(CameraMisuse, PipelineInErrorRefusesEveryOperationWithAStateCheck)
{
    Sensor sensor;
    // A context beyond the board's gives a pipeline that stays in VOVA_Ctx_ERROR, while the camera
    // is still CAM_CONNECTED.
    Camera camera(2, &sensor);  // the standard board has contexts 0 and 1
    Pipeline *p = camera.getPipeline();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(VOVA_Ctx_ERROR, p->getStatus());
    EXPECT_EQ(Camera::CAM_CONNECTED, camera.state);
    Shot shot;
    CI_BUFFID ids{};
    CI_BUFFER hdr{};
    // Every pipeline call that checks its status first, each with harmless arguments since none
    // should get past the check.
    const std::vector<std::pair<const char *, std::function<QOV_RESULT()>>> calls = {
        {"reloadAll", [&] { return p->reloadAll(ParameterList()); }},
        {"reloadAllModules", [&] { return p->reloadAllModules(ParameterList()); }},
        {"reloadModule", [&] { return p->reloadModule(STP_OUT, ParameterList()); }},
        {"reloadAllGlobals", [&] { return p->reloadAllGlobals(ParameterList()); }},
        {"setupModule", [&] { return p->setupModule(STP_OUT); }},
        {"setupAll", [&] { return p->setupAll(); }},
        {"setupAllGlobals", [&] { return p->setupAllGlobals(); }},
        {"setupAllModules", [&] { return p->setupAllModules(); }},
        {"setupByPriority", [&] { return p->setupByPriority(LOW); }},
        {"setupPending", [&] { return p->setupPending(); }},
        {"setupRequested", [&] { return p->setupRequested(); }},
        {"programPipeline", [&] { return p->programPipeline(false); }},
        {"addShots", [&] { return p->addShots(1); }},
        {"deleteShots", [&] { return p->deleteShots(); }},
        {"allocateBuffer", [&] { return p->allocateBuffer(CI_TYPE_ENCODER, 0, false, nullptr); }},
        {"importBuffer", [&] { return p->importBuffer(CI_TYPE_ENCODER, 5, 64, false, nullptr); }},
        {"deregisterBuffer", [&] { return p->deregisterBuffer(1); }},
        {"startCapture", [&] { return p->startCapture(); }},
        {"stopCapture", [&] { return p->stopCapture(); }},
        {"programShot", [&] { return p->programShot(); }},
        {"getFirstAvailableBuffers", [&] { return p->getFirstAvailableBuffers(ids); }},
        {"getAvailableHDRInsertion", [&] { return p->getAvailableHDRInsertion(hdr, 0); }},
        {"acquireShot", [&] { return p->acquireShot(shot, false); }},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.first);
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_ERROR_WRONG_STATE, c.second());
        // refused at once: the state message is the only line logged
        EXPECT_TRUE(log.contains("Pipeline is in error state")) << log.text();
        // Counting newlines shows the state message is the only line logged, so nothing else ran
        // before the refusal.
        EXPECT_EQ(1, std::count(log.text().begin(), log.text().end(), '\n')) << log.text();
        EXPECT_EQ(VOVA_Ctx_ERROR, p->getStatus());
    }
    vovatest::LogCapture log;
    // programSpecifiedShot refuses the error state with its own readiness message rather than the
    // error-state one, so it is checked apart from the list.
    EXPECT_EQ(QOV_ERROR_WRONG_STATE, p->programSpecifiedShot(ids));
    EXPECT_TRUE(log.contains("Pipeline not ready for programming a shot")) << log.text();
}

// Pipeline operations refused in a state other than error: message, code,
// and the status left as it was.
TEST_F(CameraMisuse, PipelineOperationsOutOfOrder)
{
    Sensor sensor;
    Camera camera(0, &sensor);
    driveTo(camera, Camera::CAM_SET_UP);  // the pipeline is still INIT
    Pipeline *p = camera.getPipeline();
    ASSERT_EQ(VOVA_Ctx_INIT, p->getStatus());
    // Zeroed buffer ids, only used by the shot-programming refusals.
    CI_BUFFID ids{};
    struct Case {
        const char *name;
        std::function<QOV_RESULT()> call;
        const char *message;
        QOV_RESULT code;
    } const cases[] = {
        {"allocateBuffer", [&] { return p->allocateBuffer(CI_TYPE_ENCODER, 0, false, nullptr); },
         "Context is not set up. Unabel to allocate buffer", QOV_ERROR_WRONG_STATE},
        {"importBuffer", [&] { return p->importBuffer(CI_TYPE_ENCODER, 5, 64, false, nullptr); },
         "Context is not set up. Unable to import buffer", QOV_ERROR_WRONG_STATE},
        {"importBuffer NONE", [&] { return p->importBuffer(CI_TYPE_NONE, 5, 64, false, nullptr); },
         "eBuffer is NONE or ionFD is 0", QOV_ERROR_INVALID_ARGUMENT},
        {"addShots(0)", [&] { return p->addShots(0); }, "At least one buffer must be requested.",
         QOV_ERROR_INVALID_ARGUMENT},
        {"startCapture", [&] { return p->startCapture(); }, "Pipeline not ready for starting capture.",
         QOV_ERROR_WRONG_STATE},
        {"stopCapture", [&] { return p->stopCapture(); }, "Pipeline not ready.", QOV_ERROR_WRONG_STATE},
        {"programShot", [&] { return p->programShot(); }, "Pipeline not ready for programming a shot",
         QOV_ERROR_WRONG_STATE},
        {"programSpecifiedShot", [&] { return p->programSpecifiedShot(ids); },
         "Pipeline not ready for programming a shot", QOV_ERROR_WRONG_STATE},
        // an id the factory never fills
        {"setupModule", [&] { return p->setupModule(static_cast<SetupID>(29)); }, "Module not found: id=29",
         QOV_ERROR_INVALID_ARGUMENT},
    };
    // Each refusal leaves the pipeline at VOVA_Ctx_INIT.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vovatest::LogCapture log;
        EXPECT_EQ(c.code, c.call());
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        EXPECT_EQ(VOVA_Ctx_INIT, p->getStatus());
    }
    // Programming and allocating take the pipeline to ready. programShot is then refused for a
    // second reason, capture not started, with its own message.
    ASSERT_EQ(QOV_SUCCESS, camera.program());
    ASSERT_EQ(QOV_SUCCESS, camera.allocateBufferPool(1));
    ASSERT_EQ(VOVA_Ctx_READY, p->getStatus());
    vovatest::LogCapture log;
    EXPECT_EQ(QOV_ERROR_WRONG_STATE, p->programShot());
    EXPECT_TRUE(log.contains("Capture not started, unable to program shot.")) << log.text();
}

}  // namespace

namespace {

// Same board fixture, for the construction cases.
class CameraConstruction : public vovatest::BoardTest {};

// A derived camera that completes itself without having found a sensor.
class SensorlessCamera : public Camera {
public:
    // Builds through the context-only constructor, then calls init itself and keeps its result.
    // With the arguments given, no sensor is found: init returns QOV_ERROR_NOT_INITIALISED and
    // logs "Camera has no sensor!".
    SensorlessCamera() : Camera(0) { result = init(-1, 0); }
    // What init returned in the constructor, read by FailuresEndInTheErrorState.
    QOV_RESULT result;
};

// A camera built on its context alone has no pipeline yet: every operation
// that needs one says so instead of reaching for it.
TEST_F(CameraConstruction, WithoutAPipelineOperationsSaySo)
{
    // A camera built from its context alone is connected but has no pipeline.
    Camera camera(0);
    ASSERT_EQ(Camera::CAM_CONNECTED, camera.state);
    ASSERT_EQ(nullptr, camera.getPipeline());
    Shot shot;
    ParameterList list;
    const std::pair<const char *, std::function<QOV_RESULT()>> operations[] = {
        {"deleteShots", [&] { return camera.deleteShots(); }},
        {"deregisterBuffer", [&] { return camera.deregisterBuffer(1); }},
        {"acquireShot", [&] { return camera.acquireShot(shot); }},
        {"releaseShot", [&] { return camera.releaseShot(shot); }},
        {"setDisplayDimensions", [&] { return camera.setDisplayDimensions(640, 480); }},
        {"setEncoderDimensions", [&] { return camera.setEncoderDimensions(640, 480); }},
        {"saveParameters", [&] { return camera.saveParameters(list, ModuleBase::SAVE_VAL); }},
        {"setupModule", [&] { return camera.setupModule(STP_BLC); }},
    };
    // Each operation must fail with QOV_ERROR_FAILURE and log the missing-pipeline message instead
    // of using the null pointer.
    for (const auto &[name, operation] : operations) {
        vovatest::LogCapture log;
        const QOV_RESULT result = operation();
        log.text();
        EXPECT_EQ(QOV_ERROR_FAILURE, result) << name;
        EXPECT_TRUE(log.contains("Camera pipeline not defined (== NULL)")) << name << ": " << log.text();
    }
    // None of the refusals changed the state.
    EXPECT_EQ(Camera::CAM_CONNECTED, camera.state);
}

TEST_F(CameraConstruction, FailuresEndInTheErrorState)
{
    {
        vovatest::LogCapture log;
        // No chip was placed, so the sensor lookup fails. Both the handle failure and the mode
        // initialization failure are logged, and no pipeline is made.
        Camera noChip(0, vovatest::kSensorId, vovatest::kSensorMode, SENSOR_FLIP_NONE);  // nothing on the bus
        EXPECT_EQ(Camera::CAM_ERROR, noChip.state);
        EXPECT_EQ(nullptr, noChip.getPipeline());
        EXPECT_TRUE(log.contains("Failed to get a sensor handle for identifier 12.")) << log.text();
        EXPECT_TRUE(log.contains("Unable to initialize the sensor for mode 3 with flipping 0x0")) << log.text();
    }
    {
        vovatest::LogCapture log;
        // The cast selects the Sensor pointer constructor for the null argument.
        Camera noSensor(0, static_cast<Sensor *>(nullptr));
        EXPECT_EQ(Camera::CAM_ERROR, noSensor.state);
        EXPECT_TRUE(log.contains("Given sensor is NULL")) << log.text();
    }
    {
        vovatest::LogCapture log;
        SensorlessCamera derived;
        EXPECT_EQ(QOV_ERROR_NOT_INITIALISED, derived.result);
        EXPECT_EQ(Camera::CAM_ERROR, derived.state);
        EXPECT_EQ(nullptr, derived.getPipeline());
        EXPECT_TRUE(log.contains("Camera has no sensor!")) << log.text();
    }
    // Makes the driver refuse to open, so the camera cannot connect and has no connection.
    driver->refuseOpen();
    vovatest::LogCapture log;
    Sensor sensor;
    Camera noDriver(0, &sensor);
    EXPECT_EQ(Camera::CAM_ERROR, noDriver.state);
    EXPECT_EQ(nullptr, noDriver.getConnection());
    EXPECT_TRUE(log.contains("Error connecting to CI")) << log.text();
    std::ostringstream os;
    // The stream output lists the state, context and sensor ownership, then an empty Controls
    // section, since no control modules are registered.
    os << noDriver;
    EXPECT_EQ("Camera:\n  state = CAM_ERROR\n  ctx = 0\n  ownSensor = 0\nControls:\n", os.str());
}

}  // namespace
