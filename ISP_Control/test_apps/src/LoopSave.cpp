// Saving what a save key asked for: each armed output the shot carries, the
// encoder statistics and the defect map when the shot has them, then, when
// anything was written, the parameters in force and the shot's statistics,
// all under one counter.
#include <cerrno>
#include <string>

#include "LoopCamera.h"
#include "vezaracommon/file_failure.h"
#include "vezaracommon/userlog.h"
#include "vova/Camera.h"
#include "vova/ParameterFileParser.h"
#include "vova/ParameterList.h"
#include "vova/Pipeline.h"
#include "vova/Save.h"
#include "vova/Shot.h"

#define LOG_TAG "Bramble"

namespace {

// The counter shared by the files of one save; it grows during a run.
int saveCounter = 0;

// The range test relies on the packed 4:4:4 formats lying contiguously in the pxlFormat enum
// between these two values.
bool isPacked444(pxlFormat format)
{
    return format >= PXL_ISP_444IL3YCrCb8 && format <= PXL_ISP_444IL3YCbCr10;
}

// Packed 4:4:4 display frames are named as raw .yuv files carrying width, height, format and
// stride alignment, for example display0-1920x1080-FORMAT-alignSTRIDE.yuv; every other display
// format gets displayN.jux.
std::string displayName(int n, const VOVA::Buffer &display)
{
    if (!isPacked444(display.pxlFormat))
        return "display" + std::to_string(n) + ".jux";
    PIXELTYPE type{};
    PixelTransformDisplay(&type, display.pxlFormat);
    return "display" + std::to_string(n) + "-" + std::to_string(display.width) + "x" + std::to_string(display.height) +
           "-" + FormatStringForFilename(display.pxlFormat) + "-align" + std::to_string(type.ui8PackedStride) + ".yuv";
}

// The size comes from the pipeline's global setup encoder size, not from the buffer, and the
// stride alignment from the format's YUV pixel type.
std::string encoderName(int n, const VOVA::Pipeline &pipeline, pxlFormat format)
{
    const VOVA::Global_Setup setup = pipeline.getGlobalSetup();
    PIXELTYPE type{};
    PixelTransformYUV(&type, format);
    return "encoder" + std::to_string(n) + "-" + std::to_string(setup.ui32EncWidth) + "x" +
           std::to_string(setup.ui32EncHeight) + "-" + FormatString(format) + "-align" +
           std::to_string(type.ui8PackedStride) + ".yuv";
}

}  // namespace

void resetSaveCounter() { saveCounter = 0; }

// Each flag still set at the end of a run is reported; saveResults clears a flag once it has tried
// that output.
void warnUnsavedOutputs(const DemoConfiguration &cfg)
{
    const struct {
        bool armed;
        const char *output;
    } pending[] = {{cfg.bSaveDisplay, "display"},
                   {cfg.bSaveEncoder, "YUV"},
                   {cfg.bSaveDE, "Bayer"},
                   {cfg.bSaveHDR, "HDR Extraction"},
                   {cfg.bSaveRaw2D, "RAW 2D Extraction"}};
    for (const auto &p : pending)
        if (p.armed)
            LOG_WARNING("%s output not saved: the run ended before a frame carried it\n", p.output);
}

void LoopCamera::saveResults(const VOVA::Shot &shot, DemoConfiguration &cfg)
{
    const VOVA::Pipeline &pipeline = *camera->getPipeline();
    // All files of one call share this number; it advances only at the end and only if something
    // was written, so a call that writes nothing leaves the next save on the same number.
    const int n = saveCounter;
    bool written = false;

    // flag refers into the configuration, so clearing it below disarms that save key for later
    // shots.
    const struct {
        const VOVA::Buffer &buffer;
        bool &flag;
        VOVA::Save::SaveType type;
        std::string name;
        const char *message;
    } outputs[] = {
        {shot.DISPLAY, cfg.bSaveDisplay, VOVA::Save::Display, displayName(n, shot.DISPLAY),
         "saving display output to %s\n"},
        {shot.YUV, cfg.bSaveEncoder, VOVA::Save::YUV, encoderName(n, pipeline, shot.YUV.pxlFormat),
         "saving YUV output to %s\n"},
        {shot.BAYER, cfg.bSaveDE, VOVA::Save::Bayer, "dataExtraction" + std::to_string(n) + ".jux",
         "saving Bayer output to %s\n"},
        {shot.HDREXT, cfg.bSaveHDR, VOVA::Save::RGB_EXT, "hdrExtraction" + std::to_string(n) + ".jux",
         "saving HDR Extraction output to %s\n"},
        {shot.RAW2DEXT, cfg.bSaveRaw2D, VOVA::Save::Bayer_TIFF, "raw2DExtraction" + std::to_string(n) + ".jux",
         "saving RAW 2D Extraction output to %s\n"},
    };
    for (const auto &o : outputs) {
        // An output the shot does not carry keeps its flag armed and is tried again on a later
        // shot; warnUnsavedOutputs names it if the run ends first.
        if (o.buffer.pxlFormat == PXL_NONE || !o.flag)
            continue;
        if (VOVA::Save::Single(pipeline, shot, o.type, o.name) == QOV_SUCCESS) {
            LOG_Info(__func__, __LINE__, LOG_TAG, o.message, o.name.c_str());
            written = true;
        } else {
            LOG_WARNING("failed to saved to %s\n", o.name.c_str());
        }
        // The flag is cleared after a failed write too, so a failure is not retried on the next
        // shot.
        o.flag = false;
    }

    // The encoder statistics and the defect map are saved whenever the shot
    // carries them, and count as written like an output.
    const struct {
        bool carried;
        QOV_RESULT (*save)(const VOVA::Pipeline &, const VOVA::Shot &, const std::string &);
        std::string name;
        const char *message;
    } extras[] = {
        {shot.ENS.size != 0, VOVA::Save::SingleENS, "encoder_stats" + std::to_string(n) + ".dat",
         "saving ENS output to %s\n"},
        {shot.metadata.defectiveStats.ui32NOutCorrection != 0, VOVA::Save::SingleDPF,
         "defective_pixels" + std::to_string(n) + ".dat", "saving DPF output to %s\n"},
    };
    for (const auto &e : extras) {
        // These extras have no flag: they are written on every call whose shot carries them, even
        // when no save key is armed.
        if (!e.carried)
            continue;
        if (e.save(pipeline, shot, e.name) == QOV_SUCCESS) {
            LOG_Info(__func__, __LINE__, LOG_TAG, e.message, e.name.c_str());
            written = true;
        } else {
            LOG_WARNING("failed to save to %s\n", e.name.c_str());
        }
    }
    // With nothing written, no parameter or statistics files are made and the counter is left as
    // it is.
    if (!written)
        return;

    VOVA::ParameterList parameters;
    const std::string setupName = "VezaraSetupArgs_" + std::to_string(n) + ".txt";
    // Parameters are gathered as values and then written grouped; errno supplies the reason when
    // the file cannot be written.
    if (camera->saveParameters(parameters, VOVA::ModuleBase::SAVE_VAL) != QOV_SUCCESS)
        LOG_WARNING("failed to save parameters\n");
    else if (VOVA::ParameterFileParser::saveGrouped(parameters, setupName, true) != QOV_SUCCESS)
        LOG_WARNING("failed to save parameters to %s%s\n", setupName.c_str(), fileio::reasonSuffix(errno).c_str());
    else
        LOG_INFO("saving parameters to %s\n", setupName.c_str());

    const std::string stats = "statistics" + std::to_string(n) + ".dat";
    // Statistics failures only warn and do not stop the counter from advancing, since something
    // was already written.
    if (VOVA::Save::SingleStats(pipeline, shot, stats) != QOV_SUCCESS)
        LOG_WARNING("failed to open statistics %s\n", stats.c_str());
    const std::string text = "statistics" + std::to_string(n) + ".txt";
    if (VOVA::Save::SingleTxtStats(*camera, shot, text) != QOV_SUCCESS)
        LOG_WARNING("failed to open txt statistics %s\n", text.c_str());
    saveCounter = n + 1;
}
