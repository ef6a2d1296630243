// Defective-pixel module: keys to fields to the record, the input map read
// once from a file and lent to the record only when it holds pairs, and its
// saved text.
#include "mc/mc_conversions.h"
#include "module_test_support.h"
#include "vova/ModuleDPF.h"
#include "vova/ModuleIIF.h"

using namespace VOVA;
using vovatest::KeyRow;

namespace {

// Test-data file whose load must fail: it is the map a later load has to ignore and one of the
// cases that must warn.
const std::string kCorruptMap = std::string(VEZARA_TESTDATA) + "/vova/dpf_corrupt.bin";
// Compared literally against the captured log, so any change to the module's wording breaks these
// tests.
const char *const kNoMapWarning =
    "WARNING [VOVA_MOD_DPF]: load() failed to load the DPF read map - no map will be loaded\n";

class ModuleDPFTest : public vovatest::ModuleTest {};

TEST_F(ModuleDPFTest, KeysReachTheRecord)
{
    ModuleDPF &dpf = add<ModuleDPF>();
    // The record's enable value acts as a bit set: detect alone gives 1, read gives 4, and write
    // adds 2 and also forces detect, so write gives 3 and all three give 7. Out-of-range values
    // are clamped on the module and the record alike: weight 300 becomes 255, threshold 64 becomes
    // 63, and -1 becomes 0 for both.
    const std::vector<KeyRow<ModuleDPF>> rows = {
        {{}, [](auto &m) { return m.bDetect; }, 0, [](auto &r) { return r.sDPF.eDPFEnable; }, 0},
        {{}, [](auto &m) { return m.fWeight; }, 16.0, [](auto &r) { return r.sDPF.fWeight; }, 16.0},
        {{}, [](auto &m) { return m.ui32Threshold; }, 0, [](auto &r) { return r.sDPF.ui8Threshold; }, 0},
        {{{"DPF_DETECT_ENABLE", {"1"}}}, [](auto &m) { return m.bDetect; }, 1, [](auto &r) { return r.sDPF.eDPFEnable; }, 1},
        // writing a map always turns detection on
        {{{"DPF_WRITE_MAP_ENABLE", {"1"}}, {"DPF_DETECT_ENABLE", {"0"}}}, [](auto &m) { return m.bWrite; }, 1,
         [](auto &r) { return r.sDPF.eDPFEnable; }, 3},
        {{{"DPF_READ_MAP_ENABLE", {"1"}}}, [](auto &m) { return m.bRead; }, 1, [](auto &r) { return r.sDPF.eDPFEnable; }, 4},
        {{{"DPF_READ_MAP_ENABLE", {"1"}}, {"DPF_WRITE_MAP_ENABLE", {"1"}}, {"DPF_DETECT_ENABLE", {"1"}}},
         [](auto &m) { return m.bDetect; }, 1, [](auto &r) { return r.sDPF.eDPFEnable; }, 7},
        {{{"DPF_WEIGHT", {"300"}}}, [](auto &m) { return m.fWeight; }, 255.0, [](auto &r) { return r.sDPF.fWeight; }, 255.0},
        {{{"DPF_THRESHOLD", {"64"}}}, [](auto &m) { return m.ui32Threshold; }, 63,
         [](auto &r) { return r.sDPF.ui8Threshold; }, 63},
        {{{"DPF_WEIGHT", {"-1"}}}, [](auto &m) { return m.fWeight; }, 0.0, [](auto &r) { return r.sDPF.fWeight; }, 0.0},
        {{{"DPF_THRESHOLD", {"-1"}}}, [](auto &m) { return m.ui32Threshold; }, 0,
         [](auto &r) { return r.sDPF.ui8Threshold; }, 0},
    };
    checkRows(dpf, rows);
}

TEST_F(ModuleDPFTest, ANewModuleHoldsNoMapAndEveryKeyAtOnceReachesTheRecord)
{
    ModuleDPF &dpf = add<ModuleDPF>();
    // A new module holds no map, a zero count and an empty file name, so hasInputMap must be false
    // before any load.
    EXPECT_EQ(nullptr, dpf.pDefectMap);
    EXPECT_EQ(0u, dpf.ui32NbDefects);
    EXPECT_EQ("", dpf.readMapFilename);
    EXPECT_FALSE(dpf.hasInputMap());

    // Every key arrives in one list, so a key read into the wrong field or dropped when others are
    // present shows up in the record.
    ASSERT_EQ(QOV_SUCCESS, dpf.load(vovatest::listOf({{"DPF_DETECT_ENABLE", {"1"}},
                                                      {"DPF_READ_MAP_ENABLE", {"1"}},
                                                      {"DPF_THRESHOLD", {"17"}},
                                                      {"DPF_WEIGHT", {"33.5"}},
                                                      {"DPF_READ_MAP_FILE", {vovatest::kTwoDefects}}})));
    ASSERT_EQ(QOV_SUCCESS, dpf.setup());
    // Write is not loaded, so its bit is absent: detect 1 combined with read 4.
    EXPECT_EQ(CI_DPF_DETECT_ENABLED | CI_DPF_READ_MAP_ENABLED, mc().sDPF.eDPFEnable);
    EXPECT_EQ(17, mc().sDPF.ui8Threshold);
    EXPECT_EQ(33.5, mc().sDPF.fWeight);
    // The count comes from the file read during load; the test file holds two pairs.
    EXPECT_EQ(2u, mc().sDPF.ui32NDefect);
    EXPECT_TRUE(mc().sDPF.updateNeeded);
    EXPECT_EQ((std::vector<std::string>{"17"}), vovatest::savedValues(dpf, "DPF_THRESHOLD"));
    EXPECT_EQ((std::vector<std::string>{"33.5"}), vovatest::savedValues(dpf, "DPF_WEIGHT"));
    EXPECT_EQ((std::vector<std::string>{"1"}), vovatest::savedValues(dpf, "DPF_READ_MAP_ENABLE"));
    // A key never loaded is saved at its default, and the weight is saved with its fraction,
    // "33.5" rather than a rounded value.
    EXPECT_EQ((std::vector<std::string>{"0"}), vovatest::savedValues(dpf, "DPF_WRITE_MAP_ENABLE"));
}

TEST_F(ModuleDPFTest, SkipAndOffsetComeFromTheImagerRecord)
{
    ModuleIIF &iif = add<ModuleIIF>();
    ModuleDPF &dpf = add<ModuleDPF>();
    // unequal decimation: each axis takes its own
    ASSERT_EQ(QOV_SUCCESS, iif.load(vovatest::listOf({{"IIF_DECIMATION", {"2", "4"}}, {"IIF_CAP_RECT_TL", {"4", "6"}}})));
    ASSERT_EQ(QOV_SUCCESS, iif.setup());
    ASSERT_EQ(QOV_SUCCESS, dpf.setup());
    // Decimation 2 and 4 give skips 1 and 3, so each axis takes its decimation minus one.
    EXPECT_EQ(1, mc().sDPF.aSkip[0]);
    EXPECT_EQ(3, mc().sDPF.aSkip[1]);
    // The offsets must differ, or a copy with the axes swapped would pass the two checks below.
    EXPECT_NE(mc().sIIF.ui16ImagerOffset[0], mc().sIIF.ui16ImagerOffset[1]);
    EXPECT_EQ(mc().sIIF.ui16ImagerOffset[0], mc().sDPF.aOffset[0]);
    EXPECT_EQ(mc().sIIF.ui16ImagerOffset[1], mc().sDPF.aOffset[1]);
}

TEST_F(ModuleDPFTest, TheMapIsReadOnceAndLent)
{
    ModuleDPF &dpf = add<ModuleDPF>();
    ASSERT_EQ(QOV_SUCCESS, dpf.load(vovatest::listOf({{"DPF_READ_MAP_FILE", {vovatest::kTwoDefects}}})));
    ASSERT_TRUE(dpf.hasInputMap());
    ASSERT_EQ(2u, dpf.ui32NbDefects);
    // The map is held as 16-bit values in pairs, two entries per defect, so two defects give four
    // values: (10,20) and (40,31).
    EXPECT_EQ(10, dpf.pDefectMap[0]);
    EXPECT_EQ(20, dpf.pDefectMap[1]);
    EXPECT_EQ(40, dpf.pDefectMap[2]);
    EXPECT_EQ(31, dpf.pDefectMap[3]);
    ASSERT_EQ(QOV_SUCCESS, dpf.setup());
    // Lent, not copied: the record points at the module's own buffer.
    EXPECT_EQ(dpf.pDefectMap, mc().sDPF.apDefectInput);
    EXPECT_EQ(2u, mc().sDPF.ui32NDefect);
    // No enable key was loaded, so the record shows 0 even though the map was read and lent.
    EXPECT_EQ(0, mc().sDPF.eDPFEnable);  // read whether or not the hardware uses it

    // a later load keeps the map and its file name
    QOV_UINT16 *const held = dpf.pDefectMap;
    // The map is read once: a second file key is ignored, so the buffer, the file name and the
    // saved key all stay those of the first load.
    ASSERT_EQ(QOV_SUCCESS, dpf.load(vovatest::listOf({{"DPF_READ_MAP_FILE", {kCorruptMap}}})));
    EXPECT_EQ(held, dpf.pDefectMap);
    EXPECT_EQ(vovatest::kTwoDefects, dpf.readMapFilename);
    EXPECT_EQ((std::vector<std::string>{vovatest::kTwoDefects}), vovatest::savedValues(dpf, "DPF_READ_MAP_FILE"));

    // replacing the module leaves the record without the freed map
    ASSERT_EQ(QOV_SUCCESS, pipeline->registerModule(new ModuleDPF()));
    // A replacing module takes over the record, which must drop the pointer and zero the count
    // rather than keep a map the old module owned.
    EXPECT_EQ(nullptr, mc().sDPF.apDefectInput);
    EXPECT_EQ(0u, mc().sDPF.ui32NDefect);
}

TEST_F(ModuleDPFTest, AMapThatCannotBeUsedGivesNoMap)
{
    // Corrupt and missing files both warn and name the file; an empty map gives no map without any
    // warning.
    const struct {
        std::string file;
        bool warned;
    } cases[] = {{kCorruptMap, true}, {"/nonexistent/map.bin", true}, {vovatest::kEmptyMap, false}};
    for (const auto &c : cases) {
        ModuleDPF &dpf = add<ModuleDPF>();
        // Load must reset this count to 0 whenever it ends without a map.
        dpf.ui32NbDefects = 9;  // a count left in the field while no map is held
        vovatest::LogCapture log;
        ASSERT_EQ(QOV_SUCCESS,
                  dpf.load(vovatest::listOf({{"DPF_READ_MAP_FILE", {c.file}}, {"DPF_READ_MAP_ENABLE", {"1"}}})));
        EXPECT_EQ(c.warned, log.contains(kNoMapWarning)) << c.file << ": " << log.text();
        // the file is named, whatever the reader's own message says
        EXPECT_EQ(c.warned, log.contains("WARNING [VOVA_MOD_DPF]: load() the DPF read map file was '" + c.file +
                                         "'\n"))
            << c.file << ": " << log.text();
        EXPECT_FALSE(dpf.hasInputMap()) << c.file;
        EXPECT_EQ(0u, dpf.ui32NbDefects) << c.file;
        ASSERT_EQ(QOV_SUCCESS, dpf.setup());
        // Only the read bit (4) is set, even though no map is held.
        EXPECT_EQ(4, mc().sDPF.eDPFEnable) << c.file;
        // an empty map is not lent: the conversion would refuse a map of 0 pairs
        EXPECT_EQ(nullptr, mc().sDPF.apDefectInput) << c.file;
        EXPECT_EQ(0u, mc().sDPF.ui32NDefect) << c.file;
        // The conversion must still succeed on a record that enables reading but lends no map; the
        // mask it fills is not checked.
        int mask = 0;
        EXPECT_EQ(QOV_SUCCESS, MC_DPFConvert(&mc().sDPF, &mc().sIIF, &pipeline->getCIPipeline()->sDefectivePixels, &mask))
            << c.file;
    }
}

TEST_F(ModuleDPFTest, SavedText)
{
    ModuleDPF dpf;
    // Default save lists each key with its info text; the file key has no real default and saves a
    // placeholder.
    EXPECT_EQ("// Defective Pixels parameters\n"
              "DPF_DETECT_ENABLE 0 // bool {0,1}\n"
              "DPF_READ_MAP_ENABLE 0 // bool {0,1}\n"
              "DPF_READ_MAP_FILE <HW DPF read file> // string\n"
              "DPF_THRESHOLD 0 // int range=[0,63]\n"
              "DPF_WEIGHT 16 // double range=[0,255]\n"
              "DPF_WRITE_MAP_ENABLE 0 // bool {0,1}\n\n",
              vovatest::savedText(dpf, ModuleBase::SAVE_DEF));
    // Bound saves write bare values at the upper limits, with no info text.
    EXPECT_EQ("// Defective Pixels parameters\n"
              "DPF_DETECT_ENABLE 1\n"
              "DPF_READ_MAP_ENABLE 1\n"
              "DPF_READ_MAP_FILE <HW DPF read file>\n"
              "DPF_THRESHOLD 63\n"
              "DPF_WEIGHT 255\n"
              "DPF_WRITE_MAP_ENABLE 1\n\n",
              vovatest::savedText(dpf, ModuleBase::SAVE_MAX));
    // The file key has no bound either, so the minimum save also gives the placeholder.
    EXPECT_EQ((std::vector<std::string>{"<HW DPF read file>"}),
              vovatest::savedValues(dpf, "DPF_READ_MAP_FILE", ModuleBase::SAVE_MIN));
}

}  // namespace
