// Output formats: format-name tables, the seven keys and the formats written
// into MC_PIPELINE by what the hardware supports.
#include "vova/ModuleOUT.h"

#include <vector>

#include "vova/ModuleDPF.h"
#include "vova/ModuleFLD.h"
#include "vova/ModuleFOS.h"
#include "vova/ModuleHIS.h"
#include "vova/ModuleWBS.h"
#include "vova/Pipeline.h"

// Component tag of every warning and error this file logs; the constructor passes the same text to
// FamilyModule.
#define LOG_TAG "VOVA_MOD_GLOB"

namespace VOVA {

namespace {

// One entry of a name table: lookups scan a table in order and stop at the first entry whose name
// or format matches.
struct NamedFormat {
    std::string name;
    pxlFormat format;
};

// Encoder and packed 4:4:4 names are the common library's names of the formats.
const std::vector<NamedFormat> &encoderTable()
{
    // Built once, on the first call: one entry for each integer from YVU_420_PL12_8 to
    // YUV_422_PL12_10 cast to pxlFormat, so every value in that span counts as an encoder format
    // and is named by FormatString.
    static const std::vector<NamedFormat> table = [] {
        std::vector<NamedFormat> t;
        for (int f = YVU_420_PL12_8; f <= YUV_422_PL12_10; f++)
            t.push_back({FormatString(static_cast<pxlFormat>(f)), static_cast<pxlFormat>(f)});
        return t;
    }();
    return table;
}

// Older encoder names, each mapped to a format of the encoder table; getPixelFormatEncoder checks
// them first, and getPixelFormatString never returns them.
const std::vector<NamedFormat> &deprecatedEncoderTable()
{
    static const std::vector<NamedFormat> table = {
        {"420PL12YUV8", YVU_420_PL12_8},
        {"422PL12YUV8", YVU_422_PL12_8},
        {"420PL12YUV10", YVU_420_PL12_10},
        {"422PL12YUV10", YVU_422_PL12_10},
    };
    return table;
}

const std::vector<NamedFormat> &displayTable()
{
    static const std::vector<NamedFormat> table = [] {
        // Seven RGB and BGR names first, then every 4:4:4 value from PXL_ISP_444IL3YCrCb8 to
        // PXL_ISP_444IL3YCbCr10 under its FormatString name.
        std::vector<NamedFormat> t = {
            {"RGB888_24", RGB_888_24},       {"RGB888_32", RGB_888_32},   {"RGB101010_32", RGB_101010_32},
            {"BGR888_24", BGR_888_24},       {"BGR888_32", BGR_888_32},   {"BGR101010_32", BGR_101010_32},
            {"BGR161616_64", BGR_161616_64},
        };
        for (int f = PXL_ISP_444IL3YCrCb8; f <= PXL_ISP_444IL3YCbCr10; f++)
            t.push_back({FormatString(static_cast<pxlFormat>(f)), static_cast<pxlFormat>(f)});
        return t;
    }();
    return table;
}

// Bayer and TIFF raw names; getPixelFormat reaches this table last.
const std::vector<NamedFormat> &bayerTable()
{
    static const std::vector<NamedFormat> table = {
        {"BAYER8", BAYER_RGGB_8},   {"BAYER10", BAYER_RGGB_10}, {"BAYER12", BAYER_RGGB_12},
        {"TIFF10", BAYER_TIFF_10},  {"TIFF12", BAYER_TIFF_12},
    };
    return table;
}

// "NONE" gives PXL_NONE whatever the table. An unknown name gives PXL_INVALID when failIfInvalid
// is set and PXL_NONE otherwise, so a lenient lookup cannot tell an unknown name from "NONE";
// getPixelFormat relies on that PXL_NONE to try the next table.
pxlFormat lookUp(const std::vector<NamedFormat> &table, const std::string &name, bool failIfInvalid)
{
    if (name == "NONE")
        return PXL_NONE;
    for (const NamedFormat &entry : table)
        if (entry.name == name)
            return entry.format;
    return failIfInvalid ? PXL_INVALID : PXL_NONE;
}

// "{NONE, a, b}" from the formats given.
std::string nameList(std::initializer_list<pxlFormat> formats)
{
    // NONE always comes first and each format is named through getPixelFormatString; an empty list
    // gives "{NONE}".
    std::string list("{");
    list += ModuleOUT::getPixelFormatString(PXL_NONE);
    for (pxlFormat f : formats) {
        list += ", ";
        list += ModuleOUT::getPixelFormatString(f);
    }
    list += "}";
    return list;
}

// Same text for every integer from first to last cast to pxlFormat; when first is greater than
// last the result is just "{NONE}".
std::string rangeList(int first, int last)
{
    std::string list("{");
    list += ModuleOUT::getPixelFormatString(PXL_NONE);
    for (int f = first; f <= last; f++) {
        list += ", ";
        list += ModuleOUT::getPixelFormatString(static_cast<pxlFormat>(f));
    }
    list += "}";
    return list;
}

// The names each format key is meant to take, as SAVE_DEF lists them.
std::string encoderNames() { return rangeList(YVU_420_PL12_8, YUV_422_PL12_10); }
// Built on each call, and only called when a SAVE_DEF save or a load error needs the text.
std::string displayNames()
{
    return nameList({RGB_888_24, RGB_888_32, RGB_101010_32, BGR_888_24, BGR_888_32, BGR_101010_32,
                     PXL_ISP_444IL3YCrCb8, PXL_ISP_444IL3YCbCr8, PXL_ISP_444IL3YCrCb10, PXL_ISP_444IL3YCbCr10});
}

// The pipeline's module of class M, or null when it has none.
template <class M> const M *registered(const Pipeline &pipeline)
{
    // dynamic_cast gives null when the pointer returned for M::id is null or does not point to an
    // M, so callers need only test the result.
    return dynamic_cast<const M *>(pipeline.getModule(M::id));
}

// Whether any statistics block of the pipeline is switched on.
bool anyStatisticsOn(const Pipeline &pipeline)
{
    const ModuleFOS *fos = registered<ModuleFOS>(pipeline);
    const ModuleHIS *his = registered<ModuleHIS>(pipeline);
    const ModuleWBS *wbs = registered<ModuleWBS>(pipeline);
    const ModuleFLD *fld = registered<ModuleFLD>(pipeline);
    const ModuleDPF *dpf = registered<ModuleDPF>(pipeline);
    // Each absent module counts as off; WBS counts as on when its enabled region count is nonzero,
    // DPF when bWrite is set.
    return (fos && (fos->bEnableROI || fos->bEnableGrid)) || (his && (his->bEnableGlobal || his->bEnableROI)) ||
           (wbs && wbs->ui32NROIEnabled != 0) || (fld && fld->bEnable) || (dpf && dpf->bWrite);
}

// A format key of the table: its field written by name; SAVE_DEF lists the names it takes.
std::unique_ptr<const KeyBinding<ModuleOUT>> formatKey(const ParamDefSingle<std::string> &def,
                                                      pxlFormat ModuleOUT::*field, std::string (*info)())
{
    // The lambda captures def by reference, so def must outlive the returned key; keys() passes
    // the static key definitions.
    return Keys<ModuleOUT>::custom(def.name, nullptr, [&def, field, info](const ModuleOUT &m, ParameterList &list,
                                                                         ModuleBase::SaveType t) {
        if (t == ModuleBase::SAVE_VAL) {
            // SAVE_VAL writes the field's current format by name; the true argument replaces an
            // entry with the same tag.
            list.addParameter(def, ModuleOUT::getPixelFormatString(m.*field), true);
        } else if (t == ModuleBase::SAVE_DEF) {
            // SAVE_DEF writes the key's default value with the accepted names as info text, built
            // by info only for this save type.
            Parameter p(def.name, def.def);
            p.setInfo(info());
            list.addParameter(p, true);
        } else {
            family::saveBound(def, list, t);
        }
    });
}

}  // namespace

// Every format key defaults to "NONE", which lookUp turns into PXL_NONE whatever the table.
const ParamDefSingle<std::string> ModuleOUT::ENCODER_TYPE("OUT_ENC", "NONE");
const ParamDefSingle<std::string> ModuleOUT::DISPLAY_TYPE("OUT_DISP", "NONE");
const ParamDefSingle<std::string> ModuleOUT::DATAEXTRA_TYPE("OUT_DE", "NONE");
// load subtracts one from this key's value before casting it to CI_INOUT_POINTS.
const ParamDef<int> ModuleOUT::DATAEXTRA_POINT("OUT_DE_POINT", 1, 3, 1);
const ParamDefSingle<std::string> ModuleOUT::HDREXTRA_TYPE("OUT_DE_HDF", "NONE");
const ParamDefSingle<std::string> ModuleOUT::HDRINS_TYPE("OUT_DI_HDF", "NONE");
const ParamDefSingle<std::string> ModuleOUT::RAW2DEXTRA_TYPE("OUT_DE_RAW2D", "NONE");

const KeyTable<ModuleOUT> &ModuleOUT::keys()
{
    typedef Keys<ModuleOUT> K;
    // Built once on the first call; each format key pairs a key definition, the ModuleOUT field it
    // saves and the function that lists its accepted names for SAVE_DEF.
    static const KeyTable<ModuleOUT> table = K::table(
        formatKey(ENCODER_TYPE, &ModuleOUT::encoderType, encoderNames),
        formatKey(DISPLAY_TYPE, &ModuleOUT::displayType, displayNames),
        formatKey(DATAEXTRA_TYPE, &ModuleOUT::dataExtractionType,
                  [] { return nameList({BAYER_RGGB_8, BAYER_RGGB_10, BAYER_RGGB_12}); }),
        K::number(DATAEXTRA_POINT, &ModuleOUT::dataExtractionPoint, -1),
        formatKey(HDREXTRA_TYPE, &ModuleOUT::hdrExtractionType, [] { return nameList({BGR_101010_32}); }),
        formatKey(HDRINS_TYPE, &ModuleOUT::hdrInsertionType, [] { return nameList({BGR_161616_64}); }),
        formatKey(RAW2DEXTRA_TYPE, &ModuleOUT::raw2DExtractionType,
                  [] { return nameList({BAYER_TIFF_10, BAYER_TIFF_12}); }));
    return table;
}

// A new module takes the fields load derives from an empty list; the result of that load is
// discarded.
ModuleOUT::ModuleOUT() : FamilyModule("VOVA_MOD_GLOB") { load(ParameterList()); }

// Deprecated names are matched before the current table and always resolve, warning only when
// warnDeprecated is set; e.g. "420PL12YUV8" gives YVU_420_PL12_8. Other names follow lookUp's NONE
// and failIfInvalid rules.
pxlFormat ModuleOUT::getPixelFormatEncoder(const std::string &name, bool failIfInvalid, bool warnDeprecated)
{
    for (const NamedFormat &entry : deprecatedEncoderTable()) {
        if (entry.name == name) {
            if (warnDeprecated)
                LOG_Warning(__func__, __LINE__, LOG_TAG, "deprecated %s format used - use %s instead\n",
                            name.c_str(), getPixelFormatString(entry.format).c_str());
            return entry.format;
        }
    }
    return lookUp(encoderTable(), name, failIfInvalid);
}

pxlFormat ModuleOUT::getPixelFormatDisplay(const std::string &name, bool failIfInvalid)
{
    return lookUp(displayTable(), name, failIfInvalid);
}

pxlFormat ModuleOUT::getPixelFormatBayer(const std::string &name, bool failIfInvalid)
{
    return lookUp(bayerTable(), name, failIfInvalid);
}

// Tries the encoder, display and bayer tables in that order, each leniently, so the first table
// that knows the name wins and an unknown name ends as PXL_NONE; a name known only to the bayer
// table misses the first two lookups as PXL_NONE.
pxlFormat ModuleOUT::getPixelFormat(const std::string &name, bool warnDeprecated)
{
    pxlFormat f = getPixelFormatEncoder(name, false, warnDeprecated);
    if (f == PXL_NONE)
        f = getPixelFormatDisplay(name, false);
    if (f == PXL_NONE)
        f = getPixelFormatBayer(name, false);
    return f;
}

// Searches the encoder, display and bayer tables in that order and returns the first name whose
// format matches, so a format listed twice gets its earlier name; formats in none of the tables
// fall back to FormatString.
std::string ModuleOUT::getPixelFormatString(pxlFormat format)
{
    if (format == PXL_NONE)
        return "NONE";
    for (const auto *table : {&encoderTable(), &displayTable(), &bayerTable()})
        for (const NamedFormat &entry : *table)
            if (entry.format == format)
                return entry.name;
    return FormatString(format);
}

QOV_RESULT ModuleOUT::load(const ParameterList &parameters)
{
    // Each key is read once: a reading warns about a key's extra values.
    const std::string encoderName = parameters.getParameter(ENCODER_TYPE);
    const std::string displayName = parameters.getParameter(DISPLAY_TYPE);
    // Strict lookups: an unknown encoder or display name leaves PXL_INVALID in the field, and the
    // check below reports it.
    encoderType = getPixelFormatEncoder(encoderName, true);
    displayType = getPixelFormatDisplay(displayName, true);
    // Lenient lookup across all three tables: an unknown name does not fail but becomes PXL_NONE,
    // and a name from any table is taken.
    dataExtractionType = getPixelFormat(parameters.getParameter(DATAEXTRA_TYPE));
    // The key value is one above the stored point: the stored point is the key value minus one.
    const int point = parameters.getParameter(DATAEXTRA_POINT) - 1;
    dataExtractionPoint = static_cast<CI_INOUT_POINTS>(point);
    const bool formatOff = dataExtractionType == PXL_NONE;
    const bool pointOff = dataExtractionPoint == CI_INOUT_NONE;
    // Warns only when exactly one of the pair is NONE; when both are NONE there is nothing to
    // report.
    if (formatOff != pointOff)
        LOG_Warning("load", __LINE__, LOG_TAG,
                    "DE point %d forced to NONE and DE format %s forced to NONE because one of them is NONE\n", point,
                    formatOff ? "NONE" : FormatString(dataExtractionType));
    // Format and point are kept only as a pair: e.g. a bayer format with the point at NONE ends
    // with both at NONE.
    if (formatOff || pointOff) {
        dataExtractionType = PXL_NONE;
        dataExtractionPoint = CI_INOUT_NONE;
    }
    // These three use the lenient lookup too, so an unknown name silently becomes PXL_NONE and
    // never makes load fail.
    hdrExtractionType = getPixelFormat(parameters.getParameter(HDREXTRA_TYPE));
    hdrInsertionType = getPixelFormat(parameters.getParameter(HDRINS_TYPE));
    raw2DExtractionType = getPixelFormat(parameters.getParameter(RAW2DEXTRA_TYPE));
    // Only the encoder and display keys can name a format their table lacks.
    const struct {
        // The key and the name read above are held by reference, so the error quotes the text
        // exactly as it was given.
        const ParamDefSingle<std::string> &key;
        const std::string &value;
        pxlFormat format;
        std::string (*names)();
    } checked[] = {{ENCODER_TYPE, encoderName, encoderType, encoderNames},
                   {DISPLAY_TYPE, displayName, displayType, displayNames}};
    QOV_RESULT result = QOV_SUCCESS;
    // Every invalid key is logged before returning, so both names are reported when both are
    // wrong; the names list is built only for the message.
    for (const auto &c : checked) {
        if (c.format != PXL_INVALID)
            continue;
        LOG_Error("load", __LINE__, LOG_TAG, "%s '%s' is not one of %s\n", c.key.name.c_str(), c.value.c_str(),
                  c.names().c_str());
        result = QOV_ERROR_INVALID_ARGUMENT;
    }
    // The failing fields keep PXL_INVALID; the return value is what tells the caller the load
    // failed.
    if (result != QOV_SUCCESS)
        LOG_Error("load", __LINE__, LOG_TAG, "INVALID PIXEL FORMAT \n");
    return result;
}

// Each axis spans from 0 to twice the imager size minus one; e.g. a size of 640 gives an end of
// 1279, and a size of 0 gives 0 instead of wrapping below zero.
void ModuleOUT::wholeImageRegion(const MC_IIF &iif, QOV_UINT32 start[2], QOV_UINT32 end[2])
{
    for (int i = 0; i < 2; i++) {
        start[i] = 0;
        const QOV_UINT32 pixels = 2u * iif.ui16ImagerSize[i];
        end[i] = pixels ? pixels - 1 : 0;
    }
}

// Fills only the output fields of mc from the formats load resolved, so it must run after load; it
// also reads the pipeline's connection and modules.
QOV_RESULT ModuleOUT::writeRecord(MC_PIPELINE &mc)
{
    PIXELTYPE type{};
    // The encoder format is copied as loaded, with no hardware check.
    mc.eEncOutput = encoderType;
    mc.eDispOutput = PXL_NONE;
    mc.eDEPoint = CI_INOUT_NONE;
    // Display and data extraction share eDispOutput: a display format PixelTransformDisplay
    // accepts wins, and only otherwise is the data extraction pair written. When neither applies,
    // display stays PXL_NONE and the point CI_INOUT_NONE.
    if (PixelTransformDisplay(&type, displayType) == QOV_SUCCESS) {
        mc.eDispOutput = displayType;
    } else if (dataExtractionPoint != CI_INOUT_NONE && dataExtractionType != PXL_NONE) {
        mc.eDEPoint = dataExtractionPoint;
        mc.eDispOutput = dataExtractionType;
    }

    // Without a connection the capability bits and revision are all zero, so every requested HDR
    // or RAW2D format below is dropped with a warning quoting 0.0.
    const CI_CONNECTION *connection = pipeline->getConnection();
    const CI_HWINFO *hw = connection ? &connection->sHWInfo : nullptr;
    const QOV_UINT32 functions = hw ? hw->eFunctionalities : 0;
    const int major = hw ? hw->rev_ui8Major : 0;
    const int minor = hw ? hw->rev_ui8Minor : 0;
    // Each entry ties a capability bit to the requested format, the mc field it fills and the
    // warning text, whose two %d take the major and minor revision.
    struct Capability {
        QOV_UINT32 bit;
        pxlFormat requested;
        pxlFormat *target;
        const char *message;
    } const capabilities[] = {
        {CI_INFO_SUPPORTED_HDR_EXT, hdrExtractionType, &mc.eHDRExtOutput,
         "HDR Extraction format ignored because HW %d.%d does not support it\n"},
        {CI_INFO_SUPPORTED_HDR_INS, hdrInsertionType, &mc.eHDRInsertion,
         "HDR Insertion format ignored because HW %d.%d does not support it\n"},
        {CI_INFO_SUPPORTED_RAW2D_EXT, raw2DExtractionType, &mc.eRaw2DExtOutput,
         "RAW2D Extraction format ignored because HW %d.%d does not support it\n"},
    };
    for (const Capability &c : capabilities) {
        // A supported output is copied even when it is PXL_NONE; an unsupported one is always
        // cleared, with a warning only if a format was asked for.
        if (functions & c.bit) {
            *c.target = c.requested;
        } else {
            if (c.requested != PXL_NONE)
                LOG_Warning("setup", __LINE__, LOG_TAG, c.message, major, minor);
            *c.target = PXL_NONE;
        }
    }
    // The hardware produces no data extraction at the filter line store
    // alone unless a statistics block runs: switch the focus region on.
    const bool deAlone = dataExtractionPoint == CI_INOUT_FILTER_LINESTORE && dataExtractionType != PXL_NONE &&
                         encoderType == PXL_NONE && hdrExtractionType == PXL_NONE &&
                         raw2DExtractionType == PXL_NONE;
    // The test uses this module's requested fields, not what was written into mc above, and leaves
    // display and HDR insertion out. Only a FOS module registered under STP_FOS is changed; the
    // change stays in that module, so later calls find statistics on and skip this step.
    if (deAlone && !anyStatisticsOn(*pipeline)) {
        if (auto *fos = dynamic_cast<ModuleFOS *>(pipeline->getModule(STP_FOS))) {
            LOG_Warning("setup", __LINE__, LOG_TAG, "DE workaround: enabling FOS because only DE point 2 enabled.\n");
            fos->bEnableROI = true;
            wholeImageRegion(mc.sIIF, fos->aRoiStartCoord, fos->aRoiEndCoord);
            fos->requestUpdate();
        }
    }
    // Always succeeds: unsupported or conflicting outputs are dropped with warnings, not reported
    // as errors.
    return QOV_SUCCESS;
}

}  // namespace VOVA
