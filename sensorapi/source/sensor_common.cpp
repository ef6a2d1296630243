// The shared sensor driver base: register access over i2c-dev, bring-up,
// mode handling and the generic slots of the chip drivers.
#include "sensors/sensor_common.h"

#include <fcntl.h>
#include <gpiod.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ci/ci_gasket.h"
#include "platform/device_io.h"
#include "platform/platform_sleep.h"
#include "vezaracommon/userlog.h"

// Implements the parts that every sensor chip driver shares: register reads and writes over an I2C
// character device, power-up of the sensor's GPIOs, CSI multiplexer and PHY, mode selection, and
// the generic function slots behind a sensor handle. A driver describes its chip in a SENSOR_CHIP;
// SensorChipCreate copies that into a zeroed CAM_STRUCT with SensorCamAlloc and brings the
// hardware up with CamInitialize. The handle given back is the address of sFuncs, and each slot
// turns it back into the CAM_STRUCT through camOf. A usable state has a non-null psSensorPhy.
// Callers select a mode with SetMode before Enable, because Enable programs the PHY and the chip
// from the current mode, configuration and register lists. Disable and Destroy undo Enable in
// reverse order.
#define LOG_TAG "SENSOR_I2C"

// GPIO chip and lines of the CSI multiplexer.
#define CSI_MUX_GPIO_CHIP "gpiochip6"
#define CSI_MUX_SEL_LINE 2
#define CSI_MUX_NOE_LINE 3
#define GPIO_CONSUMER "Sensor"

namespace {

// The handle is &psCam->sFuncs, as SensorCamStart sets it, so this cast gives back the state only
// while sFuncs sits at the very start of CAM_STRUCT.
CAM_STRUCT *camOf(SENSOR_HANDLE hHandle) { return reinterpret_cast<CAM_STRUCT *>(hHandle); }

// Selects the chip of the following transfers.
bool selectChip(int fd, QOV_UINT8 address)
{
    // The 7-bit chip address travels as the ioctl argument's value, not as a pointer to it; every
    // later read or write on fd goes to that chip until it is selected again.
    return PLATFORM_Ioctl(fd, SENSOR_I2C_SLAVE,
                          reinterpret_cast<void *>(static_cast<uintptr_t>(address))) >= 0;
}

// Reads `count` bytes from register `offset` on.
QOV_RESULT readRegisters(const char *function, const sensor_i2c_dev &i2c, QOV_UINT16 offset,
                         QOV_UINT8 *data, size_t count)
{
    // The read address is selected on each call, since writes select writeAddr on the same fd.
    if (!selectChip(i2c.fd, i2c.readAddr)) {
        LOG_Error(function, __LINE__, LOG_TAG, "Failed to write I2C read address!\n");
        return QOV_ERROR_I2C_FAILED;
    }
    QOV_UINT8 address[2];
    size_t addressBytes;
    // Two-byte register addresses go high byte first: offset 0x300A is sent as 0x30 then 0x0A.
    // With one-byte addressing only the low byte is sent, so 0x300A would reach register 0x0A.
    if (i2c.addrSize > 1) {
        address[0] = static_cast<QOV_UINT8>(offset >> 8);
        address[1] = static_cast<QOV_UINT8>(offset & 0xFF);
        addressBytes = 2;
    } else {
        address[0] = static_cast<QOV_UINT8>(offset & 0xFF);
        addressBytes = 1;
    }
    // The address write and the following read are two separate transfers on the selected chip;
    // the chip answers the read from the register the write just set.
    const ssize_t written = PLATFORM_Write(i2c.fd, address, addressBytes);
    const bool addressTaken = written == static_cast<ssize_t>(addressBytes);
    if (!addressTaken)
        LOG_Warning(function, __LINE__, LOG_TAG, "Wrote %dB instead of %luB before reading\n",
                    static_cast<int>(written), static_cast<unsigned long>(addressBytes));
    // A chip that did not take the register address would answer another register: no read then.
    if (!addressTaken || PLATFORM_Read(i2c.fd, data, count) != static_cast<ssize_t>(count)) {
        LOG_Error(function, __LINE__, LOG_TAG, "Failed to read I2C at 0x%x\n", offset);
        return QOV_ERROR_FAILURE;
    }
    return QOV_SUCCESS;
}

// Closes the GPIO chips, the PHY and the I2C file a failed bring-up opened.
void releaseBringUp(CAM_STRUCT *psCam)
{
    // Each handle is closed only if it was opened and is then cleared. That lets this run after
    // bring-up failed at any step, and it leaves nothing for SensorFuncDestroy to close a second
    // time.
    if (psCam->csimx_chip)
        gpiod_chip_close(psCam->csimx_chip);
    if (psCam->rst_gpio_chip)
        gpiod_chip_close(psCam->rst_gpio_chip);
    if (psCam->pwdn_gpio_chip)
        gpiod_chip_close(psCam->pwdn_gpio_chip);
    psCam->csimx_chip = nullptr;
    psCam->rst_gpio_chip = nullptr;
    psCam->pwdn_gpio_chip = nullptr;
    if (psCam->psSensorPhy)
        SensorPhyDeinit(psCam->psSensorPhy);
    psCam->psSensorPhy = nullptr;
    // A descriptor of -1 means the device was never opened; CamInitialize sets it before any step
    // can fail.
    if (psCam->i2c_dev.fd >= 0)
        PLATFORM_Close(psCam->i2c_dev.fd);
    psCam->i2c_dev.fd = -1;
}

// Opens "gpiochip%d".
gpiod_chip *openGpioChip(unsigned number, char (&name)[32])
{
    // The caller's buffer receives the name that was built, so the caller can log which controller
    // it found.
    snprintf(name, sizeof(name), "gpiochip%u", number);
    return gpiod_chip_open_by_name(name);
}

// Drives the CSI multiplexer to the sensor's board position and enables its output.
bool RezozMxGpioSet(CAM_STRUCT *psCam)
{
    // The chip handle is stored before the lines are checked, so on any later failure here
    // releaseBringUp still closes it.
    psCam->csimx_chip = gpiod_chip_open_by_name(CSI_MUX_GPIO_CHIP);
    if (!psCam->csimx_chip) {
        LOG_ERROR("GPIO controller for csi multiplexer not found!\n");
        return false;
    }
    gpiod_line *sel = gpiod_chip_get_line(psCam->csimx_chip, CSI_MUX_SEL_LINE);
    if (!sel) {
        LOG_ERROR("Failed get csi multiplexer SEL GPIO\n");
        return false;
    }
    gpiod_line *noe = gpiod_chip_get_line(psCam->csimx_chip, CSI_MUX_NOE_LINE);
    if (!noe) {
        LOG_ERROR("Failed get csi multiplexer nOE GPIO\n");
        return false;
    }
    // SEL is requested with 1 as its default output level and then set to the board position's
    // input.
    if (gpiod_line_request_output(sel, GPIO_CONSUMER, 1) < 0) {
        LOG_ERROR("Failed to request csi multiplexer SEL GPIO\n");
        return false;
    }
    // Position 1 selects input 0 and position 2 input 1; position 0 gives -1.
    const int selValue = static_cast<int>(static_cast<QOV_UINT32>(psCam->sensorNumOnBoard) - 1u);
    LOG_INFO("Set csi multiplexer SEL to %d\n", selValue);
    if (gpiod_line_set_value(sel, selValue) < 0) {
        LOG_ERROR("Failed to set csi multiplexer SEL\n");
        return false;
    }
    // nOE is requested high and only then driven low; by that point SEL already holds its final
    // value.
    if (gpiod_line_request_output(noe, GPIO_CONSUMER, 1) < 0) {
        LOG_ERROR("Failed to request csi multiplexer nOE GPIO\n");
        return false;
    }
    LOG_INFO("Set csi multiplexer nOE to 0");
    if (gpiod_line_set_value(noe, 0) < 0) {
        LOG_ERROR("Failed to set csi multiplexer nOE\n");
        return false;
    }
    return true;
}

// Steps 4 to 10 of the bring-up; false on the first failure (logged).
bool bringUpDevices(CAM_STRUCT *psCam, const board_params &board)
{
    // The chips are stored in psCam at once, so whatever was opened before a failure is closed by
    // releaseBringUp in CamInitialize.
    char name[32];
    psCam->pwdn_gpio_chip = openGpioChip(board.gpio.pwdn_chip_num, name);
    if (!psCam->pwdn_gpio_chip) {
        LOG_Error("CamInitialize", __LINE__, LOG_TAG, "PWDN GPIO controller not found!\n");
        return false;
    }
    LOG_Info("CamInitialize", __LINE__, LOG_TAG, "PWDN GPIO controller %s found!\n", name);

    psCam->rst_gpio_chip = openGpioChip(board.gpio.rst_chip_num, name);
    if (!psCam->rst_gpio_chip) {
        LOG_Error("CamInitialize", __LINE__, LOG_TAG, "Reset GPIO controller not found!\n");
        return false;
    }
    LOG_Info("CamInitialize", __LINE__, LOG_TAG, "Reset GPIO controller %s found!\n", name);

    // A negative line number means the board has no PWDN line, and this step is skipped; the line
    // is requested as an output at the board's pwdn_value level.
    if (board.gpio.pwdn_num >= 0) {
        LOG_Info("CamInitialize", __LINE__, LOG_TAG, "Get GPIO PWDN %d:\n", board.gpio.pwdn_num);
        gpiod_line *pwdn = gpiod_chip_get_line(psCam->pwdn_gpio_chip, board.gpio.pwdn_num);
        if (!pwdn) {
            LOG_Error("CamInitialize", __LINE__, LOG_TAG, "Failed to get PWDN GPIO\n");
            return false;
        }
        if (gpiod_line_request_output(pwdn, GPIO_CONSUMER, board.pwdn_value) < 0) {
            LOG_Error("CamInitialize", __LINE__, LOG_TAG, "Failed to request PWDN GPIO\n");
            return false;
        }
    }

    // The reset line is requested high. With rst_need it is held low for 1 ms first, then raised,
    // and the code waits 100 ms before any register access.
    if (board.gpio.reset_num >= 0) {
        LOG_Info("CamInitialize", __LINE__, LOG_TAG, "Get GPIO RST %d:\n", board.gpio.reset_num);
        gpiod_line *reset = gpiod_chip_get_line(psCam->rst_gpio_chip, board.gpio.reset_num);
        if (!reset) {
            LOG_Error("CamInitialize", __LINE__, LOG_TAG, "Failed get Reset GPIO\n");
            return false;
        }
        if (gpiod_line_request_output(reset, GPIO_CONSUMER, 1) < 0) {
            LOG_Error("CamInitialize", __LINE__, LOG_TAG, "Failed to request Reset GPIO\n");
            return false;
        }
        if (board.rst_need) {
            LOG_Info("CamInitialize", __LINE__, LOG_TAG, "Set reset GPIO to LOW\n");
            if (gpiod_line_set_value(reset, 0) < 0) {
                LOG_Error("CamInitialize", __LINE__, LOG_TAG, "Failed to set Reset GPIO to LOW\n");
                return false;
            }
            sensor_usleep(1000);
        }
        LOG_Info("CamInitialize", __LINE__, LOG_TAG, "Set reset GPIO to HIGH\n");
        if (gpiod_line_set_value(reset, 1) < 0) {
            LOG_Error("CamInitialize", __LINE__, LOG_TAG, "Failed to set Reset GPIO to HIGH\n");
            return false;
        }
        sensor_usleep(100000);
    }

    // The multiplexer must point at this sensor before the chip ID read below, which goes over the
    // bus it switches.
    if (board.mux_need && !RezozMxGpioSet(psCam))
        return false;

    psCam->i2c_dev.fd = PLATFORM_Open(board.i2c_dev_path, O_RDWR);
    if (psCam->i2c_dev.fd < 0) {
        LOG_Error("CamInitialize", __LINE__, LOG_TAG, "Failed to open I2C device: \"%s\", err = %d\n",
                  board.i2c_dev_path, errno);
        return false;
    }

    // The chip ID check is the last step of bring-up. A failed read, or any value other than
    // sensorChipId, fails the whole bring-up even though every device before it opened.
    QOV_UINT16 chipVersion = 0;
    const QOV_RESULT ret = sensor_i2c_read16(psCam->i2c_dev, psCam->sensorChipIdOffset, &chipVersion);
    if (ret != QOV_SUCCESS || chipVersion != psCam->sensorChipId) {
        LOG_Error("CamInitialize", __LINE__, LOG_TAG,
                  "Failed to ensure that the i2c device has a compatible sensor! ret=%d "
                  "chip_version=0x%x (expect chip 0x%x)\n",
                  ret, chipVersion, psCam->sensorChipId);
        return false;
    }
    return true;
}

// Whether the state's hardware is up; logs the refusal otherwise.
bool initialised(const CAM_STRUCT *psCam, const char *function, unsigned line,
                 const char *message = "sensor not initialised\n")
{
    // A state counts as initialised only when psSensorPhy is set; CamInitialize sets it, and
    // releaseBringUp clears it on failure.
    if (psCam && psCam->psSensorPhy)
        return true;
    LOG_Error(function, line, LOG_TAG, "%s", message);
    return false;
}

}  // namespace

/*-------------------------------------------------------------------------
 * Register access
 *-------------------------------------------------------------------------*/

void sensor_usleep(QOV_UINT32 microseconds) { PLATFORM_Usleep(microseconds); }

// Data is a flat array of records, each addrSize address bytes followed by one value byte. With
// addrSize 2 the records are 3 bytes long, so len 9 holds three registers, and len 8 is rejected
// before anything is sent.
QOV_RESULT sensor_i2c_write8(sensor_i2c_dev i2c, const QOV_UINT8 *data, unsigned int len)
{
    const unsigned int recordSize = i2c.addrSize + 1u;
    // A null array is accepted only with len 0, which selects the chip and writes nothing.
    if (len % recordSize != 0 || (!data && len)) {
        LOG_ERROR("Wrong len of data array, len = %d\n", len);
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    if (!selectChip(i2c.fd, i2c.writeAddr)) {
        LOG_ERROR("Failed to write I2C slave address!\n");
        return QOV_ERROR_I2C_FAILED;
    }
    for (unsigned int index = 0; index < len; index += recordSize) {
        const QOV_UINT8 *record = data + index;
        // With two-byte addresses, a record whose first byte is SENSOR_REG_PAUSE writes nothing
        // and waits record[1] milliseconds instead; with one-byte addresses no record is treated
        // as a pause.
        if (i2c.addrSize > 1 && record[0] == SENSOR_REG_PAUSE) {
            sensor_usleep(record[1] * 1000u);
            continue;
        }
        // Each record is its own transfer. The loop stops at the first short write, so the
        // registers before it stay written.
        const ssize_t written = PLATFORM_Write(i2c.fd, record, recordSize);
        if (written != static_cast<ssize_t>(recordSize)) {
            LOG_ERROR("Failed to write I2C data! write_len = %d, index = %d\n", static_cast<int>(written),
                      index);
            return QOV_ERROR_I2C_FAILED;
        }
    }
    return QOV_SUCCESS;
}

QOV_RESULT sensor_i2c_read8(sensor_i2c_dev i2c, QOV_UINT16 offset, QOV_UINT8 *data)
{
    if (!data)
        return QOV_ERROR_INVALID_ARGUMENT;
    return readRegisters(__func__, i2c, offset, data, 1);
}

// The two bytes read combine high byte first: 0x12 then 0x34 give 0x1234. On failure *data is left
// untouched.
QOV_RESULT sensor_i2c_read16(sensor_i2c_dev i2c, QOV_UINT16 offset, QOV_UINT16 *data)
{
    if (!data)
        return QOV_ERROR_INVALID_ARGUMENT;
    QOV_UINT8 bytes[2];
    const QOV_RESULT ret = readRegisters(__func__, i2c, offset, bytes, 2);
    if (ret == QOV_SUCCESS)
        *data = static_cast<QOV_UINT16>(bytes[0] * 256 + bytes[1]);
    return ret;
}

// This works on a raw descriptor rather than a sensor_i2c_dev. It always sends a two-byte register
// address, and the caller supplies both the log location and the message for a failed chip select.
QOV_RESULT sensor_i2c_fd_read16(int fd, QOV_UINT8 addr, QOV_UINT16 offset, QOV_UINT16 *data,
                                const char *function, const char *tag, const char *selectError)
{
    if (PLATFORM_Ioctl(fd, SENSOR_I2C_SLAVE, reinterpret_cast<void *>(static_cast<uintptr_t>(addr))) < 0) {
        LOG_Error(function, __LINE__, tag, "%s", selectError);
        return QOV_ERROR_I2C_FAILED;
    }
    const QOV_UINT8 address[2] = {static_cast<QOV_UINT8>(offset >> 8), static_cast<QOV_UINT8>(offset)};
    const ssize_t written = PLATFORM_Write(fd, address, sizeof(address));
    const bool addressTaken = written == static_cast<ssize_t>(sizeof(address));
    if (!addressTaken)
        LOG_Warning(function, __LINE__, tag, "Wrote %dB instead of %luB before reading\n",
                    static_cast<int>(written), static_cast<unsigned long>(sizeof(address)));
    // A chip that did not take the register address would answer another register: no read then.
    QOV_UINT8 buffer[2] = {};
    if (!addressTaken || PLATFORM_Read(fd, buffer, sizeof(buffer)) != static_cast<ssize_t>(sizeof(buffer))) {
        LOG_Error(function, __LINE__, tag, "Failed to read I2C at 0x%x\n", offset);
        return QOV_ERROR_FAILURE;
    }
    *data = static_cast<QOV_UINT16>((buffer[0] << 8) | buffer[1]);
    return QOV_SUCCESS;
}

// tableBytes is the table's size in bytes, so the entry count is tableBytes / sizeof(sensor_mode),
// and an index at or beyond that count gives null.
const QOV_UINT8 *SensorModeGetRegisters(sensor_mode *table, const int tableBytes, unsigned int index,
                                        unsigned int *pnRegisters)
{
    if (!table || tableBytes <= 0 || index >= static_cast<unsigned int>(tableBytes) / sizeof(sensor_mode))
        return nullptr;
    sensor_mode &entry = table[index];
    // Every entry's list is walked with the record size stored in the first entry.
    const unsigned int recordSize = table[0].sizeRegisters;
    // The register count is worked out once, on first use, and stored in the entry itself, so
    // later calls return the stored count. Example: with 3-byte records and SENSOR_REG_END at byte
    // 6, the records at bytes 0 and 3 give a count of 2. A list that starts with SENSOR_REG_END
    // keeps a count of 0.
    if (entry.nRegisters == 0 && entry.modeRegisters && recordSize > 0 &&
        entry.modeRegisters[0] != SENSOR_REG_END) {
        QOV_UINT32 count = 0;
        while (entry.modeRegisters[count * recordSize] != SENSOR_REG_END)
            ++count;
        entry.nRegisters = count;
    }
    if (pnRegisters)
        *pnRegisters = entry.nRegisters;
    return entry.modeRegisters;
}

/*-------------------------------------------------------------------------
 * Bring-up and modes
 *-------------------------------------------------------------------------*/

QOV_RESULT CamInitialize(CAM_STRUCT *psCam)
{
    // The descriptor is marked unopened before anything can fail, so the release path never closes
    // descriptor 0 left over from calloc.
    if (!psCam)
        return QOV_ERROR_INVALID_ARGUMENT;
    psCam->i2c_dev.fd = -1;

    board_params board;
    memset(&board, 0, sizeof(board));
    if (GetBoardParameters(psCam->sensorNumOnBoard, &board) != QOV_SUCCESS)
        return QOV_ERROR_DEVICE_FAILED;
    // clk_freq is scaled by 1e6, so a board value of 24 gives a refClock of 24e6.
    psCam->refClock = board.clk_freq * 1e6;

    // The PHY is created before the GPIOs and the bus. Its presence is what every later slot
    // checks, and it is released again by releaseBringUp if bring-up fails.
    psCam->psSensorPhy = SensorPhyInit(psCam->nSensor);
    if (!psCam->psSensorPhy) {
        LOG_ERROR("Failed to create sensor phy!\n");
        return QOV_ERROR_DEVICE_FAILED;
    }
    psCam->psSensorPhy->psConfig = SensorPhyConfigPtr(psCam->nSensor);

    if (!bringUpDevices(psCam, board)) {
        releaseBringUp(psCam);
        return QOV_ERROR_DEVICE_FAILED;
    }
    return QOV_SUCCESS;
}

// nMode packs a configuration in its upper bits and a mode in its low four bits: 0x12 means
// configuration 1, mode 2. That is accepted only if configuration 1 exists in pConfigs and in
// pNumModes, and pNumModes[1] is greater than 2.
QOV_RESULT CamCheckMode(CAM_STRUCT *psCam, QOV_UINT16 nMode)
{
    if (!psCam)
        return QOV_ERROR_INVALID_ARGUMENT;
    const unsigned int config = nMode >> 4;
    const unsigned int mode = nMode & 0xF;
    const unsigned int nConfigs = psCam->uiConfigsSize / sizeof(sensor_mode);
    if (config < nConfigs && config < psCam->uiNumModesSize && psCam->pNumModes &&
        mode < psCam->pNumModes[config])
        return QOV_SUCCESS;
    LOG_ERROR("Mode %d not supported\n", nMode);
    return QOV_ERROR_NOT_SUPPORTED;
}

QOV_RESULT CamSetConfig(CAM_STRUCT *psCam, QOV_UINT16 nMode)
{
    if (!initialised(psCam, __func__, __LINE__))
        return QOV_ERROR_NOT_INITIALISED;
    // currConfig is written before the lookup, so when the lookup fails it keeps the new value;
    // SensorFuncSetMode restores it in that case.
    psCam->currConfig = nMode >> 4;
    unsigned int nRegisters = 0;
    const QOV_UINT8 *list =
        SensorModeGetRegisters(psCam->pConfigs, psCam->uiConfigsSize, psCam->currConfig, &nRegisters);
    if (!list)
        return QOV_ERROR_INVALID_ARGUMENT;
    psCam->currConfReg = list;
    psCam->nConfRegisters = nRegisters;
    return QOV_SUCCESS;
}

/*-------------------------------------------------------------------------
 * Generic slots
 *-------------------------------------------------------------------------*/

QOV_RESULT SensorFuncGetMode(SENSOR_HANDLE hHandle, QOV_UINT16 nIndex, SENSOR_MODE *psModes)
{
    // Unlike SetMode, this works on a state that is not initialised, as long as the mode is valid
    // and both info slots are set.
    CAM_STRUCT *psCam = camOf(hHandle);
    if (!psCam || !psModes)
        return QOV_ERROR_INVALID_ARGUMENT;
    QOV_RESULT ret = CamCheckMode(psCam, nIndex);
    if (ret != QOV_SUCCESS)
        return ret;
    if (!psCam->GetConfInfo || !psCam->GetModeInfo)
        return QOV_ERROR_NOT_SUPPORTED;
    // Both slots fill the same SENSOR_MODE: the configuration's fields first, then the mode's
    // fields on top of them.
    ret = psCam->GetConfInfo(psCam, nIndex, psModes);
    if (ret != QOV_SUCCESS)
        return ret;
    return psCam->GetModeInfo(psCam, nIndex, psModes);
}

QOV_RESULT SensorFuncGetState(SENSOR_HANDLE hHandle, SENSOR_STATUS *psStatus)
{
    CAM_STRUCT *psCam = camOf(hHandle);
    if (!psStatus)
        return QOV_ERROR_INVALID_ARGUMENT;
    // A missing or uninitialised state is still a successful query; the status then reports
    // SENSOR_STATE_UNINITIALISED with mode 0 and no flipping.
    if (!psCam || !psCam->psSensorPhy) {
        LOG_WARNING("sensor not initialised\n");
        SensorStatusFill(psStatus, false, 0, SENSOR_FLIP_NONE, false);
        return QOV_SUCCESS;
    }
    SensorStatusFill(psStatus, true, psCam->ui16CurrentMode, psCam->ui8CurrentFlipping, psCam->bEnabled);
    return QOV_SUCCESS;
}

void SensorStatusFill(SENSOR_STATUS *psStatus, bool bInitialised, QOV_UINT16 ui16Mode,
                      QOV_UINT8 ui8Flipping, bool bEnabled)
{
    // Without initialisation the enabled flag and the passed mode are ignored; otherwise the
    // enabled flag alone chooses between RUNNING and IDLE.
    if (!bInitialised) {
        psStatus->ui16CurrentMode = 0;
        psStatus->ui8Flipping = SENSOR_FLIP_NONE;
        psStatus->eState = SENSOR_STATE_UNINITIALISED;
        return;
    }
    psStatus->ui16CurrentMode = ui16Mode;
    psStatus->ui8Flipping = ui8Flipping;
    psStatus->eState = bEnabled ? SENSOR_STATE_RUNNING : SENSOR_STATE_IDLE;
}

QOV_RESULT SensorFuncSetMode(SENSOR_HANDLE hHandle, QOV_UINT16 nMode, QOV_UINT8 ui8Flipping)
{
    CAM_STRUCT *psCam = camOf(hHandle);
    if (!initialised(psCam, __func__, __LINE__))
        return QOV_ERROR_NOT_INITIALISED;
    QOV_RESULT ret = CamCheckMode(psCam, nMode);
    if (ret != QOV_SUCCESS)
        return ret;
    if (!psCam->GetConfInfo || !psCam->GetModeInfo)
        return QOV_ERROR_NOT_SUPPORTED;

    // A refused mode leaves the current one in force: what the steps below
    // change is restored on failure.
    const SENSOR_MODE savedMode = psCam->currMode;
    const unsigned int savedConfig = psCam->currConfig;
    const QOV_UINT8 *savedConfReg = psCam->currConfReg;
    const QOV_UINT32 savedConfCount = psCam->nConfRegisters;
    const QOV_UINT8 *savedModeReg = psCam->currModeReg;
    const QOV_UINT32 savedModeCount = psCam->nModeRegisters;
    auto restore = [&](QOV_RESULT result) {
        psCam->currMode = savedMode;
        psCam->currConfig = savedConfig;
        psCam->currConfReg = savedConfReg;
        psCam->nConfRegisters = savedConfCount;
        psCam->currModeReg = savedModeReg;
        psCam->nModeRegisters = savedModeCount;
        return result;
    };

    // The steps run in order: configuration info, configuration list, mode list, flipping check,
    // mode info. Only after all of them succeed are the current mode, flipping, focus and exposure
    // changed.
    ret = psCam->GetConfInfo(psCam, nMode, &psCam->currMode);
    if (ret != QOV_SUCCESS)
        return restore(ret);
    ret = CamSetConfig(psCam, nMode);
    if (ret != QOV_SUCCESS)
        return restore(ret);

    // Modes are stored flat, SENSOR_MODES_PER_CONFIG per configuration, so configuration 2, mode 3
    // is entry 2 * SENSOR_MODES_PER_CONFIG + 3 of pModes.
    const unsigned int entry = (nMode >> 4) * SENSOR_MODES_PER_CONFIG + (nMode & 0xF);
    unsigned int nRegisters = 0;
    const QOV_UINT8 *modeList = SensorModeGetRegisters(psCam->pModes, psCam->uiModesSize, entry, &nRegisters);
    if (!modeList)
        return restore(QOV_ERROR_INVALID_ARGUMENT);
    const QOV_UINT8 allowed = psCam->pModes[entry].ui8Flipping;
    // Every requested flip bit must be among the mode's allowed bits. With allowed 0x1 and a
    // request of 0x3, the test 0x3 & ~0x1 leaves 0x2, so the mode is refused.
    if (ui8Flipping & ~allowed) {
        LOG_ERROR("sensor mode does not support selected flipping 0x%x (supports 0x%x)\n", ui8Flipping,
                  allowed);
        return restore(QOV_ERROR_NOT_SUPPORTED);
    }

    // The mode list is stored before GetModeInfo runs, so that slot can read currModeReg and
    // nModeRegisters.
    psCam->currModeReg = modeList;
    psCam->nModeRegisters = nRegisters;
    if (psCam->GetModeInfo(psCam, nMode, &psCam->currMode) != QOV_SUCCESS) {
        LOG_ERROR("failed to get mode %d initial information!\n", nMode);
        return restore(QOV_ERROR_FAILURE);
    }

    psCam->ui8CurrentFlipping = ui8Flipping & allowed;
    psCam->ui16CurrentMode = nMode;
    // A new mode resets focus to the chip's lowest DAC value, and context 0's exposure to a value
    // clamped into the new mode's exposure range.
    psCam->ui16CurrentFocus = static_cast<QOV_UINT16>(psCam->focus_dac_min);
    psCam->ui32Exposure[0] =
        SensorExposureOfLines(&psCam->currMode, SENSOR_MODE_EXPOSURE_LINES, psCam->currMode.ui32ExposureMin);
    return QOV_SUCCESS;
}

// The exposure is lines times flLineTime rounded up, then clamped to the mode's range. Example:
// 100 lines at 12.34 give 1234, which is returned as it is when it lies between ui32ExposureMin
// and ui32ExposureMax.
QOV_UINT32 SensorExposureOfLines(const SENSOR_MODE *psMode, QOV_UINT64 lines, double flLineTime)
{
    const double exposure = std::ceil(static_cast<double>(lines) * flLineTime);
    if (!(exposure > psMode->ui32ExposureMin))  // also a line time that is not a number
        return psMode->ui32ExposureMin;
    if (exposure >= psMode->ui32ExposureMax)
        return psMode->ui32ExposureMax;
    return static_cast<QOV_UINT32>(exposure);
}

QOV_RESULT SensorFuncEnable(SENSOR_HANDLE hHandle)
{
    CAM_STRUCT *psCam = camOf(hHandle);
    if (!initialised(psCam, __func__, __LINE__))
        return QOV_ERROR_NOT_INITIALISED;
    // Enabling twice is refused with WRONG_STATE and changes nothing.
    if (SensorAlreadyEnabled(psCam->bEnabled, psCam->sensorName, __func__, LOG_TAG))
        return QOV_ERROR_WRONG_STATE;
    LOG_INFO("Enabling %s Camera!\n", psCam->sensorName);
    // The flag is set before the PHY is switched on and cleared again only if the switch fails.
    psCam->bEnabled = QOV_TRUE;

    SENSOR_PHY *psPhy = psCam->psSensorPhy;
    psPhy->psGasket->bParallel = QOV_FALSE;
    psPhy->psGasket->uiGasket = psCam->imager;
    // The PHY config pointer is fetched again and given the current mode's oscillator frequency,
    // so SetMode must have run for these values to belong to a real mode.
    psPhy->psConfig = SensorPhyConfigPtr(psCam->nSensor);
    if (psPhy->psConfig)
        psPhy->psConfig->params.mipi_osc_freq = psCam->currMode.ui8MipiOscFreq;

    // Without its gasket and PHY the sensor's frames reach nothing: a
    // failed switch is reported rather than taken for streaming.
    const QOV_RESULT phyRet = SensorPhySwitchOn(psPhy, psCam->currMode.ui8MipiLanes,
                                                psCam->currMode.ui8MipiHsFreqRange, psCam->sensorName,
                                                __func__, LOG_TAG);
    if (phyRet != QOV_SUCCESS) {
        psCam->bEnabled = QOV_FALSE;
        return phyRet;
    }

    // Configuration then mode, both written whatever the first gives; the
    // first failure is reported. The sensor stays streaming (PHY and gasket
    // on, the chip perhaps started), so that Disable or Destroy sends the
    // stop list and releases them.
    QOV_RESULT ret = QOV_SUCCESS;
    // A chip that has no ApplyConfig or ApplyMode slot simply skips that write.
    if (psCam->ApplyConfig)
        ret = psCam->ApplyConfig(psCam);
    if (psCam->ApplyMode) {
        const QOV_RESULT modeRet = psCam->ApplyMode(psCam);
        if (ret == QOV_SUCCESS)
            ret = modeRet;
    }
    // The lists carry exposures of their own: once a mode is selected the
    // chip streams the one the sensor reports.
    if (psCam->currModeReg && psCam->sFuncs.SetExposure) {
        const QOV_RESULT exposureRet = psCam->sFuncs.SetExposure(hHandle, psCam->ui32Exposure[0], 0);
        if (ret == QOV_SUCCESS)
            ret = exposureRet;
    }
    if (ret != QOV_SUCCESS)
        LOG_ERROR("failed to write the configuration and mode of %s\n", psCam->sensorName);
    return ret;
}

QOV_RESULT SensorFuncDestroy(SENSOR_HANDLE hHandle)
{
    CAM_STRUCT *psCam = camOf(hHandle);
    // An uninitialised state is not freed here. Otherwise Disable runs first, so the stop list and
    // PHY switch-off come before the GPIO chips, PHY and descriptor are released; after this the
    // handle is dangling.
    if (!initialised(psCam, __func__, __LINE__))
        return QOV_ERROR_NOT_INITIALISED;
    if (psCam->bEnabled && psCam->sFuncs.Disable)
        psCam->sFuncs.Disable(hHandle);
    if (psCam->csimx_chip)
        gpiod_chip_close(psCam->csimx_chip);
    if (psCam->rst_gpio_chip)
        gpiod_chip_close(psCam->rst_gpio_chip);
    if (psCam->pwdn_gpio_chip)
        gpiod_chip_close(psCam->pwdn_gpio_chip);
    SensorPhyDeinit(psCam->psSensorPhy);
    if (psCam->i2c_dev.fd >= 0)
        PLATFORM_Close(psCam->i2c_dev.fd);
    free(psCam);
    return QOV_SUCCESS;
}

QOV_RESULT SensorFuncGetGainRange(SENSOR_HANDLE hHandle, double *pflMin, double *pflMax,
                                  QOV_UINT8 *puiContexts)
{
    CAM_STRUCT *psCam = camOf(hHandle);
    // Only needs a state, not an initialised one: the range is fixed by the chip description and
    // does not depend on a mode.
    if (!psCam || !pflMin || !pflMax || !puiContexts)
        return QOV_ERROR_INVALID_ARGUMENT;
    *pflMin = psCam->aec_min_gain;
    *pflMax = psCam->aec_max_gain;
    *puiContexts = 0;
    return QOV_SUCCESS;
}

QOV_RESULT SensorFuncGetGain(SENSOR_HANDLE hHandle, double *pflCurrent, QOV_UINT8 ui8Context)
{
    CAM_STRUCT *psCam = camOf(hHandle);
    if (!initialised(psCam, __func__, __LINE__))
        return QOV_ERROR_NOT_INITIALISED;
    // The context is checked against SENSOR_MAX_CONTEXTS before it indexes flGain.
    if (ui8Context >= SENSOR_MAX_CONTEXTS)
        return QOV_ERROR_NOT_SUPPORTED;
    if (!pflCurrent)
        return QOV_ERROR_INVALID_ARGUMENT;
    *pflCurrent = psCam->flGain[ui8Context];
    return QOV_SUCCESS;
}

QOV_RESULT SensorFuncGetExposureRange(SENSOR_HANDLE hHandle, QOV_UINT32 *pui32Min,
                                      QOV_UINT32 *pui32Max, QOV_UINT8 *pui8Contexts)
{
    CAM_STRUCT *psCam = camOf(hHandle);
    if (!initialised(psCam, __func__, __LINE__))
        return QOV_ERROR_NOT_INITIALISED;
    if (!pui32Min || !pui32Max || !pui8Contexts)
        return QOV_ERROR_INVALID_ARGUMENT;
    *pui32Min = psCam->currMode.ui32ExposureMin;
    *pui32Max = psCam->currMode.ui32ExposureMax;
    *pui8Contexts = 0;
    return QOV_SUCCESS;
}

QOV_RESULT SensorFuncGetExposure(SENSOR_HANDLE hHandle, QOV_UINT32 *pui32Exposure,
                                 QOV_UINT8 ui8Context)
{
    CAM_STRUCT *psCam = camOf(hHandle);
    if (!initialised(psCam, __func__, __LINE__))
        return QOV_ERROR_NOT_INITIALISED;
    if (ui8Context >= SENSOR_MAX_CONTEXTS)
        return QOV_ERROR_NOT_SUPPORTED;
    if (!pui32Exposure)
        return QOV_ERROR_INVALID_ARGUMENT;
    *pui32Exposure = psCam->ui32Exposure[ui8Context];
    return QOV_SUCCESS;
}

/*-------------------------------------------------------------------------
 * Bodies of chip slots
 *-------------------------------------------------------------------------*/

QOV_RESULT SensorFuncDisable(SENSOR_HANDLE hHandle, const QOV_UINT8 *disableRegs, const QOV_UINT16 length)
{
    CAM_STRUCT *psCam = camOf(hHandle);
    // Disabling a state that is not enabled is a successful no-op, which lets Destroy and repeated
    // calls reach here freely.
    if (!psCam || !psCam->bEnabled)
        return QOV_SUCCESS;
    if (!initialised(psCam, __func__, __LINE__))
        return QOV_ERROR_NOT_INITIALISED;
    LOG_INFO("Disabling %s camera\n", psCam->sensorName);
    // The flag is cleared before the stop list is sent, and the result of that write is ignored,
    // so the sensor counts as disabled even if the chip never received the list.
    psCam->bEnabled = QOV_FALSE;
    sensor_i2c_write8(psCam->i2c_dev, disableRegs, length);

    CI_GASKET_INFO info;
    memset(&info, 0, sizeof(info));
    // The gasket counters are only logged; failing to read them does not stop the PHY switch-off
    // below.
    if (CI_GasketGetInfo(&info, psCam->imager, psCam->psSensorPhy->psConnection) != QOV_SUCCESS) {
        LOG_ERROR("failed to get information about gasket %u\n", psCam->imager);
    } else {
        LOG_INFO("%s (MIPI) - frame count %u\n", (info.eType & 1) ? "enabled" : "disabled",
                 info.ui32FrameCount);
        LOG_INFO("Gasket MIPI FIFO %u - Enabled lanes %u\n", info.ui8MipiFifoFull, info.ui8MipiEnabledLanes);
        LOG_INFO("Gasket CRC Error 0x%x\n       HDR Error 0x%x\n       ECC Error 0x%x\n       ECC "
                 "Correted 0x%x\n       SOT Error Count 0x%x\n",
                 info.ui8MipiCrcError, info.ui8MipiHdrError, info.ui8MipiEccError, info.ui8MipiEccCorrected,
                 info.ui16MipiSotErrorCnt);
    }

    // The last argument is the current mode's frame rate, which SensorPhySwitchOff uses to wait
    // out one frame before shutting the PHY down.
    SensorPhySwitchOff(psCam->psSensorPhy, psCam->nSensor, psCam->currMode.flFrameRate);
    return QOV_SUCCESS;
}

bool SensorAlreadyEnabled(bool bEnabled, const char *pszName, const char *function, const char *tag)
{
    // The tag and function come from the calling driver, so the error is logged under the caller's
    // name; the return value is the flag passed in.
    if (bEnabled)
        LOG_Error(function, __LINE__, tag, "%s is already enabled\n", pszName);
    return bEnabled;
}

QOV_RESULT SensorPhySwitchOn(SENSOR_PHY *psPhy, QOV_UINT8 ui8Lanes, QOV_UINT8 ui8HsFreqRange,
                             const char *pszName, const char *function, const char *tag)
{
    const QOV_RESULT ret = SensorPhyCtrl(psPhy, QOV_TRUE, ui8Lanes, ui8HsFreqRange, 0);
    if (ret == QOV_SUCCESS)
        return QOV_SUCCESS;
    LOG_Error(function, __LINE__, tag, "failed to switch on the sensor phy of %s\n", pszName);
    // A negative result leads to a switch-off and is mapped to DEVICE_FAILED; a positive failure
    // code is passed up unchanged, without a switch-off.
    if (ret < 0)  // the gasket was acquired but the PHY refused: give the gasket back
        SensorPhyCtrl(psPhy, QOV_FALSE, 0, 0, 0);
    return ret < 0 ? QOV_ERROR_DEVICE_FAILED : ret;
}

void SensorPhySwitchOff(SENSOR_PHY *psPhy, sensor_num nSensor, double flFrameRate)
{
    // At 30 frames per second the wait is 1e6 / 30, about 33333 microseconds; a zero or negative
    // rate skips the wait.
    if (flFrameRate > 0)
        sensor_usleep(SensorToU32(1e6 / flFrameRate));
    // The config pointer is fetched again before the switch-off, as SensorFuncEnable does before
    // the switch-on.
    psPhy->psConfig = SensorPhyConfigPtr(nSensor);
    SensorPhyCtrl(psPhy, QOV_FALSE, 0, 0, 0);
}

QOV_RESULT SensorFuncSetExposure(SENSOR_HANDLE hHandle, QOV_UINT32 ui32Current, QOV_UINT8 ui8Context,
                                 QOV_UINT8 *exposureRegs, const QOV_UINT16 length, const QOV_UINT8 firstExpReg)
{
    CAM_STRUCT *psCam = camOf(hHandle);
    if (!initialised(psCam, __func__, __LINE__))
        return QOV_ERROR_NOT_INITIALISED;
    if (ui8Context >= SENSOR_MAX_CONTEXTS)
        return QOV_ERROR_NOT_SUPPORTED;
    // The template must reach past firstExpReg, because ComputeExposure writes from that byte
    // onward.
    if (!exposureRegs || firstExpReg >= length) {
        LOG_ERROR("exposure register template is NULL or shorter than %u bytes\n", firstExpReg + 1u);
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    psCam->ui32Exposure[ui8Context] = ui32Current;
    // ComputeExposure fills the value bytes in the caller's template from firstExpReg on; then the
    // whole template, address bytes included, is sent as write8 records.
    if (psCam->ComputeExposure)
        psCam->ComputeExposure(psCam, ui8Context, exposureRegs + firstExpReg);
    // The value stays stored as asked; a failed transfer is reported.
    return sensor_i2c_write8(psCam->i2c_dev, exposureRegs, length);
}

QOV_RESULT SensorFuncSetGain(SENSOR_HANDLE hHandle, double flGain, QOV_UINT8 ui8Context, QOV_UINT8 *gainRegs,
                             const QOV_UINT16 length, const QOV_UINT8 firstGainReg)
{
    CAM_STRUCT *psCam = camOf(hHandle);
    if (!initialised(psCam, __func__, __LINE__, "sensor is not initialised\n"))
        return QOV_ERROR_NOT_INITIALISED;
    if (ui8Context >= SENSOR_MAX_CONTEXTS)
        return QOV_ERROR_NOT_SUPPORTED;
    // Same contract as SensorFuncSetExposure: the gain bytes start at firstGainReg, and the whole
    // template is written afterwards.
    if (!gainRegs || firstGainReg >= length) {
        LOG_ERROR("gain register template is NULL or shorter than %u bytes\n", firstGainReg + 1u);
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    psCam->flGain[ui8Context] = flGain;
    if (psCam->ComputeGains)
        psCam->ComputeGains(flGain, gainRegs + firstGainReg);
    // The value stays stored as asked; a failed transfer is reported.
    return sensor_i2c_write8(psCam->i2c_dev, gainRegs, length);
}

/*-------------------------------------------------------------------------
 * Chip drivers on the base
 *-------------------------------------------------------------------------*/

CAM_STRUCT *SensorCamAlloc(const SENSOR_CHIP *psChip, sensor_num nSensor, QOV_UINT8 ui8BoardPosition)
{
    // calloc leaves every field zero; the lines below fill in only what the chip description
    // supplies.
    CAM_STRUCT *psCam = static_cast<CAM_STRUCT *>(calloc(1, sizeof(CAM_STRUCT)));
    if (!psCam)
        return nullptr;

    SENSOR_FUNCS &f = psCam->sFuncs;
    f.GetMode = SensorFuncGetMode;
    f.GetState = SensorFuncGetState;
    f.SetMode = SensorFuncSetMode;
    f.Enable = SensorFuncEnable;
    // Disable, GetInfo, SetGain, SetExposure and the focus slots come straight from the chip. The
    // chip versions usually wrap the SensorFunc bodies below, passing in their own register
    // templates.
    f.Disable = psChip->Disable;
    f.Destroy = SensorFuncDestroy;
    f.GetInfo = psChip->GetInfo;
    f.GetGainRange = SensorFuncGetGainRange;
    f.GetCurrentGain = SensorFuncGetGain;
    f.SetGain = psChip->SetGain;
    f.GetExposureRange = SensorFuncGetExposureRange;
    f.GetExposure = SensorFuncGetExposure;
    f.SetExposure = psChip->SetExposure;
    f.GetFocusRange = psChip->GetFocusRange;
    f.GetCurrentFocus = psChip->GetCurrentFocus;
    f.SetFocus = psChip->SetFocus;

    psCam->pConfigs = psChip->configs;
    psCam->uiConfigsSize = psChip->configsSize;
    psCam->pModes = psChip->modes;
    psCam->uiModesSize = psChip->modesSize;
    psCam->pNumModes = psChip->numModes;
    psCam->uiNumModesSize = psChip->numModesSize;
    psCam->pHsFreqRange = psChip->hsFreqRange;
    psCam->focus_dac_min = psChip->focusDacMin;
    psCam->ui16CurrentFocus = psChip->initialFocus;

    psCam->ApplyConfig = psChip->ApplyConfig;
    psCam->ApplyMode = psChip->ApplyMode;
    psCam->GetConfInfo = psChip->GetConfInfo;
    psCam->GetModeInfo = psChip->GetModeInfo;
    psCam->ComputeExposure = psChip->ComputeExposure;
    psCam->ComputeGains = psChip->ComputeGains;

    psCam->nSensor = nSensor;
    // The name is copied, and cut to fit sensorName if it is too long.
    snprintf(psCam->sensorName, sizeof(psCam->sensorName), "%s", psChip->name);
    psCam->imager = static_cast<QOV_UINT8>(GetImagerNum(nSensor));
    psCam->sensorNumOnBoard = ui8BoardPosition;
    // The descriptor starts at -1 so that a failed start never closes descriptor 0; the same
    // address is used for reads and writes.
    psCam->i2c_dev.fd = -1;
    psCam->i2c_dev.writeAddr = psChip->i2cAddr;
    psCam->i2c_dev.readAddr = psChip->i2cAddr;
    psCam->i2c_dev.addrSize = psChip->addrSize;
    psCam->sensorChipIdOffset = psChip->chipIdReg;
    psCam->sensorChipId = psChip->chipId;
    psCam->aec_min_gain = psChip->minGain;
    psCam->aec_max_gain = psChip->maxGain;
    psCam->flGain[0] = psChip->minGain;  // the other contexts start at 0.0, every exposure at 0
    return psCam;
}

QOV_RESULT SensorCamStart(CAM_STRUCT *psCam, SENSOR_HANDLE *phHandle)
{
    // On failure CamInitialize has already released what it opened; only the memory is left, so it
    // is freed here and the handle set to null.
    if (CamInitialize(psCam) != QOV_SUCCESS) {
        free(psCam);
        *phHandle = nullptr;
        return QOV_ERROR_DEVICE_FAILED;
    }
    *phHandle = &psCam->sFuncs;
    return QOV_SUCCESS;
}

QOV_RESULT SensorChipCreate(const SENSOR_CHIP *psChip, SENSOR_HANDLE *phHandle, sensor_num nSensor,
                            QOV_UINT8 ui8BoardPosition, const char *function, const char *tag)
{
    // A null output pointer is checked first, before anything is allocated.
    if (!phHandle) {
        LOG_Error(function, __LINE__, tag, "phHandle is NULL\n");
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    CAM_STRUCT *psCam = SensorCamAlloc(psChip, nSensor, ui8BoardPosition);
    if (!psCam) {
        LOG_Error(function, __LINE__, tag, "failed to allocate the sensor state\n");
        return QOV_ERROR_NO_MEMORY;
    }
    return SensorCamStart(psCam, phHandle);
}

QOV_RESULT SensorInfoFill(CAM_STRUCT *psCam, SENSOR_INFO *psInfo, MOSAICType eBayer,
                          const char *pszName, QOV_UINT8 ui8Imager, const SENSOR_INFO_LOG *psLog)
{
    // Needs an initialised state, but a failed chip ID read is not an error: the version then
    // reads "not-verified" and success is still returned.
    if (!psCam->psSensorPhy) {
        LOG_Error(psLog->function, __LINE__, psLog->tag, "sensor not initialised\n");
        return QOV_ERROR_NOT_INITIALISED;
    }
    psInfo->eBayerOriginal = eBayer;
    psInfo->eBayerEnabled = eBayer;
    snprintf(psInfo->pszSensorName, sizeof(psInfo->pszSensorName), "%s", pszName);

    // psLog->reading is both the message logged before the read and the switch for the later logs;
    // readAsInfo only lowers the level of the message on success.
    if (psLog->reading)
        LOG_Warning(psLog->function, __LINE__, psLog->tag, "%s", psLog->reading);
    QOV_UINT16 chipId = 0;
    if (sensor_i2c_read16(psCam->i2c_dev, psCam->sensorChipIdOffset, &chipId) == QOV_SUCCESS) {
        // The version string is the chip ID in lowercase hex, with no padding.
        snprintf(psInfo->pszSensorVersion, sizeof(psInfo->pszSensorVersion), "0x%x", chipId);
        if (psLog->reading && psLog->readAsInfo)
            LOG_Info(psLog->function, __LINE__, psLog->tag, "Read device ID %s\n", psInfo->pszSensorVersion);
        else if (psLog->reading)
            LOG_Warning(psLog->function, __LINE__, psLog->tag, "Read device ID %s\n",
                        psInfo->pszSensorVersion);
    } else {
        if (psLog->reading)
            LOG_Warning(psLog->function, __LINE__, psLog->tag, "Did not read device ID\n");
        snprintf(psInfo->pszSensorVersion, sizeof(psInfo->pszSensorVersion), "not-verified");
    }
    psInfo->ui8Imager = ui8Imager;
    psInfo->fNumber = 1.2;
    psInfo->flReadNoise = 5.0;
    psInfo->bBackFacing = QOV_TRUE;
    return QOV_SUCCESS;
}

MOSAICType SensorFlippedRGGB(QOV_UINT8 ui8Flipping)
{
    static const MOSAICType kMosaic[4] = {MOSAIC_RGGB, MOSAIC_GRBG, MOSAIC_GBRG, MOSAIC_BGGR};
    // The flip bits, masked with SENSOR_FLIP_BOTH, index the four Bayer orders, so each flip
    // setting picks the order the sensor would then deliver.
    return kMosaic[ui8Flipping & SENSOR_FLIP_BOTH];
}

QOV_RESULT SensorNoConfig(CAM_STRUCT *) { return QOV_SUCCESS; }

QOV_RESULT SensorNoConfInfo(CAM_STRUCT *, QOV_UINT16, SENSOR_MODE *) { return QOV_SUCCESS; }
