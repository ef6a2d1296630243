// The scene the simulated camera looks at, the board's configuration file,
// and what a streaming chip's frames carry into the ISP: the sensor delay,
// the lamp's flicker and injected frame losses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <optional>
#include <tuple>

#include "isp_test_support.h"
#include "simboard/scene.h"
#include "simboard/sensor_chip.h"

namespace scene_test {
namespace {

using namespace isptest;
using simboard::BayerFrame;
using simboard::BoardSettings;
using simboard::ChipFrameFormat;
using simboard::Scene;
using simboard::SceneMap;
using simboard::SensorBoard;

// Samples are stored row by row, so (x, y) sits at y × width + x; in a 64-wide frame, (3, 2) is
// index 131.
uint16_t at(const BayerFrame &f, uint32_t x, uint32_t y) { return f.samples[y * f.width + x]; }

// Mean of the samples of one Bayer site (x0, y0 parity) of rows [y0, y1).
double siteMean(const BayerFrame &f, uint32_t x0, uint32_t y0, uint32_t y1)
{
    // Rows and columns both step by two, so only samples sharing the parity of (x0, y0) are
    // summed, which is one Bayer site.
    double sum = 0;
    unsigned n = 0;
    for (uint32_t y = y0; y < y1; y += 2)
        for (uint32_t x = x0; x < f.width; x += 2, ++n)
            sum += at(f, x, y);
    // n counts the summed samples; in a 1024 × 1024 frame over rows [0, 1024) that is 512 rows ×
    // 512 columns, or 262144 samples.
    return sum / n;
}

TEST(SceneMaps, FlatGreyIsFlatAndTheTextureIsGreyOnAverage)
{
    Scene scene;
    scene.map = SceneMap::Grey;
    scene.colourTemperature = 6500;
    BayerFrame f;
    const ChipFrameFormat format{64, 32, 12, MOSAIC_RGGB, 30.0};
    // The second argument is the exposure in microseconds and the fourth is the lens position,
    // which a grey map does not use.
    scene.render(format, 10000, 1.0, 0, f);
    double response[3];
    scene.channelResponse(response);
    // Black 256 (12 bits) + 0.18 x response x 0.5 x 3839 on every site of its channel.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            // For (0,0) this gives 0 (red), for (1,0) or (0,1) it gives 1 (green), and for (1,1)
            // it gives 2 (blue), matching the order of the `response` array.
            const int channel = (x & 1) + (y & 1);  // RGGB: 0 red, 1 green, 2 blue
            // 3839 is the 12-bit range above the black level, 4095 − 256. With a response of 1.0:
            // 256 + 0.09 × 3839 = 601.51, which `lround` makes 602.
            ASSERT_EQ(at(f, x, y), std::lround(256 + 0.18 * response[channel] * 0.5 * 3839)) << x << "," << y;
        }

    // The grey-world texture: channels differ from block to block, but over
    // many blocks each averages the same reflectance.
    scene.map = SceneMap::Texture;
    // A large frame holds many texture blocks, so the per-channel means below settle close to the
    // texture's average reflectance.
    const ChipFrameFormat large{1024, 1024, 12, MOSAIC_RGGB, 30.0};
    scene.render(large, 10000, 1.0, std::nullopt, f);
    // Columns 0 and 16 of row 0 are both red sites; the test requires them to differ, so the
    // texture must change within those 16 columns.
    EXPECT_NE(at(f, 0, 0), at(f, 16, 0));
    // Subtracting the black level and dividing by the channel's response leaves the reflectance;
    // red is read at (0,0), green at (1,0) and blue at (1,1).
    const double red = (siteMean(f, 0, 0, 1024) - 256) / response[0];
    const double green = (siteMean(f, 1, 0, 1024) - 256) / response[1];
    const double blue = (siteMean(f, 1, 1, 1024) - 256) / response[2];
    EXPECT_NEAR(red / green, 1.0, 0.05);
    EXPECT_NEAR(blue / green, 1.0, 0.05);
}

TEST(SceneMaps, LampFlickerShowsBandsUnlessTheExposureIsWholePeriods)
{
    Scene scene;
    scene.map = SceneMap::Grey;
    scene.lightLevel = 2.0;
    const ChipFrameFormat format{16, 240, 12, MOSAIC_RGGB, 30.0};
    // The lambda returns the spread, maximum minus minimum, of the green sample in column 1 over
    // the even rows; bands across rows widen this spread.
    auto rowSpread = [&](unsigned lampHz, double exposureUs) {
        scene.lampHz = lampHz;
        BayerFrame f;
        scene.render(format, exposureUs, 1.0, std::nullopt, f);
        // The rendered frame records the lamp frequency it was lit by, and that value must be the
        // one the scene asked for.
        EXPECT_EQ(f.lampHz, lampHz);
        uint16_t lo = UINT16_MAX, hi = 0;
        for (uint32_t y = 0; y < 240; y += 2)
            lo = std::min(lo, at(f, 1, y)), hi = std::max(hi, at(f, 1, y));
        return hi - lo;
    };
    // The light's flicker period is half the mains period. At 50 Hz that is 10000 µs and at 60 Hz
    // about 8333 µs, so 10000 and 25000 (3 × 8333.3) are whole periods. The exposures 5000 and
    // 4000 are not whole periods.
    EXPECT_EQ(rowSpread(0, 5000), 0);        // steady light
    EXPECT_GT(rowSpread(50, 5000), 300);     // half a flicker period of a 50 Hz lamp: bands
    EXPECT_LE(rowSpread(50, 10000), 1);      // one whole period (1 / 100 s): none
    EXPECT_LE(rowSpread(60, 25000), 1);      // three periods of a 60 Hz lamp
    EXPECT_GT(rowSpread(60, 4000), 300);
}

TEST(SceneMaps, DefectsAndChangesAtGivenFrames)
{
    Scene scene;
    scene.map = SceneMap::Grey;
    // The first defect, at column 3 and row 2, is stuck high; the second, at column 4 and row 4,
    // is stuck low.
    scene.defects = {{3, 2, true}, {4, 4, false}};
    BayerFrame f;
    scene.render(ChipFrameFormat{8, 8, 10, MOSAIC_RGGB, 30.0}, 10000, 1.0, std::nullopt, f);
    // At 10 bits a high defect is full scale, 1023, and a low defect is 0.
    EXPECT_EQ(at(f, 3, 2), 1023);
    EXPECT_EQ(at(f, 4, 4), 0);
    // (2,2) is a red site like (0,0) and has no defect, so it keeps the grey value.
    EXPECT_EQ(at(f, 2, 2), at(f, 0, 0));

    // The fields are the frame, light level, colour temperature, in-focus position and lamp
    // frequency. The list is not in frame order: the change at frame 5 comes second.
    scene.changes = {{10, 0.25, std::nullopt, std::nullopt, std::nullopt},
                     {5, std::nullopt, 3000.0, 120, 60u}};
    // No change applies before frame 5, so frame 4 keeps the starting values: light level 0.5 and
    // no lamp.
    EXPECT_EQ(scene.at(4).lightLevel, 0.5);
    EXPECT_EQ(scene.at(4).lampHz, 0u);
    const Scene fifth = scene.at(5);
    EXPECT_EQ(fifth.colourTemperature, 3000.0);
    EXPECT_EQ(fifth.inFocusPosition, 120);
    EXPECT_EQ(fifth.lampHz, 60u);
    // The frame-5 change leaves the light level unset, so the starting 0.5 carries through.
    EXPECT_EQ(fifth.lightLevel, 0.5);
    EXPECT_EQ(scene.at(10).lightLevel, 0.25);
    // At frame 10 both changes apply: the light level from frame 10 and the temperature from frame
    // 5, which persists.
    EXPECT_EQ(scene.at(10).colourTemperature, 3000.0);
}

/*-------------------------------------------------------------------------
 * The configuration file
 *-------------------------------------------------------------------------*/

class ConfigFile : public ::testing::Test {
protected:
    void write(const std::string &text)
    {
        // The temporary stream replaces the file's contents and is closed at the end of the
        // statement, so the file is complete before it is read.
        std::ofstream(path) << text;
    }
    // The file read into fresh settings, what it could not use into `problems`.
    BoardSettings read(std::vector<std::string> &problems) const
    {
        BoardSettings settings;
        // `EXPECT` rather than `ASSERT` is used because this helper returns a value; a failed read
        // still returns the defaults.
        EXPECT_TRUE(simboard::readBoardSettings(path, settings, problems));
        return settings;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The `error_code` overload does not throw, so a test that never wrote the file still
        // tears down.
        std::filesystem::remove(path, ignored);
    }
    // The process id in the name keeps test processes running at the same time from sharing one
    // file.
    std::string path = testing::TempDir() + "simboard_scene_test_" + std::to_string(getpid()) + ".cfg";
};

TEST_F(ConfigFile, EveryKeyAndItsErrors)
{
    write("# a scene for the capture program\n"
          "SCENE_MAP texture\n"
          "SCENE_LIGHT_LEVEL 0.8   # brighter\n"
          "SCENE_TEMPERATURE 3200\n"
          "SCENE_LAMP_HZ 50\n"
          "SCENE_IN_FOCUS 400\n"
          "SCENE_FOCUS_DEPTH 25\n"
          "SCENE_BLACK_LEVEL 60\n"
          "SCENE_DEFECT 10 20 low\n"
          "SCENE_CHANGE 30 LIGHT_LEVEL 0.2\n"
          "SENSOR_DELAY 2\n"
          "\n"
          "SCENE_MAP sunset\n"
          "SCENE_LAMP_HZ 55\n"
          "SENSOR_DELAY 3\n"
          "SCENE_DEFECT 10\n"
          "SCENE_CHANGE 3 COLOUR 2\n"
          "SCENE_WIND 4\n");
    BoardSettings settings;
    std::vector<std::string> problems;
    // The file has problems but still reads, so the call returns true. Each refused line is
    // reported as path:line: message, and line numbers count comments and blank lines.
    ASSERT_TRUE(simboard::readBoardSettings(path, settings, problems));
    const Scene &s = settings.scene;
    EXPECT_EQ(s.map, SceneMap::Texture);
    EXPECT_EQ(s.lightLevel, 0.8);
    EXPECT_EQ(s.colourTemperature, 3200.0);
    EXPECT_EQ(s.lampHz, 50u);
    EXPECT_EQ(s.inFocusPosition, 400);
    EXPECT_EQ(s.focusDepth, 25.0);
    EXPECT_EQ(s.blackLevel, 60.0);
    ASSERT_EQ(s.defects.size(), 1u);
    EXPECT_EQ(s.defects[0].x, 10u);
    EXPECT_FALSE(s.defects[0].high);
    ASSERT_EQ(s.changes.size(), 1u);
    EXPECT_EQ(s.changes[0].frame, 30u);
    EXPECT_EQ(s.changes[0].lightLevel, 0.2);
    // The refused lines later in the file leave earlier values in place: the map stays texture and
    // the delay stays 2, not 3.
    EXPECT_EQ(settings.sensorDelay, 2u);
    const std::vector<std::string> expected = {
        path + ":13: SCENE_MAP must be chart, grey or texture, not \"sunset\"",
        path + ":14: unknown key or value out of range: \"SCENE_LAMP_HZ 55\"",
        path + ":15: unknown key or value out of range: \"SENSOR_DELAY 3\"",
        path + ":16: SCENE_DEFECT needs a column, a row and high or low",
        path + ":17: SCENE_CHANGE needs a frame, LIGHT_LEVEL, TEMPERATURE, IN_FOCUS or LAMP_HZ, and a value",
        path + ":18: unknown key or value out of range: \"SCENE_WIND 4\"",
    };
    EXPECT_EQ(problems, expected);
    // Only a file that cannot be read at all makes the call return false.
    EXPECT_FALSE(simboard::readBoardSettings(path + ".missing", settings, problems));
}

// A change takes the values the starting keys take, with their message; a
// number too large for its integer is refused rather than converted.
TEST_F(ConfigFile, ChangesAreCheckedAsTheStartingValues)
{
    // Each value is given twice, as a change and as a starting key, to show that both paths apply
    // the same range checks. The frames 1e20 and 4294967296 do not fit in 32 bits; 4294967295
    // does.
    write("SCENE_CHANGE 5 TEMPERATURE -5\n"
          "SCENE_TEMPERATURE -5\n"
          "SCENE_CHANGE 5 LIGHT_LEVEL -1\n"
          "SCENE_LIGHT_LEVEL -1\n"
          "SCENE_CHANGE 5 IN_FOCUS 1e300\n"
          "SCENE_IN_FOCUS 1e300\n"
          "SCENE_CHANGE 5 LAMP_HZ 55\n"
          "SCENE_CHANGE 1e20 LIGHT_LEVEL 0.3\n"
          "SCENE_DEFECT 1e20 5 high\n"
          "SCENE_DEFECT 5 4294967296 low\n"
          "SCENE_CHANGE 4294967295 IN_FOCUS 0\n"
          "SCENE_DEFECT 4294967295 0 high\n"
          "SCENE_IN_FOCUS 65535\n");
    BoardSettings settings;
    std::vector<std::string> problems;
    ASSERT_TRUE(simboard::readBoardSettings(path, settings, problems));
    const Scene &s = settings.scene;
    // The light-level and temperature lines were all refused, so the defaults 0.5 and 5000 remain.
    // The final `SCENE_IN_FOCUS 65535` is taken.
    EXPECT_EQ(s.lightLevel, 0.5);
    EXPECT_EQ(s.colourTemperature, 5000.0);
    EXPECT_EQ(s.inFocusPosition, 65535);
    ASSERT_EQ(s.changes.size(), 1u);
    EXPECT_EQ(s.changes[0].frame, 4294967295u);
    EXPECT_EQ(s.changes[0].inFocusPosition, 0);
    // The change sets only the in-focus position, so its optional light level stays empty.
    EXPECT_FALSE(s.changes[0].lightLevel);
    ASSERT_EQ(s.defects.size(), 1u);
    EXPECT_EQ(s.defects[0].x, 4294967295u);
    auto outOfRange = [&](int line, const std::string &text) {
        return path + ":" + std::to_string(line) + ": unknown key or value out of range: \"" + text + "\"";
    };
    // A defect whose column or row cannot be stored gets the defect message rather than the
    // out-of-range message.
    const std::string defect = ": SCENE_DEFECT needs a column, a row and high or low";
    const std::vector<std::string> expected = {
        outOfRange(1, "SCENE_CHANGE 5 TEMPERATURE -5"),
        outOfRange(2, "SCENE_TEMPERATURE -5"),
        outOfRange(3, "SCENE_CHANGE 5 LIGHT_LEVEL -1"),
        outOfRange(4, "SCENE_LIGHT_LEVEL -1"),
        outOfRange(5, "SCENE_CHANGE 5 IN_FOCUS 1e300"),
        outOfRange(6, "SCENE_IN_FOCUS 1e300"),
        outOfRange(7, "SCENE_CHANGE 5 LAMP_HZ 55"),
        path + ":8: SCENE_CHANGE needs a frame, LIGHT_LEVEL, TEMPERATURE, IN_FOCUS or LAMP_HZ, and a value",
        path + ":9" + defect,
        path + ":10" + defect,
    };
    EXPECT_EQ(problems, expected);
}

// The in-focus position is a lens position, a chip's 16-bit focus code: both
// ends are taken, as a starting value and as a change; a value past either
// end is refused with the out-of-range message and changes nothing.
TEST_F(ConfigFile, InFocusPositionsAreLensPositions)
{
    // Values are rounded to the nearest integer before the check. 65535.4 becomes 65535 and is
    // taken; 65535.6 becomes 65536 and is refused; −0.4 becomes 0.
    const struct {
        const char *value;
        std::optional<int> taken;
    } cases[] = {
        {"0", 0},         {"65535", 65535},     {"65535.4", 65535}, {"-0.4", 0},
        {"-1", {}},       {"65536", {}},        {"65535.6", {}},    {"-2147483648", {}},
        {"2147483647", {}}, {"1e20", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        const std::string start = std::string("SCENE_IN_FOCUS ") + c.value;
        const std::string change = std::string("SCENE_CHANGE 3 IN_FOCUS ") + c.value;
        write(start + "\n" + change + "\n");
        BoardSettings settings;
        // Presetting 77 makes it visible when a refused line changes nothing.
        settings.scene.inFocusPosition = 77;
        std::vector<std::string> problems;
        ASSERT_TRUE(simboard::readBoardSettings(path, settings, problems));
        if (c.taken) {
            EXPECT_EQ(settings.scene.inFocusPosition, *c.taken);
            ASSERT_EQ(settings.scene.changes.size(), 1u);
            EXPECT_EQ(settings.scene.changes[0].inFocusPosition, c.taken);
            EXPECT_TRUE(problems.empty()) << problems.front();
        } else {
            EXPECT_EQ(settings.scene.inFocusPosition, 77);
            EXPECT_TRUE(settings.scene.changes.empty());
            const std::vector<std::string> expected = {
                path + ":1: unknown key or value out of range: \"" + start + "\"",
                path + ":2: unknown key or value out of range: \"" + change + "\"",
            };
            EXPECT_EQ(problems, expected);
        }
    }

    // A scene set by hand with positions at the ends of int renders the
    // texture out of focus, flat, without overflowing the distance.
    Scene scene;
    scene.map = SceneMap::Texture;
    // With positions at both ends of int, max − min does not fit in an int.
    scene.inFocusPosition = std::numeric_limits<int>::min();
    BayerFrame f;
    scene.render(ChipFrameFormat{64, 4, 10, MOSAIC_RGGB, 30.0}, 10000, 1.0, std::numeric_limits<int>::max(), f);
    // The same red-site pair that differs in the sharp texture is equal here, so the texture is
    // flat.
    EXPECT_EQ(at(f, 0, 0), at(f, 16, 0));
}

TEST_F(ConfigFile, AFolderIsNoConfiguration)
{
    const std::string folder = testing::TempDir();
    BoardSettings settings;
    std::vector<std::string> problems;
    // A folder can be opened but not read as a file, and it is refused.
    EXPECT_FALSE(simboard::readBoardSettings(folder, settings, problems));
    // The board reads the file named by this variable when it is reset, and reports the failure on
    // stderr.
    ASSERT_EQ(setenv("VEZARA_SIMBOARD_CONFIG", folder.c_str(), 1), 0);
    testing::internal::CaptureStderr();
    simboard::Board::instance().reset();
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("VEZARA_SIMBOARD_CONFIG");
    // A second reset after removing the variable gives later tests a board built from the shipped
    // file.
    simboard::Board::instance().reset();
    EXPECT_NE(said.find("simboard: cannot read the board configuration \"" + folder + "\"\n"), std::string::npos)
        << said;
}

// A value followed by more text is no value: the line is refused, naming its
// key, and changes nothing, as a value out of range does.
TEST_F(ConfigFile, ValuesFollowedByMoreTextAreRefused)
{
    const std::string chip = "SENSOR_CHIP needs a bus number (0 to 15), a chip model and optionally a PHY number (0 or 1)";
    const std::string change = "SCENE_CHANGE needs a frame, LIGHT_LEVEL, TEMPERATURE, IN_FOCUS or LAMP_HZ, and a value";
    const std::string defect = "SCENE_DEFECT needs a column, a row and high or low";
    const struct {
        const char *line;
        std::string problem;
    } cases[] = {
        {"SCENE_LIGHT_LEVEL 0x10", "SCENE_LIGHT_LEVEL needs a number"},
        {"SCENE_LIGHT_LEVEL 0.25 0.5", "SCENE_LIGHT_LEVEL needs a number"},
        {"SCENE_LIGHT_LEVEL inf", "SCENE_LIGHT_LEVEL needs a number"},
        {"SCENE_TEMPERATURE 3200K", "SCENE_TEMPERATURE needs a number"},
        {"SCENE_IN_FOCUS 400 steps", "SCENE_IN_FOCUS needs a number"},
        {"SENSOR_DELAY 1e", "SENSOR_DELAY needs a number"},
        {"SENSOR_CHIP 1.5 OV5695", chip},
        {"SENSOR_CHIP 1x OV5695", chip},
        {"SENSOR_CHIP 0 OV5695 0 1", chip},
        {"SENSOR_CHIP 0 OV5695 1.5", chip},
        {"SENSOR_CHIP 0 OV5695 2", chip},
        {"SENSOR_CHIP 16 OV5695", chip},
        {"DISPLAY_PNG my display.png", "DISPLAY_PNG needs a file name without spaces"},
        {"DISPLAY_PNG", "DISPLAY_PNG needs a file name without spaces"},
        {"SCENE_MAP grey texture", "SCENE_MAP must be chart, grey or texture, not \"grey texture\""},
        {"SCENE_DEFECT 10 20 high low", defect},
        {"SCENE_DEFECT 10.5 20 high", defect},
        {"SCENE_CHANGE 30 LIGHT_LEVEL 0.25x", change},
        {"SCENE_CHANGE 30.5 LIGHT_LEVEL 0.25", change},
        {"SCENE_CHANGE 30 LIGHT_LEVEL 0.25 0.5", change},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // The trailing comment is stripped, so the refusal comes from the value itself. Only the
        // file's first line should be reported.
        write(std::string(c.line) + "  # a comment\n");
        std::vector<std::string> problems;
        const BoardSettings settings = read(problems);
        EXPECT_EQ(problems, std::vector<std::string>{path + ":1: " + c.problem});
        // Default-constructed settings are the reference for "changes nothing".
        const BoardSettings untouched;
        EXPECT_EQ(settings.scene.map, untouched.scene.map);
        EXPECT_EQ(settings.scene.lightLevel, untouched.scene.lightLevel);
        EXPECT_EQ(settings.scene.colourTemperature, untouched.scene.colourTemperature);
        EXPECT_EQ(settings.scene.inFocusPosition, untouched.scene.inFocusPosition);
        EXPECT_TRUE(settings.scene.defects.empty());
        EXPECT_TRUE(settings.scene.changes.empty());
        EXPECT_EQ(settings.sensorDelay, untouched.sensorDelay);
        EXPECT_EQ(settings.displayPng, untouched.displayPng);
        EXPECT_TRUE(settings.chips.empty());
    }
}

// A chip line names its bus and model, and may name the PHY its link goes to.
TEST_F(ConfigFile, SensorChipsWithAndWithoutTheirPhy)
{
    // The first chip names no PHY, so its optional `phy` stays empty; the others name PHY 0 and
    // PHY 1.
    write("SENSOR_CHIP 0 OV4688\n"
          "SENSOR_CHIP 2 OV5695 0\n"
          "SENSOR_CHIP 15 OV4689 1   # the last bus\n"
          "DISPLAY_PNG out/last.png\n");
    std::vector<std::string> problems;
    const BoardSettings settings = read(problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    ASSERT_EQ(settings.chips.size(), 3u);
    EXPECT_EQ(settings.chips[0].bus, 0u);
    EXPECT_EQ(settings.chips[0].model, "OV4688");
    EXPECT_FALSE(settings.chips[0].phy);
    EXPECT_EQ(settings.chips[1].bus, 2u);
    EXPECT_EQ(settings.chips[1].phy, 0u);
    EXPECT_EQ(settings.chips[2].bus, 15u);
    EXPECT_EQ(settings.chips[2].model, "OV4689");
    EXPECT_EQ(settings.chips[2].phy, 1u);
    EXPECT_EQ(settings.displayPng, "out/last.png");
}

// Each chip line places its chip at the PHY its driver switches on, or at
// the one the line names.
TEST_F(ConfigFile, ChipLinesPlaceTheirChipsOnTheirPhys)
{
    write("SENSOR_CHIP 0 OV4688\n"    // its driver's one place: PHY 1
          "SENSOR_CHIP 0 OV4688 0\n"
          "SENSOR_CHIP 0 AR330\n"     // PHY 0
          "SENSOR_CHIP 1 GC8034\n"    // PHY 1
          "SENSOR_CHIP 0 OV5695\n"    // board position 0: PHY 0
          "SENSOR_CHIP 2 OV5695\n"    // position 2: PHY 1
          "SENSOR_CHIP 2 OV5695 0\n"
          "SENSOR_CHIP 5 OV5647\n");  // a bus of no position: PHY 1
    // The configuration is read during the reset, so the variable can be removed immediately
    // afterwards.
    ASSERT_EQ(setenv("VEZARA_SIMBOARD_CONFIG", path.c_str(), 1), 0);
    simboard::Board::instance().reset();
    unsetenv("VEZARA_SIMBOARD_CONFIG");
    std::vector<std::tuple<std::string, int, int>> placed;
    for (const auto &chip : SensorBoard::instance().chips())
        placed.emplace_back(chip->name(), chip->bus(), chip->phy());
    // The chips are copied out first, then the board is reset so later tests do not see these
    // chips.
    simboard::Board::instance().reset();
    const std::vector<std::tuple<std::string, int, int>> expected = {
        {"OV4688", 0, 1}, {"OV4688", 0, 0}, {"AR330", 0, 0},  {"GC8034", 1, 1},
        {"OV5695", 0, 0}, {"OV5695", 2, 1}, {"OV5695", 2, 0}, {"OV5647", 5, 1},
    };
    EXPECT_EQ(placed, expected);
}

// The shipped configuration files read without a problem.
TEST(ShippedConfigFiles, ReadWithoutProblems)
{
    // Both the test-data configuration and the board root's installed configuration are read.
    for (const std::string &path : {std::string(VEZARA_TESTDATA) + "/bramble/simboard.cfg",
                                   simboard::Board::instance().root() + "/etc/vezara/simboard.cfg"}) {
        SCOPED_TRACE(path);
        BoardSettings settings;
        std::vector<std::string> problems;
        ASSERT_TRUE(simboard::readBoardSettings(path, settings, problems));
        EXPECT_TRUE(problems.empty()) << problems.front();
    }
}

TEST_F(ConfigFile, TheBoardReadsTheFileTheEnvironmentNames)
{
    write("SCENE_MAP grey\nSCENE_TEMPERATURE 2800\nSENSOR_DELAY 1\n");
    ASSERT_EQ(setenv("VEZARA_SIMBOARD_CONFIG", path.c_str(), 1), 0);
    simboard::Board::instance().reset();
    EXPECT_EQ(SensorBoard::instance().scene().map, SceneMap::Grey);
    EXPECT_EQ(SensorBoard::instance().scene().colourTemperature, 2800.0);
    EXPECT_EQ(SensorBoard::instance().sensorDelay(), 1u);
    unsetenv("VEZARA_SIMBOARD_CONFIG");
    simboard::Board::instance().reset();
    // With the variable unset, the installed file gives the chart map and no sensor delay.
    EXPECT_EQ(SensorBoard::instance().scene().map, SceneMap::Chart);  // the shipped file changes nothing
    EXPECT_EQ(SensorBoard::instance().sensorDelay(), 0u);
}

/*-------------------------------------------------------------------------
 * Streaming: sensor delay, flicker detection, lost frames
 *-------------------------------------------------------------------------*/

// A chip at 0x36 streaming a 16 x 8 12-bit frame while 0x0100 is 1, its
// exposure 0x3500-0x3501 in 10-microsecond steps, gain 0x3508 / 16 and lens
// position 0x3510-0x3511.
simboard::ChipModel chipModel()
{
    simboard::ChipModel model;
    model.name = "SCENE";
    // The chip answers at bus address 0x36.
    model.targets.push_back({0x36, 2, {}});
    model.streaming = [](const simboard::SimChip &c) { return c.reg(0x0100) == 1; };
    // The exposure is a 16-bit register in 10 µs steps, so 1000 steps give 10000 µs.
    model.exposureUs = [](const simboard::SimChip &c) { return c.reg16(0x3500) * 10.0; };
    // A register value of 16 is unity gain.
    model.gain = [](const simboard::SimChip &c) { return c.reg(0x3508) / 16.0; };
    model.focus = [](const simboard::SimChip &c) { return static_cast<int>(c.reg16(0x3510)); };
    model.format = ChipFrameFormat{16, 8, 12, MOSAIC_RGGB, 30.0};
    return model;
}

class SceneStreaming : public IspTest {
protected:
    // A pipeline on gasket 0 extracting the Bayer frame with `shots` shots,
    // measuring the statistics `outputs` asks for, flicker detection
    // waiting `flickerWaiting` frames; the chip streaming into it.
    void bringUp(uint32_t outputs = 0, unsigned shots = 1, uint32_t flickerWaiting = 0,
                 std::function<void(std::array<uint32_t, simboard::kIspLoadStructureWords> &)> words = nullptr)
    {
        // The chip is placed on bus 0.
        chip = SensorBoard::instance().place(0, chipModel());
        // 1000 steps at unity gain give a 10000 µs exposure, which is the baseline the delay test
        // compares against.
        setExposure(1000);
        chip->setReg(0x3508, 16);
        // Streaming starts last, once exposure and gain are set.
        chip->setReg(0x0100, 1);
        fd = openDevice();
        PipeSetup setup;
        setup.width = 16;
        setup.height = 8;
        setup.imager = 0;
        setup.display = BAYER_RGGB_12;
        info = makeInfo(setup);
        info.config.eOutputConfig = outputs;
        pipeline = static_cast<int>(request(fd, CI_PIPELINE_REGISTER, &info));
        ASSERT_GT(pipeline, 0);
        load = makeLoad(setup);
        // The flicker wait is written to load word 229 from bit 12 up.
        load[229] = flickerWaiting << 12;
        // The caller's edits run after the defaults, so they can override any word, including word
        // 229.
        if (words)
            words(load);
        ASSERT_EQ(update(fd, pipeline, info, load, CI_UPD_ALL), 0);
        // Each shot's statistics map id is kept in the order the shots were added, which `shoot`
        // relies on to find a shot's statistics.
        for (unsigned i = 0; i < shots; ++i) {
            CI_POOL_PARAM pool{};
            ASSERT_GT(addShot(fd, pipeline, &pool), 0);
            statsIds.push_back(pool.aMemMapIds[CI_POOL_MAP_ID_STAT]);
        }
        ASSERT_EQ(setLinestore(fd, 0, -1), 0);
        ASSERT_EQ(requestValue(fd, CI_CAPTURE_START, pipeline), 0);
        for (unsigned i = 0; i < shots; ++i)
            buffers.push_back(static_cast<uint32_t>(createBuffer(fd, pipeline, CI_ALLOC_DISP)));
        phyFd = PLATFORM_Open("/dev/sensor_phy0", O_RDWR);
        ASSERT_GE(phyFd, 0);
        uint8_t record[32] = {};
        record[0] = 8;
        record[4] = 1;
        ASSERT_EQ(rawRequest(phyFd, 0x8020F000ul, record), 0);
        CI_GASKET gasket{};
        ASSERT_EQ(request(fd, CI_GASKET_ACQUIRE, &gasket), 0);
    }
    // `phyFd` is reset to −1 so that a second `TearDown`, one from `restart` and one at the end of
    // the test, does not close the descriptor twice.
    void TearDown() override
    {
        if (phyFd >= 0)
            PLATFORM_Close(phyFd);
        phyFd = -1;
        // Clearing the lists lets the next `bringUp` fill them from index 0 again.
        statsIds.clear();
        buffers.clear();
        IspTest::TearDown();
    }
    // A fresh board for the next case of a table.
    void restart()
    {
        // `TearDown` then `SetUp` gives each case of a table a fresh board, chip and pipeline.
        TearDown();
        SetUp();
    }
    void setExposure(unsigned steps)
    {
        // The high byte goes to 0x3500 and the low byte to 0x3501; 2000 splits into 0x07 and 0xD0.
        chip->setReg(0x3500, static_cast<uint8_t>(steps >> 8));
        chip->setReg(0x3501, static_cast<uint8_t>(steps));
    }
    // One shot: trigger, acquire, read the first green sample and the
    // statistics, release.
    struct Result {
        uint16_t green = 0;
        int missedFrames = 0;
        std::vector<uint8_t> stats;
    };
    Result shoot(unsigned slot = 0)
    {
        Result r;
        CI_BUFFID ids{};
        ids.dispId = buffers[slot];
        EXPECT_EQ(trigger(fd, pipeline, ids), 0);
        CI_BUFFER_PARAM shot;
        const long id = acquire(fd, pipeline, false, &shot);
        EXPECT_GT(id, 0);
        if (id <= 0)
            return r;
        const std::vector<uint8_t> out = readObject(fd, shot.shot.dispId, 8);
        // Sample 1 is the high nibble of byte 1 plus byte 2 shifted up by 4. For 0xABC, byte 1 is
        // 0xC? and byte 2 is 0xAB, giving 0xC | 0xAB0. In an RGGB first row, sample 1 is green.
        r.green = static_cast<uint16_t>((out[1] >> 4) | (out[2] << 4));  // sample 1 of BAYER_RGGB_12
        r.missedFrames = shot.shot.i32MissedFrames;
        // Shot ids start at 1, so id − 1 taken modulo the shot count picks the statistics. With
        // one shot every id maps to index 0; with two shots, id 3 maps to index 0.
        r.stats = readObject(fd, statsIds[static_cast<size_t>(id - 1) % statsIds.size()], simboard::kIspStatisticsSize);
        // Releasing the shot returns its buffers, so the same display buffer can be triggered
        // again.
        EXPECT_EQ(release(fd, pipeline, static_cast<int>(id)), 0);
        return r;
    }

    std::shared_ptr<simboard::SimChip> chip;
    int fd = -1, phyFd = -1, pipeline = 0;
    CI_PIPE_INFO info{};
    std::array<uint32_t, simboard::kIspLoadStructureWords> load{};
    std::vector<uint32_t> statsIds, buffers;
};

TEST_F(SceneStreaming, ExposureShowsInTheShotItWasProgrammedForPlusTheDelay)
{
    for (unsigned delay : {0u, 1u, 2u}) {
        SCOPED_TRACE("delay " + std::to_string(delay));
        // The delay is set before `bringUp` so it applies from the first frame the chip streams.
        SensorBoard::instance().setSensorDelay(delay);
        bringUp();
        const uint16_t before = shoot().green;
        shoot();
        shoot();
        // The exposure doubles to 20000 µs. With delay d, the first d shots after this still carry
        // the old exposure.
        setExposure(2000);  // programmed before trigger k
        std::vector<uint16_t> greens;
        for (int k = 0; k < 4; ++k)
            greens.push_back(shoot().green);
        for (unsigned k = 0; k < 4; ++k) {
            if (k < delay)
                EXPECT_EQ(greens[k], before) << "shot k+" << k;
            else
                EXPECT_GT(greens[k], before + 50) << "shot k+" << k;
        }
        // Each delay starts from a fresh board, so earlier shots cannot shift the count.
        restart();
    }
}

TEST_F(SceneStreaming, FlickerDetectionWaitsThenFindsTheLamp)
{
    const struct {
        unsigned lampHz;
        uint32_t status;
    } cases[] = {{50, 1}, {60, 2}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lampHz);
        SensorBoard::instance().scene().lampHz = c.lampHz;
        bringUp(CI_SAVE_FLICKER, 1, 3);
        std::vector<uint32_t> status;
        for (int k = 0; k < 5; ++k)
            status.push_back(word32(shoot().stats, 5456));
        // For three frames the status is 4 while detection waits. After that it is 1 for a 50 Hz
        // lamp, 2 for 60 Hz and 0 for steady light.
        EXPECT_EQ(status, (std::vector<uint32_t>{4, 4, 4, c.status, c.status}));
        restart();
    }
}

TEST_F(SceneStreaming, LostFramesAndFrameErrorsAreReportedWithTheNextShot)
{
    bringUp();
    // The next shot reports the two lost frames, and the shot after it reports none.
    driver->dropFrames(2);
    Result r = shoot();
    EXPECT_EQ(r.missedFrames, 2);
    EXPECT_EQ(shoot().missedFrames, 0);
    // Once frames are marked erroneous, the shot reports a frame error instead of lost frames.
    driver->markFramesErroneous();
    CI_BUFFID ids{};
    ids.dispId = buffers[0];
    ASSERT_EQ(trigger(fd, pipeline, ids), 0);
    CI_BUFFER_PARAM shot;
    const long id = acquire(fd, pipeline, false, &shot);
    ASSERT_GT(id, 0);
    EXPECT_EQ(shot.shot.bFrameError, 1);
    EXPECT_EQ(release(fd, pipeline, static_cast<int>(id)), 0);
}

/*-------------------------------------------------------------------------
 * Statistics on designed scenes
 *-------------------------------------------------------------------------*/

using Load = std::array<uint32_t, simboard::kIspLoadStructureWords>;

// The whole 16 x 8 image as one white-balance tile, one white-balance
// region and one histogram tile, thresholds out of the way.
void wholeImageStatistics(Load &w)
{
    w[39] = 0;
    w[40] = 7u | (3u << 16);             // one tile of 8 x 4 cells
    w[43] = 65535u << 16;                // clips at the top
    w[44] = 65535u | (65535u << 16);
    w[115] = 0;
    // 15 and 7 are the last column and row of the 16 × 8 image, so the region covers every pixel.
    w[117] = 15u | (7u << 16);           // region 0 over every pixel
    w[120] = w[122] = 4095u | (4095u << 12);
    w[130] = 32768u << 16;               // histogram offset 0, scale 1.0
    // The histogram tile is the full 16 × 8.
    w[132] = 16u | (8u << 16);
    w[59] = 0;                           // focus region of interest: the image
    // As with region 0, the window runs up to column 15 and row 7.
    w[60] = 15u | (7u << 16);
}

TEST_F(SceneStreaming, TilesMeasureTheIlluminantBeforeTheGainsRegionsAfter)
{
    const uint32_t outputs = CI_SAVE_WHITEBALANCE | CI_SAVE_WHITEBALANCE_EXT | CI_SAVE_HIST_GLOBAL;
    for (double kelvin : {2800.0, 6500.0}) {
        SCOPED_TRACE(kelvin);
        Scene &scene = SensorBoard::instance().scene();
        scene.map = SceneMap::Grey;
        // With no black level the sums contain only signal, so their ratios are the illuminant's.
        scene.blackLevel = 0;
        scene.lightLevel = 2.0;
        scene.colourTemperature = kelvin;
        double response[3];
        scene.channelResponse(response);
        // Gains that undo the illuminant: U6.10 of 1 / response.
        const uint32_t red = static_cast<uint32_t>(std::lround(1024 / response[0]));
        const uint32_t blue = static_cast<uint32_t>(std::lround(1024 / response[2]));
        bringUp(outputs, 1, 0, [&](Load &w) {
            wholeImageStatistics(w);
            // Red and the first green share word 49; the second green and blue share word 50; both
            // greens stay at 1.0.
            w[49] = red | (1024u << 16);
            w[50] = 1024u | (blue << 16);
        });
        const std::vector<uint8_t> stats = shoot().stats;
        // Tile: 32 cells, log2 sums (5 fractional bits) of the raw channels,
        // whose ratios are the illuminant's.
        const double n = word32(stats, 4544 + 12);
        // 32 cells is the 8 × 4 tile.
        ASSERT_EQ(n, 32);
        // Each sum is divided by 32 to remove the 5 fractional bits, then by the cell count to
        // give a mean log2.
        const double logRed = word32(stats, 4544) / 32.0 / n, logBlue = word32(stats, 4548) / 32.0 / n;
        const double logGreen = word32(stats, 4552) / 32.0 / n;
        EXPECT_NEAR(logRed - logGreen, std::log2(response[0]), 0.02);
        EXPECT_NEAR(logBlue - logGreen, std::log2(response[2]), 0.02);
        // Regions after the gains: every pixel counted, the channels equal.
        const double acRed = word32(stats, 1024 + 24), acGreen = word32(stats, 1024 + 28);
        const double acBlue = word32(stats, 1024 + 32);
        // 128 is the pixel count of 16 × 8, and this only checks that the regions counted every
        // pixel with some signal.
        EXPECT_GT(acGreen, 128 * 30.0);
        EXPECT_NEAR(acRed / acGreen, 1.0, 0.03);
        EXPECT_NEAR(acBlue / acGreen, 1.0, 0.03);
        // A flat field: its 128 pixels in one histogram bin.
        unsigned filled = 0;
        // A flat field puts all 128 pixels in one of the 64 bins.
        for (int bin = 0; bin < 64; ++bin) {
            const uint32_t count = word32(stats, 1152 + 4 * bin);
            EXPECT_TRUE(count == 0 || count == 128u) << bin;
            filled += count != 0;
        }
        EXPECT_EQ(filled, 1u);
        restart();
    }
}

TEST_F(SceneStreaming, FocusFigurePeaksAtTheInFocusPosition)
{
    Scene &scene = SensorBoard::instance().scene();
    scene.map = SceneMap::Texture;
    scene.inFocusPosition = 300;
    bringUp(CI_SAVE_FOS_ROI, 1, 0, wholeImageStatistics);
    std::vector<uint32_t> sharpness;
    // Positions 0 to 600 in steps of 100 give seven shots, with 300 at index 3. The focus figure
    // is read at byte offset 512.
    for (unsigned position = 0; position <= 600; position += 100) {
        chip->setReg(0x3510, static_cast<uint8_t>(position >> 8));
        chip->setReg(0x3511, static_cast<uint8_t>(position));
        sharpness.push_back(word32(shoot().stats, 512));
    }
    // 0, 100, ..., 600: rising to 300, falling after, symmetric around it.
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_LT(sharpness[k], sharpness[k + 1]) << k;
        EXPECT_GT(sharpness[k + 3], sharpness[k + 4]) << k;
    }
    // 200 and 400 are each 100 from the in-focus position, so their figures match exactly.
    EXPECT_EQ(sharpness[2], sharpness[4]);
}

}  // namespace
}  // namespace scene_test
