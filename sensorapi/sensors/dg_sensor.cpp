// Sensor 0, "IIF Datagen": plays a JUX file (one frame or a video) into the
// ISP through its internal data generator, so that the pipeline can run
// without a sensor. One fixed mode derived from the file; frames are sent
// one by one with Insert and waited for with WaitProcessed.
//
// Frames are read by the simulation image stream, packed by the frame
// converter into the parallel wire format and handed to the generator on a
// driver connection the caller provides (IIFDG_ExtendedSetConnection).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sys/types.h>

#include "ci/ci_api.h"
#include "ci/ci_converter.h"
#include "ci/ci_datagen.h"
#include "sensorapi/sensorapi.h"
#include "sensors/sensor_drivers.h"
#include "sim_image/sim_image.h"
#include "vezaracommon/userlog.h"

// Tag under which this driver logs every message, including the extension functions' refusals,
// which are logged under the calling function's name and line.
#define LOG_TAG "IntDG_SENSOR"

namespace {

// The generator has no clock of its own to report: the mode claims a fixed
// frame rate.
constexpr double kFrameRate = 11.0;
// Reported by GetInfo as the sensor name, and quoted when an extension function is given a handle
// that another driver filled.
constexpr const char *kSensorName = "IIF Datagen";

}  // namespace

// State of one Datagen sensor. IIFDG_Create allocates it zeroed, so the gasket, generator,
// blanking, exposure and frame number all start at 0; IIFDG_Destroy frees it. The extension
// functions write the settings fields, and Enable copies them into a newly created generator.
typedef struct _iifdgcam_struct {
    SENSOR_FUNCS sFuncs;         // first: the handle is the address of the state
    CI_CONNECTION *pConnection;  // the caller's, not owned
    CI_DATAGEN *pDatagen;        // from Enable to Disable
    CI_CONVERTER sConverter;
    QOV_UINT8 ui8Mode;               // always 0
    QOV_UINT32 ui32CurrentExposure;  // microseconds; 0: not chosen yet
    char *pszFilename;               // owned copy; null when none
    sSimImageIn sImage;              // the open JUX source
    // Set to the file's frame count by SetSourceFile and lowered by SetFrameCap; 0 makes a video
    // wrap at the file's own frame count.
    QOV_UINT32 ui32FrameCount;       // the frame cap: video wraps there
    QOV_UINT32 ui32FrameNoToLoad;    // file frame of the next insertion
    // Create sets it to 1. It is read by Enable to allocate frames and by Disable to take the same
    // number back.
    QOV_UINT32 ui32BuffersCount;     // generator frames allocated by Enable
    QOV_BOOL8 bIsVideo;
    QOV_UINT8 ui8IIFDG;   // which internal data generator
    QOV_UINT8 ui8Gasket;  // the gasket the frames enter
    // Stored cut to 16 bits. Both values are added to the frame sizes in the mode totals and
    // written into every inserted frame.
    QOV_UINT16 ui16HBlanking;
    QOV_UINT16 ui16VBlanking;
    // Copied into the generator only at Enable, so a change shows at the next Enable.
    QOV_BOOL8 bPreload;
    // Staging buffer of one frame: the generator's frames are mapped
    // write-only, so a frame is converted here and copied over. Kept from
    // the first insertion to Disable, so that insertions do not allocate.
    void *pStaging;
    // Bytes allocated at pStaging, or 0 when there is none. It only grows between insertions.
    QOV_UINT32 ui32StagingSize;
} IIFDG_CAM;

// Declared ahead so that extendedCam can recognise this driver's handles by comparing their
// GetMode slot with this function.
static QOV_RESULT IIFDG_GetMode(SENSOR_HANDLE hHandle, QOV_UINT16 nIndex, SENSOR_MODE *psModes);

namespace {

// The handle is the address of sFuncs, the first field, so the same address is the state. Nothing
// is checked here: the sensor API slots are reached only through the handle that IIFDG_Create
// filled.
IIFDG_CAM *camOf(SENSOR_HANDLE hHandle)
{
    return reinterpret_cast<IIFDG_CAM *>(hHandle);
}

// The state behind a handle given to an extension function: null for a
// null handle, or for a handle that does not belong to this driver (its
// state would be some other driver's).
IIFDG_CAM *extendedCam(SENSOR_HANDLE hHandle, const char *function, unsigned line, QOV_RESULT *pRet)
{
    if (!hHandle) {
        LOG_Error(function, line, LOG_TAG, "NULL handle given\n");
        *pRet = QOV_ERROR_NOT_INITIALISED;
        return nullptr;
    }
    // A handle whose GetMode slot is some other function was filled by another driver's Create.
    // Its state has another layout, so reading it as IIFDG_CAM is refused with
    // QOV_ERROR_INVALID_ARGUMENT.
    if (hHandle->GetMode != IIFDG_GetMode) {
        LOG_Error(function, line, LOG_TAG, "handle given is not the one of sensor '%s'\n", kSensorName);
        *pRet = QOV_ERROR_INVALID_ARGUMENT;
        return nullptr;
    }
    *pRet = QOV_SUCCESS;
    return camOf(hHandle);
}

// Passes the extension function's name and line, so a refusal is logged where it happened and the
// result lands in the caller's variable.
#define EXTENDED_CAM(handle, ret) extendedCam((handle), __func__, __LINE__, &(ret))

// Maps the file's colour model to the ISP mosaic. Any other model gives QOV_ERROR_NOT_SUPPORTED
// with *peMosaic left as it was.
QOV_RESULT bayerOrder(sSimImageColourModel eModel, MOSAICType *peMosaic)
{
    switch (eModel) {
    case SimImage_RGGB:
        *peMosaic = MOSAIC_RGGB;
        return QOV_SUCCESS;
    case SimImage_GRBG:
        *peMosaic = MOSAIC_GRBG;
        return QOV_SUCCESS;
    case SimImage_GBRG:
        *peMosaic = MOSAIC_GBRG;
        return QOV_SUCCESS;
    case SimImage_BGGR:
        *peMosaic = MOSAIC_BGGR;
        return QOV_SUCCESS;
    default:
        return QOV_ERROR_NOT_SUPPORTED;
    }
}

// The largest frames the generator sends, as the driver reports them: as
// wide as the gasket takes (the widest gasket when `anyGasket`, whose number
// is then given back) and as tall as the tallest context takes. Without a
// connection to ask, the mode's 16-bit sizes.
struct FrameLimits {
    // 0xFFFF is the largest size the mode's 16-bit width and height can carry. It stays as the
    // limit when there is no connection, or when no gasket or context is reported.
    QOV_UINT32 ui32Width = 0xFFFF;
    QOV_UINT32 ui32Height = 0xFFFF;
    QOV_UINT8 ui8Gasket = 0;
};

FrameLimits frameLimits(const IIFDG_CAM *psCam, bool anyGasket)
{
    FrameLimits limits;
    limits.ui8Gasket = psCam->ui8Gasket;
    if (!psCam->pConnection)
        return limits;
    const CI_HWINFO &hw = psCam->pConnection->sHWInfo;
    // std::size caps the reported imager count at the array length, so the loop never reads past
    // gasket_aMaxWidth.
    const unsigned gaskets = std::min<unsigned>(hw.config_ui8NImagers, std::size(hw.gasket_aMaxWidth));
    if (anyGasket) {
        QOV_UINT32 widest = 0;
        for (unsigned g = 0; g < gaskets; g++) {
            // The strict comparison keeps the first of equally wide gaskets. For example, widths
            // 4096, 2048, 4096 give a limit of 4096 on gasket 0.
            if (hw.gasket_aMaxWidth[g] > widest) {
                widest = hw.gasket_aMaxWidth[g];
                limits.ui8Gasket = (QOV_UINT8)g;
            }
        }
        // With no gasket reported, the width stays at 0xFFFF and the gasket stays the one already
        // set.
        if (gaskets > 0)
            limits.ui32Width = widest;
    } else if (psCam->ui8Gasket < gaskets) {
        // A gasket number beyond those reported keeps the 16-bit default width.
        limits.ui32Width = hw.gasket_aMaxWidth[psCam->ui8Gasket];
    }
    const unsigned contexts = std::min<unsigned>(hw.config_ui8NContexts, std::size(hw.context_aMaxHeight));
    // The height limit is that of the tallest context; with no context reported, 0xFFFF stays.
    if (contexts > 0) {
        limits.ui32Height = 0;
        for (unsigned c = 0; c < contexts; c++)
            limits.ui32Height = std::max<QOV_UINT32>(limits.ui32Height, hw.context_aMaxHeight[c]);
    }
    return limits;
}

// Refuses the loaded file when its frames are larger than the generator
// sends (see frameLimits): against the gasket set when `anyGasket` is false,
// otherwise against the widest, since the gasket is chosen after the file. A
// file that does not fit would otherwise fail only at the first insertion,
// or with its sizes cut to 16 bits in the mode.
QOV_RESULT checkFrameSize(const IIFDG_CAM *psCam, bool anyGasket, const char *function, unsigned line)
{
    // With no file loaded there is nothing to measure. SetSourceFile and Enable check again once a
    // file is there.
    if (!psCam->pszFilename)
        return QOV_SUCCESS;
    const FrameLimits limits = frameLimits(psCam, anyGasket);
    const SimImageInfo &info = psCam->sImage.info;
    // Both sizes must fit. For example, a 4000x3000 file against limits of 4096 wide and 2160 high
    // is refused for its height.
    if (info.ui32Width <= limits.ui32Width && info.ui32Height <= limits.ui32Height)
        return QOV_SUCCESS;
    LOG_Error(function, line, LOG_TAG,
              "frames of %ux%u in '%s' are larger than the data generator takes: at most %u pixels wide on "
              "gasket %u and %u lines high\n",
              (unsigned)info.ui32Width, (unsigned)info.ui32Height, psCam->pszFilename, (unsigned)limits.ui32Width,
              (unsigned)limits.ui8Gasket, (unsigned)limits.ui32Height);
    return QOV_ERROR_NOT_SUPPORTED;
}

// The parallel wire carries 10 or 12 bits: a file of at most 10 bits travels
// at 10, one of 11 or 12 at 12. Deeper files keep their depth (and are
// refused by Enable).
QOV_UINT8 wireDepth(QOV_UINT8 ui8FileDepth)
{
    // Depths 8 and 10 travel at 10, 11 and 12 at 12. A 14-bit file keeps 14, which Enable's check
    // on depths above 12 then refuses.
    if (ui8FileDepth <= 10)
        return 10;
    if (ui8FileDepth <= 12)
        return 12;
    return ui8FileDepth;
}

#define CHECK_FRAME_SIZE(cam, anyGasket) checkFrameSize((cam), (anyGasket), __func__, __LINE__)

// Leaves pDatagen null, so the sequence Disable then Destroy destroys the generator only once, and
// GetState reports uninitialised afterwards.
void destroyDatagen(IIFDG_CAM *psCam)
{
    if (psCam->pDatagen)
        CI_DatagenDestroy(psCam->pDatagen);
    psCam->pDatagen = nullptr;
}

// Resetting the size to 0 makes the next Insert allocate again, whatever frame size it meets.
void freeStaging(IIFDG_CAM *psCam)
{
    free(psCam->pStaging);
    psCam->pStaging = nullptr;
    psCam->ui32StagingSize = 0;
}

}  // namespace

/*-------------------------------------------------------------------------
 * Sensor operations
 *-------------------------------------------------------------------------*/

static QOV_RESULT IIFDG_GetMode(SENSOR_HANDLE hHandle, QOV_UINT16 nIndex, SENSOR_MODE *psModes)
{
    // Describes the single mode from the loaded file. It reports no flipping, an exposure range of
    // 0 to 0 and 0 MIPI lanes, since frames enter on the parallel format.
    IIFDG_CAM *psCam = camOf(hHandle);
    if (nIndex != 0) {
        LOG_ERROR("only supports mode 0\n");
        return QOV_ERROR_OUT_OF_RANGE;
    }
    // The mode's sizes and depth come from the file, so without a file the answer is
    // QOV_ERROR_WRONG_STATE. GetExposureRange, GetExposure and SetExposure inherit this refusal.
    if (!psCam->pszFilename) {
        LOG_ERROR("must specify the source JUX file before getMode\n");
        return QOV_ERROR_WRONG_STATE;
    }
    const SimImageInfo &info = psCam->sImage.info;
    // shallower files are scaled up to the wire's depth, which is what the ISP receives
    psModes->ui8BitDepth = wireDepth(info.ui8BitDepth);
    // The sizes are cut to 16 bits. SetSourceFile checks the file against frameLimits, whose
    // defaults are 0xFFFF when no connection is there to ask.
    psModes->ui16Width = (QOV_UINT16)info.ui32Width;
    psModes->ui16Height = (QOV_UINT16)info.ui32Height;
    // Totals add the blanking set so far. For example, a 640x480 file with blanking 40 and 20
    // gives totals of 680 and 500.
    psModes->ui16HorizontalTotal = (QOV_UINT16)(info.ui32Width + psCam->ui16HBlanking);
    psModes->ui16VerticalTotal = (QOV_UINT16)(info.ui32Height + psCam->ui16VBlanking);
    psModes->ui8SupportFlipping = SENSOR_FLIP_NONE;
    psModes->ui32ExposureMin = 0;
    psModes->ui32ExposureMax = 0;
    psModes->ui8MipiLanes = 0;
    psModes->flFrameRate = kFrameRate;
    // pixels per second
    psModes->flPixelRate = (double)psModes->ui16HorizontalTotal * psModes->ui16VerticalTotal * kFrameRate;
    return QOV_SUCCESS;
}

static QOV_RESULT IIFDG_GetState(SENSOR_HANDLE hHandle, SENSOR_STATUS *psStatus)
{
    // The state is derived, not stored. It is uninitialised until Enable has created a generator
    // while a file is loaded, idle while that generator is not started, and running once it is.
    IIFDG_CAM *psCam = camOf(hHandle);
    psStatus->ui16CurrentMode = psCam->ui8Mode;
    psStatus->ui8Flipping = SENSOR_FLIP_NONE;
    psStatus->eState = SENSOR_STATE_UNINITIALISED;
    if (psCam->pDatagen && psCam->pszFilename) {
        psStatus->eState = SENSOR_STATE_IDLE;
        if (CI_DatagenIsStarted(psCam->pDatagen))
            psStatus->eState = SENSOR_STATE_RUNNING;
    }
    return QOV_SUCCESS;
}

// Stores nothing: mode 0 without flips is the only mode, so this call only validates.
static QOV_RESULT IIFDG_SetMode(SENSOR_HANDLE hHandle, QOV_UINT16 nMode, QOV_UINT8 ui8Flipping)
{
    (void)hHandle;
    if (nMode != 0) {
        LOG_ERROR("supports only mode 0!\n");
        return QOV_ERROR_OUT_OF_RANGE;
    }
    if (ui8Flipping != SENSOR_FLIP_NONE) {
        LOG_ERROR("cannot enable flipping!\n");
        return QOV_ERROR_NOT_SUPPORTED;
    }
    return QOV_SUCCESS;
}

static QOV_RESULT IIFDG_Enable(SENSOR_HANDLE hHandle)
{
    IIFDG_CAM *psCam = camOf(hHandle);
    // The connection comes from ExtendedSetConnection and the file from ExtendedSetSourceFile, in
    // either order.
    if (!psCam->pszFilename || !psCam->pConnection) {
        LOG_ERROR("selecting a connection and an input file is needed before "
                  "enabling the sensor!\n");
        return QOV_ERROR_NOT_INITIALISED;
    }
    // the connection may have come after the file
    QOV_RESULT ret = CHECK_FRAME_SIZE(psCam, false);
    if (ret != QOV_SUCCESS)
        return ret;
    // Each Enable plays from file frame 0 again. A generator left from before is destroyed first,
    // so only one generator holds frames on the connection.
    psCam->ui32FrameNoToLoad = 0;
    destroyDatagen(psCam);

    ret = CI_DatagenCreate(&psCam->pDatagen, psCam->pConnection);
    if (ret != QOV_SUCCESS) {
        LOG_ERROR("failed to create datagen object! Can HW support it?\n");
        psCam->pDatagen = nullptr;
        return ret;
    }

    CI_DATAGEN *pDatagen = psCam->pDatagen;
    const SimImageInfo &info = psCam->sImage.info;
    // All generator settings are written before any frame is allocated and before the start. From
    // here on, every failure destroys the generator and leaves pDatagen null, so GetState reports
    // uninitialised again.
    pDatagen->ui8Gasket = psCam->ui8Gasket;
    pDatagen->ui8IIFDGIndex = psCam->ui8IIFDG;
    pDatagen->eFormat = CI_DGFMT_PARALLEL;
    pDatagen->bPreload = psCam->bPreload;
    pDatagen->ui8FormatBitdepth = wireDepth(info.ui8BitDepth);
    // Only files deeper than 12 bits reach this refusal, because wireDepth keeps their depth.
    if (pDatagen->ui8FormatBitdepth > 12) {
        LOG_ERROR("input bit depth %d isn't supported (PARALLEL max is 12b)\n", (int)info.ui8BitDepth);
        destroyDatagen(psCam);
        return QOV_ERROR_NOT_SUPPORTED;
    }
    if (bayerOrder(info.eColourModel, &pDatagen->eBayerMosaic) != QOV_SUCCESS) {
        LOG_ERROR("un-expected input format!\n");
        destroyDatagen(psCam);
        return QOV_ERROR_NOT_SUPPORTED;
    }

    // The converter packs to the wire depth, not the file's depth. For example, an 8-bit file is
    // converted to 10-bit parallel data.
    ret = CI_ConverterConfigure(&psCam->sConverter, CI_DGFMT_PARALLEL, pDatagen->ui8FormatBitdepth);
    if (ret != QOV_SUCCESS) {
        LOG_ERROR("failed to configure image converter from loaded image format!\n");
        destroyDatagen(psCam);
        return ret;
    }

    // Bytes of one converted frame at the file's sizes; 0 means the converter could not size it.
    const QOV_UINT32 ui32FrameSize = CI_ConverterFrameSize(&psCam->sConverter, info.ui32Width, info.ui32Height);
    if (ui32FrameSize == 0) {
        LOG_ERROR("failed to get frame size from image's sizes\n");
        destroyDatagen(psCam);
        return QOV_ERROR_FAILURE;
    }

    // Allocates ui32BuffersCount frames of that size; the count is 1 unless ExtendedSetNbBuffers
    // changed it.
    for (QOV_UINT32 i = 0; i < psCam->ui32BuffersCount; i++) {
        ret = CI_DatagenAllocateFrame(pDatagen, ui32FrameSize, nullptr);
        if (ret != QOV_SUCCESS) {
            LOG_ERROR("failed to allocate frame %d/%d\n", (int)(i + 1), (int)psCam->ui32BuffersCount);
            destroyDatagen(psCam);
            return ret;
        }
    }

    // Once started, GetState reports running, which Insert, WaitProcessed and Disable require.
    ret = CI_DatagenStart(pDatagen);
    if (ret != QOV_SUCCESS) {
        LOG_ERROR("failed to start datagen!\n");
        destroyDatagen(psCam);
        return ret;
    }
    return QOV_SUCCESS;
}

static QOV_RESULT IIFDG_Disable(SENSOR_HANDLE hHandle)
{
    IIFDG_CAM *psCam = camOf(hHandle);
    SENSOR_STATUS sStatus{};
    QOV_RESULT ret = IIFDG_GetState(hHandle, &sStatus);
    if (ret != QOV_SUCCESS) {
        LOG_ERROR("failed to get sensor status!\n");
        return ret;
    }
    // Disable works only on a running generator. Idle or uninitialised sensors are refused with
    // QOV_ERROR_NOT_INITIALISED.
    if (sStatus.eState != SENSOR_STATE_RUNNING) {
        LOG_ERROR("cannot disable before enabling the sensor!\n");
        return QOV_ERROR_NOT_INITIALISED;
    }
    // When the stop fails, the generator, its frames and the staging buffer are kept and
    // QOV_ERROR_FAILURE is returned.
    if (CI_DatagenStop(psCam->pDatagen) != QOV_SUCCESS) {
        LOG_ERROR("failed to stop the data-generator!\n");
        return QOV_ERROR_FAILURE;
    }
    // Takes back as many frames as Enable allocated, from the frames available. A missing frame is
    // warned about and skipped, and the loop goes on.
    for (QOV_UINT32 i = 0; i < psCam->ui32BuffersCount; i++) {
        CI_DG_FRAME *pFrame = CI_DatagenGetAvailableFrame(psCam->pDatagen);
        if (!pFrame) {
            LOG_WARNING("failed to get frame %d/%d for destruction\n", (int)(i + 1), (int)psCam->ui32BuffersCount);
            continue;
        }
        if (CI_DatagenDestroyFrame(pFrame) != QOV_SUCCESS)
            LOG_WARNING("failed to destroy frame %d/%d\n", (int)(i + 1), (int)psCam->ui32BuffersCount);
    }
    // Only the generator and the staging buffer go. The file, connection and settings stay, so
    // Enable can start again.
    destroyDatagen(psCam);
    freeStaging(psCam);
    return QOV_SUCCESS;
}

static QOV_RESULT IIFDG_Destroy(SENSOR_HANDLE hHandle)
{
    IIFDG_CAM *psCam = camOf(hHandle);
    SENSOR_STATUS sStatus{};
    QOV_RESULT ret = IIFDG_GetState(hHandle, &sStatus);
    if (ret != QOV_SUCCESS)
        return ret;
    // A running sensor is stopped first. A failed stop is only logged, and the destruction goes
    // on.
    if (sStatus.eState == SENSOR_STATE_RUNNING) {
        LOG_WARNING("destroying a running sensor! forces to stop\n");
        if (IIFDG_Disable(hHandle) != QOV_SUCCESS)
            LOG_ERROR("could not stop a sensor before destruction!\n");
    }
    // A generator the driver no longer reports as started (or that failed
    // to stop) must not outlive the sensor: it holds frames on the caller's
    // connection.
    destroyDatagen(psCam);
    // After this the handle is invalid. The connection is the caller's and is not freed.
    freeStaging(psCam);
    free(psCam->pszFilename);
    SimImageIn_close(&psCam->sImage);
    CI_ConverterClear(&psCam->sConverter);
    free(psCam);
    return QOV_SUCCESS;
}

// Fills what it can with no connection or no file and still succeeds. Only a file whose colour
// model has no mosaic gives an error.
static QOV_RESULT IIFDG_GetInfo(SENSOR_HANDLE hHandle, SENSOR_INFO *psInfo)
{
    IIFDG_CAM *psCam = camOf(hHandle);
    snprintf(psInfo->pszSensorName, sizeof(psInfo->pszSensorName), "%s", kSensorName);
    psInfo->fNumber = 0.0;
    psInfo->ui16FocalLength = 0;
    psInfo->ui32WellDepth = 0;
    psInfo->flReadNoise = 0.0;
    // The imager reported is the gasket the frames enter.
    psInfo->ui8Imager = psCam->ui8Gasket;
    psInfo->bBackFacing = QOV_TRUE;
    if (psCam->pConnection) {
        const CI_HWINFO &hw = psCam->pConnection->sHWInfo;
        // The version is the hardware revision from the connection, as "major.minor.maint".
        snprintf(psInfo->pszSensorVersion, sizeof(psInfo->pszSensorVersion), "%d.%d.%d", (int)hw.rev_ui8Major,
                 (int)hw.rev_ui8Minor, (int)hw.rev_ui8Maint);
    } else {
        LOG_WARNING("need the connection to have been set to get version\n");
        snprintf(psInfo->pszSensorVersion, sizeof(psInfo->pszSensorVersion), "not-verified");
    }

    // Without a file, RGGB is reported for both Bayer orders, with success.
    if (!psCam->pszFilename) {
        LOG_WARNING("need a filename to have been selected before getting all dg "
                    "sensor information!\n");
        psInfo->eBayerOriginal = MOSAIC_RGGB;
        psInfo->eBayerEnabled = MOSAIC_RGGB;
        return QOV_SUCCESS;
    }
    MOSAICType eMosaic = MOSAIC_NONE;
    if (bayerOrder(psCam->sImage.info.eColourModel, &eMosaic) != QOV_SUCCESS) {
        LOG_ERROR("un-expected image format!\n");
        return QOV_ERROR_NOT_SUPPORTED;
    }
    psInfo->eBayerOriginal = eMosaic;
    psInfo->eBayerEnabled = eMosaic;
    return QOV_SUCCESS;
}

// The gain is fixed at 1 with 0 contexts.
static QOV_RESULT IIFDG_GetGainRange(SENSOR_HANDLE hHandle, double *pflMin, double *pflMax, QOV_UINT8 *puiContexts)
{
    (void)hHandle;
    *pflMin = 1.0;
    *pflMax = 1.0;
    *puiContexts = 0;
    return QOV_SUCCESS;
}

static QOV_RESULT IIFDG_GetCurrentGain(SENSOR_HANDLE hHandle, double *pflCurrent, QOV_UINT8 ui8Context)
{
    (void)hHandle;
    (void)ui8Context;
    *pflCurrent = 1.0;
    return QOV_SUCCESS;
}

static QOV_RESULT IIFDG_SetGain(SENSOR_HANDLE hHandle, double flGain, QOV_UINT8 ui8Context)
{
    (void)hHandle;
    (void)ui8Context;
    // Only exactly 1.0 is accepted; any other gain is refused with QOV_ERROR_NOT_SUPPORTED.
    if (flGain != 1.0) {
        LOG_ERROR("cannot change gain\n");
        return QOV_ERROR_NOT_SUPPORTED;
    }
    return QOV_SUCCESS;
}

// The range comes from the frame period: 1000000 / 11 gives a maximum of 90909 microseconds, and
// 90909 / 1000 gives a minimum of 90.
static QOV_RESULT IIFDG_GetExposureRange(SENSOR_HANDLE hHandle, QOV_UINT32 *pui32Min, QOV_UINT32 *pui32Max,
                                         QOV_UINT8 *pui8Contexts)
{
    SENSOR_MODE sMode{};
    // Fails before a file is loaded, because GetMode needs the file.
    QOV_RESULT ret = IIFDG_GetMode(hHandle, camOf(hHandle)->ui8Mode, &sMode);
    if (ret != QOV_SUCCESS) {
        LOG_ERROR("could not get sensor mode\n");
        return ret;
    }
    *pui32Max = (QOV_UINT32)(1000000.0 / sMode.flFrameRate);
    *pui32Min = *pui32Max / 1000;
    *pui8Contexts = 0;
    return QOV_SUCCESS;
}

static QOV_RESULT IIFDG_GetExposure(SENSOR_HANDLE hHandle, QOV_UINT32 *pui32Exposure, QOV_UINT8 ui8Context)
{
    IIFDG_CAM *psCam = camOf(hHandle);
    // Only context 0 is answered here, while SetExposure ignores the context it is given.
    if (ui8Context != 0) {
        LOG_ERROR("supports only sensor context 0\n");
        return QOV_ERROR_NOT_SUPPORTED;
    }
    QOV_UINT32 ui32Min = 0, ui32Max = 0;
    QOV_UINT8 ui8Contexts = 0;
    QOV_RESULT ret = IIFDG_GetExposureRange(hHandle, &ui32Min, &ui32Max, &ui8Contexts);
    if (ret != QOV_SUCCESS) {
        LOG_ERROR("could not get exposure ranges\n");
        return ret;
    }
    // 0 means no exposure chosen yet, so the first read picks one and stores it. For example, 90 x
    // 90909 = 8181810, whose square root of about 2860.4 is floored to 2860.
    if (psCam->ui32CurrentExposure == 0) {
        // the geometric mean of the range
        const QOV_UINT32 ui32Product = ui32Min * ui32Max;
        psCam->ui32CurrentExposure = (QOV_UINT32)std::floor(std::sqrt((double)ui32Product));
    }
    *pui32Exposure = psCam->ui32CurrentExposure;
    return QOV_SUCCESS;
}

static QOV_RESULT IIFDG_SetExposure(SENSOR_HANDLE hHandle, QOV_UINT32 ui32Current, QOV_UINT8 ui8Context)
{
    IIFDG_CAM *psCam = camOf(hHandle);
    (void)ui8Context;
    QOV_UINT32 ui32Min = 0, ui32Max = 0;
    QOV_UINT8 ui8Contexts = 0;
    QOV_RESULT ret = IIFDG_GetExposureRange(hHandle, &ui32Min, &ui32Max, &ui8Contexts);
    if (ret != QOV_SUCCESS) {
        LOG_ERROR("could not get exposure ranges\n");
        return ret;
    }
    // The bounds are inclusive: 90 and 90909 are both accepted, and 89 is refused.
    if (ui32Current < ui32Min || ui32Current > ui32Max) {
        LOG_ERROR("given exposure %d is illegal (mode=%d min=%d max=%d)\n", (int)ui32Current, (int)psCam->ui8Mode,
                  (int)ui32Min, (int)ui32Max);
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    // The camera using this sensor emulates the exposure itself.
    psCam->ui32CurrentExposure = ui32Current;
    return QOV_SUCCESS;
}

// Sends one file frame to the running generator. It takes an available generator frame, converts
// the file frame into the staging buffer, copies it into the generator's frame and inserts it. On
// each failure the frame is released again.
static QOV_RESULT IIFDG_Insert(SENSOR_HANDLE hHandle)
{
    IIFDG_CAM *psCam = camOf(hHandle);
    SENSOR_STATUS sStatus{};
    QOV_RESULT ret = IIFDG_GetState(hHandle, &sStatus);
    if (ret != QOV_SUCCESS) {
        LOG_ERROR("failed to get sensor status!\n");
        return ret;
    }
    if (sStatus.eState != SENSOR_STATE_RUNNING) {
        LOG_ERROR("cannot insert before enabling the sensor!\n");
        return QOV_ERROR_NOT_INITIALISED;
    }

    // A null frame gives QOV_ERROR_NOT_AVAILABLE; nothing has been read or converted yet.
    CI_DG_FRAME *pFrame = CI_DatagenGetAvailableFrame(psCam->pDatagen);
    if (!pFrame) {
        LOG_ERROR("failed to acquire an available frame\n");
        return QOV_ERROR_NOT_AVAILABLE;
    }

    // The staging buffer grows to the largest frame size met and never shrinks. The old buffer is
    // freed before the larger one is allocated, so only one is held.
    if (psCam->ui32StagingSize < pFrame->ui32AllocSize) {
        freeStaging(psCam);
        psCam->pStaging = calloc(1, pFrame->ui32AllocSize);
        if (!psCam->pStaging) {
            LOG_ERROR("failed to allocate temporary memory\n");
            CI_DatagenReleaseFrame(pFrame);
            return QOV_ERROR_NO_MEMORY;
        }
        psCam->ui32StagingSize = pFrame->ui32AllocSize;
    }
    // The descriptor copy points at the staging buffer, so the converter writes to readable memory
    // while the generator's frame stays untouched until the copy back.
    CI_DG_FRAME sCopy = *pFrame;
    sCopy.data = psCam->pStaging;

    // The frame number is read before it is advanced, so this insertion loads the number that
    // GetFrameNO reported.
    const QOV_UINT32 ui32FrameNo = psCam->ui32FrameNoToLoad;
    ret = SimImageIn_convertFrame(&psCam->sImage, (QOV_INT32)ui32FrameNo);
    if (ret != QOV_SUCCESS) {
        LOG_ERROR("failed to load frame %d from '%s'\n", (int)ui32FrameNo, psCam->pszFilename);
        CI_DatagenReleaseFrame(pFrame);
        return ret;
    }
    // A still file keeps its frame number, so every insertion sends the same frame again.
    if (psCam->bIsVideo) {
        // Without a cap the whole file is played: wrap at its last frame
        // rather than run past it.
        const QOV_UINT32 ui32Wrap = psCam->ui32FrameCount ? psCam->ui32FrameCount : psCam->sImage.nFrames;
        // With a cap of 3, frame 2 is followed by frame 0. With no cap and 5 frames, frame 4 is
        // followed by 0. With neither a cap nor frames, the number keeps counting.
        psCam->ui32FrameNoToLoad = ui32Wrap ? (ui32FrameNo + 1) % ui32Wrap : ui32FrameNo + 1;
    }

    ret = CI_ConverterConvertFrame(&psCam->sConverter, &psCam->sImage, &sCopy);
    if (ret != QOV_SUCCESS) {
        LOG_ERROR("failed to convert frame!\n");
        CI_DatagenReleaseFrame(pFrame);
        return ret;
    }

    // Copies the staged bytes into the mapped memory. It then takes the fields the converter set
    // on the copy, but keeps the mapped data pointer, so the generator reads from its own memory.
    void *pMapped = pFrame->data;
    memcpy(pMapped, psCam->pStaging, pFrame->ui32AllocSize);
    *pFrame = sCopy;
    pFrame->data = pMapped;
    // The blanking is taken per frame, so a change made with SetBlanking applies from the next
    // insertion.
    pFrame->ui32HorizontalBlanking = psCam->ui16HBlanking;
    pFrame->ui32VerticalBlanking = psCam->ui16VBlanking;

    // A frame that could not be inserted is released, so it stays available for the next Insert.
    ret = CI_DatagenInsertFrame(pFrame);
    if (ret != QOV_SUCCESS) {
        LOG_ERROR("failed to trigger frame!\n");
        CI_DatagenReleaseFrame(pFrame);
    }
    return ret;
}

static QOV_RESULT IIFDG_WaitProcessed(SENSOR_HANDLE hHandle)
{
    IIFDG_CAM *psCam = camOf(hHandle);
    SENSOR_STATUS sStatus{};
    QOV_RESULT ret = IIFDG_GetState(hHandle, &sStatus);
    if (ret != QOV_SUCCESS) {
        LOG_ERROR("failed to get sensor status!\n");
        return ret;
    }
    if (sStatus.eState != SENSOR_STATE_RUNNING) {
        LOG_ERROR("cannot wait for processed frame if not enabled!\n");
        return QOV_ERROR_NOT_INITIALISED;
    }
    // Refused unless running; otherwise the generator's own result is passed on.
    return CI_DatagenWaitProcessedFrame(psCam->pDatagen, QOV_TRUE);
}

QOV_RESULT IIFDG_Create(SENSOR_HANDLE *phHandle)
{
    // calloc zeroes every field, which gives the defaults the other functions count on: no file,
    // no connection, gasket 0, exposure not chosen.
    IIFDG_CAM *psCam = static_cast<IIFDG_CAM *>(calloc(1, sizeof(IIFDG_CAM)));
    if (!psCam) {
        LOG_ERROR("Failed to allocate internal structure (%zd bytes)\n", (ssize_t)sizeof(IIFDG_CAM));
        return QOV_ERROR_NO_MEMORY;
    }
    psCam->sFuncs.GetMode = IIFDG_GetMode;
    psCam->sFuncs.GetState = IIFDG_GetState;
    psCam->sFuncs.SetMode = IIFDG_SetMode;
    psCam->sFuncs.Enable = IIFDG_Enable;
    psCam->sFuncs.Disable = IIFDG_Disable;
    psCam->sFuncs.Destroy = IIFDG_Destroy;
    psCam->sFuncs.GetInfo = IIFDG_GetInfo;
    psCam->sFuncs.GetGainRange = IIFDG_GetGainRange;
    psCam->sFuncs.GetCurrentGain = IIFDG_GetCurrentGain;
    psCam->sFuncs.SetGain = IIFDG_SetGain;
    psCam->sFuncs.GetExposureRange = IIFDG_GetExposureRange;
    psCam->sFuncs.GetExposure = IIFDG_GetExposure;
    psCam->sFuncs.SetExposure = IIFDG_SetExposure;
    psCam->sFuncs.Insert = IIFDG_Insert;
    psCam->sFuncs.WaitProcessed = IIFDG_WaitProcessed;
    // Initialised here so that SetSourceFile and Destroy can close the stream even if no file was
    // ever loaded.
    SimImageIn_init(&psCam->sImage);
    // One generator frame by default. ExtendedSetNbBuffers can change it while the sensor is not
    // running.
    psCam->ui32BuffersCount = 1;
    *phHandle = &psCam->sFuncs;
    return QOV_SUCCESS;
}

/*-------------------------------------------------------------------------
 * Extension functions
 *-------------------------------------------------------------------------*/

namespace {

// Refuses a settings change while the generator runs; `what` names the
// setting in the message.
QOV_RESULT refuseWhileRunning(SENSOR_HANDLE hHandle, const char *function, unsigned line, const char *what)
{
    // Idle and uninitialised sensors pass; only a running generator refuses the change, with
    // QOV_ERROR_NOT_ALLOWED.
    SENSOR_STATUS sStatus{};
    QOV_RESULT ret = IIFDG_GetState(hHandle, &sStatus);
    if (ret != QOV_SUCCESS) {
        LOG_Error(function, line, LOG_TAG, "failed to get status!\n");
        return ret;
    }
    if (sStatus.eState == SENSOR_STATE_RUNNING) {
        LOG_Error(function, line, LOG_TAG, "sensor is in wrong state %d to change %s\n", (int)sStatus.eState, what);
        return QOV_ERROR_NOT_ALLOWED;
    }
    return QOV_SUCCESS;
}

#define REFUSE_WHILE_RUNNING(handle, what) refuseWhileRunning((handle), __func__, __LINE__, (what))

}  // namespace

QOV_RESULT IIFDG_ExtendedSetConnection(SENSOR_HANDLE hHandle, CI_CONNECTION *pConnection)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    if (!pConnection) {
        LOG_ERROR("NULL conn given\n");
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    // The connection can be set only once. A second call gives QOV_ERROR_ALREADY_EXISTS without a
    // message, and the first connection stays.
    if (psCam->pConnection)
        return QOV_ERROR_ALREADY_EXISTS;
    psCam->pConnection = pConnection;
    return QOV_SUCCESS;
}

QOV_RESULT IIFDG_ExtendedSetSourceFile(SENSOR_HANDLE hHandle, const char *pszFilename)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    ret = REFUSE_WHILE_RUNNING(hHandle, "parameter source file");
    if (ret != QOV_SUCCESS)
        return ret;
    if (!pszFilename) {
        LOG_ERROR("NULL filename given\n");
        return QOV_ERROR_INVALID_ARGUMENT;
    }

    // The old file name is freed and the stream closed before the new load. A failed load
    // therefore leaves no file, and afterwards GetMode answers QOV_ERROR_WRONG_STATE and Enable
    // answers QOV_ERROR_NOT_INITIALISED.
    free(psCam->pszFilename);
    psCam->pszFilename = strdup(pszFilename);
    SimImageIn_close(&psCam->sImage);
    // A failed copy of the name is handled like a failed load.
    if (!psCam->pszFilename || SimImageIn_loadJUX(&psCam->sImage, pszFilename) != QOV_SUCCESS) {
        LOG_ERROR("failed to load '%s'\n", pszFilename);
        free(psCam->pszFilename);
        psCam->pszFilename = nullptr;
        // a half-loaded source would still report the file's frame count
        SimImageIn_close(&psCam->sImage);
        ret = QOV_ERROR_INVALID_ARGUMENT;
    } else if ((ret = CHECK_FRAME_SIZE(psCam, true)) != QOV_SUCCESS) {
        free(psCam->pszFilename);
        psCam->pszFilename = nullptr;
        SimImageIn_close(&psCam->sImage);
    }
    // The frame cap is reset to the file's frame count, so a newly loaded video plays whole until
    // a new cap is set.
    psCam->ui32FrameCount = psCam->sImage.nFrames;
    LOG_INFO("change input file to '%s' containing %d frames\n", pszFilename, (int)psCam->sImage.nFrames);
    return ret;
}

QOV_RESULT IIFDG_ExtendedGetSourceFile(SENSOR_HANDLE hHandle, const char **ppszFilename)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    if (!ppszFilename) {
        LOG_ERROR("NULL filename given\n");
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    *ppszFilename = psCam->pszFilename;
    return QOV_SUCCESS;
}

QOV_RESULT IIFDG_ExtendedSetGasket(SENSOR_HANDLE hHandle, QOV_UINT8 ui8Gasket)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    ret = REFUSE_WHILE_RUNNING(hHandle, "gasket");
    if (ret != QOV_SUCCESS)
        return ret;
    // the loaded frames must fit the new gasket; else the old one stays
    const QOV_UINT8 ui8Previous = psCam->ui8Gasket;
    psCam->ui8Gasket = ui8Gasket;
    ret = CHECK_FRAME_SIZE(psCam, false);
    if (ret != QOV_SUCCESS)
        psCam->ui8Gasket = ui8Previous;
    return ret;
}

QOV_RESULT IIFDG_ExtendedGetGasket(SENSOR_HANDLE hHandle, QOV_UINT8 *pGasket)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    if (!pGasket) {
        LOG_ERROR("NULL pGasket given\n");
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    *pGasket = psCam->ui8Gasket;
    return QOV_SUCCESS;
}

QOV_RESULT IIFDG_ExtendedSetDatagen(SENSOR_HANDLE hHandle, QOV_UINT8 ui8Context)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    ret = REFUSE_WHILE_RUNNING(hHandle, "Datagen context");
    if (ret != QOV_SUCCESS)
        return ret;
    // Not checked against the hardware here; the value is copied into the generator at the next
    // Enable.
    psCam->ui8IIFDG = ui8Context;
    return QOV_SUCCESS;
}

QOV_RESULT IIFDG_ExtendedGetDatagen(SENSOR_HANDLE hHandle, QOV_UINT8 *pContext)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    if (!pContext) {
        LOG_ERROR("NULL pContext given\n");
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    *pContext = psCam->ui8IIFDG;
    return QOV_SUCCESS;
}

QOV_RESULT IIFDG_ExtendedSetFrameCap(SENSOR_HANDLE hHandle, QOV_UINT32 ui32FrameCap)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    // A cap beyond the loaded file is refused. A cap of 0 is accepted and makes a video wrap at
    // the file's own frame count. The cap may change while running; Insert reads it at every
    // insertion.
    if (ui32FrameCap > psCam->sImage.nFrames) {
        LOG_ERROR("currently loaded image is %d frames - proposed cap of %d is not "
                  "possible\n",
                  (int)psCam->sImage.nFrames, (int)ui32FrameCap);
        return QOV_ERROR_NOT_SUPPORTED;
    }
    psCam->ui32FrameCount = ui32FrameCap;
    return QOV_SUCCESS;
}

QOV_RESULT IIFDG_ExtendedGetFrameCap(SENSOR_HANDLE hHandle, QOV_UINT32 *pFrameCap)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    if (!pFrameCap) {
        LOG_ERROR("NULL pFrameCap given\n");
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    *pFrameCap = psCam->ui32FrameCount;
    return QOV_SUCCESS;
}

QOV_UINT32 IIFDG_ExtendedGetFrameNO(SENSOR_HANDLE hHandle)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    // A refused handle gives its QOV_RESULT converted to the return type instead of a frame
    // number.
    if (!psCam)
        return (QOV_UINT32)ret;
    return psCam->ui32FrameNoToLoad;
}

QOV_UINT32 IIFDG_ExtendedGetFrameCount(SENSOR_HANDLE hHandle)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return (QOV_UINT32)ret;
    // The file's own frame count, not the cap.
    return psCam->sImage.nFrames;
}

QOV_RESULT IIFDG_ExtendedSetIsVideo(SENSOR_HANDLE hHandle, QOV_BOOL8 bIsVideo)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    // Not refused while running: Insert reads the flag at every insertion.
    psCam->bIsVideo = bIsVideo;
    return QOV_SUCCESS;
}

QOV_RESULT IIFDG_ExtendedGetIsVideo(SENSOR_HANDLE hHandle, QOV_BOOL8 *pIsVideo)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    if (!pIsVideo) {
        LOG_ERROR("NULL pIsVideo given\n");
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    *pIsVideo = psCam->bIsVideo;
    return QOV_SUCCESS;
}

QOV_RESULT IIFDG_ExtendedSetNbBuffers(SENSOR_HANDLE hHandle, QOV_UINT32 ui32NBuffers)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    // Refused while running, so that Disable takes back as many frames as Enable allocated.
    ret = REFUSE_WHILE_RUNNING(hHandle, "number of buffers");
    if (ret != QOV_SUCCESS)
        return ret;
    psCam->ui32BuffersCount = ui32NBuffers;
    return QOV_SUCCESS;
}

QOV_RESULT IIFDG_ExtendedGetNbBuffers(SENSOR_HANDLE hHandle, QOV_UINT32 *pNBuffers)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    if (!pNBuffers) {
        LOG_ERROR("NULL pNBuffers given\n");
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    *pNBuffers = psCam->ui32BuffersCount;
    return QOV_SUCCESS;
}

QOV_RESULT IIFDG_ExtendedSetBlanking(SENSOR_HANDLE hHandle, QOV_UINT32 ui32HBlanking, QOV_UINT32 ui32VBlanking)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    // Both values are cut to 16 bits, so 70000 is kept as 4464. A change while running applies
    // from the next inserted frame and to the mode totals.
    psCam->ui16HBlanking = (QOV_UINT16)ui32HBlanking;
    psCam->ui16VBlanking = (QOV_UINT16)ui32VBlanking;
    return QOV_SUCCESS;
}

QOV_RESULT IIFDG_ExtendedGetBlanking(SENSOR_HANDLE hHandle, QOV_UINT32 *pHBlanking, QOV_UINT32 *pVBlanking)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    if (!pHBlanking || !pVBlanking) {
        LOG_ERROR("NULL pHBlanking or pVBlanking given\n");
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    *pHBlanking = psCam->ui16HBlanking;
    *pVBlanking = psCam->ui16VBlanking;
    return QOV_SUCCESS;
}

QOV_RESULT IIFDG_ExtendedSetPreload(SENSOR_HANDLE hHandle, QOV_BOOL8 bPreload)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    ret = REFUSE_WHILE_RUNNING(hHandle, "the preload option");
    if (ret != QOV_SUCCESS)
        return ret;
    // Copied into the generator at Enable, so a change shows at the next Enable.
    psCam->bPreload = bPreload;
    return QOV_SUCCESS;
}

QOV_RESULT IIFDG_ExtendedGetPreload(SENSOR_HANDLE hHandle, QOV_BOOL8 *pbPreload)
{
    QOV_RESULT ret;
    IIFDG_CAM *psCam = EXTENDED_CAM(hHandle, ret);
    if (!psCam)
        return ret;
    if (!pbPreload) {
        LOG_ERROR("pbPreload is NULL\n");
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    *pbPreload = psCam->bPreload;
    return QOV_SUCCESS;
}
