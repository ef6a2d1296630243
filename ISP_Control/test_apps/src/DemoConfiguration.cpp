// Bramble's run-time configuration: the flicker modes, the output formats of
// the setup file, the keys, and the once-per-frame push of the toggles into
// the control loops and setup modules that also decides on a restart.
#include "DemoConfiguration.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DemoControls.h"
#include "vezaracommon/userlog.h"
#include "vova/Camera.h"
#include "vova/ColorCorrection.h"
#include "vova/TemperatureCorrection.h"
#include "vova/ModuleCCM.h"
#include "vova/ModuleDPF.h"
#include "vova/ModuleLSH.h"
#include "vova/ModuleOUT.h"
#include "vova/ModuleWBC.h"
#include "vova/ParameterList.h"
#include "vova/Pipeline.h"
#include "vova/Sensor.h"

#define LOG_TAG "Bramble"

namespace {

struct FlickerFields {
    bool rejection;
    bool automatic;
    double frequency;
    const char *name;
};
// One row per flicker mode, read by index with the mode value, so the rows must follow the order
// of aeFlickerSetting_t. setFlickerFields copies a row into the three flicker fields, and
// getFlickerModeStr takes its name.
const FlickerFields kFlickerModes[AE_FLICKER_MAX] = {
    {false, false, 0.0, "OFF"}, {true, true, 0.0, "AUTO"}, {true, false, 50.0, "50Hz"}, {true, false, 60.0, "60Hz"}};

template <class M> M *moduleOf(VOVA::Camera &cam, VOVA::SetupID id)
{
    VOVA::Pipeline *pipeline = cam.getPipeline();
    // A camera with no pipeline gives null. A module under `id` that is not an M also gives null
    // from the dynamic_cast, so callers skip that module.
    return pipeline ? dynamic_cast<M *>(pipeline->getModule(id)) : nullptr;
}

// The output keys are read here again after the camera has loaded them, and
// that reading warned of what they hold: these reads warn of nothing.

// One output format of the setup file, with its default when asked for.
pxlFormat readFormat(const VOVA::ParameterList &parameters, const VOVA::ParamDefSingle<std::string> &key,
                     bool generateDefault, pxlFormat fallback, const char *message)
{
    const std::string name = parameters.getParameter<std::string>(key.name, 0, key.def);
    pxlFormat format = VOVA::ModuleOUT::getPixelFormat(name, false);
    // A name that maps to PXL_NONE is replaced by `fallback` only when defaults are asked for.
    // Otherwise PXL_NONE is returned, and the save flags in Bramble then treat that output as
    // absent.
    if (generateDefault && format == PXL_NONE) {
        format = fallback;
        LOG_Info(__func__, __LINE__, LOG_TAG, message, FormatString(format));
    }
    return format;
}

// The data-extraction point as the output module reads it: the key's default
// for a value that is not a number, the number held within the key's range.
int readPoint(const VOVA::ParameterList &parameters)
{
    const VOVA::ParamDef<int> &key = VOVA::ModuleOUT::DATAEXTRA_POINT;
    bool isOk = false;
    // The raw string is parsed rather than read as an int, so a non-numeric value sets isOk false
    // and yields key.def. A number above key.max comes back as key.max, and one below key.min as
    // key.min.
    const int point = VOVA::parse<int>(parameters.getParameterString(key.name, 0, std::string()), isOk);
    return isOk ? std::clamp(point, key.min, key.max) : key.def;
}

}  // namespace

void DemoConfiguration::setFlickerFields(aeFlickerSetting_t mode)
{
    flickerRejection = kFlickerModes[mode].rejection;
    autoFlickerRejection = kFlickerModes[mode].automatic;
    flickerRejectionFreq = kFlickerModes[mode].frequency;
}

void DemoConfiguration::nextAeFlickerMode()
{
    // Wraps round: the last mode steps back to mode value 0.
    currentAeFlicker = static_cast<aeFlickerSetting_t>((currentAeFlicker + 1) % AE_FLICKER_MAX);
    setFlickerFields(currentAeFlicker);
}

aeFlickerSetting_t DemoConfiguration::getFlickerModeFromState()
{
    // Works back from the three flicker fields to a mode. Manual rejection at any frequency other
    // than exactly 50 or 60 gives AE_FLICKER_OFF.
    if (!flickerRejection)
        return AE_FLICKER_OFF;
    if (autoFlickerRejection)
        return AE_FLICKER_AUTO;
    if (flickerRejectionFreq == 50.0)
        return AE_FLICKER_50HZ;
    if (flickerRejectionFreq == 60.0)
        return AE_FLICKER_60HZ;
    return AE_FLICKER_OFF;
}

std::string DemoConfiguration::getFlickerModeStr() const
{
    // Guards the table index against a mode outside the enum's range.
    if (currentAeFlicker < AE_FLICKER_OFF || currentAeFlicker >= AE_FLICKER_MAX)
        return "FAILURE";
    return kFlickerModes[currentAeFlicker].name;
}

void DemoConfiguration::loadFormats(const VOVA::ParameterList &parameters, bool generateDefault)
{
    using VOVA::ModuleOUT;
    originalYUV = readFormat(parameters, ModuleOUT::ENCODER_TYPE, generateDefault, YVU_420_PL12_8,
                             "default YUV forced to %s\n");
    originalRGB = readFormat(parameters, ModuleOUT::DISPLAY_TYPE, generateDefault, RGB_888_32,
                             "default RGB forced to %s\n");
    originalBayer = readFormat(parameters, ModuleOUT::DATAEXTRA_TYPE, generateDefault, BAYER_RGGB_12,
                               "default DE forced to %s\n");
    // The key's value is one above the CI_INOUT_POINTS value it names, so key value 1 becomes
    // point 0.
    originalDEPoint = static_cast<CI_INOUT_POINTS>(readPoint(parameters) - 1);
    // Only the black-level and filter-linestore points are kept when defaults are generated. Any
    // other point becomes black level. Without defaults the point stays as read, and Bramble's
    // save-originals path checks it itself.
    if (generateDefault && originalDEPoint != CI_INOUT_BLACK_LEVEL && originalDEPoint != CI_INOUT_FILTER_LINESTORE) {
        originalDEPoint = CI_INOUT_BLACK_LEVEL;
        LOG_INFO("default DE-Point forced to %d\n", 0);
    }
    originalHDR = readFormat(parameters, ModuleOUT::HDREXTRA_TYPE, generateDefault, BGR_101010_32,
                             "default HDF forced to %s\n");
    originalTiff = readFormat(parameters, ModuleOUT::RAW2DEXTRA_TYPE, generateDefault, BAYER_TIFF_12,
                              "default Raw2D forced to %s\n");
}

void DemoConfiguration::applyConfiguration(VOVA::Camera &cam)
{
    // The toggles reach the control loops first, before the output, lens-shading and DPF modules
    // are set.
    applyControlToggles(*this, cam);

    if (auto *out = moduleOf<VOVA::ModuleOUT>(cam, VOVA::STP_OUT)) {
        // The current output types are kept so the comparison below can tell whether this call
        // changed any of them.
        const pxlFormat encoder = out->encoderType, extraction = out->dataExtractionType,
                        hdr = out->hdrExtractionType, raw2D = out->raw2DExtractionType;
        out->encoderType = bSaveEncoder ? originalYUV : PXL_NONE;
        // Saving data extraction turns the display off. Otherwise extraction is cleared, and the
        // display comes back as originalRGB, or stays off when alwaysHasDisplay is false.
        if (bSaveDE) {
            out->displayType = PXL_NONE;
            out->dataExtractionType = originalBayer;
            out->dataExtractionPoint = originalDEPoint;
        } else {
            out->dataExtractionType = PXL_NONE;
            out->dataExtractionPoint = CI_INOUT_NONE;
            if (alwaysHasDisplay)
                LOG_INFO("Re-enable display to %s\n", FormatString(originalRGB));
            out->displayType = alwaysHasDisplay ? originalRGB : PXL_NONE;
        }
        out->hdrExtractionType = bSaveHDR ? originalHDR : PXL_NONE;
        out->raw2DExtractionType = bSaveRaw2D ? originalTiff : PXL_NONE;
        // This assignment overwrites any earlier value, and it is only reached when an output
        // module exists. A change of display type alone does not ask for a restart. Only encoder,
        // extraction, HDR or raw-2D changes do.
        bResetCapture = out->encoderType != encoder || out->dataExtractionType != extraction ||
                        out->hdrExtractionType != hdr || out->raw2DExtractionType != raw2D;
    }

    // Lens shading can ask for a restart on top of the output change; it never clears one.
    if (applyLensShading(*this, cam))
        bResetCapture = true;

    if (auto *dpf = moduleOf<VOVA::ModuleDPF>(cam, VOVA::STP_DPF)) {
        // Detection and writing follow the single bEnableDPF toggle. Without a DPF module the
        // toggle is forced off.
        dpf->bDetect = bEnableDPF;
        dpf->bWrite = bEnableDPF;
        dpf->requestUpdate();
    } else {
        bEnableDPF = false;
    }

    VOVA::Sensor *sensor = cam.getSensor();
    // Before a restart with an AE loop, the sensor's current exposure and gain are kept in the
    // init fields.
    if (bResetCapture && sensor && cam.getControlModule(VOVA::CTRL_AE)) {
        uiSensorInitExposure = static_cast<QOV_UINT32>(sensor->getExposure());
        flSensorInitGain = static_cast<QOV_FLOAT>(sensor->getGain());
        LOG_INFO("current exposure %u gain %lf\n", uiSensorInitExposure, static_cast<double>(flSensorInitGain));
    }
}

// Loads correction `target` by hand: 0 the identity and unit gains, 1 to 9
// an entry of the white-balance control's calibration.
void loadCorrection(VOVA::Camera &cam, int target, const VOVA::TemperatureCorrection *corrections)
{
    auto *ccm = moduleOf<VOVA::ModuleCCM>(cam, VOVA::STP_CCM);
    auto *wbc = moduleOf<VOVA::ModuleWBC>(cam, VOVA::STP_WBC);
    // Target 0 loads each module from an empty list, so every key takes the module's default, and
    // then asks for an update.
    if (target == 0) {
        const VOVA::ParameterList empty;
        for (VOVA::SetupModule *m : {static_cast<VOVA::SetupModule *>(ccm), static_cast<VOVA::SetupModule *>(wbc)}) {
            if (m) {
                m->load(empty);
                m->requestUpdate();
            }
        }
        return;
    }
    // Calibration entries are counted from 1 here and from 0 in the list. Target 3 reads entry 2,
    // and a target beyond the list's size does nothing.
    if (!corrections || target < 1 || corrections->size() < target)
        return;
    const VOVA::ColorCorrection c = corrections->getCorrection(static_cast<unsigned>(target - 1));
    if (ccm) {
        // The 3x3 matrix is stored row by row: coefficient [1][2] lands at index 5. Offsets and
        // gains come from the first row of each table.
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k)
                ccm->aMatrix[3 * r + k] = c.coefficients[r][k];
            ccm->aOffset[r] = c.offsets[0][r];
        }
        ccm->requestUpdate();
    }
    if (wbc) {
        for (int k = 0; k < 4; ++k)
            wbc->aWBGain[k] = c.gains[0][k];
        wbc->requestUpdate();
    }
}

bool DemoConfiguration::handleKey(int key, VOVA::Camera &cam, bool &bSaveOriginals)
{
    // Cleared on every call, so only an 'a' in this frame asks for the original formats.
    bSaveOriginals = false;
    bool loopActive = true;
    switch (key) {
    case '+':
    case '-':
        stepExposureTarget(*this, cam, key == '+');
        break;
    case ',':
    case '.':
    case 'm':
        focusCommand(cam, key);
        break;
    case 'p':
        nextAeFlickerMode();
        pushFlickerMode(*this, cam);
        break;
    case 'w':
        enableAWB = !enableAWB;
        break;
    case 'q':
        // Temporal smoothing exists only for the Planckian algorithm. With any other algorithm 'q'
        // does nothing.
        if (AWBAlgorithm == WB_PLANCKIAN) {
            WBTSEnabled = !WBTSEnabled;
            pushSmoothing(*this, cam, WBTSEnabled, WBTSWeightsBase, WBTSTemporalStretch);
        }
        break;
    case '0':
        // Acts only while AWB is off. It turns smoothing off, pushes the default weights to a
        // Planckian loop and selects correction 0, the identity and unit gains.
        if (!enableAWB) {
            WBTSEnabled = false;
            if (AWBAlgorithm == WB_PLANCKIAN)
                pushSmoothing(*this, cam, false, kDefaultWeightBase, kDefaultTemporalStretch);
            targetAWB = 0;
        }
        break;
    case 'e':
        bEnableDPF = !bEnableDPF;
        break;
    case 'r':
        bEnableLSH = !bEnableLSH;
        break;
    case 't':
        adaptiveToneMapping = !adaptiveToneMapping;
        break;
    case 'y':
        localToneMapping = !localToneMapping;
        break;
    case 'u':
        autoToneMapping = !autoToneMapping;
        break;
    case 'i':
        autoDenoiserISO = !autoDenoiserISO;
        break;
    case 'o':
        autoLBC = !autoLBC;
        break;
    // Without a display output in the run a display save would stay armed
    // for ever: it is not armed, and the key says why.
    case 'a':
        LOG_INFO("save ORIGINAL key pressed...\n");
        bSaveOriginals = true;
        if (!alwaysHasDisplay)
            LOG_WARNING("no display output to save: -disableAutoDisplay keeps it off\n");
        break;
    case 's':
        LOG_INFO("save RGB key pressed...\n");
        if (alwaysHasDisplay)
            bSaveDisplay = true;
        else
            LOG_WARNING("no display output to save: -disableAutoDisplay keeps it off\n");
        break;
    case 'd':
        bSaveEncoder = true;
        LOG_INFO("save YUV key pressed...\n");
        break;
    case 'f':
        bSaveDE = true;
        LOG_INFO("save DE key pressed...\n");
        break;
    case 'g':
        if (cam.hwInfo.eFunctionalities & CI_INFO_SUPPORTED_RAW2D_EXT) {
            bSaveRaw2D = true;
            LOG_INFO("save RAW2D key pressed...\n");
        } else {
            LOG_WARNING("cannot enable RAW 2D extraction, HW does not support it!\n");
        }
        break;
    case 'h':
        if (cam.hwInfo.eFunctionalities & CI_INFO_SUPPORTED_HDR_EXT) {
            bSaveHDR = true;
            LOG_INFO("save HDR key pressed...\n");
        } else {
            LOG_WARNING("cannot enable HDR extraction, HW does not support it!\n");
        }
        break;
    case '@':
        bTestStopStart = true;
        break;
    case 'x':
        LOG_INFO("exit key pressed\n");
        // The caller finishes this frame, then stops the capture and returns.
        loopActive = false;
        break;
    default:
        break;
    }
    // Digits 1 to 9 choose a correction of the calibration by hand.
    if (key >= '1' && key <= '9' && !enableAWB) {
        // The digit is turned into a one-character string and parsed: '7' gives 7, which becomes
        // targetAWB only while AWB is off. The correction itself is loaded elsewhere.
        const char text[2] = {static_cast<char>(key), 0};
        const long value = std::strtol(text, nullptr, 10);
        if (value >= 1 && value <= 9)
            targetAWB = static_cast<int>(value);
    }
    return loopActive;
}
