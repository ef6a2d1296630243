// OV2718 driver (sensors "OV2718_0" and "OV2718_1") on the shared driver
// base: a 1080p chip with a linear and a staggered-HDR configuration. The
// register tables are chosen after bring-up from the chip's silicon revision
// (sub-identity register 0x300D).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sensors/sensor_common.h"
#include "sensors/sensor_drivers.h"
#include "vezaracommon/userlog.h"

#define LOG_TAG "OV2718_SENSOR"

// One register record: 2-byte address (big-endian), then the value.
#define REG(address, value) \
    (QOV_UINT8)((address) >> 8), (QOV_UINT8)((address) & 0xFF), (QOV_UINT8)(value)
// Splits a 16-bit value into two records at consecutive addresses, high byte first; REG16(0x30B0,
// 2200) gives 0x30B0 = 0x08 and 0x30B1 = 0x98, which GetConfInfo and GetModeInfo join back
// together.
#define REG16(address, value) REG(address, (value) >> 8), REG((address) + 1, (value) & 0xFF)
// A pause record carries SENSOR_REG_PAUSE in its first byte. The apply loops test that byte before
// reading an address, so the millisecond count is never taken for a register.
#define REG_PAUSE(ms) SENSOR_REG_PAUSE, (QOV_UINT8)(ms), SENSOR_REG_PAUSE
#define REG_END SENSOR_REG_END, 0x00, 0x00

namespace {

// The I2C address handed to the chip description below.
constexpr QOV_UINT8 kI2cAddress = 0x36;
constexpr QOV_UINT16 kChipIdRegister = 0x300A;
constexpr QOV_UINT16 kChipId = 0x2770;
constexpr QOV_UINT16 kSubIdRegister = 0x300D;
// Create compares the sub-identity byte with the two revision values. Any other value keeps the
// revision 2A tables and only logs a warning.
constexpr QOV_UINT8 kSubIdRev2A = 0xE1;
constexpr QOV_UINT8 kSubIdRev1B = 0xF0;
// Every table is a flat run of 3-byte records, so record i starts at byte i * kRecordSize.
// ComputeExposure and ComputeGains also step by this size to reach the value byte of the next
// record.
constexpr QOV_UINT8 kRecordSize = 3;

// Register addresses the driver reads or rewrites.
constexpr QOV_UINT16 kRegPllPreDiv = 0x3000;
constexpr QOV_UINT16 kRegPllMultiplier = 0x3001;
constexpr QOV_UINT16 kRegPllPostDiv = 0x3002;
constexpr QOV_UINT16 kRegSysMultiplier = 0x3005;
constexpr QOV_UINT16 kRegStream = 0x3012;
constexpr QOV_UINT16 kRegOtpHOffset = 0x30A9;
constexpr QOV_UINT16 kRegWidth = 0x30AC;
constexpr QOV_UINT16 kRegHeight = 0x30AE;
constexpr QOV_UINT16 kRegHts = 0x30B0;
constexpr QOV_UINT16 kRegVts = 0x30B2;
constexpr QOV_UINT16 kRegExposure = 0x30B6;
constexpr QOV_UINT16 kRegReadMode = 0x30C0;
constexpr QOV_UINT16 kRegGain = 0x315A;
constexpr QOV_UINT16 kRegReadout = 0x3190;
constexpr QOV_UINT16 kRegLaneEnable = 0x31FE;
constexpr QOV_UINT16 kRegIspSetting = 0x3252;

// Readout register bits.
constexpr QOV_UINT8 kReadoutLinear = 0x08;
constexpr QOV_UINT8 kReadoutHdrMask = 0x03;
constexpr QOV_UINT8 kReadoutMipi10 = 0x20;

// PLL: VCO of 2400 MHz and system clock of 1800 MHz from the reference clock.
constexpr double kPllVcoMHz = 2400.0;
constexpr double kSysVcoMHz = 1800.0;

// Indexed by the pre-divider register value 0 to 7, so the table's 0x07 selects 8.0. GetConfInfo
// turns any larger value into 0, which leads to its fixed-clock fallback.
const double pll_prediv_val[] = {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 6.0, 8.0};

// One entry per config: 4 modes for the linear config and 2 for HDR. The length of this array is
// the config count that GetConfInfo checks and that the static_assert ties to the config tables.
const QOV_UINT8 ov2718_config_num_modes[] = {4, 2};
// MIPI high-speed frequency range, one entry per config. Create picks the array by revision, and
// GetConfInfo copies entry [config].
const QOV_UINT8 ov2718_config_hsfreqrange_rev2a[] = {10, 10};
const QOV_UINT8 ov2718_config_hsfreqrange_rev1b[] = {7, 7};

// Clocks (75 MHz sensor clock from a 24 MHz reference), 4 MIPI lanes, the
// readout, timing, initial exposure and gain, then streaming on.
#define OV2718_CONFIG(readout, hts, vts, exposureLines, gain, analog0, analog1) \
    REG(0x3013, 0x01),                  /* software reset */                   \
        REG_PAUSE(10),                                                        \
        REG(kRegPllPreDiv, 0x07),       /* PLL pre-divider: 8.0 */             \
        REG(kRegPllMultiplier, 0x64),   /* PLL multiplier (from the reference clock) */ \
        REG(kRegPllPostDiv, 0x03),      /* PLL post-divider: 4 */              \
        REG(0x3004, 0x03),                                                    \
        REG(kRegSysMultiplier, 0x49),   /* system PLL multiplier (from the reference clock) */ \
        REG(0x3006, 0x01), REG(0x3007, 0x07), REG(0x3008, 0x02), REG(0x3009, 0x03), \
        REG(0x3010, 0x00), REG(0x3016, 0x02), REG(0x3017, 0x00),                \
        REG(kRegLaneEnable, 0x0F),      /* MIPI lanes 0 to 3 */                \
        REG(0x31FF, 0x00),                                                    \
        REG(kRegReadout, readout),      /* readout mode */                     \
        REG(0x3191, 0x99), REG(0x3192, 0x00), REG(0x3193, 0x08),                \
        REG16(kRegHts, hts),            /* line length */                      \
        REG16(kRegVts, vts),            /* frame length */                     \
        REG16(kRegExposure, exposureLines), /* exposure in lines */            \
        REG(0x30B8, 0x00), REG(0x30B9, 0x02),                                 \
        REG(kRegGain, gain), REG(0x315B, 0x00), /* gain of the long exposure */ \
        REG(0x315C, gain), REG(0x315D, 0x00),   /* gain of the short exposure */ \
        REG(0x3200, 0x00), REG(0x3201, 0x08), REG(0x3202, 0x00), REG(0x3203, 0x08), \
        REG(0x3250, 0xF7), REG(0x3251, 0x00), REG(0x3253, 0x00),                \
        REG(0x3260, analog0), REG(0x3261, analog1), REG(0x3270, 0x00),          \
        REG(0x3300, 0x55), REG(0x3302, 0x00), REG(0x3303, 0x00), REG(0x3304, 0x28), \
        REG(0x3305, 0x6C), REG(0x3306, 0x10), REG(0x3307, 0xB2), REG(0x3308, 0x60), \
        REG(0x3318, 0x22), REG(0x3319, 0x33), REG(0x331A, 0x04), REG(0x331B, 0x03), \
        REG(0x3400, 0x04), REG(0x3401, 0xAF), REG(0x3402, 0x0D), REG(0x3403, 0x05), \
        REG(0x3500, 0x00), REG(0x3501, 0x0F), REG(0x3502, 0x00),                \
        REG(0x3600, 0x01), REG(0x3601, 0x48), REG(0x3602, 0x30), REG(0x3603, 0x11), \
        REG(kRegStream, 0x01),          /* streaming on */                     \
        REG_END

// The four configs differ only in readout, line and frame length and the analogue bytes. The rev2a
// HDR line length of 3550 lowers its frame rate to about 18.8 fps, against about 30.3 fps for
// linear (75 MHz / (2200 * 1125)).
const QOV_UINT8 config_rev2a[] = {OV2718_CONFIG(kReadoutLinear, 2200, 1125, 0x0110, 0x02, 0x11, 0x32)};
const QOV_UINT8 config_rev2a_HDR[] = {OV2718_CONFIG(0x01, 3550, 1126, 0x0010, 0x01, 0x11, 0x32)};
const QOV_UINT8 config_rev1b[] = {OV2718_CONFIG(kReadoutLinear, 2200, 1125, 0x0110, 0x02, 0x21, 0x30)};
const QOV_UINT8 config_rev1b_HDR[] = {OV2718_CONFIG(0x01, 2200, 1136, 0x0010, 0x01, 0x21, 0x30)};

// Output window, size, read mode, OTP horizontal offset and ISP setting.
#define OV2718_MODE(xStart, yStart, width, height, otpOffset)                       \
    REG16(0x30A0, xStart), REG16(0x30A2, yStart), REG16(kRegWidth, width),          \
        REG16(kRegHeight, height), REG(kRegReadMode, 0x04), REG(kRegOtpHOffset, otpOffset), \
        REG(kRegIspSetting, 0x21), REG_END
// Full array with a test pattern: 0x80 in 0x3253 digital, 0x3129 analogue.
#define OV2718_TEST_DIGITAL REG16(kRegWidth, 1936), REG16(kRegHeight, 1096), REG(0x3253, 0x80), REG_END
// The test modes write only the size and pattern registers, with no read mode, OTP offset or ISP
// record. ApplyMode therefore logs all three warnings for them and applies no flip.
#define OV2718_TEST_ANALOGUE \
    REG16(kRegWidth, 1936), REG16(kRegHeight, 1096), REG(0x3129, 0x80), REG(0x3253, 0x00), REG_END

// The windows are centred in the 1936 x 1096 array: (1936 - 1280) / 2 = 328 and (1096 - 720) / 2 =
// 188, and likewise 8 and 8 for 1080p.
const QOV_UINT8 mode1080p_rev2a[] = {OV2718_MODE(8, 8, 1920, 1080, 0x03)};
const QOV_UINT8 mode720p_rev2a[] = {OV2718_MODE(328, 188, 1280, 720, 0x03)};
const QOV_UINT8 modeTestDig_rev2a[] = {OV2718_TEST_DIGITAL};
const QOV_UINT8 modeTestAna_rev2a[] = {OV2718_TEST_ANALOGUE};
const QOV_UINT8 mode1080p_rev1b[] = {OV2718_MODE(8, 8, 1920, 1080, 0x01)};
const QOV_UINT8 mode720p_rev1b[] = {OV2718_MODE(328, 188, 1280, 720, 0x01)};
const QOV_UINT8 modeTestDig_rev1b[] = {OV2718_TEST_DIGITAL};
const QOV_UINT8 modeTestAna_rev1b[] = {OV2718_TEST_ANALOGUE};

// Writable: the record counts are cached on first use.
sensor_mode ov2718_configs_rev2a[] = {
    {SENSOR_FLIP_BOTH, config_rev2a, 0, kRecordSize},
    {SENSOR_FLIP_BOTH, config_rev2a_HDR, 0, kRecordSize},
};
sensor_mode ov2718_configs_rev1b[] = {
    {SENSOR_FLIP_BOTH, config_rev1b, 0, kRecordSize},
    {SENSOR_FLIP_BOTH, config_rev1b_HDR, 0, kRecordSize},
};
// GetModeInfo looks a mode up at index config * SENSOR_MODES_PER_CONFIG + mode, so the order of
// entries here decides which window each (config, mode) pair gets.
sensor_mode ov2718_modes_rev2a[] = {
    {SENSOR_FLIP_BOTH, mode1080p_rev2a, 0, kRecordSize},
    {SENSOR_FLIP_BOTH, mode720p_rev2a, 0, kRecordSize},
    {SENSOR_FLIP_NONE, modeTestDig_rev2a, 0, kRecordSize},
    {SENSOR_FLIP_NONE, modeTestAna_rev2a, 0, kRecordSize},
    {SENSOR_FLIP_BOTH, mode1080p_rev2a, 0, kRecordSize},
    {SENSOR_FLIP_BOTH, mode720p_rev2a, 0, kRecordSize},
};
sensor_mode ov2718_modes_rev1b[] = {
    {SENSOR_FLIP_BOTH, mode1080p_rev1b, 0, kRecordSize},
    {SENSOR_FLIP_BOTH, mode720p_rev1b, 0, kRecordSize},
    {SENSOR_FLIP_NONE, modeTestDig_rev1b, 0, kRecordSize},
    {SENSOR_FLIP_NONE, modeTestAna_rev1b, 0, kRecordSize},
    {SENSOR_FLIP_BOTH, mode1080p_rev2a, 0, kRecordSize},
    {SENSOR_FLIP_BOTH, mode720p_rev2a, 0, kRecordSize},
};

// Create swaps the rev1b tables in by pointer and byte size alone, so both revisions must have the
// same number of entries.
static_assert(sizeof(ov2718_configs_rev2a) == sizeof(ov2718_configs_rev1b));
static_assert(sizeof(ov2718_modes_rev2a) == sizeof(ov2718_modes_rev1b));
// Both configs need a mode count, and the count of that array bounds the config index in
// GetConfInfo.
static_assert(sizeof(ov2718_configs_rev2a) / sizeof(sensor_mode) == sizeof(ov2718_config_num_modes));

// Stops streaming and waits 200 ms for the frame to end.
const QOV_UINT8 disableRegs[] = {REG(kRegStream, 0x00), REG_PAUSE(200)};

// Rebuilds the big-endian address from the first two bytes. On a pause record this yields a
// meaningless value, which is why callers test record[0] first.
inline QOV_UINT16 recordAddress(const QOV_UINT8 *record)
{
    return static_cast<QOV_UINT16>((record[0] << 8) | record[1]);
}

}  // namespace

// Maps the two sensor slots to their reported names; any other sensor number gets the plain chip
// name.
const char *OV2718_SENSOR_INFO_NAME(sensor_num num)
{
    switch (num) {
    case SENSOR_DURIDU_OV2718_0:
        return "OV2718_0";
    case SENSOR_DURIDU_OV2718_1:
        return "OV2718_1";
    default:
        return "OV2718";
    }
}

/*-------------------------------------------------------------------------
 * Hooks
 *-------------------------------------------------------------------------*/

static QOV_RESULT OV2718_GetConfInfo(CAM_STRUCT *psCam, QOV_UINT16 nMode, SENSOR_MODE *psMode)
{
    // nMode keeps the config in the bits above the low four, so 0x12 means config 1. Only the
    // config part matters here.
    const unsigned config = nMode >> 4;
    unsigned nRegisters = 0;
    const QOV_UINT8 *regs =
        SensorModeGetRegisters(psCam->pConfigs, psCam->uiConfigsSize, config, &nRegisters);
    // The bound on config also keeps the pHsFreqRange[config] read below inside the two-entry
    // arrays.
    if (!regs || config >= sizeof(ov2718_config_num_modes))
        return QOV_ERROR_NOT_SUPPORTED;

    QOV_UINT8 laneMask = 0, readout = 0;
    QOV_UINT8 timing[4] = {};  // 0x30B0 to 0x30B3
    double preDiv = 0, postDiv = 0;
    // Collects the lane, readout, PLL and timing bytes from the config's records. A register
    // written twice keeps its last value.
    for (unsigned i = 0; i < nRegisters; ++i) {
        const QOV_UINT8 *record = regs + i * kRecordSize;
        const QOV_UINT16 address = recordAddress(record);
        const QOV_UINT8 value = record[2];
        if (address == kRegLaneEnable)
            laneMask = value & 0x0F;
        else if (address == kRegReadout)
            readout = value;
        else if (address == kRegPllPreDiv)
            preDiv = value < 8 ? pll_prediv_val[value] : 0.0;
        else if (address == kRegPllPostDiv)
            postDiv = value + 1;
        else if (address >= kRegHts && address <= kRegVts + 1)
            timing[address - kRegHts] = value;
    }

    // Uses the multiplier that ApplyConfig computes from the reference clock rather than the table
    // byte, which ApplyConfig overwrites. A zero reference clock makes this infinite, and the
    // check below catches that.
    const double multiplier = kPllVcoMHz / (psCam->refClock / 1e6);
    if (preDiv != 0 && postDiv != 0 && multiplier != 0 && std::isfinite(multiplier)) {
        // With a 24 MHz reference clock: 24e6 / 8.0 * 100 / (3 + 1) = 75e6, the 75 MHz named in
        // the config table comment.
        psCam->sclk = psCam->refClock / preDiv * multiplier / postDiv;
    } else {
        // Taken when a PLL record is missing, the pre-divider is out of range or the reference
        // clock is unusable. Timing then follows a fixed 120 MHz.
        psCam->sclk = 120e6;
        LOG_WARNING("Did not find all PLL registers - assumes sclk of %ld MHz\n", 120l);
    }

    // Counts the set bits of the low nibble, so the table's 0x0F gives 4 lanes.
    unsigned lanes = 0;
    for (unsigned bit = 0; bit < 4; ++bit)
        lanes += (laneMask >> bit) & 1;
    const unsigned hts = (timing[0] << 8) | timing[1];
    const unsigned vts = (timing[2] << 8) | timing[3];

    psCam->num_lanes = lanes;
    psCam->vts = vts;
    psMode->ui8SupportFlipping = SENSOR_FLIP_BOTH;
    psMode->ui8MipiLanes = static_cast<QOV_UINT8>(lanes);
    psMode->ui16HorizontalTotal = static_cast<QOV_UINT16>(hts);
    psMode->ui16VerticalTotal = static_cast<QOV_UINT16>(vts);
    // Frames per second is the clock divided by pixels per frame, e.g. 75e6 / (2200 * 1125) ≈
    // 30.3. A zero total gives 0 instead of dividing by zero.
    psMode->flFrameRate = hts && vts ? psCam->sclk / (static_cast<double>(hts) * vts) : 0.0;
    psMode->flPixelRate = psCam->sclk;
    // The shortest exposure is one line in microseconds: 2200 / 75e6 * 1e6 ≈ 29.3. ComputeExposure
    // divides by this value to turn microseconds into lines.
    psMode->ui32ExposureMin = SensorToU32(hts / psCam->sclk * 1e6);
    // The longest exposure keeps two lines below the frame length: (1125 - 2) * 2200 / 75e6 * 1e6
    // ≈ 32941 µs. For vts below 2 the maximum is 0.
    psMode->ui32ExposureMax =
        vts >= 2 ? SensorToU32((vts - 2.0) * hts / psCam->sclk * 1e6) : 0;
    // Neither table sets the 0x20 readout bit, so both configs report 12 bits.
    psMode->ui8BitDepth = (readout & kReadoutMipi10) ? 10 : 12;
    psMode->ui8MipiHsFreqRange = psCam->pHsFreqRange ? psCam->pHsFreqRange[config] : 0;

    // The linear bit is tested first. The HDR tables' readout of 0x01 lacks it and passes the
    // staggered test below.
    if (readout & kReadoutLinear) {
        psMode->eHDRMode = HDR_NONE;
        return QOV_SUCCESS;
    }
    if ((readout & kReadoutHdrMask) == 1) {
        psMode->eHDRMode = HDR_STAGGERED;
        psMode->bLongExpFirst = QOV_TRUE;
        return QOV_SUCCESS;
    }
    // Any other readout value is unsupported, though the fields above have already been filled in.
    return QOV_ERROR_NOT_SUPPORTED;
}

static QOV_RESULT OV2718_GetModeInfo(CAM_STRUCT *psCam, QOV_UINT16 nMode, SENSOR_MODE *psMode)
{
    // The low nibble of nMode selects the mode inside the config, and the higher bits select the
    // config.
    const unsigned config = nMode >> 4;
    const unsigned mode = nMode & 0xF;
    if (mode >= SENSOR_MODES_PER_CONFIG)
        return QOV_ERROR_NOT_SUPPORTED;
    unsigned nRegisters = 0;
    const QOV_UINT8 *regs = SensorModeGetRegisters(
        psCam->pModes, psCam->uiModesSize, config * SENSOR_MODES_PER_CONFIG + mode, &nRegisters);
    if (!regs)
        return QOV_ERROR_NOT_SUPPORTED;

    // Gathers the four bytes of the width and height pairs written by REG16. Records outside
    // 0x30AC to 0x30AF are ignored.
    QOV_UINT8 size[4] = {};  // 0x30AC to 0x30AF
    for (unsigned i = 0; i < nRegisters; ++i) {
        const QOV_UINT8 *record = regs + i * kRecordSize;
        const QOV_UINT16 address = recordAddress(record);
        if (address >= kRegWidth && address <= kRegHeight + 1)
            size[address - kRegWidth] = record[2];
    }
    // For 1080p the bytes 0x07, 0x80, 0x04, 0x38 give 1920 x 1080. A table without size records
    // reports 0 x 0.
    psMode->ui16Width = static_cast<QOV_UINT16>(size[0] * 256 + size[1]);
    psMode->ui16Height = static_cast<QOV_UINT16>(size[2] * 256 + size[3]);
    return QOV_SUCCESS;
}

static QOV_RESULT OV2718_ApplyConfig(CAM_STRUCT *psCam)
{
    if (!psCam->currConfReg) {
        LOG_ERROR("current register config not available!\n");
        return QOV_ERROR_FAILURE;
    }
    const double refClockMHz = psCam->refClock / 1e6;
    // The range keeps both multipliers within a byte: at 20 MHz they are 120 and 88, and at 30 MHz
    // they are 80 and 58.
    if (refClockMHz < 20.0 || refClockMHz > 30.0) {
        LOG_ERROR("Reference clock frequency %f MHz not supported!\n", refClockMHz);
        return QOV_ERROR_NOT_SUPPORTED;
    }
    // At 24 MHz: 2400 / 24 = 100 and 1800 / 24 - 2 = 73, the same bytes the table already holds.
    // Other clocks get the PLL multipliers rewritten so the PLL output stays the same, and the
    // fractional part is dropped.
    const QOV_UINT8 pllMultiplier =
        static_cast<QOV_UINT8>(static_cast<unsigned>(kPllVcoMHz / refClockMHz));
    const QOV_UINT8 sysMultiplier =
        static_cast<QOV_UINT8>(static_cast<unsigned>(kSysVcoMHz / refClockMHz - 2.0));

    QOV_RESULT ret = QOV_SUCCESS;
    bool gainFound = false;
    QOV_UINT8 gain = 0;
    // Each record is copied to the stack so the table can stay constant while the copy is edited
    // before it is written.
    for (QOV_UINT32 i = 0; i < psCam->nConfRegisters; ++i) {
        QOV_UINT8 record[kRecordSize];
        memcpy(record, psCam->currConfReg + i * kRecordSize, kRecordSize);
        if (record[0] != SENSOR_REG_PAUSE) {
            switch (recordAddress(record)) {
            case kRegPllMultiplier:
                record[2] = pllMultiplier;
                break;
            case kRegSysMultiplier:
                record[2] = sysMultiplier;
                break;
            case kRegGain:
                gain = record[2];
                gainFound = true;
                break;
            default:
                break;
            }
        }
        const QOV_RESULT written = sensor_i2c_write8(psCam->i2c_dev, record, kRecordSize);
        if (written != QOV_SUCCESS && ret == QOV_SUCCESS)
            ret = written;  // the list goes on; the first failure is returned
    }

    // The gain byte is the high byte of the 8.8 gain pair (0x315B is 0x00), so the linear table's
    // 0x02 records a gain of 2.0. If no record is found, 0 is stored.
    psCam->flGain[0] = gain;
    if (!gainFound)
        LOG_WARNING("Did not find gainIndex in registers for mode %d\n", psCam->ui16CurrentMode);
    return ret;
}

static QOV_RESULT OV2718_ApplyMode(CAM_STRUCT *psCam)
{
    if (!psCam->currModeReg) {
        LOG_ERROR("current register modes not available!\n");
        return QOV_ERROR_FAILURE;
    }
    // The flip request is split into its two axes. Each axis only ever changes the three registers
    // matched below.
    const bool horizontal = (psCam->ui8CurrentFlipping & SENSOR_FLIP_HORIZONTAL) != 0;
    const bool vertical = (psCam->ui8CurrentFlipping & SENSOR_FLIP_VERTICAL) != 0;
    QOV_RESULT ret = QOV_SUCCESS;
    bool readModeFound = false, otpFound = false, ispFound = false;
    for (QOV_UINT32 i = 0; i < psCam->nModeRegisters; ++i) {
        QOV_UINT8 record[kRecordSize];
        memcpy(record, psCam->currModeReg + i * kRecordSize, kRecordSize);
        if (record[0] != SENSOR_REG_PAUSE) {
            switch (recordAddress(record)) {
            // The table's read mode 0x04 becomes 0x0C for a vertical flip and loses bit 0x04 for a
            // horizontal one, giving 0x08 when both are set.
            case kRegReadMode:
                if (vertical)
                    record[2] |= 0x08;
                if (horizontal)
                    record[2] &= static_cast<QOV_UINT8>(~0x04);
                readModeFound = true;
                break;
            // A horizontal flip clears bit 0 of the OTP offset: rev2a 0x03 becomes 0x02, and rev1b
            // 0x01 becomes 0x00.
            case kRegOtpHOffset:
                if (horizontal)
                    record[2] &= 0xFE;
                otpFound = true;
                break;
            case kRegIspSetting:
                if (horizontal)
                    record[2] |= 0xFE;
                ispFound = true;
                break;
            default:
                break;
            }
        }
        const QOV_RESULT written = sensor_i2c_write8(psCam->i2c_dev, record, kRecordSize);
        if (written != QOV_SUCCESS && ret == QOV_SUCCESS)
            ret = written;  // the list goes on; the first failure is returned
    }
    // The warnings only report a missing record; the mode has still been written in full.
    if (!readModeFound)
        LOG_WARNING("Did not find flipIndex0 in registers for mode %d\n", psCam->ui16CurrentMode);
    if (!otpFound)
        LOG_WARNING("Did not find otp hoffset index in registers for mode %d\n",
                    psCam->ui16CurrentMode);
    if (!ispFound)
        LOG_WARNING("Did not find isp setting index in registers for mode %d\n",
                    psCam->ui16CurrentMode);
    return ret;
}

// Exposure in lines over two registers, high byte first.
static QOV_RESULT OV2718_ComputeExposure(CAM_STRUCT *psCam, QOV_UINT8 ui8Context, QOV_UINT8 *values)
{
    // One line in microseconds, taken from the current mode's minimum exposure. A zero line time
    // yields 0 lines instead of dividing by zero.
    const QOV_UINT32 lineTime = psCam->currMode.ui32ExposureMin;
    // With a line time of 29 µs, an exposure of 10000 µs gives 344 lines, so the bytes are 0x01
    // and 0x58.
    QOV_UINT32 lines = lineTime ? psCam->ui32Exposure[ui8Context] / lineTime : 0;
    if (lines > 0xFFFF)
        lines = 0xFFFF;  // the registers' largest count rather than a wrapped one
    values[0] = static_cast<QOV_UINT8>(lines >> 8);
    // The second byte lands one record further on, in the value slot of the 0x30B7 record that
    // SetExposure builds.
    values[kRecordSize] = static_cast<QOV_UINT8>(lines);
    return QOV_SUCCESS;
}

// Gain with 8 fractional bits, the same for the long and the short exposure;
// saturated to the 16 bits of a register pair rather than wrapped.
static QOV_RESULT OV2718_ComputeGains(double flGain, QOV_UINT8 *values)
{
    // The gain is scaled by 256 for 8 fractional bits, so 2.0 gives 512, stored as 0x02, 0x00 in
    // both the long and the short pair. The 16.0 maximum gives 4096, well below the clamp.
    QOV_UINT32 value = SensorToU32(flGain * 256.0);
    if (value > 0xFFFF)
        value = 0xFFFF;
    values[0] = static_cast<QOV_UINT8>(value >> 8);
    values[kRecordSize] = static_cast<QOV_UINT8>(value);
    values[2 * kRecordSize] = static_cast<QOV_UINT8>(value >> 8);
    values[3 * kRecordSize] = static_cast<QOV_UINT8>(value);
    return QOV_SUCCESS;
}

/*-------------------------------------------------------------------------
 * Slots of the chip
 *-------------------------------------------------------------------------*/

static QOV_RESULT OV2718_SetExposure(SENSOR_HANDLE hHandle, QOV_UINT32 ui32Exposure,
                                     QOV_UINT8 ui8Context)
{
    // Two records for the exposure pair at 0x30B6 and 0x30B7. ComputeExposure fills their value
    // bytes, and the trailing 2 is passed on with them.
    QOV_UINT8 regs[] = {REG(kRegExposure, 0x00), REG(kRegExposure + 1, 0x10)};
    return SensorFuncSetExposure(hHandle, ui32Exposure, ui8Context, regs, sizeof(regs), 2);
}

static QOV_RESULT OV2718_SetGain(SENSOR_HANDLE hHandle, double flGain, QOV_UINT8 ui8Context)
{
    // The long-exposure pair at 0x315A/0x315B, then the short pair at 0x315C/0x315D. ComputeGains
    // fills the value byte of all four records.
    QOV_UINT8 regs[] = {
        REG(kRegGain, 0x01),
        REG(kRegGain + 1, 0x00),
        REG(kRegGain + 2, 0x01),
        REG(kRegGain + 3, 0x00),
    };
    return SensorFuncSetGain(hHandle, flGain, ui8Context, regs, sizeof(regs), 2);
}

static QOV_RESULT OV2718_Disable(SENSOR_HANDLE hHandle)
{
    // Stops the stream with the shared register list, whose pause lets the current frame finish.
    return SensorFuncDisable(hHandle, disableRegs, sizeof(disableRegs));
}

static QOV_RESULT OV2718_GetInfo(SENSOR_HANDLE hHandle, SENSOR_INFO *psInfo)
{
    CAM_STRUCT *psCam = SensorCam(hHandle);
    const SENSOR_INFO_LOG log = {__func__, LOG_TAG, nullptr, QOV_FALSE};
    // Fills the common fields with a BGGR mosaic and the slot name. The focal length and well
    // depth below are set only when that fill succeeds.
    const QOV_RESULT ret = SensorInfoFill(psCam, psInfo, MOSAIC_BGGR, OV2718_SENSOR_INFO_NAME(psCam->nSensor),
                                          static_cast<QOV_UINT8>(GetImagerNum(psCam->nSensor)), &log);
    if (ret == QOV_SUCCESS) {
        psInfo->ui16FocalLength = 30;
        psInfo->ui32WellDepth = 6040;
    }
    return ret;
}

/*-------------------------------------------------------------------------
 * Creation
 *-------------------------------------------------------------------------*/

// Revision 2A until the chip says otherwise.
static const SENSOR_CHIP kOV2718Chip = {
    .name = "OV2718",
    .i2cAddr = kI2cAddress,
    .addrSize = 2,
    .chipIdReg = kChipIdRegister,
    .chipId = kChipId,
    .minGain = 0.5,
    .maxGain = 16.0,
    .configs = ov2718_configs_rev2a,
    .configsSize = sizeof(ov2718_configs_rev2a),
    .modes = ov2718_modes_rev2a,
    .modesSize = sizeof(ov2718_modes_rev2a),
    .numModes = ov2718_config_num_modes,
    .numModesSize = sizeof(ov2718_config_num_modes),
    .hsFreqRange = ov2718_config_hsfreqrange_rev2a,
    .Disable = OV2718_Disable,
    .GetInfo = OV2718_GetInfo,
    .SetGain = OV2718_SetGain,
    .SetExposure = OV2718_SetExposure,
    .ApplyConfig = OV2718_ApplyConfig,
    .ApplyMode = OV2718_ApplyMode,
    .GetConfInfo = OV2718_GetConfInfo,
    .GetModeInfo = OV2718_GetModeInfo,
    .ComputeExposure = OV2718_ComputeExposure,
    .ComputeGains = OV2718_ComputeGains,
};

// Allocates and starts the camera on the default revision 2A tables, reads the silicon revision,
// swaps in the rev1b tables if needed and hands out the handle last. A caller therefore never sees
// a handle still tied to the wrong tables.
QOV_RESULT OV2718_Create(SENSOR_HANDLE *phHandle, sensor_num nSensor)
{
    if (!phHandle)
        return QOV_ERROR_INVALID_ARGUMENT;
    *phHandle = nullptr;
    // The chip description is shared by every sensor slot; the slot differs only in name and
    // imager number.
    CAM_STRUCT *psCam = SensorCamAlloc(&kOV2718Chip, nSensor, static_cast<QOV_UINT8>(GetImagerNum(nSensor)));
    if (!psCam)
        return QOV_ERROR_NO_MEMORY;
    if (SensorCamStart(psCam, phHandle) != QOV_SUCCESS)
        return QOV_ERROR_DEVICE_FAILED;
    *phHandle = nullptr;  // handed out once the revision is known

    QOV_UINT8 subId = 0;
    // The sub-identity read happens after start-up because it needs the opened I2C device. On
    // failure the camera is destroyed and the handle stays null.
    if (sensor_i2c_read8(psCam->i2c_dev, kSubIdRegister, &subId) != QOV_SUCCESS) {
        LOG_ERROR("Failed to read sensor subversion id\n");
        SensorFuncDestroy(&psCam->sFuncs);
        return QOV_ERROR_DEVICE_FAILED;
    }
    // Only the pointers and sizes are replaced; the static_asserts keep the two revisions' table
    // sizes equal. The PLL and flip handling is shared by both.
    if (subId == kSubIdRev1B) {
        psCam->pConfigs = ov2718_configs_rev1b;
        psCam->uiConfigsSize = sizeof(ov2718_configs_rev1b);
        psCam->pModes = ov2718_modes_rev1b;
        psCam->uiModesSize = sizeof(ov2718_modes_rev1b);
        psCam->pHsFreqRange = ov2718_config_hsfreqrange_rev1b;
    } else if (subId != kSubIdRev2A) {
        LOG_WARNING("Unknown sensor revision (subID: 0x%x), assuming revision 2A\n", subId);
    }

    // Loads config 0, mode 0 into currMode, so the current mode starts with the 1080p size before
    // any mode is applied.
    OV2718_GetModeInfo(psCam, 0, &psCam->currMode);
    *phHandle = &psCam->sFuncs;
    return QOV_SUCCESS;
}

// Entry point for the first sensor slot.
QOV_RESULT OV2718_Create_0(SENSOR_HANDLE *phHandle)
{
    return OV2718_Create(phHandle, SENSOR_DURIDU_OV2718_0);
}

// Entry point for the second sensor slot.
QOV_RESULT OV2718_Create_1(SENSOR_HANDLE *phHandle)
{
    return OV2718_Create(phHandle, SENSOR_DURIDU_OV2718_1);
}
