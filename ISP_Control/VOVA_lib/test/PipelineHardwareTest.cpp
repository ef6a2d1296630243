// What a camera's pipeline hands to the driver: the tiling switch, a
// configuration the conversion refuses, and the data extraction at the filter
// line store, which needs a statistics block running, through a whole set-up
// pass down to the load structure.
#include <cerrno>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vova/Camera.h"
#include "vova/CameraFactory.h"
#include "vova/Connection.h"
#include "vova/ModuleBLC.h"
#include "vova/ModuleFOS.h"
#include "vova/ModuleIIF.h"
#include "vova/ModuleOUT.h"
#include "vova/Pipeline.h"
#include "vova/Sensor.h"
#include "vova/Shot.h"
#include "vova_test_support.h"

using namespace VOVA;

namespace pipeline_hardware {
namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Fixture for the tests below: the base class's set-up gives the board, and this fixture places
// one chip and holds at most one camera at a time, with a pointer to that camera's pipeline for
// direct calls.
class PipelineHardware : public vovatest::BoardTest {
protected:
    void SetUp() override
    {
        vovatest::BoardTest::SetUp();
        chip = placeChip();
    }
    void TearDown() override
    {
        // The camera goes before the base tear-down, so its pipeline, shots and buffers are
        // released while the driver still exists; the destroyed-camera test shows that destroying
        // the camera is what takes them out of the driver.
        camera.reset();
        vovatest::BoardTest::TearDown();
    }
    // A camera on the chip with its modules registered and set up from `keys`.
    void makeCamera(const Keys &keys)
    {
        // Destroying any earlier camera first lets a test call makeCamera again and again, and
        // keeps a single pipeline in the driver, which view() relies on when it reads the first
        // pipeline id.
        camera.reset();
        camera = std::make_unique<Camera>(0, vovatest::kSensorId, vovatest::kSensorMode, SENSOR_FLIP_NONE);
        // An ASSERT in this void helper returns only from makeCamera, so after a failed set-up the
        // calling test goes on with a camera that may be half built.
        ASSERT_EQ(QOV_SUCCESS, CameraFactory::populateCameraFromHWVersion(*camera, camera->getSensor()));
        ParameterList list;
        for (const auto &k : keys)
            list.addParameter(Parameter(k.first, k.second), true);
        // An empty Keys gives an empty list, so every module keeps its defaults; the reload test
        // starts from that state.
        ASSERT_EQ(QOV_SUCCESS, camera->loadParameters(list));
        // A non-owning pointer into the camera: it dangles after camera.reset() until the next
        // makeCamera sets it again.
        pipeline = camera->getPipeline();
    }
    // The driver's copy of the camera's registered configuration.
    simboard::IspPipelineView view()
    {
        // at(0) throws std::out_of_range when the driver holds no pipeline, so call this only
        // after program() has registered one; a missing view is reported by the EXPECT and an
        // empty view is returned in its place.
        auto v = driver->pipeline(driver->pipelineIds().at(0));
        EXPECT_TRUE(v.has_value());
        return v.value_or(simboard::IspPipelineView{});
    }

    std::shared_ptr<simboard::SimChip> chip;
    std::unique_ptr<Camera> camera;
    Pipeline *pipeline = nullptr;
};

TEST_F(PipelineHardware, OutputsAreUntiledUnlessTilingIsSwitchedOnWhereTheHardwareHasIt)
{
    // An encoder output only; the check below shows that tiling is off by default.
    makeCamera({{"OUT_ENC", "NV21"}});
    EXPECT_FALSE(pipeline->tilingEnabled());
    ASSERT_EQ(QOV_SUCCESS, camera->program());
    // The registered configuration carries the pipeline's tiling flag, which here is off.
    EXPECT_FALSE(view().info.config.bSupportTiling);
    QOV_UINT32 id = 0;
    {
        vovatest::LogCapture log;  // the driver refuses a tiled buffer for an untiled configuration
        // The second argument asks for a tiled buffer, which an untiled registration cannot take.
        EXPECT_EQ(QOV_ERROR_FAILURE, camera->allocateBuffer(CI_TYPE_ENCODER, true, &id));
    }

    // A fresh camera with tiling switched on before its first registration, so this registration
    // is the first one of its camera.
    makeCamera({{"OUT_ENC", "NV21"}});
    pipeline->setTilingEnabled(true);
    ASSERT_EQ(QOV_SUCCESS, camera->program());
    EXPECT_TRUE(view().info.config.bSupportTiling);
    EXPECT_EQ(QOV_SUCCESS, camera->allocateBuffer(CI_TYPE_ENCODER, true, &id));
    // The camera is destroyed before the hardware profile changes, so the next camera is populated
    // under the new profile.
    camera.reset();

    // hardware without tiling: refused before anything reaches the driver
    driver->setProfile(simboard::IspProfile::noFunctionalities());
    makeCamera({{"OUT_ENC", "NV21"}});
    pipeline->setTilingEnabled(true);
    // The request record is emptied here, so the count at the end covers only the programPipeline
    // call below.
    driver->clearRequests();
    vovatest::LogCapture log;
    EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, pipeline->programPipeline(false));
    EXPECT_TRUE(log.contains("The HW 2.7 does not support tiled output")) << log.text();
    EXPECT_TRUE(log.contains("Configuration not supported")) << log.text();
    // The status stays at INIT because the refusal left nothing registered.
    EXPECT_EQ(VOVA_Ctx_INIT, pipeline->getStatus());
    // No registration request reached the driver, so the tiling check comes before any driver
    // call.
    EXPECT_EQ(0u, driver->requestCount(CI_PIPELINE_REGISTER));
}

// The largest outputs the application asks for are what the driver reserves
// for; the camera's update flag goes with every update.
TEST_F(PipelineHardware, OutputMaximaAndTheUpdateFlagReachTheDriver)
{
    makeCamera({{"OUT_ENC", "NV21"}, {"OUT_DISP", "RGB888_32"}});
    ASSERT_EQ(QOV_SUCCESS, camera->setDisplayDimensions(1400, 1100));
    ASSERT_EQ(QOV_SUCCESS, camera->setEncoderDimensions(1300, 980));
    ASSERT_EQ(QOV_SUCCESS, camera->program());
    // A copy of the registered configuration, taken once for the four checks below.
    const CI_PIPELINE_CONFIG config = view().info.config;
    EXPECT_EQ(1400, config.ui16MaxDispOutWidth);
    EXPECT_EQ(1100, config.ui16MaxDispOutHeight);
    EXPECT_EQ(1300, config.ui16MaxEncOutWidth);
    EXPECT_EQ(980, config.ui16MaxEncOutHeight);

    // Each pass empties the request record and programs again, so exactly one configuration update
    // is counted, and it belongs to the flag value of that pass.
    for (const bool asap : {true, false}) {
        camera->bUpdateASAP = asap;
        driver->clearRequests();
        ASSERT_EQ(QOV_SUCCESS, camera->program());
        ASSERT_EQ(1u, driver->requestCount(CI_CONFIG_UPDATE));
        for (const simboard::IspRequest &r : driver->requests()) {
            if (r.index != CI_CONFIG_UPDATE)
                continue;
            CI_PIPE_PARAM param;
            // The record must hold at least a CI_PIPE_PARAM before it is copied; the memcpy into a
            // local reads the bytes without relying on the record's alignment.
            ASSERT_LE(sizeof param, r.record.size());
            memcpy(&param, r.record.data(), sizeof param);
            // Compared as a bool, so any nonzero value in the field counts as set.
            EXPECT_EQ(asap, param.bUpdateASAP != 0);
        }
    }
}

// Reloading all, all but the two global modules, or the global ones only;
// the first module that refuses its keys stops the walk with its code.
TEST_F(PipelineHardware, ReloadingTakesTheModulesOfItsKind)
{
    // No keys, so all modules start from their defaults.
    makeCamera({});
    ParameterList list;
    list.addParameter(Parameter("OUT_ENC", "NV21"), true);
    list.addParameter(Parameter("IIF_DECIMATION", std::vector<std::string>{"2", "3"}), true);
    list.addParameter(Parameter("BLC_SYS_BLACK", "100"), true);
    // The static_casts rely on the modules stored at these slots being of these classes; any other
    // class here would give undefined behaviour.
    auto *out = static_cast<ModuleOUT *>(pipeline->getModule(STP_OUT));
    auto *iif = static_cast<ModuleIIF *>(pipeline->getModule(STP_IIF));
    auto *blc = static_cast<ModuleBLC *>(pipeline->getModule(STP_BLC));
    // Each case is one reload entry point, with flags for whether the global modules (OUT and IIF,
    // as the checks show) and the other modules (BLC here) should take the list.
    struct Case {
        const char *what;
        QOV_RESULT (*reload)(Pipeline &, const ParameterList &);
        bool globals, others;
    } const cases[] = {
        {"all", [](Pipeline &p, const ParameterList &l) { return p.reloadAll(l); }, true, true},
        {"all but the global ones", [](Pipeline &p, const ParameterList &l) { return p.reloadAllModules(l); }, false,
         true},
        {"the global ones", [](Pipeline &p, const ParameterList &l) { return p.reloadAllGlobals(l); }, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Before each case all three modules go back to their defaults by loading an empty list,
        // so any value seen afterwards can only come from this case's reload.
        for (SetupModule *m : std::initializer_list<SetupModule *>{out, iif, blc})
            m->load(ParameterList());
        ASSERT_EQ(QOV_SUCCESS, c.reload(*pipeline, list));
        EXPECT_EQ(c.globals ? YVU_420_PL12_8 : PXL_NONE, out->encoderType);
        // The decimation keys "2" and "3" are stored one lower, as 1 and 2; a module that is not
        // reloaded keeps the default of 0.
        EXPECT_EQ(c.globals ? 1u : 0u, iif->aDecimation[0]);
        EXPECT_EQ(c.globals ? 2u : 0u, iif->aDecimation[1]);
        // 100 when the list reached BLC, or 64, the module's default system black, when it did
        // not.
        EXPECT_EQ(c.others ? 100u : 64u, blc->ui32SystemBlack);
    }

    // an output name the encoder does not take: the imager interface is not reached
    list.addParameter(Parameter("OUT_ENC", "RGB888_24"), true);
    // Only IIF is reset: if the walk reached IIF, its decimation would become nonzero again, while
    // OUT's refusal of RGB888_24 is expected to stop the walk first.
    iif->load(ParameterList());
    vovatest::LogCapture log;
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, pipeline->reloadAllGlobals(list));
    // The text is matched as the pipeline logs it, with the module's index and name.
    EXPECT_TRUE(log.contains("Failed to reload global module 0=module28")) << log.text();
    // A decimation still at zero shows that OUT is walked before IIF and that the walk ended at
    // OUT's refusal.
    EXPECT_EQ(0u, iif->aDecimation[0]);
}

// Every request the driver refuses fails its operation with the pipeline's
// own message; only a failed allocation puts the pipeline in error.
TEST_F(PipelineHardware, EachDriverRefusalFailsItsOperation)
{
    // The stages are ordered so that each >= test also builds every earlier stage: Pooled is
    // programmed with a pool of two, Started adds a running capture with one shot enqueued, and
    // Acquired also holds that shot.
    enum Stage { Set, Pooled, Started, Acquired };
    struct Case {
        const char *what;
        Stage stage;
        CI_eIOCTL request;
        std::function<QOV_RESULT(Pipeline &, Shot &)> operation;
        QOV_RESULT result;
        const char *message;
        // The pipeline status expected after the refusal.
        CtxStatus status;
    } const cases[] = {
        {"register", Set, CI_PIPELINE_REGISTER, [](Pipeline &p, Shot &) { return p.programPipeline(false); },
         QOV_ERROR_FAILURE, "Failed to register the pipeline configuration (returned", VOVA_Ctx_INIT},
        {"add shots", Pooled, CI_CONFIG_ADDPOOL, [](Pipeline &p, Shot &) { return p.addShots(1); }, QOV_ERROR_FAILURE,
         "Failed to add Shots to the pipeline (returned", VOVA_Ctx_READY},
        {"allocate", Pooled, CI_CREATE_BUFF,
         [](Pipeline &p, Shot &) {
             QOV_UINT32 id = 0;
             return p.allocateBuffer(CI_TYPE_ENCODER, 0, false, &id);
         },
         QOV_ERROR_FAILURE, "Failed to allocate buffer (ret=", VOVA_Ctx_ERROR},
        {"deregister", Pooled, CI_DEREGISTER_BUFF, [](Pipeline &p, Shot &) { return p.deregisterBuffer(1); },
         QOV_ERROR_FAILURE, "Failed to deregister buffer 1 (returned", VOVA_Ctx_READY},
        {"delete shots", Pooled, CI_CONFIG_DELPOOL, [](Pipeline &p, Shot &) { return p.deleteShots(); },
         QOV_ERROR_INVALID_ARGUMENT, "Failed to delete Pipeline's shots", VOVA_Ctx_READY},
        {"start", Pooled, CI_CAPTURE_START, [](Pipeline &p, Shot &) { return p.startCapture(); }, QOV_ERROR_FAILURE,
         "Failed to start capture (returned", VOVA_Ctx_READY},
        {"stop", Started, CI_CAPTURE_STOP, [](Pipeline &p, Shot &) { return p.stopCapture(); }, QOV_ERROR_FAILURE,
         "Failed to stop the capture (returned", VOVA_Ctx_READY},
        {"trigger", Started, CI_CAPTURE_TRIGGER, [](Pipeline &p, Shot &) { return p.programShot(); },
         QOV_ERROR_FAILURE, "Could not capture a frame (returned", VOVA_Ctx_READY},
        {"trigger given buffers", Started, CI_CAPTURE_TRIGGER,
         [](Pipeline &p, Shot &) {
             CI_BUFFID ids{};
             // Buffer ids taken from the pool, so the specified trigger names real buffers; a
             // failure here is reported, and the trigger is still tried.
             EXPECT_EQ(QOV_SUCCESS, p.getFirstAvailableBuffers(ids));
             return p.programSpecifiedShot(ids);
         },
         QOV_ERROR_FAILURE, "Could not trigger specified shoot (returned", VOVA_Ctx_READY},
        {"acquire", Started, CI_CAPTURE_ACQUIRE, [](Pipeline &p, Shot &s) { return p.acquireShot(s, true); },
         QOV_ERROR_FAILURE, "Failed to acquire buffer with blocking call (returned", VOVA_Ctx_READY},
        {"release", Acquired, CI_CAPTURE_RELEASE, [](Pipeline &p, Shot &s) { return p.releaseShot(s); },
         QOV_ERROR_FAILURE, "Failed to release the buffer (returned", VOVA_Ctx_READY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new camera for each case, so no fault, status or buffer from an earlier case carries
        // over.
        makeCamera({{"OUT_ENC", "NV21"}});
        if (c.stage >= Pooled) {
            ASSERT_EQ(QOV_SUCCESS, camera->program());
            ASSERT_EQ(QOV_SUCCESS, camera->allocateBufferPool(2));
        }
        if (c.stage >= Started) {
            ASSERT_EQ(QOV_SUCCESS, camera->startCapture());
            // One enqueued shot gives the Acquired stage a frame to take and gives the trigger and
            // acquire cases a running queue.
            ASSERT_EQ(QOV_SUCCESS, camera->enqueueShot());
        }
        Shot shot;
        if (c.stage == Acquired) {
            ASSERT_EQ(QOV_SUCCESS, pipeline->acquireShot(shot, true));
        }
        // The fault is planned only after the set-up, so the set-up's own requests of the same
        // kind are not the ones refused.
        driver->planFault(c.request, -EINVAL);
        {
            vovatest::LogCapture log;
            EXPECT_EQ(c.result, c.operation(*pipeline, shot));
            // Each message ends with the driver's code, so only its fixed start is matched.
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        }
        // Per the cases, only the allocation case expects VOVA_Ctx_ERROR; every other refusal
        // leaves the status the stage had.
        EXPECT_EQ(c.status, pipeline->getStatus());
        // Releasing again must succeed, which hands the frame back before the camera is destroyed.
        if (c.stage == Acquired) {
            EXPECT_EQ(QOV_SUCCESS, pipeline->releaseShot(shot));  // the refused release left it acquired
        }
        camera.reset();
    }
}

// Whether two shots hold the same: every buffer, block, flag and the metadata.
bool sameShot(const Shot &a, const Shot &b)
{
    // Buffers are compared field by field; data is compared as a pointer, so two shots match only
    // when they point at the same memory, not merely at equal pixels.
    const auto sameBuffer = [](const Buffer &x, const Buffer &y) {
        return x.width == y.width && x.height == y.height && x.stride == y.stride && x.vstride == y.vstride &&
               x.strideCbCr == y.strideCbCr && x.vstrideCbCr == y.vstrideCbCr && x.offset == y.offset &&
               x.offsetCbCr == y.offsetCbCr && x.pxlFormat == y.pxlFormat && x.data == y.data && x.id == y.id &&
               x.isTiled == y.isTiled;
    };
    const auto sameBlock = [](const Statistics &x, const Statistics &y) {
        return x.data == y.data && x.stride == y.stride && x.size == y.size && x.elementSize == y.elementSize;
    };
    // The metadata is compared byte for byte over its whole size, padding included, so it reliably
    // matches for copies of the same object.
    return sameBuffer(a.DISPLAY, b.DISPLAY) && sameBuffer(a.YUV, b.YUV) && sameBuffer(a.BAYER, b.BAYER) &&
           sameBuffer(a.HDREXT, b.HDREXT) && sameBuffer(a.RAW2DEXT, b.RAW2DEXT) && a.bFrameError == b.bFrameError &&
           a.iMissedFrames == b.iMissedFrames && sameBlock(a.DPF, b.DPF) && sameBlock(a.ENS, b.ENS) &&
           sameBlock(a.stats, b.stats) && a.pCIBuffer == b.pCIBuffer &&
           std::memcmp(&a.metadata, &b.metadata, sizeof a.metadata) == 0;
}

// An acquisition that fails returns its error and leaves no shot acquired at
// the driver. The caller's shot (here a copy of an earlier, released frame)
// is left as it was when the driver gave nothing, and emptied when the shot
// the driver gave cannot be described (no output module) and went back.
TEST_F(PipelineHardware, AFailedAcquisitionLeavesNoShotAcquired)
{
    // Each case gives the acquisition mode, the number of shots enqueued, the fault set up just
    // before the acquisition under test, the expected result, and whether the caller's shot should
    // end up as a default Shot.
    struct Case {
        const char *what;
        bool block;
        unsigned queued;  // shots enqueued, the first acquired and released before
        std::function<void(simboard::IspDriver &, Pipeline &)> fault;
        QOV_RESULT result;
        bool emptied;
    } const cases[] = {
        {"blocking, refused", true, 2,
         [](simboard::IspDriver &d, Pipeline &) { d.planFault(CI_CAPTURE_ACQUIRE, -EINVAL); }, QOV_ERROR_FAILURE,
         false},
        {"non-blocking, refused", false, 2,
         [](simboard::IspDriver &d, Pipeline &) { d.planFault(CI_CAPTURE_ACQUIRE, -EINVAL); }, QOV_ERROR_FAILURE,
         false},
        {"non-blocking, nothing ready", false, 1, [](simboard::IspDriver &, Pipeline &) {}, QOV_ERROR_NOT_AVAILABLE,
         false},
        {"blocking, no output module", true, 2, [](simboard::IspDriver &, Pipeline &p) { p.clearModules(); },
         QOV_ERROR_NOT_INITIALISED, true},
        {"non-blocking, no output module", false, 2, [](simboard::IspDriver &, Pipeline &p) { p.clearModules(); },
         QOV_ERROR_NOT_INITIALISED, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeCamera({{"OUT_ENC", "NV21"}});
        ASSERT_EQ(QOV_SUCCESS, camera->program());
        ASSERT_EQ(QOV_SUCCESS, camera->allocateBufferPool(2));
        ASSERT_EQ(QOV_SUCCESS, camera->startCapture());
        // With two shots enqueued a second frame is waiting for the acquisition under test; with
        // one, the earlier acquisition takes the only frame, and a non-blocking call finds nothing
        // ready.
        for (unsigned i = 0; i < c.queued; i++)
            ASSERT_EQ(QOV_SUCCESS, camera->enqueueShot());
        Shot earlier;
        ASSERT_EQ(QOV_SUCCESS, pipeline->acquireShot(earlier, true));
        // The copy is made before the release, so shot describes a frame the driver has already
        // taken back; it stands for a caller's stale shot.
        Shot shot = earlier;
        ASSERT_EQ(QOV_SUCCESS, pipeline->releaseShot(earlier));
        // A non-null YUV pointer makes this copy differ from a default Shot, so the "left as it
        // was" and "emptied" outcomes can be told apart.
        ASSERT_NE(nullptr, shot.YUV.data);
        const Shot before = shot;
        // clearModules removes the output module, so the pipeline can no longer describe the shot
        // the driver hands out.
        c.fault(*driver, *pipeline);
        QOV_RESULT acquired;
        {
            vovatest::LogCapture quiet;
            acquired = pipeline->acquireShot(shot, c.block);
        }
        EXPECT_EQ(c.result, acquired);
        // An emptied shot equals a default Shot; otherwise the shot must still match the snapshot
        // taken before the call.
        EXPECT_TRUE(sameShot(c.emptied ? Shot() : before, shot));
        // No shot may stay Acquired at the driver, including the cases where the driver gave a
        // shot that could not be described.
        for (const simboard::IspShotView &s : view().shots)
            EXPECT_NE(simboard::IspShotState::Acquired, s.state) << s.id;
        {
            vovatest::LogCapture quiet;  // a camera without its output module cannot stop cleanly
            // The result is ignored: only the clean-up of the case matters here.
            camera->stopCapture();
        }
        camera.reset();
    }
}

// A buffer of each output the driver refuses: the pool names the output and
// the buffer, and stops there.
TEST_F(PipelineHardware, APoolNamesTheOutputWhoseBufferWasRefused)
{
    const Keys all = {{"OUT_ENC", "NV21"},
                      {"OUT_DISP", "RGB888_32"},
                      {"OUT_DE_HDF", "BGR101010_32"},
                      {"OUT_DI_HDF", "BGR161616_64"},
                      {"OUT_DE_RAW2D", "TIFF10"}};
    // Bayer extraction gets its own camera with the extraction at point 1.
    const Keys bayer = {{"OUT_DE", "BAYER10"}, {"OUT_DE_POINT", "1"}};
    struct Case {
        const Keys *keys;
        unsigned skip;  // buffers allocated before the refused one
        const char *message;
    } const cases[] = {
        {&all, 1, "Failed to allocate Encoder buffer 2/2"},   {&all, 2, "Failed to allocate Display buffer 1/2"},
        {&all, 5, "Failed to allocate HDRExt buffer 2/2"},    {&all, 7, "Failed to allocate HDRIns buffer 2/2"},
        {&all, 9, "Failed to allocate RAW2D Extraction buffer 2/2"}, {&bayer, 1, "Failed to allocate Bayer buffer 2/2"},
    };
    // With pools of two, the allocation order as the messages show is Encoder, Display, HDRExt,
    // HDRIns and RAW2D, two of each; skip 5, for example, lets Encoder 1–2, Display 1–2 and HDRExt
    // 1 pass, so HDRExt 2/2 is refused.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        makeCamera(*c.keys);
        ASSERT_EQ(QOV_SUCCESS, camera->program());
        // The refusal comes after c.skip buffer creations have succeeded, as the id and
        // live-buffer checks below require.
        driver->planFault(CI_CREATE_BUFF, -ENOMEM, 1, c.skip);
        std::list<QOV_UINT32> ids;
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_ERROR_FAILURE, camera->allocateBufferPool(2, ids));
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        // The pool returns the ids of the buffers made before the refusal, and the driver still
        // holds exactly those buffers: nothing is undone and nothing further is made.
        EXPECT_EQ(c.skip, ids.size());
        EXPECT_EQ(c.skip, driver->liveObjects().buffers);
        camera.reset();
    }
}

// An HDR insertion buffer of the pool is handed out by its id for filling;
// an id of another kind of buffer is refused with the id said.
TEST_F(PipelineHardware, AnHdrInsertionBufferIsHandedOutByItsId)
{
    makeCamera({{"OUT_ENC", "NV21"}, {"OUT_DI_HDF", "BGR161616_64"}});
    ASSERT_EQ(QOV_SUCCESS, camera->program());
    std::list<QOV_UINT32> ids;
    // A pool of one makes one buffer per output, so two ids; the encoder's is first in the list
    // and the insertion buffer's is last.
    ASSERT_EQ(QOV_SUCCESS, camera->allocateBufferPool(1, ids));
    ASSERT_EQ(2u, ids.size());
    const QOV_UINT32 encoder = ids.front(), insertion = ids.back();
    CI_BUFFER buffer{};
    EXPECT_EQ(QOV_SUCCESS, camera->getPipeline()->getAvailableHDRInsertion(buffer, insertion));
    EXPECT_NE(nullptr, buffer.data);
    CI_BUFFER other{};
    vovatest::LogCapture log;
    EXPECT_EQ(QOV_ERROR_FAILURE, camera->getPipeline()->getAvailableHDRInsertion(other, encoder));
    // The message carries the refused id.
    EXPECT_TRUE(log.contains("Failed to find available HDR buffer (id=" + std::to_string(encoder) + " returned "))
        << log.text();
}

// Refusals of the driver or of the chip while the camera runs its steps:
// each is reported with the camera's message, and the camera's state is the
// one the refusal leaves (the sensor and the capture stopped where started).
TEST_F(PipelineHardware, CameraStepsRefusedOnTheWay)
{
    enum Stage { Programmed, Ready, Capturing };
    struct Case {
        const char *what;
        Stage stage;
        std::function<void(simboard::IspDriver &, simboard::SimChip &)> refuse;
        std::function<QOV_RESULT(Camera &)> step;
        QOV_RESULT result;
        const char *message;
        Camera::State state;
        // captureRuns is the driver's started flag for the pipeline, and chipStreams is whether
        // the chip is streaming. Note that the same driver refusal gives CAM_ERROR through
        // addShots but leaves CAM_PROGRAMMED through allocateBufferPool.
        bool captureRuns, chipStreams;
    } const cases[] = {
        {"shots", Programmed, [](auto &d, auto &) { d.planFault(CI_CONFIG_ADDPOOL, -ENOMEM); },
         [](Camera &c) { return c.addShots(2); }, QOV_ERROR_FAILURE, "Error adding buffer pool", Camera::CAM_ERROR,
         false, false},
        {"shots of a pool", Programmed, [](auto &d, auto &) { d.planFault(CI_CONFIG_ADDPOOL, -ENOMEM); },
         [](Camera &c) { return c.allocateBufferPool(2); }, QOV_ERROR_FAILURE, "Failed to add shots",
         Camera::CAM_PROGRAMMED, false, false},
        {"one buffer", Ready, [](auto &d, auto &) { d.planFault(CI_CREATE_BUFF, -ENOMEM); },
         [](Camera &c) {
             QOV_UINT32 id = 0;
             return c.allocateBuffer(CI_TYPE_ENCODER, false, &id);
         },
         QOV_ERROR_FAILURE, "Error while allocating buffer", Camera::CAM_ERROR, false, false},
        {"start", Ready, [](auto &d, auto &) { d.planFault(CI_CAPTURE_START, -EIO); },
         [](Camera &c) { return c.startCapture(); }, QOV_ERROR_FAILURE, "Unable to start capture", Camera::CAM_READY,
         false, false},
        {"program before the start", Ready, [](auto &d, auto &) { d.planFault(CI_CONFIG_UPDATE, -EIO); },
         [](Camera &c) { return c.startCapture(); }, QOV_ERROR_FAILURE, "Unable to program pipeline before starting",
         Camera::CAM_READY, false, false},
        {"sensor start", Ready, [](auto &, auto &chip) { chip.setResponding(false); },
         [](Camera &c) { return c.startCapture(); }, QOV_ERROR_I2C_FAILED, "Unable to start sensor!", Camera::CAM_READY,
         false, false},
        {"trigger", Capturing, [](auto &d, auto &) { d.planFault(CI_CAPTURE_TRIGGER, -EIO); },
         [](Camera &c) { return c.enqueueShot(); }, QOV_ERROR_FAILURE, "Error programming shot", Camera::CAM_ERROR,
         true, true},
        {"update before the trigger", Capturing, [](auto &d, auto &) { d.planFault(CI_CONFIG_UPDATE, -EIO); },
         [](Camera &c) { return c.enqueueShot(); }, QOV_ERROR_FAILURE, "Error programming pipeline",
         Camera::CAM_ERROR, true, true},
        {"stop", Capturing, [](auto &d, auto &) { d.planFault(CI_CAPTURE_STOP, -EIO); },
         [](Camera &c) { return c.stopCapture(); }, QOV_ERROR_FAILURE, "stopping capture.", Camera::CAM_ERROR, true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with a responding chip, because the sensor-start case switches it off.
        chip->setResponding(true);
        makeCamera({{"OUT_ENC", "NV21"}});
        ASSERT_EQ(QOV_SUCCESS, camera->program());
        if (c.stage >= Ready) {
            ASSERT_EQ(QOV_SUCCESS, camera->allocateBufferPool(2));
            // A full pool moves the camera to READY, which the Ready and Capturing cases build on.
            ASSERT_EQ(Camera::CAM_READY, camera->state);
        }
        if (c.stage >= Capturing) {
            ASSERT_EQ(QOV_SUCCESS, camera->startCapture());
        }
        // The refusal is planted only after the set-up, so it strikes the step under test.
        c.refuse(*driver, *chip);
        vovatest::LogCapture log;
        const QOV_RESULT result = c.step(*camera);
        log.text();
        EXPECT_EQ(c.result, result);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        EXPECT_EQ(c.state, camera->state);
        // The id list is checked first because view() would throw when no pipeline is registered.
        const bool started = !driver->pipelineIds().empty() && view().started;
        EXPECT_EQ(c.captureRuns, started);
        EXPECT_EQ(c.chipStreams, chip->streaming());
        chip->setResponding(true);
        camera.reset();
    }
}

// A camera destroyed while the process keeps its driver connection takes its
// pipeline out of the driver.
TEST_F(PipelineHardware, ADestroyedCameraLeavesNoPipelineInTheDriver)
{
    // The connection is kept open for the whole test, so after the camera is gone the single live
    // connection is this one and only the camera's own objects should be gone.
    CI_Connection held;
    makeCamera({{"OUT_ENC", "NV21"}});
    ASSERT_EQ(QOV_SUCCESS, camera->program());
    ASSERT_EQ(QOV_SUCCESS, camera->allocateBufferPool(2));
    // Programming and pooling register exactly one pipeline.
    EXPECT_EQ(1u, driver->liveObjects().pipelines);
    camera.reset();
    EXPECT_EQ(1u, driver->liveObjects().connections);
    EXPECT_EQ(0u, driver->liveObjects().pipelines);
    EXPECT_EQ(0u, driver->liveObjects().shots);
    EXPECT_EQ(0u, driver->liveObjects().buffers);
}

// A data extraction in an encoder format passes the output module but not the
// conversion: neither the registration nor a later update is sent.
TEST_F(PipelineHardware, AConfigurationTheConversionRefusesIsNotSent)
{
    // The refused configuration is tried as a first registration and as an update to one already
    // registered.
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "update" : "registration");
        makeCamera({{"OUT_ENC", "NV21"}});
        if (registered) {
            ASSERT_EQ(QOV_SUCCESS, camera->program());
        }
        // The status is recorded so the failed conversion can be shown to leave it unchanged.
        const CtxStatus status = pipeline->getStatus();
        auto *out = static_cast<ModuleOUT *>(pipeline->getModule(STP_OUT));
        // An encoder format for data extraction at point 1 is loaded straight into the output
        // module; the output module accepts it, as the ASSERT requires.
        ASSERT_EQ(QOV_SUCCESS, out->load([] {
            ParameterList l;
            l.addParameter(Parameter("OUT_DE", "NV21"), true);
            l.addParameter(Parameter("OUT_DE_POINT", "1"), true);
            return l;
        }()));
        // Setting up the modules succeeds as well; only programPipeline, where the conversion
        // runs, refuses the configuration.
        ASSERT_EQ(QOV_SUCCESS, camera->setupModules());
        driver->clearRequests();
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_ERROR_FAILURE, pipeline->programPipeline(false));
        EXPECT_TRUE(log.contains("failed to convert the pipeline (returned")) << log.text();
        EXPECT_EQ(status, pipeline->getStatus());
        EXPECT_EQ(0u, driver->requestCount(CI_PIPELINE_REGISTER));
        // Neither a registration nor an update was sent, whether or not a pipeline was registered
        // before.
        EXPECT_EQ(0u, driver->requestCount(CI_CONFIG_UPDATE));
        camera.reset();
    }
}

// Data extraction alone at point 2, loaded into a camera: the set-up pass
// switches the focus region on over the whole sensor and the registration
// carries it to the hardware; a statistics block already on leaves it off.
TEST_F(PipelineHardware, DataExtractionAtTheFilterLineStoreRunsTheFocusStatisticsOnTheHardware)
{
    // forced marks the one case where the set-up pass must switch the focus region on: extraction
    // at point 2 with no statistics block running.
    struct Case {
        const char *what;
        Keys keys;
        bool forced;
    } const cases[] = {
        {"data extraction alone", {{"OUT_DE", "BAYER10"}, {"OUT_DE_POINT", "2"}}, true},
        {"with the global histogram", {{"OUT_DE", "BAYER10"}, {"OUT_DE_POINT", "2"}, {"HIS_GLOBAL_ENABLE", "1"}}, false},
        {"at point 1", {{"OUT_DE", "BAYER10"}, {"OUT_DE_POINT", "1"}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Capture starts before makeCamera because the workaround message is logged while the
        // parameters load.
        vovatest::LogCapture log;
        makeCamera(c.keys);
        EXPECT_EQ(c.forced, log.contains("DE workaround: enabling FOS because only DE point 2 enabled.")) << log.text();
        ASSERT_EQ(QOV_SUCCESS, camera->program());
        const simboard::IspPipelineView v = view();
        // The focus-region bit of the registered output configuration follows whether the
        // workaround ran.
        EXPECT_EQ(c.forced, (v.info.config.eOutputConfig & CI_SAVE_FOS_ROI) != 0);
        if (c.forced) {
            // from (0, 0) to the last of the sensor's 1296 x 972 pixels
            EXPECT_EQ(0u, v.loadStructure[59]);
            // The end corner is packed as the x coordinate in the low 16 bits and the y coordinate
            // above them (<< binds tighter than |): 1295 | 971 << 16 = 1295 + 63635456 = 63636751.
            EXPECT_EQ((vovatest::kSensorWidth - 1) | (vovatest::kSensorHeight - 1) << 16, v.loadStructure[60]);
            ParameterList saved;
            // The saved values show the forced region as the camera's own parameters, not only as
            // the registered configuration.
            ASSERT_EQ(QOV_SUCCESS, camera->saveParameters(saved, ModuleBase::SAVE_VAL));
            EXPECT_EQ("1", saved.getParameter("FOS_ROI_ENABLE")->getString(0));
            EXPECT_EQ((std::vector<std::string>{"1295", "971"}),
                      saved.getParameter("FOS_ROI_END_COORDS")->getValues());
        }
        camera.reset();
    }
}

}  // namespace
}  // namespace pipeline_hardware
