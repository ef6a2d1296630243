// The sensor interface: argument checks, forwarding to the driver's slots,
// the composite description and the listing of the sensor table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sensorapi/sensorapi.h"
#include "simboard/board.h"
#include "simboard/gpio.h"
#include "simboard/sensor_chip.h"
#include "simboard/sensor_models.h"
#include "simboard/sleep.h"

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// A driver whose slots record their calls and answer what the test sets.
struct FakeDriver {
    // handle() hands out the address of this member, and of() casts that address back to the whole
    // FakeDriver, so this member has to stay at the start of the struct or every slot would read
    // the wrong object.
    SENSOR_FUNCS funcs;  // first: the handle is the driver's address
    // Returned by every slot that goes through record(); the GetMode, GetState and GetInfo slots
    // return their own fields instead, so a test can fail one step of Sensor_GetInfo without
    // failing the others.
    QOV_RESULT result = QOV_SUCCESS;
    QOV_RESULT stateResult = QOV_SUCCESS;
    QOV_RESULT infoResult = QOV_SUCCESS;
    QOV_RESULT modeResult = QOV_SUCCESS;
    // Slot names in call order; an empty list proves the interface refused a call before it
    // reached the driver.
    std::vector<std::string> calls;
    // Mode index from the most recent GetMode call, which shows which mode Sensor_GetInfo asks the
    // driver to describe.
    QOV_UINT16 lastIndex = 0;

    // The slots are captureless lambdas stored as plain function pointers, so the handle the
    // interface passes back is their only route to the driver's state.
    static FakeDriver &of(SENSOR_HANDLE h) { return *reinterpret_cast<FakeDriver *>(h); }

    FakeDriver()
    {
        // Starts with every slot empty, so any SENSOR_FUNCS member not assigned below stays null;
        // clearSlot later empties one slot again to reach the missing-slot path.
        memset(&funcs, 0, sizeof(funcs));
        // Reports modeResult rather than result, so the forwarding test sees GetMode succeed even
        // when `result` is set to an error.
        funcs.GetMode = [](SENSOR_HANDLE h, QOV_UINT16 i, SENSOR_MODE *m) {
            FakeDriver &d = of(h);
            d.calls.push_back("GetMode");
            d.lastIndex = i;
            m->ui16Width = 640;  // the only field this driver sets
            return d.modeResult;
        };
        // Reports current mode 17, so a test can check through lastIndex that Sensor_GetInfo
        // describes the mode it was just told is current.
        funcs.GetState = [](SENSOR_HANDLE h, SENSOR_STATUS *s) {
            FakeDriver &d = of(h);
            d.calls.push_back("GetState");
            s->ui16CurrentMode = 17;
            s->eState = SENSOR_STATE_IDLE;
            return d.stateResult;
        };
        // These slots ignore their arguments and outputs; they only record their name and return
        // the shared `result`.
        funcs.SetMode = [](SENSOR_HANDLE h, QOV_UINT16, QOV_UINT8) { return of(h).record("SetMode"); };
        funcs.Enable = [](SENSOR_HANDLE h) { return of(h).record("Enable"); };
        funcs.Disable = [](SENSOR_HANDLE h) { return of(h).record("Disable"); };
        funcs.Destroy = [](SENSOR_HANDLE h) { return of(h).record("Destroy"); };
        // Writes a recognisable name and returns infoResult, so both the copy-back and the failure
        // path of the description step can be checked.
        funcs.GetInfo = [](SENSOR_HANDLE h, SENSOR_INFO *info) {
            FakeDriver &d = of(h);
            d.calls.push_back("GetInfo");
            strcpy(info->pszSensorName, "FAKE");
            return d.infoResult;
        };
        funcs.GetGainRange = [](SENSOR_HANDLE h, double *, double *, QOV_UINT8 *) {
            return of(h).record("GetGainRange");
        };
        funcs.GetCurrentGain = [](SENSOR_HANDLE h, double *, QOV_UINT8) { return of(h).record("GetCurrentGain"); };
        funcs.SetGain = [](SENSOR_HANDLE h, double, QOV_UINT8) { return of(h).record("SetGain"); };
        funcs.GetExposureRange = [](SENSOR_HANDLE h, QOV_UINT32 *, QOV_UINT32 *, QOV_UINT8 *) {
            return of(h).record("GetExposureRange");
        };
        funcs.GetExposure = [](SENSOR_HANDLE h, QOV_UINT32 *, QOV_UINT8) { return of(h).record("GetExposure"); };
        funcs.SetExposure = [](SENSOR_HANDLE h, QOV_UINT32, QOV_UINT8) { return of(h).record("SetExposure"); };
        funcs.GetFocusRange = [](SENSOR_HANDLE h, QOV_UINT16 *, QOV_UINT16 *) {
            return of(h).record("GetFocusRange");
        };
        funcs.GetCurrentFocus = [](SENSOR_HANDLE h, QOV_UINT16 *) { return of(h).record("GetCurrentFocus"); };
        funcs.SetFocus = [](SENSOR_HANDLE h, QOV_UINT16) { return of(h).record("SetFocus"); };
        funcs.ConfigureFlash = [](SENSOR_HANDLE h, QOV_BOOL, QOV_INT16, QOV_INT16, QOV_UINT16) {
            return of(h).record("ConfigureFlash");
        };
        funcs.Insert = [](SENSOR_HANDLE h) { return of(h).record("Insert"); };
        funcs.WaitProcessed = [](SENSOR_HANDLE h) { return of(h).record("WaitProcessed"); };
    }

    // Appends the slot's name and returns `result`, which tests set to an error code to show that
    // the interface passes the slot's result through unchanged.
    QOV_RESULT record(const char *slot)
    {
        calls.emplace_back(slot);
        return result;
    }

    SENSOR_HANDLE handle() { return &funcs; }
};

// One interface operation called with valid output pointers.
struct Operation {
    // Matches the string FakeDriver records, the SENSOR_FUNCS member cleared by clearSlot and the
    // name used in the interface's messages.
    const char *slot;
    // True when an empty slot must yield QOV_ERROR_FAILURE with a message; false when it must
    // yield QOV_ERROR_NOT_SUPPORTED and print nothing.
    bool required;
    std::function<QOV_RESULT(SENSOR_HANDLE)> call;
};

// Output targets for the operation table: the lambdas there capture nothing, so they can only
// point at globals. Their values are never checked.
double g_double;
QOV_UINT8 g_u8;
QOV_UINT16 g_u16a, g_u16b;
QOV_UINT32 g_u32a, g_u32b;
SENSOR_MODE g_mode;
SENSOR_STATUS g_status;

// Built once on first use. Sensor_GetInfo is left out because it calls three slots and has its own
// tests.
const std::vector<Operation> &operations()
{
    static const std::vector<Operation> ops = {
        {"GetMode", true, [](SENSOR_HANDLE h) { return Sensor_GetMode(h, 3, &g_mode); }},
        {"GetState", true, [](SENSOR_HANDLE h) { return Sensor_GetState(h, &g_status); }},
        {"SetMode", true, [](SENSOR_HANDLE h) { return Sensor_SetMode(h, 1, 0); }},
        {"Enable", true, [](SENSOR_HANDLE h) { return Sensor_Enable(h); }},
        {"Disable", true, [](SENSOR_HANDLE h) { return Sensor_Disable(h); }},
        {"Destroy", true, [](SENSOR_HANDLE h) { return Sensor_Destroy(h); }},
        {"GetGainRange", true, [](SENSOR_HANDLE h) { return Sensor_GetGainRange(h, &g_double, &g_double, &g_u8); }},
        {"GetCurrentGain", true, [](SENSOR_HANDLE h) { return Sensor_GetCurrentGain(h, &g_double, 0); }},
        {"SetGain", true, [](SENSOR_HANDLE h) { return Sensor_SetGain(h, 2.0, 0); }},
        {"GetExposureRange", true,
         [](SENSOR_HANDLE h) { return Sensor_GetExposureRange(h, &g_u32a, &g_u32b, &g_u8); }},
        {"GetExposure", true, [](SENSOR_HANDLE h) { return Sensor_GetExposure(h, &g_u32a, 0); }},
        {"SetExposure", true, [](SENSOR_HANDLE h) { return Sensor_SetExposure(h, 1000, 0); }},
        {"GetFocusRange", false, [](SENSOR_HANDLE h) { return Sensor_GetFocusRange(h, &g_u16a, &g_u16b); }},
        {"GetCurrentFocus", false, [](SENSOR_HANDLE h) { return Sensor_GetCurrentFocus(h, &g_u16a); }},
        {"SetFocus", false, [](SENSOR_HANDLE h) { return Sensor_SetFocus(h, 100); }},
        {"ConfigureFlash", false, [](SENSOR_HANDLE h) { return Sensor_ConfigureFlash(h, 1, 0, 1, 10); }},
        {"Insert", false, [](SENSOR_HANDLE h) { return Sensor_Insert(h); }},
        {"WaitProcessed", false, [](SENSOR_HANDLE h) { return Sensor_WaitProcessed(h); }},
    };
    return ops;
}

// Empties the slot of `funcs` named `slot`.
void clearSlot(SENSOR_FUNCS &funcs, const std::string &slot)
{
// Each expansion is a separate `if` comparing `slot` with the stringised member name, so only the
// matching member is emptied; a name that matches none leaves every slot set.
#define CLEAR(name)            \
    if (slot == #name)         \
        funcs.name = nullptr;
    CLEAR(GetMode) CLEAR(GetState) CLEAR(SetMode) CLEAR(Enable) CLEAR(Disable) CLEAR(Destroy)
    CLEAR(GetInfo) CLEAR(GetGainRange) CLEAR(GetCurrentGain) CLEAR(SetGain) CLEAR(GetExposureRange)
    CLEAR(GetExposure) CLEAR(SetExposure) CLEAR(GetFocusRange) CLEAR(GetCurrentFocus) CLEAR(SetFocus)
    CLEAR(ConfigureFlash) CLEAR(Insert) CLEAR(WaitProcessed)
#undef CLEAR
}

// A null handle must be refused with QOV_ERROR_INVALID_ARGUMENT and a message before any slot
// could be used.
TEST(SensorInterface, NullHandleIsRefusedByEveryOperation)
{
    for (const Operation &op : operations()) {
        CaptureStderr();
        EXPECT_EQ(op.call(nullptr), QOV_ERROR_INVALID_ARGUMENT) << op.slot;
        EXPECT_THAT(GetCapturedStderr(), HasSubstr("hHandle is NULL\n")) << op.slot;
    }
    // Sensor_GetInfo is not in the table, so it is checked here. The check looks for the
    // function's prefix rather than a particular message.
    SENSOR_INFO info;
    CaptureStderr();
    EXPECT_EQ(Sensor_GetInfo(nullptr, &info), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("[SENSOR]: Sensor_GetInfo():"));
}

// `result` is set to an error, but the GetMode and GetState slots return their own fields, which
// stay QOV_SUCCESS; that is why those two rows expect success.
TEST(SensorInterface, OperationsForwardToTheSlotAndPassItsResultThrough)
{
    FakeDriver driver;
    driver.result = QOV_ERROR_I2C_FAILED;
    for (const Operation &op : operations()) {
        driver.calls.clear();
        const QOV_RESULT expected = (std::string(op.slot) == "GetMode" || std::string(op.slot) == "GetState")
                                        ? QOV_SUCCESS
                                        : QOV_ERROR_I2C_FAILED;
        EXPECT_EQ(op.call(driver.handle()), expected) << op.slot;
        // Exactly one recorded call shows that each operation uses only its own slot.
        ASSERT_EQ(driver.calls.size(), 1u) << op.slot;
        EXPECT_EQ(driver.calls[0], op.slot);
    }
    // Only the GetMode row passes an index (3), and no other row touches lastIndex, so the value
    // is still 3 after the loop.
    EXPECT_EQ(driver.lastIndex, 3);
}

TEST(SensorInterface, EmptyRequiredSlotFailsWithItsNameAndOptionalSlotIsSilentlyUnsupported)
{
    // A fresh driver for each operation keeps exactly one slot empty at a time.
    for (const Operation &op : operations()) {
        FakeDriver driver;
        clearSlot(driver.funcs, op.slot);
        CaptureStderr();
        const QOV_RESULT ret = op.call(driver.handle());
        const std::string err = GetCapturedStderr();
        if (op.required) {
            EXPECT_EQ(ret, QOV_ERROR_FAILURE) << op.slot;
            EXPECT_THAT(err, HasSubstr(std::string("[SENSOR]: Sensor_") + op.slot + "():")) << op.slot;
            EXPECT_THAT(err, HasSubstr(std::string(op.slot) + " is not defined!\n"));
        } else {
            EXPECT_EQ(ret, QOV_ERROR_NOT_SUPPORTED) << op.slot;
            EXPECT_EQ(err, "") << op.slot;
        }
    }
}

// Each case passes a null output pointer. The interface must refuse the call with its message and
// reach no slot at all.
TEST(SensorInterface, NullOutputPointersAreRefusedBeforeTheSlot)
{
    struct Case {
        const char *message;
        std::function<QOV_RESULT(SENSOR_HANDLE)> call;
    };
    double d;
    QOV_UINT8 u8;
    QOV_UINT16 u16;
    QOV_UINT32 u32;
    // Both arguments of the focus range are tried null in turn, because one message covers either
    // pointer.
    const Case cases[] = {
        {"psModes is NULL\n", [](SENSOR_HANDLE h) { return Sensor_GetMode(h, 0, nullptr); }},
        {"psStatus is NULL\n", [](SENSOR_HANDLE h) { return Sensor_GetState(h, nullptr); }},
        {"psInfo is NULL\n", [](SENSOR_HANDLE h) { return Sensor_GetInfo(h, nullptr); }},
        {"pui16Min or pui16Max is NULL\n", [&](SENSOR_HANDLE h) { return Sensor_GetFocusRange(h, &u16, nullptr); }},
        {"pui16Min or pui16Max is NULL\n", [&](SENSOR_HANDLE h) { return Sensor_GetFocusRange(h, nullptr, &u16); }},
        {"pui16Current is NULL\n", [](SENSOR_HANDLE h) { return Sensor_GetCurrentFocus(h, nullptr); }},
        {"pflMin, pflMax or puiContexts is NULL\n",
         [&](SENSOR_HANDLE h) { return Sensor_GetGainRange(h, &d, &d, nullptr); }},
        {"pflCurrent is NULL\n", [](SENSOR_HANDLE h) { return Sensor_GetCurrentGain(h, nullptr, 0); }},
        {"pui32Min, pui32Max or pui8Contexts is NULL\n",
         [&](SENSOR_HANDLE h) { return Sensor_GetExposureRange(h, nullptr, &u32, &u8); }},
        {"pui32Exposure is NULL\n", [](SENSOR_HANDLE h) { return Sensor_GetExposure(h, nullptr, 0); }},
    };
    for (const Case &c : cases) {
        FakeDriver driver;
        // An empty optional slot must not hide the pointer check.
        driver.funcs.GetFocusRange = nullptr;
        CaptureStderr();
        EXPECT_EQ(c.call(driver.handle()), QOV_ERROR_INVALID_ARGUMENT) << c.message;
        EXPECT_THAT(GetCapturedStderr(), HasSubstr(c.message));
        // No recorded call shows that the pointer check comes before the slot is used.
        EXPECT_TRUE(driver.calls.empty()) << c.message;
    }
}

TEST(SensorInterface, GetModeZeroesWhatTheDriverDoesNotSet)
{
    FakeDriver driver;
    SENSOR_MODE mode;
    // Filling the record with 0xA5 makes any byte the interface failed to clear stand out.
    memset(&mode, 0xA5, sizeof(mode));
    ASSERT_EQ(Sensor_GetMode(driver.handle(), 0, &mode), QOV_SUCCESS);
    SENSOR_MODE expected;
    memset(&expected, 0, sizeof(expected));
    expected.ui16Width = 640;
    // Comparing raw bytes means padding must be zero as well, so the interface has to clear the
    // whole record before the driver writes its one field.
    EXPECT_EQ(memcmp(&mode, &expected, sizeof(mode)), 0);
}

TEST(SensorInterface, GetInfoTakesStateDescriptionAndCurrentMode)
{
    FakeDriver driver;
    SENSOR_INFO info;
    memset(&info, 0, sizeof(info));
    ASSERT_EQ(Sensor_GetInfo(driver.handle(), &info), QOV_SUCCESS);
    // The order matters: the state supplies the mode index (17) that the later GetMode call is
    // given.
    EXPECT_EQ((std::vector<std::string>{"GetState", "GetInfo", "GetMode"}), driver.calls);
    EXPECT_EQ(info.sStatus.ui16CurrentMode, 17);
    EXPECT_EQ(driver.lastIndex, 17);  // the current mode is described
    EXPECT_STREQ(info.pszSensorName, "FAKE");
    EXPECT_EQ(info.sMode.ui16Width, 640);
}

TEST(SensorInterface, GetInfoStopsAtTheFirstFailingStep)
{
    struct Case {
        const char *message;
        // A pointer to the FakeDriver result field that is made to fail, so one loop can cover
        // each of the three steps.
        QOV_RESULT FakeDriver::*step;
        // How many slots run before Sensor_GetInfo stops; the failing step is the last one
        // counted.
        size_t calls;
    };
    const Case cases[] = {
        {"failed to get sensor's state\n", &FakeDriver::stateResult, 1},
        {"failed to get sensor's info\n", &FakeDriver::infoResult, 2},
        {"failed to get sensor's mode\n", &FakeDriver::modeResult, 3},
    };
    for (const Case &c : cases) {
        FakeDriver driver;
        driver.*c.step = QOV_ERROR_DEVICE_FAILED;
        SENSOR_INFO info;
        // With 0x5A in every byte, a 16-bit width the interface never touched reads 0x5A5A.
        memset(&info, 0x5A, sizeof(info));
        CaptureStderr();
        EXPECT_EQ(Sensor_GetInfo(driver.handle(), &info), QOV_ERROR_DEVICE_FAILED) << c.message;
        EXPECT_THAT(GetCapturedStderr(), HasSubstr(c.message));
        EXPECT_EQ(driver.calls.size(), c.calls) << c.message;
        // When the GetMode step is not reached, the mode part of the record must keep its earlier
        // bytes.
        if (c.calls < 3) {  // the mode is left as it was
            EXPECT_EQ(info.sMode.ui16Width, 0x5A5A) << c.message;
        }
    }
}

TEST(SensorInterface, GetInfoWithoutItsSlotAsksNothingOfTheDriver)
{
    FakeDriver driver;
    driver.funcs.GetInfo = nullptr;
    SENSOR_INFO info;
    CaptureStderr();
    // With the GetInfo slot empty, the call fails before GetState is asked, as the empty call list
    // below shows.
    EXPECT_EQ(Sensor_GetInfo(driver.handle(), &info), QOV_ERROR_FAILURE);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("GetInfo is not defined!\n"));
    EXPECT_TRUE(driver.calls.empty());
}

TEST(SensorTable, NamesAndNumbers)
{
    // The table holds 24 sensors, indexed 0 to 23; names[24] is the terminating null entry.
    ASSERT_EQ(Sensor_NumberSensors(), 24u);
    const char *const *names = Sensor_ListAll();
    EXPECT_STREQ(names[0], "IIF Datagen");
    EXPECT_STREQ(names[1], "AR330");
    EXPECT_STREQ(names[4], "OV4689_1");
    EXPECT_STREQ(names[11], "IMX415");
    EXPECT_STREQ(names[14], "OV5695_2");
    EXPECT_STREQ(names[15], "S5K3P9");
    EXPECT_STREQ(names[20], "ZYNQ");
    EXPECT_STREQ(names[23], "IMX662");
    EXPECT_EQ(names[24], nullptr);
}

TEST(SensorTable, InitialiseRefusesABadNumberOrHandlePointer)
{
    SENSOR_HANDLE handle = nullptr;
    CaptureStderr();
    // 24 is one past the last valid index, so it is refused and the message shows both the number
    // given and the table's size.
    EXPECT_EQ(Sensor_Initialise(24, &handle), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("nSensor=24 supports 24 sensors\n"));
    CaptureStderr();
    EXPECT_EQ(Sensor_Initialise(20, nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("phHandle is NULL\n"));
}

// The table's sensors on the default simulated board, where no chip sits
// on any bus: the chip sensors cannot be opened, the generators can.
class SensorTableOnBoard : public testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts on a fresh board with no chip placed.
        simboard::Board::instance().reset();
        simboard::Sleeps::setInstant(true);
    }
    void TearDown() override
    {
        // Each sensor a test opens, including one whose opening failed, must have closed its board
        // descriptors and GPIO chips by the end of the test.
        EXPECT_EQ(simboard::Board::instance().openDescriptors(), 0u);
        EXPECT_EQ(simboard::GpioBank::instance().openChips(), 0);
        simboard::Board::instance().reset();
    }
};

TEST_F(SensorTableOnBoard, PrintAllModesListsEverySensor)
{
    char *text = nullptr;
    size_t size = 0;
    // open_memstream lets the listing be read back as a string. `text` and `size` are read only
    // after fclose, and the buffer is freed by the caller.
    FILE *f = open_memstream(&text, &size);
    ASSERT_NE(f, nullptr);
    // Sensors that cannot be opened are reported on standard output rather than to `f`, so
    // standard output is captured and checked; standard error is captured only to keep the log
    // quiet.
    CaptureStdout();
    CaptureStderr();
    Sensor_PrintAllModes(f);
    const std::string out = GetCapturedStdout();
    GetCapturedStderr();
    fclose(f);
    const std::string listing(text, size);
    free(text);

    // rfind with position 0 matches only at the very start, so the header must be the listing's
    // first line.
    EXPECT_EQ(listing.rfind("Available sensors in sensor API:\n", 0), 0u);
    // The ZYNQ generator opens without a chip and lists both of its modes.
    EXPECT_THAT(listing, HasSubstr("\t20: ZYNQ (vnot-verified imager 0)\n"
                                   "\t\tmode  0:    64x   64 @30.00 8bit (total 64x64 mipi_lane=2) "
                                   "exposure=(1..1) flipping=none\n"
                                   "\t\t         pixel rate 200.0000 Mpx/s, bit rate 800.0000 Mbits/s "
                                   "(per mipi lane)\n"
                                   "\t\tmode  1:   640x  480 @30.00 8bit"));
    // A chip that does not answer cannot be opened: its line goes to standard output.
    EXPECT_THAT(out, HasSubstr("\t23: IMX662 - no modes display available\n"));
    EXPECT_THAT(out, HasSubstr("\t7: OV10823_0 - no modes display available\n"));
    const char *const *names = Sensor_ListAll();
    for (QOV_UINT32 s = 0; s < Sensor_NumberSensors(); ++s) {
        std::string head = "\t";
        head += std::to_string(s);
        head += ": ";
        head += names[s];
        // EXPECT_NE between the two bools works as an exclusive-or: each sensor must appear in
        // exactly one of the two outputs, never in both or in neither.
        EXPECT_NE(listing.find(head + " (v") != std::string::npos,
                  out.find(head + " - no modes display available\n") != std::string::npos)
            << names[s];
    }
}

// The listing of a chip without lanes (the AR330's HiSPi link: no per-lane
// figure, both flips, the special mode line) and of one whose bit rate
// reaches 1e9 (the IMX219 gives pixels per second: counted in thousands,
// marked 'G').
TEST_F(SensorTableOnBoard, PrintAllModesWritesEachModesFigures)
{
    const struct {
        const char *chip;
        // Builds the chip placed on `bus` for this case.
        simboard::ChipModel (*model)();
        unsigned bus;
        // The second case checks the end of the first chip's listing: its last numbered mode, then
        // the special mode 255 line, then the next listed entry, sensor 20, because sensors 2 to
        // 19 cannot be opened and go to standard output.
        const char *expected;
    } cases[] = {
        {"AR330", simboard::modelAR330, 0,
         "\t1: AR330 (vnot-verified imager 2)\n"
         "\t\tmode  0:  1280x  720 @17.91 10bit (total 1928x730 mipi_lane=0) exposure=(76..4980660) "
         "flipping=horizontal|vertical\n"
         "\t\t         pixel rate 12.6000 Mpx/s, bit rate 126.0000 Mbits/s\n"
         "\t\tmode  1:  1280x  720 @16.44 10bit"},
        {"AR330", simboard::modelAR330, 0,
         "\t\tmode 14:  1280x  720 @17.91 10bit (total 1928x730 mipi_lane=0) exposure=(76..4980660) "
         "flipping=horizontal|vertical\n"
         "\t\t         pixel rate 12.6000 Mpx/s, bit rate 126.0000 Mbits/s\n"
         "\t\tmode 255: special register load from file\n"
         "\t20: "},
        {"IMX219", simboard::modelIMX219, 1,
         "\t17: IMX219_1 (v0x219 imager 1)\n"
         "\t\tmode  0:  3280x 2464 @21.16 10bit (total 3448x2500 mipi_lane=2) exposure=(18..47183) "
         "flipping=none\n"
         "\t\t         pixel rate 182400000.0000 Mpx/s, bit rate 912000.0000 Gbits/s (per mipi lane)\n"
         "\t\tmode  1:  3280x 2464 @30.28 10bit (total 3448x2544 mipi_lane=4) exposure=(12..32974) "
         "flipping=none\n"
         "\t\t         pixel rate 265600000.0000 Mpx/s, bit rate 664000.0000 Gbits/s (per mipi lane)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chip);
        // The board is reset for each case, so only that case's chip sits on a bus.
        simboard::Board::instance().reset();
        simboard::Sleeps::setInstant(true);
        simboard::SensorBoard::instance().place(c.bus, c.model());
        char *text = nullptr;
        size_t size = 0;
        FILE *f = open_memstream(&text, &size);
        ASSERT_NE(f, nullptr);
        CaptureStdout();
        CaptureStderr();
        Sensor_PrintAllModes(f);
        GetCapturedStdout();
        GetCapturedStderr();
        fclose(f);
        const std::string listing(text, size);
        free(text);
        EXPECT_THAT(listing, HasSubstr(c.expected));
    }
}

TEST_F(SensorTableOnBoard, NoSensorSupportsFlashAndChipSensorsHaveNoInsertion)
{
    for (QOV_UINT32 s = 0; s < Sensor_NumberSensors(); ++s) {
        SENSOR_HANDLE handle = nullptr;
        CaptureStdout();
        CaptureStderr();
        const QOV_RESULT ret = Sensor_Initialise(static_cast<QOV_UINT16>(s), &handle);
        GetCapturedStdout();
        GetCapturedStderr();
        // A failed initialisation must leave the handle null, and there is nothing to destroy.
        if (ret != QOV_SUCCESS) {
            EXPECT_EQ(handle, nullptr) << s;
            continue;
        }
        EXPECT_EQ(Sensor_ConfigureFlash(handle, 0, 0, 1, 1), QOV_ERROR_NOT_SUPPORTED) << s;
        // Sensor 0 is left out of the insertion check; the fixture's description says the
        // generators can be opened.
        if (s != 0) {
            EXPECT_EQ(Sensor_Insert(handle), QOV_ERROR_NOT_SUPPORTED) << s;
        }
        CaptureStdout();
        CaptureStderr();
        // Destroy is captured too, since drivers may log while closing, and it must release
        // everything before the fixture's TearDown checks.
        EXPECT_EQ(Sensor_Destroy(handle), QOV_SUCCESS) << s;
        GetCapturedStdout();
        GetCapturedStderr();
    }
}

}  // namespace
