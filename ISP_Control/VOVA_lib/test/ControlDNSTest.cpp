// The denoiser control and the control-loop family it shows: the sensor
// gain reaching every denoiser module on the shot, pipelines without a
// denoiser skipped, no owner failing the acquire, nothing saved.
#include <sstream>

#include "control_test_support.h"
#include "vova/ControlDNS.h"
#include "vova/ModuleDNS.h"

using namespace VOVA;

namespace {

// The fixture adds nothing to LoopCamera; each test calls makeCamera itself, and the key test
// further down uses plain TEST because load, save and printState need no camera.
class DenoiserControl : public vovatest::LoopCamera {};

TEST_F(DenoiserControl, FollowsTheSensorGainOnTheShotItIsSet)
{
    makeCamera();
    // A control made with gain 1.0 reports that gain, and reports convergence, before it has seen
    // any shot.
    auto *dns = new ControlDNS(1.0, "VOVA_CTRL_DNS");
    EXPECT_EQ(1.0, dns->getSensorGain());
    EXPECT_TRUE(dns->hasConverged());
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(dns));
    start();
    ASSERT_EQ(QOV_SUCCESS, frame());
    // The first frame already copies the sensor's current gain into the denoiser module.
    EXPECT_EQ(sensor().getGain(), module<ModuleDNS>().fSensorGain);

    // Each gain is set and then exactly one frame is taken, so the control must pick the gain up
    // on that same shot. The 0.05 tolerance allows the gain the sensor reports to differ slightly
    // from the one asked for. The two exact checks still require sensor, control and module to
    // agree with each other.
    for (double gain : {2.0, 4.0, 1.5}) {
        ASSERT_EQ(QOV_SUCCESS, sensor().setGain(gain));
        ASSERT_EQ(QOV_SUCCESS, frame());
        EXPECT_NEAR(gain, dns->getSensorGain(), 0.05);
        EXPECT_EQ(dns->getSensorGain(), module<ModuleDNS>().fSensorGain);
        EXPECT_EQ(sensor().getGain(), dns->getSensorGain());
    }
    // disabled: the module keeps the last gain written
    dns->enableControl(false);
    // Control is disabled before this gain of 3.0 is set.
    ASSERT_EQ(QOV_SUCCESS, sensor().setGain(3.0));
    ASSERT_EQ(QOV_SUCCESS, frame());
    // So the module still holds about 1.5, the last gain of the loop, not 3.0.
    EXPECT_NEAR(1.5, module<ModuleDNS>().fSensorGain, 0.05);
}

TEST_F(DenoiserControl, WritesEveryPipelineOfItsListAndSkipsThoseWithoutADenoiser)
{
    makeCamera();
    // Both extra pipelines share the camera's connection and sensor; only `second` gets a denoiser
    // module.
    Pipeline second(camera->getConnection(), 1, camera->getSensor());
    Pipeline bare(camera->getConnection(), 1, camera->getSensor());
    auto *secondDns = new ModuleDNS();
    ASSERT_EQ(QOV_SUCCESS, second.registerModule(secondDns));

    ControlDNS dns(1.0, "VOVA_CTRL_DNS");
    ASSERT_EQ(QOV_SUCCESS, dns.addPipeline(camera->getPipeline()));
    ASSERT_EQ(QOV_SUCCESS, dns.addPipeline(&bare));
    ASSERT_EQ(QOV_SUCCESS, dns.addPipeline(&second));
    ASSERT_EQ(QOV_SUCCESS, dns.setPipelineOwner(camera->getPipeline()));
    // The flags are cleared first, so isUpdateRequested below can only be true because of this one
    // update call.
    module<ModuleDNS>().clearFlags();
    Metadata metadata{};
    vovatest::LogCapture log;
    // The pipelines are listed as owner, bare, second. With an empty Metadata, update writes the
    // sensor's gain into both denoiser modules and passes over `bare`, logging nothing.
    EXPECT_EQ(QOV_SUCCESS, dns.update(metadata));
    EXPECT_EQ(sensor().getGain(), secondDns->fSensorGain);
    EXPECT_EQ(sensor().getGain(), module<ModuleDNS>().fSensorGain);
    EXPECT_TRUE(secondDns->isUpdateRequested());
    EXPECT_TRUE(module<ModuleDNS>().isUpdateRequested());
    EXPECT_EQ("", log.text());
}

TEST_F(DenoiserControl, WithoutAnOwnerEveryUpdateFailsAndTheAcquireReportsIt)
{
    ControlDNS lone(2.5, "VOVA_CTRL_DNS");
    {
        vovatest::LogCapture log;
        // With no pipeline ever given, update returns QOV_ERROR_NOT_INITIALISED and logs the
        // control's name with the missing-sensor message.
        EXPECT_EQ(QOV_ERROR_NOT_INITIALISED, lone.update(Metadata{}));
        EXPECT_TRUE(log.contains("VOVA_CTRL_DNS")) << log.text();
        EXPECT_TRUE(log.contains("ControlDNS has no sensor!")) << log.text();
    }
    // The failed update leaves the constructor gain of 2.5 untouched.
    EXPECT_EQ(2.5, lone.getSensorGain());

    makeCamera();
    auto *dns = new ControlDNS(1.0, "VOVA_CTRL_DNS");
    ASSERT_EQ(QOV_SUCCESS, camera->registerControlModule(dns));
    // The owner is cleared after registration. The next frame then fails as a whole with
    // QOV_ERROR_FAILURE, and the camera logs the module it could not update.
    ASSERT_EQ(QOV_SUCCESS, dns->setPipelineOwner(nullptr));
    start();
    vovatest::LogCapture log;
    EXPECT_EQ(QOV_ERROR_FAILURE, frame());
    EXPECT_TRUE(log.contains("ControlDNS has no sensor!")) << log.text();
    EXPECT_TRUE(log.contains("Failed to update module with id 4")) << log.text();
}

TEST(DenoiserControlKeys, SavesNoGroupAndNoKeyAndLoadsAnything)
{
    ControlDNS dns(1.0, "VOVA_CTRL_DNS");
    ParameterList list;
    list.addParameter(Parameter("DNS_STRENGTH", "3"), true);
    // An unrelated key is accepted and ignored. Every save type below adds no parameter and not
    // even an empty ControlDNS group. printState shows only the enabled flag, as 1 or 0.
    EXPECT_EQ(QOV_SUCCESS, dns.load(list));
    for (ModuleBase::SaveType t : {ModuleBase::SAVE_VAL, ModuleBase::SAVE_MIN, ModuleBase::SAVE_MAX,
                                   ModuleBase::SAVE_DEF}) {
        ParameterList saved;
        EXPECT_EQ(QOV_SUCCESS, dns.save(saved, t));
        EXPECT_EQ(0u, saved.size());
        EXPECT_EQ(0u, saved.getGroup("ControlDNS").parameters.size());
    }
    EXPECT_EQ("", ControlDNS::getGroup().header);
    EXPECT_TRUE(ControlDNS::getGroup().parameters.empty());
    EXPECT_EQ(CTRL_DNS, dns.getModuleID());
    std::ostringstream os;
    dns.printState(os);
    EXPECT_EQ("  VOVA_CTRL_DNS:\n    config:\n      enabled = 1\n", os.str());
    dns.enableControl(false);
    std::ostringstream disabled;
    dns.printState(disabled);
    EXPECT_EQ("  VOVA_CTRL_DNS:\n    config:\n      enabled = 0\n", disabled.str());
}

}  // namespace
