// The setup-module family through its first three modules: keys read into
// fields, the four kinds of saving with the exact default texts, the saved
// groups, and the records set-up writes, down to what reaches the driver.
#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <vector>

#include "mc/mc_conversions.h"
#include "vova/Connection.h"
#include "vova/ModuleBLC.h"
#include "vova/ModuleDPF.h"
#include "vova/ModuleFLD.h"
#include "vova/ModuleFOS.h"
#include "vova/ModuleHIS.h"
#include "vova/ModuleIIF.h"
#include "vova/ModuleOUT.h"
#include "vova/ModuleWBS.h"
#include "vova/Pipeline.h"
#include "vova/Sensor.h"
#include "vova_test_support.h"

using namespace VOVA;

namespace {

using Values = std::vector<std::string>;

// Builds a parameter list with one parameter per key, its values kept in the order given, so each
// test case can write its keys inline. An empty brace list gives a list with no keys, which
// behaves like ParameterList().
ParameterList listOf(std::initializer_list<std::pair<const char *, Values>> entries)
{
    ParameterList list;
    for (const auto &e : entries)
        list.addParameter(Parameter(e.first, e.second), true);
    return list;
}

// A pipeline on the board over a sensor of the given size, with the three modules.
class GlobalModules : public vovatest::BoardTest {
protected:
    // The board comes up first, then the connection, then the pipeline built from that
    // connection's handle, so each part exists before the part that needs it. The three modules
    // are allocated with new and registered. The fixture keeps only raw pointers to them and never
    // deletes them.
    void SetUp() override
    {
        vovatest::BoardTest::SetUp();
        sensor.uiWidth = 1920;
        sensor.uiHeight = 1080;
        sensor.eBayerFormat = MOSAIC_GRBG;
        connection = std::make_unique<CI_Connection>();
        pipeline = std::make_unique<Pipeline>(connection->getConnection(), 0, &sensor);
        // The pipeline must be in its initial state before any module is registered. Stopping here
        // keeps a broken pipeline from reporting misleading module failures.
        ASSERT_EQ(VOVA_Ctx_INIT, pipeline->getStatus());
        out = new ModuleOUT();
        iif = new ModuleIIF();
        blc = new ModuleBLC();
        for (SetupModule *m : std::initializer_list<SetupModule *>{out, iif, blc})
            ASSERT_EQ(QOV_SUCCESS, pipeline->registerModule(m));
    }
    // Teardown runs in reverse order of construction. The pipeline is dropped before the
    // connection it was made from, and both go before the board's own teardown.
    void TearDown() override
    {
        pipeline.reset();
        connection.reset();
        vovatest::BoardTest::TearDown();
    }

    // The pipeline is given this sensor's address, so the sensor must outlive it. Tests change its
    // fields, such as the Bayer order, and the modules read those changes through the pipeline at
    // load, set-up or save time.
    Sensor sensor;
    std::unique_ptr<CI_Connection> connection;
    std::unique_ptr<Pipeline> pipeline;
    // These point to modules registered in SetUp, so tests can drive one module directly while the
    // pipeline also holds it.
    ModuleOUT *out = nullptr;
    ModuleIIF *iif = nullptr;
    ModuleBLC *blc = nullptr;
};

/*-------------------------------------------------------------------------
 * Black level
 *-------------------------------------------------------------------------*/

struct BlackCase {
    // The keys to load. An empty list loads every default.
    ParameterList list;
    // The sensor black levels expected in the module after load: clamped to [-128, 127], with the
    // default 127 wherever a value is missing or is not a number.
    std::array<QOV_INT32, 4> black;
    QOV_UINT32 system;
    // The fixed offsets expected in the pipeline record after set-up, each the negated black
    // level. For example, 16 gives -16 and -20 gives 20.
    std::array<QOV_INT8, 4> offsets;
};

// An unreadable value takes the key's default, not the value left by the previous case. After the
// third case leaves the system black at 32767, the fourth case's " 5" gives 64, not 32767, and its
// leading space makes it unreadable. A black level of 200 clamps to 127, which gives an offset of
// -127. A black level of -128 gives the offset 127 rather than wrapping when negated.
TEST_F(GlobalModules, BlackLevelKeysFieldsAndOffsets)
{
    const BlackCase cases[] = {
        {ParameterList(), {127, 127, 127, 127}, 64, {-127, -127, -127, -127}},
        {listOf({{"BLC_SENSOR_BLACK", {"16", "16", "16"}}}), {16, 16, 16, 127}, 64, {-16, -16, -16, -127}},
        // clamped to the range; -128 saturates to the largest offset instead of wrapping
        {listOf({{"BLC_SENSOR_BLACK", {"200", "-20", "-128", "abc"}}, {"BLC_SYS_BLACK", {"40000"}}}),
         {127, -20, -128, 127}, 32767, {-127, 20, 127, -127}},
        {listOf({{"BLC_SENSOR_BLACK", {" 5", "0", "1", "2"}}, {"BLC_SYS_BLACK", {" 5"}}}), {127, 0, 1, 2}, 64,
         {-127, 0, -1, -2}},
    };
    MC_PIPELINE &mc = *pipeline->getMCPipeline();
    for (const BlackCase &c : cases) {
        ASSERT_EQ(QOV_SUCCESS, blc->load(c.list));
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(c.black[i], blc->aSensorBlack[i]) << i;
        EXPECT_EQ(c.system, blc->ui32SystemBlack);
        // The update flag is cleared before set-up, so the check after set-up proves that this
        // set-up raised it. Without this, a flag left over from the previous case would pass.
        mc.sBLC.updateNeeded = QOV_FALSE;
        ASSERT_EQ(QOV_SUCCESS, blc->setup());
        EXPECT_TRUE(blc->isSetup());
        EXPECT_TRUE(mc.sBLC.updateNeeded);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(c.offsets[i], mc.sBLC.aFixedOffset[i]) << i;
        EXPECT_EQ(c.system, mc.ui16SystemBlackLevel);
        // The pixel maximum stays 64 in every case, including the case whose system black is
        // 32767, so the system black does not feed it.
        EXPECT_DOUBLE_EQ(64.0, mc.sBLC.ui16PixelMax);
        // Set-up leaves black-frame and row-average correction off whatever keys were loaded.
        EXPECT_FALSE(mc.sBLC.bBlackFrame);
        EXPECT_FALSE(mc.sBLC.bRowAverage);
    }
}

/*-------------------------------------------------------------------------
 * Saving: the four kinds and the groups
 *-------------------------------------------------------------------------*/

struct SavedKey {
    // Which of the four kinds of saving the row checks.
    ModuleBase::SaveType type;
    const char *key;
    Values values;
    // The info text expected with the saved key. It is empty for value, minimum and maximum rows,
    // except "string" for the minimum of keys whose values are names. For defaults it is the type
    // with its range or the names the key takes.
    const char *info;
};

// The Bayer order is changed after the pipeline was built. The value row's BGGR shows that saving
// reads the sensor at save time. The capture corner's saved value 1919,1079 is the sensor's last
// pixel, while its saved default is 0,0.
TEST_F(GlobalModules, SavedKeysInEveryKind)
{
    // The fixture's sensor starts as GRBG. Switching it here makes a stale read of the Bayer order
    // fail the BGGR row.
    sensor.eBayerFormat = MOSAIC_BGGR;
    ASSERT_EQ(QOV_SUCCESS, iif->load(listOf({{"IIF_DECIMATION", {"2", "3"}}, {"IIF_CAP_RECT_TL", {"4", "6"}}})));
    ASSERT_EQ(QOV_SUCCESS, out->load(listOf({{"OUT_ENC", {"NV12"}}, {"OUT_DE", {"BAYER10"}}, {"OUT_DE_POINT", {"2"}}})));
    const SavedKey keys[] = {
        {ModuleBase::SAVE_VAL, "BLC_SENSOR_BLACK", {"127", "127", "127", "127"}, ""},
        {ModuleBase::SAVE_VAL, "BLC_SYS_BLACK", {"64"}, ""},
        {ModuleBase::SAVE_VAL, "IIF_CAP_RECT_TL", {"4", "6"}, ""},
        {ModuleBase::SAVE_VAL, "IIF_CAP_RECT_BR", {"1919", "1079"}, ""},
        {ModuleBase::SAVE_VAL, "IIF_DECIMATION", {"2", "3"}, ""},
        {ModuleBase::SAVE_VAL, "IIF_BAYER_FORMAT", {"BGGR"}, ""},
        {ModuleBase::SAVE_VAL, "OUT_ENC", {"NV12"}, ""},
        {ModuleBase::SAVE_VAL, "OUT_DISP", {"NONE"}, ""},
        {ModuleBase::SAVE_VAL, "OUT_DE", {"BAYER10"}, ""},
        {ModuleBase::SAVE_VAL, "OUT_DE_POINT", {"2"}, ""},
        {ModuleBase::SAVE_MIN, "BLC_SENSOR_BLACK", {"-128", "-128", "-128", "-128"}, ""},
        {ModuleBase::SAVE_MIN, "BLC_SYS_BLACK", {"0"}, ""},
        {ModuleBase::SAVE_MIN, "IIF_DECIMATION", {"1", "1"}, ""},
        {ModuleBase::SAVE_MIN, "IIF_BAYER_FORMAT", {"RGGB"}, "string"},
        {ModuleBase::SAVE_MIN, "OUT_DE_POINT", {"1"}, ""},
        {ModuleBase::SAVE_MIN, "OUT_DISP", {"NONE"}, "string"},
        {ModuleBase::SAVE_MAX, "BLC_SENSOR_BLACK", {"127", "127", "127", "127"}, ""},
        {ModuleBase::SAVE_MAX, "BLC_SYS_BLACK", {"32767"}, ""},
        {ModuleBase::SAVE_MAX, "IIF_CAP_RECT_BR", {"8192", "8192"}, ""},
        {ModuleBase::SAVE_MAX, "IIF_DECIMATION", {"16", "16"}, ""},
        {ModuleBase::SAVE_MAX, "OUT_DE_POINT", {"3"}, ""},
        {ModuleBase::SAVE_DEF, "BLC_SENSOR_BLACK", {"127", "127", "127", "127"}, "int[4] range=[-128,127]"},
        {ModuleBase::SAVE_DEF, "BLC_SYS_BLACK", {"64"}, "int range=[0,32767]"},
        {ModuleBase::SAVE_DEF, "IIF_CAP_RECT_TL", {"0", "0"}, "int[2] range=[0,8192]"},
        {ModuleBase::SAVE_DEF, "IIF_CAP_RECT_BR", {"0", "0"}, "int[2] range=[0,8192]"},
        {ModuleBase::SAVE_DEF, "IIF_DECIMATION", {"1", "1"}, "int[2] range=[1,16]"},
        {ModuleBase::SAVE_DEF, "IIF_BAYER_FORMAT", {"RGGB"}, "{RGGB, GRBG, GBRG, BGGR}"},
        {ModuleBase::SAVE_DEF, "OUT_ENC", {"NONE"},
         "{NONE, NV21, NV12, NV61, NV16, NV21-10bit, NV12-10bit, NV61-10bit, NV16-10bit}"},
        {ModuleBase::SAVE_DEF, "OUT_DISP", {"NONE"},
         "{NONE, RGB888_24, RGB888_32, RGB101010_32, BGR888_24, BGR888_32, BGR101010_32, 444IL3YCrCb8, "
         "444IL3YCbCr8, 444IL3YCrCb10, 444IL3YCbCr10}"},
        {ModuleBase::SAVE_DEF, "OUT_DE", {"NONE"}, "{NONE, BAYER8, BAYER10, BAYER12}"},
        {ModuleBase::SAVE_DEF, "OUT_DE_POINT", {"1"}, "int range=[1,3]"},
        {ModuleBase::SAVE_DEF, "OUT_DE_HDF", {"NONE"}, "{NONE, BGR101010_32}"},
        {ModuleBase::SAVE_DEF, "OUT_DI_HDF", {"NONE"}, "{NONE, BGR161616_64}"},
        {ModuleBase::SAVE_DEF, "OUT_DE_RAW2D", {"NONE"}, "{NONE, TIFF10, TIFF12}"},
    };
    for (ModuleBase::SaveType t :
         {ModuleBase::SAVE_VAL, ModuleBase::SAVE_MIN, ModuleBase::SAVE_MAX, ModuleBase::SAVE_DEF}) {
        ParameterList saved;
        ASSERT_EQ(QOV_SUCCESS, pipeline->saveAll(saved, t));
        // Every kind saves all thirteen keys: two for black level, four for the imager interface
        // and seven for output. Even minimum and maximum saves carry keys the table below does not
        // list. Those unlisted keys are counted but not checked.
        EXPECT_EQ(2u + 4u + 7u, saved.size());
        for (const SavedKey &k : keys) {
            // Each pass checks only the rows of its own kind against the list saved in that kind.
            if (k.type != t)
                continue;
            // The failure message names the key and the numeric kind, because the same key appears
            // in several kinds.
            SCOPED_TRACE(std::string(k.key) + " kind " + std::to_string(t));
            const Parameter *p = saved.getParameter(k.key);
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(k.values, p->getValues());
            EXPECT_EQ(k.info, p->getInfo());
        }
    }
}

TEST_F(GlobalModules, GroupsAreRegisteredOnceUnderTheClassName)
{
    // One expected group per module, named after the module's class, with its header line and the
    // exact set of keys it saves.
    struct Group {
        const char *name;
        const char *header;
        std::set<std::string> keys;
    } const groups[] = {
        {"ModuleBLC", "// Black Level Correction parameters", {"BLC_SENSOR_BLACK", "BLC_SYS_BLACK"}},
        {"ModuleIIF", "// Imager Interface parameters",
         {"IIF_CAP_RECT_TL", "IIF_CAP_RECT_BR", "IIF_DECIMATION", "IIF_BAYER_FORMAT"}},
        {"ModuleOUT", "// Output formats parameters",
         {"OUT_ENC", "OUT_DISP", "OUT_DE", "OUT_DE_POINT", "OUT_DE_HDF", "OUT_DI_HDF", "OUT_DE_RAW2D"}},
    };
    ParameterList saved;
    // The list is saved into twice, with a field changed in between. This shows that the second
    // save replaces the first value in the same list and that the groups still match exactly.
    ASSERT_EQ(QOV_SUCCESS, pipeline->saveAll(saved, ModuleBase::SAVE_VAL));
    // The field is written directly, bypassing load and its clamping, so the saved "3" can only
    // come from the second save.
    blc->aSensorBlack[0] = 3;
    ASSERT_EQ(QOV_SUCCESS, pipeline->saveAll(saved, ModuleBase::SAVE_VAL));
    EXPECT_EQ("3", saved.getParameter("BLC_SENSOR_BLACK")->getString(0));
    for (const Group &g : groups) {
        ASSERT_TRUE(saved.hasGroup(g.name)) << g.name;
        EXPECT_EQ(g.header, saved.getGroup(g.name).header);
        EXPECT_EQ(g.keys, saved.getGroup(g.name).parameters);
    }
    // a kind that is none of the four registers the group only
    ParameterList other;
    // Seven is none of the four kinds. Save still succeeds and registers the module's group but
    // writes no key into the list.
    EXPECT_EQ(QOV_SUCCESS, blc->save(other, static_cast<ModuleBase::SaveType>(7)));
    EXPECT_EQ(0u, other.size());
    EXPECT_TRUE(other.hasGroup("ModuleBLC"));
}

/*-------------------------------------------------------------------------
 * Imager interface
 *-------------------------------------------------------------------------*/

struct RectCase {
    // The keys to load for the capture rectangle and decimation.
    ParameterList list;
    // The decimation is stored as the factor minus one, so a factor of 2 is stored as 1 and the
    // highest factor, 16, as 15.
    std::array<QOV_UINT32, 2> tl, br, decimation;  // decimation as stored (minus one)
    // The imager size expected in the record, in 2x2 cells per decimation step. It is
    // (bottom-right - top-left + 2) / (2 x factor), rounded down.
    std::array<QOV_UINT16, 2> cells;
};

// Worked cells follow that formula. The default corner 1919 gives (1919 + 2) / 2 = 960. A corner
// of 640 gives 642 / 2 = 321, so a rectangle ending inside a cell counts that cell. A decimation
// of 40 clamps to 16, so the height (479 + 2) / 32 gives 15. A decimation of 0 clamps to 1. The
// unreadable "x" becomes the default 0. A bottom-right of 5000 clamps to the sensor's last pixel.
TEST_F(GlobalModules, CaptureRectangleAndDecimationLimitedToTheSensor)
{
    const RectCase cases[] = {
        {ParameterList(), {0, 0}, {1919, 1079}, {0, 0}, {960, 540}},
        {listOf({{"IIF_CAP_RECT_BR", {"5000", "5000"}}}), {0, 0}, {1919, 1079}, {0, 0}, {960, 540}},
        {listOf({{"IIF_DECIMATION", {"2", "2"}}}), {0, 0}, {1919, 1079}, {1, 1}, {480, 270}},
        // an odd width of pixels: its last half cell counts
        {listOf({{"IIF_CAP_RECT_BR", {"1918", "1078"}}}), {0, 0}, {1918, 1078}, {0, 0}, {960, 540}},
        {listOf({{"IIF_DECIMATION", {"0", "40"}}, {"IIF_CAP_RECT_TL", {"8", "x"}}, {"IIF_CAP_RECT_BR", {"647", "479"}}}),
         {8, 0}, {647, 479}, {0, 15}, {320, 15}},
        // a rectangle that ends inside a cell counts that cell
        {listOf({{"IIF_CAP_RECT_BR", {"640", "480"}}}), {0, 0}, {640, 480}, {0, 0}, {321, 241}},
        {listOf({{"IIF_DECIMATION", {"2", "2"}}, {"IIF_CAP_RECT_BR", {"642", "482"}}}), {0, 0}, {642, 482}, {1, 1},
         {161, 121}},
    };
    MC_PIPELINE &mc = *pipeline->getMCPipeline();
    for (const RectCase &c : cases) {
        ASSERT_EQ(QOV_SUCCESS, iif->load(c.list));
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(c.tl[i], iif->aCropTL[i]);
            EXPECT_EQ(c.br[i], iif->aCropBR[i]);
            EXPECT_EQ(c.decimation[i], iif->aDecimation[i]);
        }
        ASSERT_EQ(QOV_SUCCESS, iif->setup());
        EXPECT_TRUE(mc.sIIF.updateNeeded);
        // The record takes its Bayer order from the sensor, GRBG, because the loaded keys hold no
        // Bayer order.
        EXPECT_EQ(MOSAIC_GRBG, mc.sIIF.eBayerFormat);
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(c.cells[i], mc.sIIF.ui16ImagerSize[i]);
            EXPECT_EQ(c.tl[i], mc.sIIF.ui16ImagerOffset[i]);
            EXPECT_EQ(c.decimation[i], mc.sIIF.ui16ImagerDecimation[i]);
        }
    }
    // the top-left may reach the sensor size, one past the last pixel
    ASSERT_EQ(QOV_SUCCESS, iif->load(listOf({{"IIF_CAP_RECT_TL", {"5000", "5000"}}})));
    EXPECT_EQ(1920u, iif->aCropTL[0]);
    EXPECT_EQ(1080u, iif->aCropTL[1]);
}

// Load accepts each rectangle, and only set-up refuses it. By the cell formula, 50 - 100 + 2 is
// negative, and 599 - 600 + 2 = 1 halves to 0 cells. In the third rectangle the corners clamp to
// 1920,1080 and 1919,1079, which puts the top-left past the bottom-right. A refusal leaves the
// record untouched and keeps the loaded corners.
TEST_F(GlobalModules, RectangleWithoutAWholeCellIsRefusedAtSetUpKeepingTheKeys)
{
    MC_PIPELINE &mc = *pipeline->getMCPipeline();
    const std::pair<Values, Values> rectangles[] = {
        {{"100", "0"}, {"50", "1079"}},     // top-left right of bottom-right
        {{"0", "600"}, {"1919", "599"}},    // top-left just below bottom-right
        {{"1920", "1080"}, {"5000", "5000"}},
    };
    for (const auto &r : rectangles) {
        ASSERT_EQ(QOV_SUCCESS, iif->load(listOf({{"IIF_CAP_RECT_TL", r.first}, {"IIF_CAP_RECT_BR", r.second}})));
        const QOV_UINT32 tl0 = iif->aCropTL[0], br0 = iif->aCropBR[0];
        // The update flag and the module's flags are cleared before taking the copy. The byte
        // comparison then proves that the refused set-up did not raise the flag, and the set-up
        // check starts from false.
        mc.sIIF.updateNeeded = QOV_FALSE;
        iif->clearFlags();
        const MC_IIF before = mc.sIIF;
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, iif->setup());
        EXPECT_TRUE(log.contains("ERROR [VOVA_MOD_IIF]: setup()")) << log.text();
        EXPECT_TRUE(log.contains("holds no whole 2x2 cell")) << log.text();
        EXPECT_FALSE(iif->isSetup());
        // The whole record is compared as raw bytes against the copy taken before set-up, so any
        // field the refused set-up wrote would show here.
        EXPECT_EQ(0, memcmp(&before, &mc.sIIF, sizeof before));
        EXPECT_EQ(tl0, iif->aCropTL[0]);
        EXPECT_EQ(br0, iif->aCropBR[0]);
    }
}

TEST_F(GlobalModules, ImagerInterfaceNeedsThePipelineAndItsSensor)
{
    // This module was never registered, so it has no pipeline. Load and set-up each refuse with a
    // wrong-state result and log their own line.
    ModuleIIF alone;
    const std::string noSensor = "Pipeline does not have a sensor to get information from!";
    {
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_ERROR_WRONG_STATE, alone.load(ParameterList()));
        EXPECT_EQ(QOV_ERROR_WRONG_STATE, alone.setup());
        EXPECT_TRUE(log.contains("ERROR [VOVA_MOD_IIF]: load():")) << log.text();
        EXPECT_TRUE(log.contains("Pipeline pointer not setup!")) << log.text();
        EXPECT_TRUE(log.contains("ERROR [VOVA_MOD_IIF]: setup():")) << log.text();
        EXPECT_TRUE(log.contains("pipeline not set!")) << log.text();
    }
    // With the pipeline's sensor removed, load and set-up refuse. Save still succeeds and writes
    // every key but the Bayer order, which it cannot read, and logs why.
    pipeline->setSensor(nullptr);
    vovatest::LogCapture log;
    EXPECT_EQ(QOV_ERROR_WRONG_STATE, iif->load(ParameterList()));
    EXPECT_EQ(QOV_ERROR_WRONG_STATE, iif->setup());
    ParameterList saved;
    EXPECT_EQ(QOV_SUCCESS, iif->save(saved, ModuleBase::SAVE_VAL));
    EXPECT_FALSE(saved.exists("IIF_BAYER_FORMAT"));
    EXPECT_TRUE(saved.exists("IIF_DECIMATION"));
    EXPECT_TRUE(log.contains(noSensor)) << log.text();
    EXPECT_TRUE(log.contains("Cannot save sensor's Bayer format as attached pipeline does not have a sensor!"));
    // The sensor is put back so the pipeline is torn down in the state the fixture built.
    pipeline->setSensor(&sensor);
}

/*-------------------------------------------------------------------------
 * Output formats
 *-------------------------------------------------------------------------*/

struct OutCase {
    ParameterList list;
    // The load result expected for the case's keys.
    QOV_RESULT result;
    pxlFormat enc, disp, de;
    // The data-extraction point expected after load.
    CI_INOUT_POINTS point;
    const char *logged;  // "" when nothing is logged
};

// The data-extraction format and point are forced to NONE together when either one is NONE, and
// the logged line names both. A NONE format with point 3 is forced silently. A point of 0 clamps
// to BLACK_LEVEL. An unreadable point takes the default 1, which is also BLACK_LEVEL, and is
// logged. A deprecated encoder name is read as its replacement, with a warning. A name the display
// table lacks refuses the load and leaves the display field PXL_INVALID.
TEST_F(GlobalModules, OutputFormatNamesAndTheDataExtractionPoint)
{
    const OutCase cases[] = {
        {ParameterList(), QOV_SUCCESS, PXL_NONE, PXL_NONE, PXL_NONE, CI_INOUT_NONE,
         "DE point 0 forced to NONE and DE format NONE forced to NONE because one of them is NONE"},
        {listOf({{"OUT_DE", {"BAYER10"}}, {"OUT_DE_POINT", {"3"}}}), QOV_SUCCESS, PXL_NONE, PXL_NONE, PXL_NONE,
         CI_INOUT_NONE, "DE point 2 forced to NONE and DE format RGGB10 forced to NONE because one of them is NONE"},
        {listOf({{"OUT_DE", {"NONE"}}, {"OUT_DE_POINT", {"3"}}}), QOV_SUCCESS, PXL_NONE, PXL_NONE, PXL_NONE,
         CI_INOUT_NONE, ""},
        {listOf({{"OUT_DE", {"NV21"}}, {"OUT_DE_POINT", {"0"}}}), QOV_SUCCESS, PXL_NONE, PXL_NONE, YVU_420_PL12_8,
         CI_INOUT_BLACK_LEVEL, ""},
        {listOf({{"OUT_DE", {"BAYER12"}}, {"OUT_DE_POINT", {"x"}}, {"OUT_DISP", {"444IL3YCbCr10"}}}), QOV_SUCCESS,
         PXL_NONE, PXL_ISP_444IL3YCbCr10, BAYER_RGGB_12, CI_INOUT_BLACK_LEVEL,
         "'OUT_DE_POINT' value 0 'x' is not a number of the key's type: the default 1 is used"},
        {listOf({{"OUT_ENC", {"420PL12YUV10"}}, {"OUT_DE", {"NONE"}}, {"OUT_DE_POINT", {"3"}}}), QOV_SUCCESS,
         YVU_420_PL12_10, PXL_NONE, PXL_NONE, CI_INOUT_NONE,
         "deprecated 420PL12YUV10 format used - use NV21-10bit instead"},
        {listOf({{"OUT_DISP", {"NV21"}}, {"OUT_DE_POINT", {"3"}}}), QOV_ERROR_INVALID_ARGUMENT, PXL_NONE, PXL_INVALID,
         PXL_NONE, CI_INOUT_NONE, "INVALID PIXEL FORMAT"},
    };
    for (const OutCase &c : cases) {
        vovatest::LogCapture log;
        EXPECT_EQ(c.result, out->load(c.list));
        EXPECT_EQ(c.enc, out->encoderType);
        EXPECT_EQ(c.disp, out->displayType);
        EXPECT_EQ(c.de, out->dataExtractionType);
        EXPECT_EQ(c.point, out->dataExtractionPoint);
        // An empty expected text means the load must log nothing at all, not just leave out one
        // line.
        if (*c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << log.text();
        else
            EXPECT_EQ("", log.text());
    }
    // The last case left the display field PXL_INVALID. Saving it writes the placeholder "?fmt?"
    // because no name table holds that format. The save's own result is not checked.
    ParameterList saved;
    out->save(saved, ModuleBase::SAVE_VAL);
    EXPECT_EQ("?fmt?", saved.getParameter("OUT_DISP")->getString(0));
}

// An encoder or display name its table lacks is named with the names it
// takes, one line per key, before the one "INVALID PIXEL FORMAT" line.
TEST_F(GlobalModules, OutputFormatNameNoTableHoldsIsNamed)
{
    // The exact name lists the module prints when it refuses a name. Names are matched case by
    // case, so "nv21" is refused as an encoder.
    const std::string encoders = "{NONE, NV21, NV12, NV61, NV16, NV21-10bit, NV12-10bit, NV61-10bit, NV16-10bit}";
    const std::string displays = "{NONE, RGB888_24, RGB888_32, RGB101010_32, BGR888_24, BGR888_32, BGR101010_32, "
                                 "444IL3YCrCb8, 444IL3YCbCr8, 444IL3YCrCb10, 444IL3YCbCr10}";
    const struct {
        ParameterList list;
        std::vector<std::string> named;
    } cases[] = {
        {listOf({{"OUT_DISP", {"BOGUS"}}}), {"OUT_DISP 'BOGUS' is not one of " + displays + "\n"}},
        {listOf({{"OUT_ENC", {"RGB888_32"}}}), {"OUT_ENC 'RGB888_32' is not one of " + encoders + "\n"}},
        {listOf({{"OUT_ENC", {"nv21"}}, {"OUT_DISP", {"NV21"}}}),
         {"OUT_ENC 'nv21' is not one of " + encoders + "\n", "OUT_DISP 'NV21' is not one of " + displays + "\n"}},
        {listOf({{"OUT_DISP", {"BOGUS", "extra"}}}), {"OUT_DISP 'BOGUS' is not one of " + displays + "\n"}},
    };
    for (const auto &c : cases) {
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, out->load(c.list));
        const std::string &text = log.text();
        // The furthest position among the expected lines. Comparing it against the refusal line
        // proves that every named line comes before that line.
        size_t last = 0;
        for (const std::string &line : c.named) {
            const size_t at = text.find(line);
            EXPECT_NE(std::string::npos, at) << line << text;
            last = std::max(last, at);
        }
        const size_t invalid = text.find("INVALID PIXEL FORMAT \n");
        EXPECT_NE(std::string::npos, invalid) << text;
        // The first and last positions coincide, so the refusal line appears once even when two
        // keys are refused.
        EXPECT_EQ(invalid, text.rfind("INVALID PIXEL FORMAT")) << "once";
        EXPECT_LT(last, invalid);
        // a key of more values than it takes is warned about once
        const size_t extra = text.find("'OUT_DISP' gives 2 value(s)");
        const Parameter *display = c.list.getParameter("OUT_DISP");
        // The extra-values warning must appear exactly when the display key gives two values. When
        // it is absent, find and rfind both return npos, so the check that it appears once still
        // holds.
        EXPECT_EQ(display && display->size() == 2, extra != std::string::npos) << text;
        EXPECT_EQ(extra, text.rfind("'OUT_DISP' gives 2 value(s)")) << "once";
    }
}

// The imager interface saves the sensor's Bayer order by its own name.
TEST_F(GlobalModules, TheSensorBayerOrderIsSavedByName)
{
    // Each of the four Bayer orders with the name it must be saved under.
    const std::pair<MOSAICType, const char *> orders[] = {
        {MOSAIC_RGGB, "RGGB"}, {MOSAIC_GRBG, "GRBG"}, {MOSAIC_GBRG, "GBRG"}, {MOSAIC_BGGR, "BGGR"}};
    for (const auto &[order, name] : orders) {
        sensor.eBayerFormat = order;
        ParameterList saved;
        ASSERT_EQ(QOV_SUCCESS, iif->save(saved, ModuleBase::SAVE_VAL));
        EXPECT_EQ(Values{name}, saved.getParameter("IIF_BAYER_FORMAT")->getValues());
    }
}

// Every name each format key takes, read into its field and saved back by
// its own name (a deprecated encoder name by the name that replaced it, with
// a warning); a name a key does not know refuses the encoder and display
// keys and switches the other outputs off.
TEST_F(GlobalModules, EveryFormatNameReadsAsItsFormatAndSavesBack)
{
    // A pointer to a member lets one table cover all six format fields of the output module.
    typedef pxlFormat ModuleOUT::*Field;
    struct Case {
        const char *key, *name;
        Field field;
        pxlFormat format;
        const char *saved;
        QOV_RESULT result;
    } const cases[] = {
        {"OUT_ENC", "NV21", &ModuleOUT::encoderType, YVU_420_PL12_8, "NV21", QOV_SUCCESS},
        {"OUT_ENC", "NV12", &ModuleOUT::encoderType, YUV_420_PL12_8, "NV12", QOV_SUCCESS},
        {"OUT_ENC", "NV61", &ModuleOUT::encoderType, YVU_422_PL12_8, "NV61", QOV_SUCCESS},
        {"OUT_ENC", "NV16", &ModuleOUT::encoderType, YUV_422_PL12_8, "NV16", QOV_SUCCESS},
        {"OUT_ENC", "NV21-10bit", &ModuleOUT::encoderType, YVU_420_PL12_10, "NV21-10bit", QOV_SUCCESS},
        {"OUT_ENC", "NV12-10bit", &ModuleOUT::encoderType, YUV_420_PL12_10, "NV12-10bit", QOV_SUCCESS},
        {"OUT_ENC", "NV61-10bit", &ModuleOUT::encoderType, YVU_422_PL12_10, "NV61-10bit", QOV_SUCCESS},
        {"OUT_ENC", "NV16-10bit", &ModuleOUT::encoderType, YUV_422_PL12_10, "NV16-10bit", QOV_SUCCESS},
        {"OUT_ENC", "420PL12YUV8", &ModuleOUT::encoderType, YVU_420_PL12_8, "NV21", QOV_SUCCESS},
        {"OUT_ENC", "422PL12YUV8", &ModuleOUT::encoderType, YVU_422_PL12_8, "NV61", QOV_SUCCESS},
        {"OUT_ENC", "422PL12YUV10", &ModuleOUT::encoderType, YVU_422_PL12_10, "NV61-10bit", QOV_SUCCESS},
        {"OUT_ENC", "RGB888_32", &ModuleOUT::encoderType, PXL_INVALID, nullptr, QOV_ERROR_INVALID_ARGUMENT},
        {"OUT_DISP", "RGB888_24", &ModuleOUT::displayType, RGB_888_24, "RGB888_24", QOV_SUCCESS},
        {"OUT_DISP", "RGB888_32", &ModuleOUT::displayType, RGB_888_32, "RGB888_32", QOV_SUCCESS},
        {"OUT_DISP", "RGB101010_32", &ModuleOUT::displayType, RGB_101010_32, "RGB101010_32", QOV_SUCCESS},
        {"OUT_DISP", "BGR888_24", &ModuleOUT::displayType, BGR_888_24, "BGR888_24", QOV_SUCCESS},
        {"OUT_DISP", "BGR888_32", &ModuleOUT::displayType, BGR_888_32, "BGR888_32", QOV_SUCCESS},
        {"OUT_DISP", "BGR101010_32", &ModuleOUT::displayType, BGR_101010_32, "BGR101010_32", QOV_SUCCESS},
        {"OUT_DISP", "BGR161616_64", &ModuleOUT::displayType, BGR_161616_64, "BGR161616_64", QOV_SUCCESS},
        {"OUT_DISP", "444IL3YCrCb8", &ModuleOUT::displayType, PXL_ISP_444IL3YCrCb8, "444IL3YCrCb8", QOV_SUCCESS},
        {"OUT_DISP", "444IL3YCbCr8", &ModuleOUT::displayType, PXL_ISP_444IL3YCbCr8, "444IL3YCbCr8", QOV_SUCCESS},
        {"OUT_DISP", "444IL3YCrCb10", &ModuleOUT::displayType, PXL_ISP_444IL3YCrCb10, "444IL3YCrCb10", QOV_SUCCESS},
        {"OUT_DISP", "444IL3YCbCr10", &ModuleOUT::displayType, PXL_ISP_444IL3YCbCr10, "444IL3YCbCr10", QOV_SUCCESS},
        {"OUT_DISP", "NONE", &ModuleOUT::displayType, PXL_NONE, "NONE", QOV_SUCCESS},
        {"OUT_DISP", "BAYER10", &ModuleOUT::displayType, PXL_INVALID, nullptr, QOV_ERROR_INVALID_ARGUMENT},
        {"OUT_DE", "BAYER8", &ModuleOUT::dataExtractionType, BAYER_RGGB_8, "BAYER8", QOV_SUCCESS},
        {"OUT_DE", "BAYER10", &ModuleOUT::dataExtractionType, BAYER_RGGB_10, "BAYER10", QOV_SUCCESS},
        {"OUT_DE", "BAYER12", &ModuleOUT::dataExtractionType, BAYER_RGGB_12, "BAYER12", QOV_SUCCESS},
        {"OUT_DE", "BGR888_32", &ModuleOUT::dataExtractionType, BGR_888_32, "BGR888_32", QOV_SUCCESS},
        {"OUT_DE", "NV16", &ModuleOUT::dataExtractionType, YUV_422_PL12_8, "NV16", QOV_SUCCESS},
        {"OUT_DE_HDF", "BGR101010_32", &ModuleOUT::hdrExtractionType, BGR_101010_32, "BGR101010_32", QOV_SUCCESS},
        {"OUT_DE_HDF", "bogus", &ModuleOUT::hdrExtractionType, PXL_NONE, "NONE", QOV_SUCCESS},
        {"OUT_DI_HDF", "BGR161616_64", &ModuleOUT::hdrInsertionType, BGR_161616_64, "BGR161616_64", QOV_SUCCESS},
        {"OUT_DE_RAW2D", "TIFF10", &ModuleOUT::raw2DExtractionType, BAYER_TIFF_10, "TIFF10", QOV_SUCCESS},
        {"OUT_DE_RAW2D", "TIFF12", &ModuleOUT::raw2DExtractionType, BAYER_TIFF_12, "TIFF12", QOV_SUCCESS},
    };
    // Each name is loaded on its own, read back through the row's field, and, where the row names
    // a saved form, saved and compared. Refused names have no saved form and skip the save. An
    // unknown HDR-extraction name is not refused: it becomes NONE and is saved as "NONE".
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.name);
        vovatest::LogCapture log;
        // Every load also gives data-extraction point 2 alongside the row's key.
        EXPECT_EQ(c.result, out->load(listOf({{c.key, {c.name}}, {"OUT_DE_POINT", {"2"}}})));
        EXPECT_EQ(c.format, out->*c.field);
        // Both directions are checked. Encoder names starting with a digit must log the
        // deprecation warning naming their replacement, such as 420PL12YUV8 naming NV21. Every
        // other row must log no such warning, including display names that also start with a
        // digit.
        EXPECT_EQ(std::isdigit(static_cast<unsigned char>(c.name[0])) != 0 && std::string(c.key) == "OUT_ENC",
                  log.contains("deprecated " + std::string(c.name) + " format used - use " +
                               ModuleOUT::getPixelFormatString(c.format) + " instead\n"))
            << log.text();
        // The saved form of a deprecated encoder name is its replacement, so 422PL12YUV10 is saved
        // as NV61-10bit.
        if (c.saved) {
            ParameterList saved;
            ASSERT_EQ(QOV_SUCCESS, out->save(saved, ModuleBase::SAVE_VAL));
            EXPECT_EQ(c.saved, saved.getParameter(c.key)->getString(0));
        }
    }
}

// When a display is set, it takes the display output and the data-extraction point becomes NONE.
// The raw 2D extraction passes through. With the hardware's functionality bits cleared, the
// data-extraction format takes the display output at its own point, and raw 2D is left out of the
// record but kept in the module's field, with a log line.
TEST_F(GlobalModules, OutputSetupDropsWhatTheHardwareCannotDo)
{
    MC_PIPELINE &mc = *pipeline->getMCPipeline();
    out->displayType = RGB_888_32;
    out->dataExtractionType = BAYER_RGGB_10;
    out->dataExtractionPoint = CI_INOUT_BLACK_LEVEL;
    out->raw2DExtractionType = BAYER_TIFF_10;
    ASSERT_EQ(QOV_SUCCESS, out->setup());
    EXPECT_EQ(RGB_888_32, mc.eDispOutput);  // the display wins over the data extraction
    EXPECT_EQ(CI_INOUT_NONE, mc.eDEPoint);
    EXPECT_EQ(BAYER_TIFF_10, mc.eRaw2DExtOutput);

    out->displayType = PXL_NONE;
    CI_CONNECTION *c = pipeline->getConnection();
    const QOV_UINT32 functions = c->sHWInfo.eFunctionalities;
    c->sHWInfo.eFunctionalities = 0;
    vovatest::LogCapture log;
    ASSERT_EQ(QOV_SUCCESS, out->setup());
    // The hardware bits are restored straight after the one set-up that needs them cleared.
    c->sHWInfo.eFunctionalities = functions;
    EXPECT_EQ(BAYER_RGGB_10, mc.eDispOutput);
    EXPECT_EQ(CI_INOUT_BLACK_LEVEL, mc.eDEPoint);
    EXPECT_EQ(PXL_NONE, mc.eRaw2DExtOutput);
    EXPECT_EQ(BAYER_TIFF_10, out->raw2DExtractionType);
    EXPECT_TRUE(log.contains("RAW2D Extraction format ignored because HW 2.7 does not support it")) << log.text();
}

// The region spans the imager size in 2x2 cells converted to pixels. With 960 x 540 cells, the end
// corners are 960 x 2 - 1 = 1919 and 540 x 2 - 1 = 1079.
TEST_F(GlobalModules, WholeImageRegionEndsAtTheLastPixel)
{
    MC_IIF record{};
    record.ui16ImagerSize[0] = 960;
    record.ui16ImagerSize[1] = 540;
    QOV_UINT32 start[2], end[2];
    ModuleOUT::wholeImageRegion(record, start, end);
    EXPECT_EQ(0u, start[0]);
    EXPECT_EQ(0u, start[1]);
    EXPECT_EQ(1919u, end[0]);
    EXPECT_EQ(1079u, end[1]);
}

struct WorkaroundCase {
    const char *what;
    // Changes the freshly loaded modules away from the base case: data extraction at point 2 with
    // every statistics block off.
    std::function<void(ModuleOUT &, ModuleHIS &, ModuleWBS &, ModuleFLD &, ModuleDPF &, ModuleFOS &)> change;
    // Whether set-up is expected to switch the focus region on.
    bool forced;
};

// The focus region is forced on only when data extraction at point 2 is the sole output and every
// statistics block is off. Adding a display or HDR insertion still forces it. An encoder, raw 2D,
// HDR extraction, point 1, no format, or any histogram, white-balance region, flicker, defect-map
// or focus block prevents it. When forced, the region covers the whole sensor and an update is
// requested. Otherwise the region's coordinates and switch stay as the case left them.
TEST_F(GlobalModules, DataExtractionAloneAtPointTwoSwitchesTheFocusRegionOn)
{
    auto *fos = new ModuleFOS();
    auto *his = new ModuleHIS();
    auto *wbs = new ModuleWBS();
    auto *fld = new ModuleFLD();
    auto *dpf = new ModuleDPF();
    for (SetupModule *m : std::initializer_list<SetupModule *>{fos, his, wbs, fld, dpf})
        ASSERT_EQ(QOV_SUCCESS, pipeline->registerModule(m));
    const WorkaroundCase cases[] = {
        {"every statistics block off", [](auto &...) {}, true},
        {"display as well", [](ModuleOUT &o, auto &...) { o.displayType = RGB_888_32; }, true},
        {"point 1", [](ModuleOUT &o, auto &...) { o.dataExtractionPoint = CI_INOUT_BLACK_LEVEL; }, false},
        {"encoder as well", [](ModuleOUT &o, auto &...) { o.encoderType = YVU_420_PL12_8; }, false},
        {"RAW 2D as well", [](ModuleOUT &o, auto &...) { o.raw2DExtractionType = BAYER_TIFF_10; }, false},
        {"global histogram", [](ModuleOUT &, ModuleHIS &h, auto &...) { h.bEnableGlobal = true; }, false},
        {"regional histograms", [](ModuleOUT &, ModuleHIS &h, auto &...) { h.bEnableROI = true; }, false},
        {"white-balance region",
         [](ModuleOUT &, ModuleHIS &, ModuleWBS &w, auto &...) { w.ui32NROIEnabled = 1; }, false},
        {"flicker detection",
         [](ModuleOUT &, ModuleHIS &, ModuleWBS &, ModuleFLD &f, auto &...) { f.bEnable = true; }, false},
        {"defect map output",
         [](ModuleOUT &, ModuleHIS &, ModuleWBS &, ModuleFLD &, ModuleDPF &d, auto &) { d.bWrite = true; }, false},
        {"focus grid",
         [](ModuleOUT &, ModuleHIS &, ModuleWBS &, ModuleFLD &, ModuleDPF &, ModuleFOS &f) { f.bEnableGrid = true; },
         false},
        {"focus region",
         [](ModuleOUT &, ModuleHIS &, ModuleWBS &, ModuleFLD &, ModuleDPF &, ModuleFOS &f) {
             f.bEnableROI = true;
             f.aRoiStartCoord[0] = 8;
             f.aRoiEndCoord[1] = 100;
         },
         false},
        {"HDR extraction as well", [](ModuleOUT &o, auto &...) { o.hdrExtractionType = BGR_101010_32; }, false},
        {"HDR insertion as well", [](ModuleOUT &o, auto &...) { o.hdrInsertionType = BGR_161616_64; }, true},
        {"no format", [](ModuleOUT &o, auto &...) { o.dataExtractionType = PXL_NONE; }, false},
    };
    for (const WorkaroundCase &c : cases) {
        SCOPED_TRACE(c.what);
        for (SetupModule *m : std::initializer_list<SetupModule *>{out, fos, his, wbs, fld, dpf}) {
            // Each case starts from every module's defaults with its flags cleared. The
            // update-request check then reflects only this case's set-up. The load results are not
            // checked.
            m->load(ParameterList());
            m->clearFlags();
        }
        out->dataExtractionType = BAYER_RGGB_10;
        out->dataExtractionPoint = CI_INOUT_FILTER_LINESTORE;
        c.change(*out, *his, *wbs, *fld, *dpf, *fos);
        // Taken after the change, so that in the focus-region case, where the region is already on
        // at 8 and 100, an unforced set-up is shown to keep those coordinates.
        const bool regionBefore = fos->bEnableROI;
        const QOV_UINT32 startBefore = fos->aRoiStartCoord[0], endBefore = fos->aRoiEndCoord[1];
        vovatest::LogCapture log;
        ASSERT_EQ(QOV_SUCCESS, out->setup());
        EXPECT_EQ(c.forced, log.contains("DE workaround: enabling FOS because only DE point 2 enabled.\n"))
            << log.text();
        EXPECT_EQ(c.forced || regionBefore, fos->bEnableROI);
        EXPECT_EQ(c.forced, fos->isUpdateRequested());
        if (!c.forced) {
            EXPECT_EQ(startBefore, fos->aRoiStartCoord[0]);
            EXPECT_EQ(endBefore, fos->aRoiEndCoord[1]);
        }
        if (c.forced) {
            // the sensor's 1920 x 1080 pixels, the end corner included
            EXPECT_EQ(0u, fos->aRoiStartCoord[0]);
            EXPECT_EQ(0u, fos->aRoiStartCoord[1]);
            EXPECT_EQ(1919u, fos->aRoiEndCoord[0]);
            EXPECT_EQ(1079u, fos->aRoiEndCoord[1]);
        }
    }
}

// Only the three fixture modules are registered here. With no focus module, the same output set-up
// still succeeds and logs no workaround.
TEST_F(GlobalModules, DataExtractionWorkaroundNeedsTheFocusModule)
{
    out->dataExtractionType = BAYER_RGGB_10;
    out->dataExtractionPoint = CI_INOUT_FILTER_LINESTORE;
    vovatest::LogCapture log;
    ASSERT_EQ(QOV_SUCCESS, out->setup());
    EXPECT_FALSE(log.contains("DE workaround")) << log.text();
}

/*-------------------------------------------------------------------------
 * What reaches the driver
 *-------------------------------------------------------------------------*/

TEST_F(GlobalModules, SetUpRecordsReachTheDriverDownToTheLoadStructure)
{
    // Setting up every module and then programming the pipeline takes it to the set-up state. The
    // fake driver then shows exactly what was written.
    ASSERT_EQ(QOV_SUCCESS, out->load(listOf({{"OUT_ENC", {"NV21"}}})));
    ASSERT_EQ(QOV_SUCCESS, iif->load(listOf({{"IIF_CAP_RECT_TL", {"64", "32"}},
                                             {"IIF_CAP_RECT_BR", {"1343", "751"}},
                                             {"IIF_DECIMATION", {"2", "1"}}})));
    ASSERT_EQ(QOV_SUCCESS, blc->load(listOf({{"BLC_SENSOR_BLACK", {"16", "-5", "127", "-128"}},
                                             {"BLC_SYS_BLACK", {"100"}}})));
    ASSERT_EQ(QOV_SUCCESS, pipeline->setupAll());
    ASSERT_EQ(QOV_SUCCESS, pipeline->programPipeline(false));
    ASSERT_EQ(VOVA_Ctx_SETUP, pipeline->getStatus());
    // The first pipeline the driver knows. The at() call throws if the driver holds none.
    auto view = driver->pipeline(driver->pipelineIds().at(0));
    ASSERT_TRUE(view);
    const CI_MODULE_IIF &hwIIF = view->info.iifConfig;
    EXPECT_EQ(64, hwIIF.ui16ImagerOffset[0]);
    EXPECT_EQ(32, hwIIF.ui16ImagerOffset[1]);
    // The hardware record holds the cell count minus one, while the module's record holds the
    // count itself.
    EXPECT_EQ(320 - 1, hwIIF.ui16ImagerSize[0]);  // (1343 - 64 + 2) / 4 cells
    EXPECT_EQ(360 - 1, hwIIF.ui16ImagerSize[1]);  // (751 - 32 + 2) / 2 cells
    // The hardware decimation, like the module's record, is the factor minus one: 2 gives 1 and 1
    // gives 0.
    EXPECT_EQ(1, hwIIF.ui16ImagerDecimation[0]);
    EXPECT_EQ(0, hwIIF.ui16ImagerDecimation[1]);
    EXPECT_EQ(MOSAIC_GRBG, hwIIF.eBayerFormat);
    // black offsets -16, 5, -127, 127 in bytes 0 to 3 of word 5
    EXPECT_EQ(0x7F8105F0u, view->loadStructure[5]);
    EXPECT_EQ(100, view->info.config.ui16SysBlackLevel);
    EXPECT_EQ(0u, view->loadStructure[3]);  // no black frame, no row average
}

// With decimation 2 x 2, the 1920 x 1080 sensor gives a 960 x 540 image. After the modules are
// cleared, the global setup refuses with a wrong-state result. It reports a display width of all
// ones and the default system black 64, and logs that no output module is registered.
TEST_F(GlobalModules, GlobalSetupReadsTheModules)
{
    ASSERT_EQ(QOV_SUCCESS, iif->load(listOf({{"IIF_DECIMATION", {"2", "2"}}})));
    ASSERT_EQ(QOV_SUCCESS, out->load(listOf({{"OUT_DE", {"BAYER10"}}, {"OUT_DE_POINT", {"1"}}})));
    // The field is written directly, without load, so the 80 in the global setup comes from the
    // module's field as set-up reads it.
    blc->ui32SystemBlack = 80;
    ASSERT_EQ(QOV_SUCCESS, pipeline->setupAll());
    QOV_RESULT ret = QOV_ERROR_FAILURE;
    Global_Setup g = pipeline->getGlobalSetup(&ret);
    EXPECT_EQ(QOV_SUCCESS, ret);
    EXPECT_EQ(960u, g.ui32ImageWidth);
    EXPECT_EQ(540u, g.ui32ImageHeight);
    EXPECT_EQ(960u, g.ui32DispWidth);  // the data extraction takes the display path at full size
    EXPECT_EQ(540u, g.ui32DispHeight);
    EXPECT_EQ(80u, g.ui32SystemBlack);
    EXPECT_EQ(1920u, g.ui32Sensor_width);

    // The registered modules are removed from the pipeline, so the global setup has no output
    // module to read.
    pipeline->clearModules();
    vovatest::LogCapture log;
    g = pipeline->getGlobalSetup(&ret);
    EXPECT_EQ(QOV_ERROR_WRONG_STATE, ret);
    EXPECT_EQ(0xFFFFFFFFu, g.ui32DispWidth);
    EXPECT_EQ(64u, g.ui32SystemBlack);
    EXPECT_TRUE(log.contains("Pipeline has no registered ModuleOUT!")) << log.text();
}

}  // namespace
