// Lens-shading module: gradient keys to the record and its saved text; the
// matrix registry against the simulated driver: grids from files and from
// memory made into driver matrices, switched, encoded again, removed (the
// hardware switched off the matrix in use first) and saved.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "module_test_support.h"
#include "wb_test_support.h"
#include "vova/ModuleLSH.h"

using namespace VOVA;
using vovatest::KeyRow;

namespace {

class ModuleLSHTest : public vovatest::ModuleTest {};

// Each row gives a key list (empty for the defaults), a reader of a module field with its expected
// value, and a reader of the record with its expected value; the enable rows read a constant 0 on
// the record side, so only the module field is checked there. With {"0.5", "5", "-1", "-9"} the 5
// at index 1 clamps to 4 and the -9 at index 3 to -4. The three LSH_GRADIENTY values leave index 3
// at its default of 0.
TEST_F(ModuleLSHTest, KeysReachTheRecord)
{
    ModuleLSH &lsh = add<ModuleLSH>();
    const std::vector<KeyRow<ModuleLSH>> rows = {
        {{}, [](auto &m) { return m.aGradientX[3]; }, 0, [](auto &r) { return r.sLSH.aGradients[3][0]; }, 0},
        {{}, [](auto &m) { return m.bEnableMatrix; }, 0, [](auto &) { return 0; }, 0},
        // channel c's x and y gradients are pair c of the record; clamped to [-4, 4]
        {{{"LSH_GRADIENTX", {"0.5", "5", "-1", "-9"}}}, [](auto &m) { return m.aGradientX[1]; }, 4,
         [](auto &r) { return r.sLSH.aGradients[1][0]; }, 4},
        {{{"LSH_GRADIENTX", {"0.5", "5", "-1", "-9"}}}, [](auto &m) { return m.aGradientX[3]; }, -4,
         [](auto &r) { return r.sLSH.aGradients[3][0]; }, -4},
        {{{"LSH_GRADIENTY", {"0.25", "0.5", "0.75"}}}, [](auto &m) { return m.aGradientY[2]; }, 0.75,
         [](auto &r) { return r.sLSH.aGradients[2][1]; }, 0.75},
        {{{"LSH_GRADIENTY", {"0.25", "0.5", "0.75"}}}, [](auto &m) { return m.aGradientY[3]; }, 0,
         [](auto &r) { return r.sLSH.aGradients[3][1]; }, 0},
        {{{"LSH_MATRIX_ENABLE", {"1"}}}, [](auto &m) { return m.bEnableMatrix; }, 1, [](auto &) { return 0; }, 0},
    };
    // checkRows loads each row's keys into the module and compares both readers against their
    // expected values.
    checkRows(lsh, rows);
}

// The deprecated key only draws a warning; the file it names is never loaded, so no grid is
// counted afterwards.
TEST_F(ModuleLSHTest, TheOldMatrixFileKeyOnlyWarns)
{
    ModuleLSH lsh;
    // Loading twice shows the warning is logged on every load, not only the first.
    for (int load = 0; load < 2; load++) {
        vovatest::LogCapture log;
        ASSERT_EQ(QOV_SUCCESS, lsh.load(vovatest::listOf({{"LSH_MATRIX_FILE", {vovatest::kBowl}}})));
        EXPECT_EQ("WARNING [VOVA_MOD_LSH]: load() Deprecated LSH_MATRIX_FILE parameter found - use LSH_CTRL_FILE_X\n",
                  log.text());
    }
    EXPECT_EQ(0u, lsh.countGrid());
}

// The default text lists only the gradients and the enable flag. Each gradient has a range of [-4,
// 4], so SAVE_MIN gives -4 four times.
TEST_F(ModuleLSHTest, SavedText)
{
    ModuleLSH lsh;
    EXPECT_EQ("// Lens Shading parameters\n"
              "LSH_GRADIENTX 0 0 0 0 // double[4] range=[-4,4]\n"
              "LSH_GRADIENTY 0 0 0 0 // double[4] range=[-4,4]\n"
              "LSH_MATRIX_ENABLE 0 // bool {0,1}\n\n",
              vovatest::savedText(lsh, ModuleBase::SAVE_DEF));
    EXPECT_EQ((std::vector<std::string>{"-4", "-4", "-4", "-4"}),
              vovatest::savedValues(lsh, "LSH_GRADIENTY", ModuleBase::SAVE_MIN));
    // LSH_CTRL_FILE is saved only while a matrix loaded from a file is in use; a new module has
    // none, so the key is absent.
    EXPECT_EQ((std::vector<std::string>{"<absent>"}), vovatest::savedValues(lsh, "LSH_CTRL_FILE"));
}

// A module not attached to a camera has no capture pipeline. Adding or switching a matrix fails
// with a wrong-state error logged from loadMatrix(), while calls that name an id fail as invalid
// arguments because nothing is registered.
TEST_F(ModuleLSHTest, WithoutACapturePipelineNothingIsRegistered)
{
    ModuleLSH lsh;
    // Preset to 7 so the test can see that a failed addMatrix leaves the caller's id untouched.
    QOV_UINT32 id = 7;
    vovatest::LogCapture log;
    EXPECT_EQ(QOV_ERROR_WRONG_STATE, lsh.addMatrix(vovatest::kBowl, id, 1.0, 0));
    EXPECT_EQ(QOV_ERROR_WRONG_STATE, lsh.configureMatrix(0));
    EXPECT_TRUE(log.contains("ERROR [VOVA_MOD_LSH]: loadMatrix():")) << log.text();
    EXPECT_TRUE(log.contains(" Pipeline pointer is NULL\n")) << log.text();
    EXPECT_EQ(7u, id);
    EXPECT_EQ(0u, lsh.countGrid());
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, lsh.removeMatrix(1));
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, lsh.updateGrid(1, 8));
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, lsh.saveMatrix(1, "/tmp/x.lsh"));
}

// The module is built in storage filled with a non-zero byte pattern, so the saved zeros can only
// come from its constructor setting every default, not from memory that happens to be zeroed.
TEST_F(ModuleLSHTest, ANewModuleHoldsTheDefaultsWhateverMemoryItTakes)
{
    alignas(ModuleLSH) unsigned char raw[sizeof(ModuleLSH)];
    std::memset(raw, 0xA5, sizeof(raw));
    ModuleLSH *lsh = new (raw) ModuleLSH();
    EXPECT_EQ((std::vector<std::string>{"0", "0", "0", "0"}), vovatest::savedValues(*lsh, "LSH_GRADIENTX"));
    EXPECT_EQ((std::vector<std::string>{"0", "0", "0", "0"}), vovatest::savedValues(*lsh, "LSH_GRADIENTY"));
    EXPECT_EQ((std::vector<std::string>{"0"}), vovatest::savedValues(*lsh, "LSH_MATRIX_ENABLE"));
    // Storage made with placement new is ended by an explicit destructor call; the array itself is
    // not freed.
    lsh->~ModuleLSH();
}

// The fixture's SetUp loads and programs the camera before fetching the LSH module at STP_LSH, so
// the module has the pipeline that addMatrix and configureMatrix need.
class LensShadingMatrices : public vovatest::CameraModuleTest {
protected:
    void SetUp() override
    {
        vovatest::CameraModuleTest::SetUp();
        loadAndProgram();
        // The pointer refers to a module the camera holds; the fixture only borrows it.
        lsh = &module<ModuleLSH>(STP_LSH);
    }

    // A grid of 12 x 9 tiles of 64 cells, flat at `level`.
    static LSH_GRID flatGrid(float level)
    {
        LSH_GRID grid{};
        // This is EXPECT rather than ASSERT because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_EQ(QOV_SUCCESS, LSH_AllocateMatrix(&grid, 12, 9, 64));
        // Each channel array gets 12 * 9 = 108 values, one per grid point, all set to the same
        // level.
        for (auto *channel : grid.apMatrix)
            for (int i = 0; i < 12 * 9; i++)
                channel[i] = level;
        // The returned struct carries the channel pointers. When addMatrix fails, the arrays stay
        // with the caller, who frees them with LSH_Free.
        return grid;
    }

    // Finds the simulated driver's buffer with this id and type CI_ALLOC_LSHMAT. It returns
    // nullptr when none is found, which the tests use to show that a matrix was deregistered.
    const simboard::IspBufferView *driverMatrix(const simboard::IspPipelineView &view, QOV_UINT32 id)
    {
        for (const auto &b : view.buffers)
            if (b.id == id && b.type == CI_ALLOC_LSHMAT)
                return &b;
        return nullptr;
    }

    ModuleLSH *lsh = nullptr;
};

TEST_F(LensShadingMatrices, AGridFileBecomesADriverMatrixThatCanBeUsedAndSaved)
{
    QOV_UINT32 id = 0;
    // The scale of 1.25 is reported by getCurrentScaleWB only once the matrix is configured.
    ASSERT_EQ(QOV_SUCCESS, lsh->addMatrix(vovatest::kBowl, id, 1.25, 0));
    // Id 0 serves as "no matrix" throughout: getMatrixId past the count, matrixInUse when nothing
    // is switched on, and configureMatrix(0) to switch off.
    ASSERT_NE(0u, id);
    EXPECT_EQ(1u, lsh->countGrid());
    EXPECT_EQ(id, lsh->getMatrixId(0));
    EXPECT_EQ(0u, lsh->getMatrixId(1));
    EXPECT_EQ(vovatest::kBowl, lsh->getFilename(id));
    ASSERT_NE(nullptr, lsh->getGrid(id));
    EXPECT_EQ(12, lsh->getGrid(id)->ui16Width);
    {
        auto view = driverPipeline();
        ASSERT_TRUE(view);
        const simboard::IspBufferView *m = driverMatrix(*view, id);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(simboard::IspMatrixState::Idle, m->matrix);
        EXPECT_EQ(12, m->description.ui16Width);
        EXPECT_EQ(9, m->description.ui16Height);
        // The tiles are 64 cells wide, and 2^6 = 64, so the log2 tile size is 6.
        EXPECT_EQ(6, m->description.ui8TileSizeLog2);
        EXPECT_GE(m->description.ui8BitsPerDiff, 4);
        // Registering a matrix does not put it in use; only configureMatrix does that.
        EXPECT_EQ(0u, view->matrixInUse);
    }

    // in use: the driver switches
    EXPECT_FALSE(lsh->hasGrid());
    ASSERT_EQ(QOV_SUCCESS, lsh->configureMatrix(id));
    EXPECT_EQ(id, driverPipeline()->matrixInUse);
    EXPECT_EQ(id, lsh->getCurrentMatrixId());
    EXPECT_TRUE(lsh->hasGrid());
    EXPECT_EQ(1.25, lsh->getCurrentScaleWB());
    EXPECT_EQ((std::vector<std::string>{vovatest::kBowl}), vovatest::savedValues(*lsh, "LSH_CTRL_FILE"));

    // saved back, the grid reads the same
    const std::string copy = testing::TempDir() + "lsh_copy_" + std::to_string(getpid()) + ".lsh";
    // The file name carries the process id so that parallel test runs do not write to the same
    // file.
    ASSERT_EQ(QOV_SUCCESS, lsh->saveMatrix(id, copy));
    LSH_GRID back{};
    ASSERT_EQ(QOV_SUCCESS, LSH_Load_bin(&back, copy.c_str()));
    // A single value of channel 0 is compared after the round trip through the saved file.
    EXPECT_EQ(lsh->getGrid(id)->apMatrix[0][5], back.apMatrix[0][5]);
    LSH_Free(&back);
    std::remove(copy.c_str());

    // an unknown id changes nothing; 0 switches matrices off
    vovatest::LogCapture log;
    // Id + 1000 names no registered matrix, so the call fails and both the module and the driver
    // keep the current matrix.
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, lsh->configureMatrix(id + 1000));
    EXPECT_TRUE(log.contains(" matrix " + std::to_string(id + 1000) + " not found\n")) << log.text();
    EXPECT_EQ(id, lsh->getCurrentMatrixId());
    EXPECT_EQ(id, driverPipeline()->matrixInUse);
    // Switching to 0 turns the matrix off in the driver, resets the white-balance scale to 1.0 and
    // drops LSH_CTRL_FILE from the saved keys.
    ASSERT_EQ(QOV_SUCCESS, lsh->configureMatrix(0));
    EXPECT_EQ(0u, driverPipeline()->matrixInUse);
    EXPECT_EQ(1.0, lsh->getCurrentScaleWB());
    EXPECT_EQ((std::vector<std::string>{"<absent>"}), vovatest::savedValues(*lsh, "LSH_CTRL_FILE"));
}

TEST_F(LensShadingMatrices, AMatrixStartsAtTheCaptureRectangleInCells)
{
    // Capture top-left (64, 32) with decimation (2, 1) yields offsets 32 and 16, both halved
    // whatever the decimation, and skips 1 and 0, each equal to its decimation minus one.
    loadAndProgram({{"IIF_CAP_RECT_TL", {"64", "32"}}, {"IIF_DECIMATION", {"2", "1"}}});
    LSH_GRID grid = flatGrid(1.5f);
    QOV_UINT32 id = 0;
    ASSERT_EQ(QOV_SUCCESS, lsh->addMatrix(grid, id, 1.0, 0));
    auto view = driverPipeline();
    ASSERT_TRUE(view);
    const simboard::IspBufferView *m = driverMatrix(*view, id);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(32, m->description.ui16OffsetX);
    EXPECT_EQ(16, m->description.ui16OffsetY);
    EXPECT_EQ(1, m->description.ui16SkipX);
    EXPECT_EQ(0, m->description.ui16SkipY);
}

TEST_F(LensShadingMatrices, RemovingTheMatrixInUseSwitchesTheHardwareOffItFirst)
{
    LSH_GRID grid = flatGrid(1.5f);
    QOV_UINT32 id = 0;
    ASSERT_EQ(QOV_SUCCESS, lsh->addMatrix(grid, id, 2.0, 0));
    // A grid added from memory has no file, so its filename is empty.
    EXPECT_EQ("", lsh->getFilename(id));
    ASSERT_EQ(QOV_SUCCESS, lsh->configureMatrix(id));
    // Earlier requests are cleared so that only those made by the removal are examined.
    driver->clearRequests();
    ASSERT_EQ(QOV_SUCCESS, lsh->removeMatrix(id));

    std::vector<int> order;
    // Only the switch and deregister requests are kept, so any other requests made in between do
    // not affect the order check.
    for (const simboard::IspRequest &r : driver->requests())
        if (r.index == CI_PIPELINE_CHANGE_LSH || r.index == CI_DEREGISTER_BUFF)
            order.push_back(r.index);
    // The hardware must stop using the matrix before its buffer is deregistered.
    EXPECT_EQ((std::vector<int>{CI_PIPELINE_CHANGE_LSH, CI_DEREGISTER_BUFF}), order);
    EXPECT_EQ(0u, driverPipeline()->matrixInUse);
    EXPECT_EQ(0u, lsh->getCurrentMatrixId());
    EXPECT_EQ(1.0, lsh->getCurrentScaleWB());
    EXPECT_EQ(0u, lsh->countGrid());
    EXPECT_EQ(nullptr, driverMatrix(*driverPipeline(), id));

    // a refused switch keeps the matrix registered: its memory is still read
    QOV_UINT32 second = 0;
    LSH_GRID other = flatGrid(1.0f);
    ASSERT_EQ(QOV_SUCCESS, lsh->addMatrix(other, second, 1.0, 0));
    ASSERT_EQ(QOV_SUCCESS, lsh->configureMatrix(second));
    // The next CI_PIPELINE_CHANGE_LSH request fails with -EFAULT, so the matrix cannot be switched
    // off.
    driver->planFault(CI_PIPELINE_CHANGE_LSH, -EFAULT);
    {
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_ERROR_FAILURE, lsh->removeMatrix(second));
    }
    // Since the switch was refused, the removal stops: the grid stays counted and its driver
    // buffer stays registered and in use.
    EXPECT_EQ(1u, lsh->countGrid());
    EXPECT_EQ(second, driverPipeline()->matrixInUse);
    ASSERT_NE(nullptr, driverMatrix(*driverPipeline(), second));
}

TEST_F(LensShadingMatrices, AFailedEncodingLeavesNothingAcquired)
{
    // a new grid with a negative value: 0 bits, no matrix registered, the caller keeps its arrays
    LSH_GRID negative = flatGrid(1.0f);
    // A single negative value, in channel 2 at index 7, is enough to make the encoding fail.
    negative.apMatrix[2][7] = -0.5f;
    QOV_UINT32 id = 0;
    {
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_ERROR_FAILURE, lsh->addMatrix(negative, id, 1.0, 0));
        EXPECT_TRUE(log.contains(" Failed to update CI LSH matrix\n")) << log.text();
    }
    // On failure the id keeps the 0 it had and the driver holds no live matrix.
    EXPECT_EQ(0u, id);
    EXPECT_EQ(0u, lsh->countGrid());
    EXPECT_EQ(0u, driver->liveObjects().matrices);
    // The failed add left the arrays with the caller, so the test frees them itself.
    LSH_Free(&negative);

    // encoding a registered grid again with too few bits fails and hands the matrix back
    ASSERT_EQ(QOV_SUCCESS, lsh->addMatrix(vovatest::kBowl, id, 1.0, 0));
    const QOV_UINT8 bits = driverMatrix(*driverPipeline(), id)->description.ui8BitsPerDiff;
    // The bowl grid needs more than 4 bits, so asking for 4 below must fail.
    ASSERT_GT(bits, 4);
    {
        vovatest::LogCapture log;
        // The failed re-encode leaves the matrix idle with its old bit count, and it can still be
        // switched on and off.
        EXPECT_EQ(QOV_ERROR_FAILURE, lsh->updateGrid(id, 4));
        EXPECT_TRUE(log.contains(" Failed to convert the LSH matrix " + std::to_string(id) + "\n")) << log.text();
    }
    EXPECT_EQ(simboard::IspMatrixState::Idle, driverMatrix(*driverPipeline(), id)->matrix);
    EXPECT_EQ(bits, driverMatrix(*driverPipeline(), id)->description.ui8BitsPerDiff);
    ASSERT_EQ(QOV_SUCCESS, lsh->configureMatrix(id));
    ASSERT_EQ(QOV_SUCCESS, lsh->configureMatrix(0));
    // and can be encoded again with enough bits
    ASSERT_EQ(QOV_SUCCESS, lsh->updateGrid(id, 10));
    EXPECT_EQ(10, driverMatrix(*driverPipeline(), id)->description.ui8BitsPerDiff);
}

TEST_F(LensShadingMatrices, AMissingGridFileRegistersNothing)
{
    QOV_UINT32 id = 0;
    vovatest::LogCapture log;
    // A missing file is a warning, not an error log, yet the call still fails and nothing is
    // registered in the module or the driver.
    EXPECT_EQ(QOV_ERROR_FAILURE, lsh->addMatrix("/nonexistent/grid.lsh", id, 1.0, 0));
    EXPECT_TRUE(log.contains("WARNING [VOVA_MOD_LSH]: addMatrix() Failed to load the LSH matrix /nonexistent/grid.lsh - "
                             "no matrix will be loaded\n"))
        << log.text();
    EXPECT_EQ(0u, lsh->countGrid());
    EXPECT_EQ(0u, driver->liveObjects().matrices);
}

// The whole calibration table at once: every grid of the table registered in
// ascending temperature, each with its own white-balance scale, its id
// appended to what the list held; the walk stops at the first grid that
// cannot be read, keeping those before it.
TEST_F(LensShadingMatrices, TheCalibrationTableRegistersEveryGridInTemperatureOrder)
{
    vovatest::ScratchDir dir;
    ParameterList table;
    // The entries are given out of temperature order (6500, 2800, 4000), and the last argument of
    // 9 sets the bits per difference for every grid.
    vovatest::addShadingTable(table,
                              {{6500, vovatest::writeGrid(dir, "c.lsh", 1.75f)},
                               {2800, vovatest::writeGrid(dir, "a.lsh", 1.25f)},
                               {4000, vovatest::writeGrid(dir, "b.lsh", 1.5f)}},
                              9);
    // As the expected scales below show, _0 with 1.5 lands on c.lsh and _1 with 0.5 on a.lsh, the
    // first and second entries as listed. b.lsh has no key of its own and gets 1.0.
    table.addParameter(Parameter("LSH_CTRL_SCALE_WB_0", "1.5"), true);
    table.addParameter(Parameter("LSH_CTRL_SCALE_WB_1", "0.5"), true);
    // The list starts with 77 to show that loadMatrices appends to it rather than replacing it.
    std::vector<QOV_UINT32> ids = {77};
    ASSERT_EQ(QOV_SUCCESS, lsh->loadMatrices(table, ids));
    ASSERT_EQ(4u, ids.size());
    EXPECT_EQ(77u, ids[0]);
    EXPECT_EQ(3u, lsh->countGrid());
    const std::vector<std::string> files = {dir.file("a.lsh"), dir.file("b.lsh"), dir.file("c.lsh")};
    const std::vector<double> scales = {0.5, 1.0, 1.5};
    auto view = driverPipeline();
    ASSERT_TRUE(view);
    for (unsigned i = 0; i < 3; i++) {
        SCOPED_TRACE(files[i]);
        // New ids start after the 77, at ids[1], in ascending temperature: a, b, c.
        const QOV_UINT32 id = ids[i + 1];
        EXPECT_EQ(id, lsh->getMatrixId(i));
        EXPECT_EQ(files[i], lsh->getFilename(id));
        const simboard::IspBufferView *m = driverMatrix(*view, id);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(9, m->description.ui8BitsPerDiff);
        ASSERT_EQ(QOV_SUCCESS, lsh->configureMatrix(id));
        EXPECT_EQ(scales[i], lsh->getCurrentScaleWB());
    }

    // without a number of bits the grids' own need is taken, with the warning
    ModuleLSH &again = *lsh;
    // The matrix in use is switched off before all three grids are removed.
    ASSERT_EQ(QOV_SUCCESS, again.configureMatrix(0));
    for (QOV_UINT32 id : std::vector<QOV_UINT32>(ids.begin() + 1, ids.end()))
        ASSERT_EQ(QOV_SUCCESS, again.removeMatrix(id));
    ParameterList needed;
    // This table gives no bit count, so the count is worked out from the grid and a warning is
    // logged; it falls between 4 and 10.
    vovatest::addShadingTable(needed, {{3000, dir.file("a.lsh")}});
    std::vector<QOV_UINT32> one;
    {
        vovatest::LogCapture log;
        ASSERT_EQ(QOV_SUCCESS, again.loadMatrices(needed, one));
        EXPECT_TRUE(log.contains("WARNING [VOVA_MOD_LSH]: loadMatrices() Calculated LSH_CTRL_BITS_DIFF "))
            << log.text();
    }
    ASSERT_EQ(1u, one.size());
    const QOV_UINT8 bits = driverMatrix(*driverPipeline(), one[0])->description.ui8BitsPerDiff;
    EXPECT_GE(bits, 4);
    EXPECT_LE(bits, 10);

    // a grid that cannot be read stops the walk; the ones before it stay
    ParameterList broken;
    // The walk stops at the missing file at index 1. b.lsh, before it, stays registered; c.lsh,
    // after it, is never read.
    vovatest::addShadingTable(broken, {{3000, dir.file("b.lsh")}, {4000, "/nonexistent.lsh"}, {5000, dir.file("c.lsh")}},
                              8);
    std::vector<QOV_UINT32> some;
    {
        vovatest::LogCapture log;
        EXPECT_EQ(QOV_ERROR_FAILURE, again.loadMatrices(broken, some));
        EXPECT_TRUE(log.contains("WARNING [VOVA_MOD_LSH]: loadMatrices() failed to load matrix 1 from file "
                                 "/nonexistent.lsh\n"))
            << log.text();
    }
    EXPECT_EQ(1u, some.size());
    // Two grids remain: a.lsh from the previous table and b.lsh from this one.
    EXPECT_EQ(2u, again.countGrid());
    EXPECT_EQ(dir.file("b.lsh"), again.getFilename(some[0]));

    // an empty table registers nothing
    std::vector<QOV_UINT32> none;
    {
        vovatest::LogCapture log;
        // An empty list returns QOV_ERROR_NO_DATA and leaves both the id list and the registry
        // unchanged.
        EXPECT_EQ(QOV_ERROR_NO_DATA, again.loadMatrices(ParameterList(), none));
    }
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(2u, again.countGrid());
}

}  // namespace
