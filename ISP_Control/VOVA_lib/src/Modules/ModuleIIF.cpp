// Imager interface: the capture rectangle and decimation, limited to the
// sensor, and the imager record in 2x2 cells.
#include "vova/ModuleIIF.h"

#include <algorithm>

#include "vova/Sensor.h"

// Holds the imager interface settings: the top-left and bottom-right corners of the capture
// rectangle and the decimation. They load only when the pipeline has a sensor, and the sensor
// bounds each corner. The Bayer key is only saved, taken from the sensor. writeRecord turns the
// rectangle and decimation into a count of 2x2 cells per axis and fills mc.sIIF, which
// ModuleDPF::writeRecord reads for its skip and offset. aDecimation holds the factor minus one, as
// the constructor and the +1 in writeRecord show.
#define LOG_TAG "VOVA_MOD_IIF"

namespace VOVA {

namespace {
const int kZero[2] = {0, 0};
const int kOne[2] = {1, 1};

// The names of the Bayer orders as the setup file writes them.
const MOSAICType kMosaics[] = {MOSAIC_RGGB, MOSAIC_GRBG, MOSAIC_GBRG, MOSAIC_BGGR};

// Builds the info text saved with the Bayer key's default, {RGGB, GRBG, GBRG, BGGR}, in kMosaics
// order.
std::string mosaicList()
{
    std::string list("{");
    for (size_t i = 0; i < sizeof(kMosaics) / sizeof(kMosaics[0]); i++) {
        if (i)
            list += ", ";
        list += ModuleIIF::getMosaicString(kMosaics[i]);
    }
    list += "}";
    return list;
}
}  // namespace

// This default of 0 is replaced when loading, where a default of the sensor's last pixel is used
// instead.
const ParamDefArray<int> ModuleIIF::IIF_CAPRECT_TL("IIF_CAP_RECT_TL", 0, 8192, kZero, 2);
const ParamDefArray<int> ModuleIIF::IIF_CAPRECT_BR("IIF_CAP_RECT_BR", 0, 8192, kZero, 2);
const ParamDefArray<int> ModuleIIF::IIF_DECIMATION("IIF_DECIMATION", 1, 16, kOne, 2);
const ParamDefSingle<std::string> ModuleIIF::IIF_BAYERFMT("IIF_BAYER_FORMAT", "RGGB");

const KeyTable<ModuleIIF> &ModuleIIF::keys()
{
    typedef Keys<ModuleIIF> K;
    static const KeyTable<ModuleIIF> table = K::table(
        // Each corner coordinate is limited to the sensor: the top-left may
        // reach the sensor size, the bottom-right stops at the last pixel
        // and defaults to it.
        K::custom(
            IIF_CAPRECT_TL.name,
            [](ModuleIIF &m, const ParameterList &list) {
                // The sensor is used unchecked because load returns before loadKeys when there is
                // none. With width 1920, an x of 2000 is cut to 1920.
                const Sensor *s = m.sensor();
                const int limit[2] = {static_cast<int>(s->uiWidth), static_cast<int>(s->uiHeight)};
                for (unsigned i = 0; i < 2; i++)
                    m.aCropTL[i] = static_cast<QOV_UINT32>(std::min(list.getParameter(IIF_CAPRECT_TL, i), limit[i]));
                return QOV_SUCCESS;
            },
            [](const ModuleIIF &m, ParameterList &list, ModuleBase::SaveType t) {
                if (t != ModuleBase::SAVE_VAL)
                    return family::saveBound(IIF_CAPRECT_TL, list, t);
                list.addParameter(IIF_CAPRECT_TL, {toString(m.aCropTL[0]), toString(m.aCropTL[1])}, true);
            }),
        K::custom(
            IIF_CAPRECT_BR.name,
            [](ModuleIIF &m, const ParameterList &list) {
                const Sensor *s = m.sensor();
                const int size[2] = {static_cast<int>(s->uiWidth), static_cast<int>(s->uiHeight)};
                // The default is the last pixel, kept within 0..8191: a 1920 x 1080 sensor gives
                // 1919, 1079, and a read value of 5000 is cut to 1919.
                int whole[2];
                for (unsigned i = 0; i < 2; i++)
                    whole[i] = std::clamp(size[i], IIF_CAPRECT_BR.min, IIF_CAPRECT_BR.max) - 1;
                const ParamDefArray<int> corner(IIF_CAPRECT_BR.name, IIF_CAPRECT_BR.min, IIF_CAPRECT_BR.max, whole, 2);
                for (unsigned i = 0; i < 2; i++)
                    m.aCropBR[i] = static_cast<QOV_UINT32>(std::min(list.getParameter(corner, i), size[i] - 1));
                return QOV_SUCCESS;
            },
            [](const ModuleIIF &m, ParameterList &list, ModuleBase::SaveType t) {
                if (t != ModuleBase::SAVE_VAL)
                    return family::saveBound(IIF_CAPRECT_BR, list, t);
                list.addParameter(IIF_CAPRECT_BR, {toString(m.aCropBR[0]), toString(m.aCropBR[1])}, true);
            }),
        K::array(IIF_DECIMATION, &ModuleIIF::aDecimation, -1),
        // Written from the sensor, never read.
        K::custom(IIF_BAYERFMT.name, nullptr, [](const ModuleIIF &m, ParameterList &list, ModuleBase::SaveType t) {
            if (t == ModuleBase::SAVE_VAL) {
                // Without a sensor nothing is added for this key; only a warning is logged.
                if (const Sensor *s = m.sensor())
                    list.addParameter(IIF_BAYERFMT, getMosaicString(s->eBayerFormat), true);
                else
                    LOG_Warning("save", __LINE__, LOG_TAG,
                                "Cannot save sensor's Bayer format as attached pipeline does not have a sensor!\n");
            } else if (t == ModuleBase::SAVE_DEF) {
                Parameter p(IIF_BAYERFMT.name, IIF_BAYERFMT.def);
                p.setInfo(mosaicList());
                list.addParameter(p, true);
            } else {
                family::saveBound(IIF_BAYERFMT, list, t);
            }
        }));
    return table;
}

// load is not called here, since it fails without a pipeline. The fields take the key defaults
// directly: decimation 0 (factor 1) and both corners 0.
ModuleIIF::ModuleIIF() : FamilyModule("VOVA_MOD_IIF")
{
    for (unsigned i = 0; i < 2; i++) {
        aDecimation[i] = static_cast<QOV_UINT32>(IIF_DECIMATION.defaultOf(i) - 1);
        aCropTL[i] = static_cast<QOV_UINT32>(IIF_CAPRECT_TL.defaultOf(i));
        aCropBR[i] = static_cast<QOV_UINT32>(IIF_CAPRECT_BR.defaultOf(i));
    }
}

const Sensor *ModuleIIF::sensor() const { return pipeline ? pipeline->getSensor() : nullptr; }

// Any other value falls back to "RGGB".
std::string ModuleIIF::getMosaicString(MOSAICType mosaic)
{
    switch (mosaic) {
    case MOSAIC_GRBG:
        return "GRBG";
    case MOSAIC_GBRG:
        return "GBRG";
    case MOSAIC_BGGR:
        return "BGGR";
    default:
        return "RGGB";
    }
}

QOV_RESULT ModuleIIF::load(const ParameterList &parameters)
{
    // Both checks come before loadKeys because the corner keys read the sensor without checking
    // it, and a failure loads no key at all.
    if (!pipeline) {
        LOG_Error("load", __LINE__, LOG_TAG, "Pipeline pointer not setup!\n");
        return QOV_ERROR_WRONG_STATE;
    }
    if (!sensor()) {
        LOG_Error("load", __LINE__, LOG_TAG, "Pipeline does not have a sensor to get information from!\n");
        return QOV_ERROR_WRONG_STATE;
    }
    return loadKeys(parameters);
}

QOV_RESULT ModuleIIF::writeRecord(MC_PIPELINE &mc)
{
    const Sensor *s = sensor();
    if (!s) {
        LOG_Error("setup", __LINE__, LOG_TAG, "Pipeline does not have a sensor to get information from!\n");
        return QOV_ERROR_WRONG_STATE;
    }
    QOV_UINT32 cells[2];
    for (unsigned i = 0; i < 2; i++) {
        // Both corners are inclusive: the rectangle spans BR - TL + 1 pixels.
        const QOV_INT64 span = static_cast<QOV_INT64>(aCropBR[i]) - aCropTL[i] + 2;
        // Computed in 64 bits, so a BR below TL gives a negative span instead of wrapping. Cells
        // per axis are the span divided by twice the decimation factor: TL 0 and BR 1919 give a
        // span of 1921, so factor 1 gives 960 and factor 2 gives 480.
        const QOV_INT64 n = span > 0 ? span / (2 * (static_cast<QOV_INT64>(aDecimation[i]) + 1)) : 0;
        // Zero cells, or more than the 16-bit ui16ImagerSize can hold, fail before anything in mc
        // is written.
        if (n < 1 || n > 0xFFFF) {
            LOG_Error("setup", __LINE__, LOG_TAG,
                      "Capture rectangle (%u, %u) to (%u, %u) with decimation %u x %u holds no whole 2x2 cell\n",
                      aCropTL[0], aCropTL[1], aCropBR[0], aCropBR[1], aDecimation[0] + 1, aDecimation[1] + 1);
            return QOV_ERROR_INVALID_ARGUMENT;
        }
        cells[i] = static_cast<QOV_UINT32>(n);
    }
    mc.sIIF.ui8Imager = static_cast<QOV_UINT8>(s->uiImager);
    mc.sIIF.eBayerFormat = s->eBayerFormat;
    for (unsigned i = 0; i < 2; i++) {
        mc.sIIF.ui16ImagerOffset[i] = static_cast<QOV_UINT16>(aCropTL[i]);
        mc.sIIF.ui16ImagerDecimation[i] = static_cast<QOV_UINT16>(aDecimation[i]);
        mc.sIIF.ui16ImagerSize[i] = static_cast<QOV_UINT16>(cells[i]);
    }
    mc.sIIF.ui8BlackBorderOffset = 0;
    return QOV_SUCCESS;
}

}  // namespace VOVA
