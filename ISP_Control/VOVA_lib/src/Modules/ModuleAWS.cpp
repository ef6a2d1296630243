// White-balance tile statistics: eighteen keys; the tile size follows the
// sensor when there is one, and the curve keys hold one value per line.
#include "vova/ModuleAWS.h"

#include <algorithm>

#include "vova/Sensor.h"

namespace VOVA {

namespace {

// Holds the white-balance statistics settings. The key table maps each parameter to a field:
// loading fills the fields, and saving writes them back as values, defaults or bounds. writeRecord
// copies the fields into the pipeline's MC_AWS record. The curve lines are loaded together by the
// line-count key through loadLinesParams, while each of the four curve keys only saves its own
// column of fLines. The tile size depends on the sensor reached through the pipeline, so its
// default and lower bound change once a sensor is attached, and writeRecord sorts fLines in place
// by falling boundary before copying.
const short defaultCoords[2] = {0, 0};
const short defaultSize[2] = {16, 16};

// The curve values are a signed S5.10 register field: the range is the
// register values -16384 and 16384, the defaults those below (x: 908, 990,
// 1022, 0, 0; y: 472, 261, 66, 0, 0; offsets: 40, 262, 652, 0, 0;
// boundaries: 256, 31904, 30816, 16384, 16384), as numbers. 16384 stands
// for +16.0.
const double kCurveMin = -16.0;
const double kCurveMax = 16.0;
const double awsCurveXCoeffsDef[5] = {0.88671875, 0.966796875, 0.998046875, 0.0, 0.0};
const double awsCurveYCoeffsDef[5] = {0.4609375, 0.2548828125, 0.064453125, 0.0, 0.0};
const double awsCurveOffsetsDef[5] = {0.0390625, 0.255859375, 0.63671875, 0.0, 0.0};
const double awsCurveBoundariesDef[5] = {0.25, -0.84375, -1.90625, 16.0, 16.0};

// Number of curve slots in the record: it bounds AWS_CURVES_NUM and caps how many lines
// writeRecord copies, so lines past the fifth are dropped there.
const unsigned kMaxLines = 5;

// One of the four curve keys, loaded with the line count: saved one value per line.
std::unique_ptr<const KeyBinding<ModuleAWS>> curveValues(const ParamDefArray<double> &def,
                                                         double ModuleAWS::curveLine::*value)
{
    // No load function is given, because these values are read by the AWS_CURVES_NUM key and only
    // saved here. For SAVE_VAL the key gets one string per entry of fLines, in fLines order, so
    // with three lines it holds three values. The other save types write the key's fixed bounds
    // from def.
    return Keys<ModuleAWS>::custom(
        def.name, nullptr, [&def, value](const ModuleAWS &m, ParameterList &list, ModuleBase::SaveType t) {
            if (t != ModuleBase::SAVE_VAL)
                return family::saveBound(def, list, t);
            std::vector<std::string> values;
            for (const ModuleAWS::curveLine &line : m.fLines)
                values.push_back(toString(line.*value));
            list.addParameter(def, values, true);
        });
}

}  // namespace

// Orders lines by boundary alone, for fLines.sort() in writeRecord. Lines with equal boundaries
// compare equal and keep their relative order in the stable sort.
bool operator<(const ModuleAWS::curveLine &a, const ModuleAWS::curveLine &b) { return a.fBoundary < b.fBoundary; }

const ParamDefSingle<bool> ModuleAWS::AWS_ENABLED("AWS_ENABLED", false);
const ParamDefSingle<bool> ModuleAWS::AWS_DEBUG_MODE("AWS_DEBUG_MODE", false);
const ParamDefArray<short> ModuleAWS::AWS_TILE_START_COORDS("AWS_TILE_START_COORDS", 0, 32767, defaultCoords, 2);
const ParamDefArray<short> ModuleAWS::AWS_TILE_SIZE("AWS_TILE_SIZE", 0, 32767, defaultSize, 2);
const ParamDef<double> ModuleAWS::AWS_LOG2_R_QEFF("AWS_LOG2_R_QEFF", 0.0, 256.0, 1.0);
const ParamDef<double> ModuleAWS::AWS_LOG2_B_QEFF("AWS_LOG2_B_QEFF", 0.0, 256.0, 1.0);
const ParamDef<double> ModuleAWS::AWS_R_DARK_THRESH("AWS_R_DARK_THRESH", 0.0, 256.0, 8.0);
const ParamDef<double> ModuleAWS::AWS_G_DARK_THRESH("AWS_G_DARK_THRESH", 0.0, 256.0, 8.0);
const ParamDef<double> ModuleAWS::AWS_B_DARK_THRESH("AWS_B_DARK_THRESH", 0.0, 256.0, 8.0);
const ParamDef<double> ModuleAWS::AWS_R_CLIP_THRESH("AWS_R_CLIP_THRESH", 0.0, 256.0, 128.0);
const ParamDef<double> ModuleAWS::AWS_G_CLIP_THRESH("AWS_G_CLIP_THRESH", 0.0, 256.0, 128.0);
const ParamDef<double> ModuleAWS::AWS_B_CLIP_THRESH("AWS_B_CLIP_THRESH", 0.0, 256.0, 128.0);
const ParamDef<double> ModuleAWS::AWS_BB_DIST("AWS_BB_DIST", 0.0, 128.0, 0.2);
const ParamDef<int> ModuleAWS::AWS_CURVES_NUM("AWS_CURVES_NUM", 0, static_cast<int>(kMaxLines), 0);
const ParamDefArray<double> ModuleAWS::AWS_CURVE_X_COEFFS("AWS_CURVE_X_COEFFS", kCurveMin, kCurveMax,
                                                          awsCurveXCoeffsDef, 5);
const ParamDefArray<double> ModuleAWS::AWS_CURVE_Y_COEFFS("AWS_CURVE_Y_COEFFS", kCurveMin, kCurveMax,
                                                          awsCurveYCoeffsDef, 5);
const ParamDefArray<double> ModuleAWS::AWS_CURVE_OFFSETS("AWS_CURVE_OFFSETS", kCurveMin, kCurveMax,
                                                         awsCurveOffsetsDef, 5);
const ParamDefArray<double> ModuleAWS::AWS_CURVE_BOUNDARIES("AWS_CURVE_BOUNDARIES", kCurveMin, kCurveMax,
                                                            awsCurveBoundariesDef, 5);

// Built once on the first call; each entry pairs a key with how it loads into a ModuleAWS and how
// it is saved from one.
const KeyTable<ModuleAWS> &ModuleAWS::keys()
{
    typedef Keys<ModuleAWS> K;
    static const KeyTable<ModuleAWS> table = K::table(
        K::flag(AWS_ENABLED, &ModuleAWS::enabled), K::flag(AWS_DEBUG_MODE, &ModuleAWS::debugMode),
        K::number(AWS_LOG2_R_QEFF, &ModuleAWS::fLog2_R_Qeff), K::number(AWS_LOG2_B_QEFF, &ModuleAWS::fLog2_B_Qeff),
        K::number(AWS_R_DARK_THRESH, &ModuleAWS::fRedDarkThresh),
        K::number(AWS_B_DARK_THRESH, &ModuleAWS::fBlueDarkThresh),
        K::number(AWS_G_DARK_THRESH, &ModuleAWS::fGreenDarkThresh),
        K::number(AWS_R_CLIP_THRESH, &ModuleAWS::fRedClipThresh),
        K::number(AWS_B_CLIP_THRESH, &ModuleAWS::fBlueClipThresh),
        K::number(AWS_G_CLIP_THRESH, &ModuleAWS::fGreenClipThresh), K::number(AWS_BB_DIST, &ModuleAWS::fBbDist),
        // Value 0 is the column (x), value 1 the row (y).
        K::custom(
            AWS_TILE_START_COORDS.name,
            [](ModuleAWS &m, const ParameterList &list) {
                m.ui16GridStartColumn = static_cast<QOV_UINT16>(list.getParameter(AWS_TILE_START_COORDS, 0));
                m.ui16GridStartRow = static_cast<QOV_UINT16>(list.getParameter(AWS_TILE_START_COORDS, 1));
                return QOV_SUCCESS;
            },
            [](const ModuleAWS &m, ParameterList &list, ModuleBase::SaveType t) {
                // Only SAVE_VAL writes the fields; the other save types write the key's fixed
                // bounds through family::saveBound.
                if (t != ModuleBase::SAVE_VAL)
                    return family::saveBound(AWS_TILE_START_COORDS, list, t);
                list.addParameter(AWS_TILE_START_COORDS,
                                  {toString<int>(m.ui16GridStartColumn), toString<int>(m.ui16GridStartRow)}, true);
            }),
        // With a sensor the default is a seventh of the image and the least value 16.
        K::custom(
            AWS_TILE_SIZE.name,
            [](ModuleAWS &m, const ParameterList &list) {
                // Starts from the key's own defaults (16 x 16) and range minimum. With a sensor
                // both are replaced: a 1920 x 1080 sensor gives a default of 274 x 154, and the
                // lower bound becomes AWS_TILE_WIDTH_MIN.
                short def[2] = {AWS_TILE_SIZE.defaultOf(0), AWS_TILE_SIZE.defaultOf(1)};
                short least = AWS_TILE_SIZE.min;
                if (const Sensor *s = m.sensor()) {
                    ModuleAWS::sensorTileSize(*s, def);
                    least = AWS_TILE_WIDTH_MIN;
                }
                // This temporary definition is read instead of AWS_TILE_SIZE, so the
                // sensor-derived default and lower bound apply to this read.
                const ParamDefArray<short> size(AWS_TILE_SIZE.name, least, AWS_TILE_SIZE.max, def, 2);
                QOV_UINT16 *fields[2] = {&m.ui16TileWidth, &m.ui16TileHeight};
                for (unsigned i = 0; i < 2; i++)
                    *fields[i] = static_cast<QOV_UINT16>(list.getParameter(size, i));
                return QOV_SUCCESS;
            },
            [](const ModuleAWS &m, ParameterList &list, ModuleBase::SaveType t) {
                if (t == ModuleBase::SAVE_VAL) {
                    list.addParameter(AWS_TILE_SIZE, {toString<int>(m.ui16TileWidth), toString<int>(m.ui16TileHeight)},
                                      true);
                } else if (t == ModuleBase::SAVE_DEF && m.sensor()) {
                    // With a sensor the saved default is the sensor-derived size, but the lower
                    // bound saved stays AWS_TILE_SIZE.min rather than the one load uses.
                    short def[2];
                    ModuleAWS::sensorTileSize(*m.sensor(), def);
                    list.addParameterDef(ParamDefArray<short>(AWS_TILE_SIZE.name, AWS_TILE_SIZE.min, AWS_TILE_SIZE.max,
                                                              def, 2),
                                         true);
                } else {
                    family::saveBound(AWS_TILE_SIZE, list, t);
                }
            }),
        // The line count reads all the lines; the four curve keys only save theirs.
        K::custom(
            AWS_CURVES_NUM.name,
            [](ModuleAWS &m, const ParameterList &list) {
                // loadLinesParams refuses a non-empty set and returns -1, so the old lines are
                // cleared first; its returned count is not checked.
                m.fLines.clear();
                loadLinesParams(list, m.fLines);
                return QOV_SUCCESS;
            },
            [](const ModuleAWS &m, ParameterList &list, ModuleBase::SaveType t) {
                if (t != ModuleBase::SAVE_VAL)
                    return family::saveBound(AWS_CURVES_NUM, list, t);
                // Saves the number of lines held, which matches the number of values each curve
                // key writes for SAVE_VAL.
                list.addParameter(AWS_CURVES_NUM, static_cast<int>(m.fLines.size()), true);
            }),
        curveValues(AWS_CURVE_X_COEFFS, &curveLine::fXcoeff), curveValues(AWS_CURVE_Y_COEFFS, &curveLine::fYcoeff),
        curveValues(AWS_CURVE_OFFSETS, &curveLine::fOffset),
        curveValues(AWS_CURVE_BOUNDARIES, &curveLine::fBoundary));
    return table;
}

// Loads an empty list so every field takes what its key reads for a missing value; with no sensor
// reachable, the tile size takes the plain 16 x 16 default.
ModuleAWS::ModuleAWS() : FamilyModule("VOVA_MOD_AWS") { load(ParameterList()); }

// Returns null when no pipeline is attached or the pipeline has no sensor; the tile-size key falls
// back to its fixed defaults in that case.
const Sensor *ModuleAWS::sensor() const { return pipeline ? pipeline->getSensor() : nullptr; }

// Smaller tiles are refused by the hardware check (8 x 8 colour cells at least).
void ModuleAWS::sensorTileSize(const Sensor &s, short (&size)[2])
{
    // Uses integer division: a 1920 x 1080 sensor gives 274 x 154, while a 100-pixel-wide one
    // gives 14, which is raised to AWS_TILE_WIDTH_MIN if that is larger.
    size[0] = static_cast<short>(std::max<unsigned>(s.uiWidth / 7, AWS_TILE_WIDTH_MIN));
    size[1] = static_cast<short>(std::max<unsigned>(s.uiHeight / 7, AWS_TILE_HEIGHT_MIN));
}

// Appends n lines, where line k takes value k of each of the four curve keys, and returns n. If
// lines is not empty it returns -1 without reading anything.
int ModuleAWS::loadLinesParams(const ParameterList &parameters, linesSet &lines)
{
    if (!lines.empty())
        return -1;
    const int n = parameters.getParameter(AWS_CURVES_NUM);
    const unsigned count = static_cast<unsigned>(n);  // each curve key holds one value per line
    for (unsigned k = 0; k < count; k++) {
        curveLine line;
        line.fBoundary = parameters.getParameter(AWS_CURVE_BOUNDARIES, k, count);
        line.fXcoeff = parameters.getParameter(AWS_CURVE_X_COEFFS, k, count);
        line.fYcoeff = parameters.getParameter(AWS_CURVE_Y_COEFFS, k, count);
        line.fOffset = parameters.getParameter(AWS_CURVE_OFFSETS, k, count);
        lines.push_back(line);
    }
    return n;
}

// Copies the fields into mc.sAWS. The curve slots are written only when there are lines; otherwise
// they keep whatever the record already held.
QOV_RESULT ModuleAWS::writeRecord(MC_PIPELINE &mc)
{
    MC_AWS &aws = mc.sAWS;
    aws.bEnable = enabled ? QOV_TRUE : QOV_FALSE;
    aws.bDebugBitmap = debugMode ? QOV_TRUE : QOV_FALSE;
    aws.fLog2_R_Qeff = fLog2_R_Qeff;
    aws.fLog2_B_Qeff = fLog2_B_Qeff;
    aws.fRedDarkThresh = fRedDarkThresh;
    aws.fBlueDarkThresh = fBlueDarkThresh;
    aws.fGreenDarkThresh = fGreenDarkThresh;
    aws.fRedClipThresh = fRedClipThresh;
    aws.fBlueClipThresh = fBlueClipThresh;
    aws.fGreenClipThresh = fGreenClipThresh;
    aws.fBbDist = fBbDist;
    aws.ui16GridStartRow = ui16GridStartRow;
    aws.ui16GridStartColumn = ui16GridStartColumn;
    aws.ui16GridTileWidth = ui16TileWidth;
    aws.ui16GridTileHeight = ui16TileHeight;
    if (!fLines.empty()) {
        // Unused slots get the lowest boundary, kCurveMin (-16.0); for example, with two lines
        // slots 2 to 4 hold -16.0.
        for (double &boundary : aws.aCurveBoundary)
            boundary = kCurveMin;
        // Highest boundary first: a stable ascending sort, then reversed.
        fLines.sort();
        // Sorting reorders the member fLines itself, so it keeps this descending order after the
        // call. Boundaries 0.25, -0.84375 and 16.0 fill the slots as 16.0, 0.25, -0.84375.
        fLines.reverse();
        unsigned k = 0;
        for (const curveLine &line : fLines) {
            // Only kMaxLines slots exist, so with more lines the ones with the lowest boundaries
            // are left out.
            if (k == kMaxLines)
                break;
            aws.aCurveCoeffX[k] = line.fXcoeff;
            aws.aCurveCoeffY[k] = line.fYcoeff;
            aws.aCurveOffset[k] = line.fOffset;
            aws.aCurveBoundary[k] = line.fBoundary;
            k++;
        }
    }
    return QOV_SUCCESS;
}

}  // namespace VOVA
