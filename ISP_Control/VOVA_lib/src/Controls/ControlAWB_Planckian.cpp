// The Planckian white-balance control: tile statistics set-up, the tile
// ratios and their centroid refined against the calibration's locus, the
// flash filter and temporal smoothing of the result, and the correction.
#include "vova/ControlAWB_Planckian.h"

#include <algorithm>
#include <cmath>

#include "vezaracommon/userlog.h"
#include "vova/ModuleAWS.h"
#include "vova/Sensor.h"
#include "vova/Shot.h"

namespace VOVA {

const ParamDefSingle<bool> ControlAWB_Planckian::AWB_USE_AWS_CONFIG("AWB_USE_AWS_CONFIG", false);
const ParamDef<double> ControlAWB_Planckian::AWB_MAX_RATIO_DISTANCE("AWB_MAX_RATIO_DISTANCE", 0.0, 1.0, 0.2);
const ParamDefSingle<bool> ControlAWB_Planckian::WBT_USE_FLASH_FILTERING("WBT_USE_FLASH_FILTERING", false);
const ParamDefSingle<bool> ControlAWB_Planckian::WBT_USE_SMOOTHING("WBT_USE_SMOOTHING", false);
const ParamDef<int> ControlAWB_Planckian::WBTS_TEMPORAL_STRETCH("WBT_TEMPORAL_STRETCH", TEMPORAL_STRETCH_MIN,
                                                                TEMPORAL_STRETCH_MAX, DEFAULT_TEMPORAL_STRETCH);
const ParamDef<float> ControlAWB_Planckian::WBTS_WEIGHT_BASE("WBT_WEIGHT_BASE", 1.001f, 10.0f, 2.0f);

// Built on first call and shared by every instance. The custom entry loads the distance together
// with its square.
const KeyTable<ControlAWB_Planckian> &ControlAWB_Planckian::keys()
{
    typedef ControlAWB_Planckian P;
    typedef Keys<P> K;
    static const KeyTable<P> table = K::table(
        K::number<double, double>(AWB_TARGET_TEMPERATURE, &P::targetTemperature),
        K::flag(AWB_USE_AWS_CONFIG, &P::useCustomAwsConfig),
        K::custom(
            AWB_MAX_RATIO_DISTANCE.name,
            [](P &c, const ParameterList &parameters) {
                // The square is kept beside the value so the per-tile test in processStatistics
                // compares squared distances without a root: 0.2 gives 0.04.
                c.fMaxRatioDistance = parameters.getParameter(AWB_MAX_RATIO_DISTANCE);
                c.fMaxRatioDistancePow2 = c.fMaxRatioDistance * c.fMaxRatioDistance;
                return QOV_SUCCESS;
            },
            [](const P &c, ParameterList &parameters, ModuleBase::SaveType t) {
                // Only SAVE_VAL writes the instance's value; minimum, maximum and default come
                // from the definition alone.
                if (t == ModuleBase::SAVE_VAL)
                    parameters.addParameter(AWB_MAX_RATIO_DISTANCE, c.fMaxRatioDistance, true);
                else
                    family::saveBound(AWB_MAX_RATIO_DISTANCE, parameters, t);
            }),
        K::flag(WBT_USE_FLASH_FILTERING, &P::mFlashFilteringEnabled), K::flag(WBT_USE_SMOOTHING, &P::mUseTemporalSmoothing),
        K::number(WBTS_TEMPORAL_STRETCH, &P::mTemporalStretch), K::number(WBTS_WEIGHT_BASE, &P::mWeightsBase));
    return table;
}

// Each ratio is computed once per frame: processStatistics clears both flags when it loads new
// tile data, and later calls reuse the cached value.
void ControlAWB_Planckian::AwbTile::computeRatios()
{
    const double n = numCFAs;
    if (!ratioRValid) {
        ratioR = std::exp2(awb::tileLog2Ratio(fCollectedRed, fCollectedGreen, n, log2_QEr));
        ratioRValid = true;
    }
    if (!ratioBValid) {
        ratioB = std::exp2(awb::tileLog2Ratio(fCollectedBlue, fCollectedGreen, n, log2_QEb));
        ratioBValid = true;
    }
}

// Returns true and zeroes numCFAs when the tile lies beyond the low-temperature bound. Every later
// pass skips tiles with no CFAs, so this drops the tile for the rest of the frame.
bool ControlAWB_Planckian::AwbTile::applyBounds(double lowLog2RatioR, double lowLog2RatioB)
{
    // An empty tile is tested at ratios 0, 0.
    double lr = 0.0, lb = 0.0;
    if (numCFAs > 0) {
        lr = awb::tileLog2Ratio(fCollectedRed, fCollectedGreen, numCFAs, log2_QEr);
        lb = awb::tileLog2Ratio(fCollectedBlue, fCollectedGreen, numCFAs, log2_QEb);
    }
    if (!awb::beyondLowTemperature(lowLog2RatioR, lowLog2RatioB, lr, lb))
        return false;
    numCFAs = 0;
    return true;
}

// Low-temperature bounds start at 1.0 and efficiencies at unity until configureStatistics sets
// them.
ControlAWB_Planckian::ControlAWB_Planckian(const std::string &logName)
    : ControlAWB(logName),
      fRatioR(1.0),
      fRatioB(1.0),
      fLog2_R_Qeff(0.0),
      fLog2_B_Qeff(0.0),
      f_R_Qeff(1.0),
      f_B_Qeff(1.0),
      fLog2LowTempRatioR(1.0),
      fLog2LowTempRatioB(1.0),
      fMaxRatioDistance(AWB_MAX_RATIO_DISTANCE.def),
      fMaxRatioDistancePow2(AWB_MAX_RATIO_DISTANCE.def * AWB_MAX_RATIO_DISTANCE.def),
      useCustomAwsConfig(AWB_USE_AWS_CONFIG.def),
      mFlashFilteringEnabled(true),
      mUseTemporalSmoothing(false),
      mTemporalStretch(DEFAULT_TEMPORAL_STRETCH),
      mWeightsBase(DEFAULT_WEIGHT_BASE)
{
}

ControlAWB_Planckian::~ControlAWB_Planckian() {}

// Calibration is loaded before the key table, and the result is success whatever either load
// reports.
QOV_RESULT ControlAWB_Planckian::load(const ParameterList &parameters)
{
    loadCalibration(parameters, true);
    family::loadTable(*this, keys(), parameters);
    return QOV_SUCCESS;
}

QOV_RESULT ControlAWB_Planckian::save(ParameterList &parameters, ModuleBase::SaveType t) const
{
    return saveWithCalibration(*this, parameters, t);
}

QOV_RESULT ControlAWB_Planckian::configureStatistics()
{
    if (!getPipelineOwner()) {
        LOG_Error("configureStatistics", __LINE__, getLoggingName(),
                  "ControlAWB_Planckian has no pipeline owner! Cannot configure statistics.\n");
        return QOV_ERROR_NOT_INITIALISED;
    }
    // From here on configured is cleared first, so any later failure leaves the control marked
    // unconfigured.
    ModuleAWS *aws = ownerModule<ModuleAWS>();
    configured = false;
    if (!aws) {
        LOG_Error("configureStatistics", __LINE__, getLoggingName(), "ControlAWB_Planckian cannot find AWS module.\n");
        return QOV_ERROR_WRONG_STATE;
    }
    // The grid and efficiencies are set up only once; later calls just ask the AWS module for an
    // update.
    if (!statisticsRegionProgrammed) {
        const Sensor *sensor = getSensor();
        if (!sensor) {
            LOG_Error("configureStatistics", __LINE__, getLoggingName(),
                      "ControlAWB_Planckian has no sensor! Cannot configure statistics.\n");
            return QOV_ERROR_NOT_INITIALISED;
        }
        if (!useCustomAwsConfig) {
            // Red and blue efficiencies come from gains [0][0] and [0][3] of the uncorrected
            // calibration. Without it, the previous values (1.0 at first) are kept.
            if (Uncorrected.initialized) {
                f_R_Qeff = Uncorrected.gains[0][0];
                f_B_Qeff = Uncorrected.gains[0][3];
            }
            fLog2_R_Qeff = std::log2(f_R_Qeff);
            fLog2_B_Qeff = std::log2(f_B_Qeff);
            // Written into the AWS module so that the statistics and this control work with the
            // same values.
            aws->fLog2_R_Qeff = fLog2_R_Qeff;
            aws->fLog2_B_Qeff = fLog2_B_Qeff;
            aws->ui16GridStartRow = 0;
            aws->ui16GridStartColumn = 0;
            // a seventh of the image, but never below what the statistics block takes:
            // the grid of a small image reaches past its edges
            short size[2];
            ModuleAWS::sensorTileSize(*sensor, size);
            aws->ui16TileWidth = static_cast<QOV_UINT16>(size[0]);
            aws->ui16TileHeight = static_cast<QOV_UINT16>(size[1]);
        } else {
            // With a custom AWS configuration the module's log2 values are read back and their
            // linear forms derived: log2 value 1 gives 2.
            fLog2_R_Qeff = aws->fLog2_R_Qeff;
            fLog2_B_Qeff = aws->fLog2_B_Qeff;
            f_R_Qeff = std::exp2(fLog2_R_Qeff);
            f_B_Qeff = std::exp2(fLog2_B_Qeff);
        }
        if (colorTempCorrection.size() == 0) {
            LOG_Info("configureStatistics", __LINE__, getLoggingName(), "No temperature calibration points defined\n");
        } else {
            // Sorted by temperature: the first is the lowest (the first met of equals).
            const ColorCorrection &lowest = colorTempCorrection.temperatureCorrections.front();
            // The lowest calibrated point is widened by fBbDist, red up and blue down. A red
            // efficiency of 2 (log2 = 1) with a lowest red gain of 1 gives 1 + fBbDist.
            fLog2LowTempRatioR = fLog2_R_Qeff - std::log2(lowest.gains[0][0]) + aws->fBbDist;
            fLog2LowTempRatioB = fLog2_B_Qeff - std::log2(lowest.gains[0][3]) - aws->fBbDist;
        }
        aws->enabled = true;
    }
    aws->requestUpdate();
    configured = true;
    return QOV_SUCCESS;
}

void ControlAWB_Planckian::processStatistics(const MC_STATS_AWS &stats)
{
    // First pass: loads the new tile data, drops empty tiles and those beyond the low-temperature
    // bound, and averages the rest weighted by CFA count.
    double sumR = 0.0, sumB = 0.0, sumN = 0.0;
    for (int row = 0; row < STATS_TILES_VERT; row++) {
        for (int col = 0; col < STATS_TILES_HORIZ; col++) {
            AwbTile &tile = awbTiles[row][col];
            const MC_TILE_STATS_AWS &s = stats.tileStats[row][col];
            tile.fCollectedRed = s.fCollectedRed;
            tile.fCollectedBlue = s.fCollectedBlue;
            tile.fCollectedGreen = s.fCollectedGreen;
            tile.numCFAs = s.numCFAs;
            tile.ratioRValid = false;
            tile.ratioBValid = false;
            tile.log2_QEr = fLog2_R_Qeff;
            tile.log2_QEb = fLog2_B_Qeff;
            if (tile.numCFAs == 0 || tile.applyBounds(fLog2LowTempRatioR, fLog2LowTempRatioB))
                continue;
            tile.computeRatios();
            const double n = tile.numCFAs;
            // Weighted by CFA count: ratios 1.0 over 100 CFAs and 2.0 over 300 give (100 + 600) /
            // 400 = 1.75.
            sumR += n * tile.ratioR;
            sumB += n * tile.ratioB;
            sumN += n;
        }
    }

    // With no usable tile the centroid stays at 1, 1 and is not refined.
    double cR = 1.0, cB = 1.0;
    if (sumN > 0.0) {
        cR = sumR / sumN;
        cB = sumB / sumN;
        // The result is not checked: without a locus the plain weighted average is kept.
        postprocessCentroid(cR, cB);
    }

    // Second pass pools the raw channel sums of tiles strictly within fMaxRatioDistance of the
    // centroid, so one ratio comes from the pooled light. Every tile reaching this test had its
    // ratios computed in the first pass.
    double sumRed = 0.0, sumBlue = 0.0, sumGreen = 0.0, N = 0.0;
    for (const auto &row : awbTiles) {
        for (const AwbTile &tile : row) {
            if (tile.numCFAs == 0)
                continue;
            const double dR = tile.ratioR - cR, dB = tile.ratioB - cB;
            if (dR * dR + dB * dB >= fMaxRatioDistancePow2)
                continue;
            sumRed += tile.fCollectedRed;
            sumBlue += tile.fCollectedBlue;
            sumGreen += tile.fCollectedGreen;
            N += tile.numCFAs;
        }
    }
    // When no tile is close enough, the centroid itself becomes the result.
    if (N == 0.0) {
        fRatioR = cR;
        fRatioB = cB;
        return;
    }
    fRatioR = std::exp2(awb::tileLog2Ratio(sumRed, sumGreen, N, fLog2_R_Qeff));
    fRatioB = std::exp2(awb::tileLog2Ratio(sumBlue, sumGreen, N, fLog2_B_Qeff));
}

// Splits the tiles by where their projection onto the locus falls relative to the centroid's
// projection, then moves the centroid to one group's weighted mean.
bool ControlAWB_Planckian::postprocessCentroid(double &ratioR, double &ratioB)
{
    const LineSegments &locus = colorTempCorrection.lines;
    if (locus.empty()) {
        LOG_Error("postprocessCentroid", __LINE__, getLoggingName(),
                  "No Planckian locus approximation loaded, please provide at least two different calibration "
                  "points\n");
        return false;
    }
    double pR = 0.0, pB = 0.0;
    locus.getRbProj(ratioR, ratioB, pR, pB);

    // Tiles on either side of the centroid along the locus.
    struct Group {
        double sumR = 0.0, sumB = 0.0, weight = 0.0, count = 0.0;
        double r = 0.0, b = 0.0;
    } upper, lower;
    for (auto &row : awbTiles) {
        for (AwbTile &tile : row) {
            if (tile.numCFAs == 0)
                continue;
            tile.computeRatios();
            double tR = 0.0, tB = 0.0;
            locus.getRbProj(tile.ratioR, tile.ratioB, tR, tB);
            // Ties, where the projected B values are equal, go to the upper group.
            Group &g = pB <= tB ? upper : lower;
            const double n = tile.numCFAs;
            g.sumR += n * tile.ratioR;
            g.sumB += n * tile.ratioB;
            g.weight += n;
            g.count += n;
        }
    }
    // An empty group keeps r, b at 0, 0, and those values enter the distances below.
    for (Group *g : {&upper, &lower}) {
        if (g->count > 0.0) {
            g->r = g->sumR / g->count;
            g->b = g->sumB / g->count;
        }
    }

    // (1.5 times the maximum distance) squared: 0.2 gives 2.25 x 0.04 = 0.09, a radius of 0.3.
    const double D = 2.25 * fMaxRatioDistancePow2;
    const double dU = LineSegment::getLengthPow2(ratioR, ratioB, upper.r, upper.b);
    const double dL = LineSegment::getLengthPow2(ratioR, ratioB, lower.r, lower.b);
    // The locus was checked to be non-empty above, so a closest segment exists.
    const LineSegments::const_iterator closest = locus.getClosestLine(ratioR, ratioB);
    const double lineU = closest->getDistancePow2(upper.r, upper.b);
    const double lineL = closest->getDistancePow2(lower.r, lower.b);
    // The choice weighs squared distances from the centroid, the bound D, the group weights and
    // squared distances from the closest segment.
    const Group &chosen = awb::chooseUpperSubCentroid(dU, dL, D, upper.weight, lower.weight, lineU, lineL) ? upper : lower;
    ratioR = chosen.r;
    ratioB = chosen.b;
    return true;
}

QOV_RESULT ControlAWB_Planckian::update(const Metadata &metadata)
{
    processStatistics(metadata.autoWhiteBalanceStats);
    // Zero ratios are replaced by 1 before they enter the history or the divisions below.
    if (fRatioR == 0.0)
        fRatioR = 1.0;
    if (fRatioB == 0.0)
        fRatioB = 1.0;

    double r, b;
    // Automatic mode: the sample passes the flash filter into the history, the smoothed value
    // comes out, and the history is cut to stretch times frame rate entries. With no sensor the
    // rate is 0, so the history is emptied.
    if (correctionMode != WB_NONE) {
        flashFiltering(fRatioR, fRatioB);
        temporalAWBsmoothing(r, b);
        const double limit = getTemporalStretch() * getFps();
        while (!rbNodes.empty() && static_cast<double>(rbNodes.size()) > limit)
            rbNodes.pop_back();
    } else {
        // Manual mode: the ratios are the inverses of the current balances, so the gains reproduce
        // them.
        r = 1.0 / redBalance;
        b = 1.0 / blueBalance;
    }

    // Green is passed as 1 because the ratios are already relative to green.
    measuredTemperature = colorTempCorrection.getCorrelatedTemperature(r, 1.0, b);
    // Shifted so that the target maps to 6500 K: a target of 5000 and a measurement of 4000 give
    // 6500 - 1000 = 5500.
    correctionTemperature = 6500.0 - (targetTemperature - measuredTemperature);

    const ModuleAWS *aws = ownerModule<ModuleAWS>();
    // Nothing is programmed while doAwb is off or the AWS module is in debug mode, though both
    // temperatures above are still updated.
    if (doAwb && !(aws && aws->debugMode)) {
        currentCCM = correctionAt(correctionTemperature);
        // Each gain is efficiency over ratio, with the greens left at 1: an efficiency of 2 and a
        // ratio of 0.5 give 4.
        currentCCM.gains[0][0] = f_R_Qeff / r;
        currentCCM.gains[0][1] = 1.0;
        currentCCM.gains[0][2] = 1.0;
        currentCCM.gains[0][3] = f_B_Qeff / b;
        // Only automatic mode stores the balances, which a later WB_NONE frame turns back into the
        // same r and b.
        if (correctionMode != WB_NONE) {
            redBalance = 1.0 / r;
            blueBalance = 1.0 / b;
        }
        programCorrection();
    }
    return QOV_SUCCESS;
}

double ControlAWB_Planckian::getFps()
{
    // The frame rate of the mode the sensor wrapper read when the mode was
    // set: asking the driver on every shot costs a register read over I2C.
    const Sensor *sensor = getSensor();
    return sensor ? sensor->flFrameRate : 0.0;
}

void ControlAWB_Planckian::logSmoothingSettings() const
{
    LOG_Info("WBTS", __LINE__, getLoggingName(), "mUseTemporalSmoothing = %d mWeightsBase = %f mTemporalStretch = %d[ms] \n",
             mUseTemporalSmoothing ? 1 : 0, mWeightsBase, mTemporalStretch);
}

void ControlAWB_Planckian::setWBTSAlgorithm(bool smoothingEnabled, float base, int temporalStretch)
{
    // The history is dropped because the new settings change how its entries are weighed and kept.
    rbNodes.clear();
    mUseTemporalSmoothing = smoothingEnabled;
    mTemporalStretch = temporalStretch;
    // The base is clamped to (1, 10]: 1 or below becomes 1.0001, and above 10 becomes 10.
    if (base <= 1.0f)
        mWeightsBase = 1.0001f;
    else if (base > 10.0f)
        mWeightsBase = 10.0f;
    else
        mWeightsBase = base;
    logSmoothingSettings();
}

void ControlAWB_Planckian::getWBTSAlgorithm(bool &smoothingEnabled, float &base, int &temporalStretch)
{
    smoothingEnabled = mUseTemporalSmoothing;
    base = mWeightsBase;
    temporalStretch = mTemporalStretch;
    logSmoothingSettings();
}

void ControlAWB_Planckian::setWBTSFeatures(unsigned int features)
{
    // Only the flash-filter bit is read; any other bits are ignored.
    mFlashFilteringEnabled = (features & WBTS_FEATURES_FF) != 0;
}

void ControlAWB_Planckian::getWBTSFeatures(unsigned int &features) const
{
    features = mFlashFilteringEnabled ? WBTS_FEATURES_FF : WBTS_FEATURES_NONE;
}

void ControlAWB_Planckian::setWeightParam(float base)
{
    // Clamped to the limits getMinWeightBase and getMaxWeightBase give, with a warning when either
    // applies.
    if (base < getMinWeightBase()) {
        LOG_Warning("setWeightParam", __LINE__, "VOVA_CTRL_AWB", "WBTS: Weight generation parameter clipped to min");
        mWeightsBase = getMinWeightBase();
    } else if (base > getMaxWeightBase()) {
        LOG_Warning("setWeightParam", __LINE__, "VOVA_CTRL_AWB", "WBTS: Weight generation parameter clipped to max");
        mWeightsBase = getMaxWeightBase();
    } else {
        mWeightsBase = base;
    }
}

void ControlAWB_Planckian::temporalAwbClear()
{
    // Both the cached samples and the history are cleared, so the next frame starts with no past.
    rbNodesCache.clear();
    rbNodes.clear();
}

bool ControlAWB_Planckian::potentialFlash(rbNode_tag sample)
{
    // Compared with the newest node at the front; returns false when the history is empty.
    return !rbNodes.empty() && awb::potentialFlash(sample, rbNodes.front());
}

void ControlAWB_Planckian::flashFiltering(double in_RG, double in_BG)
{
    awb::flashFiltering(rbNodes, rbNodesCache, rbNode_tag{in_RG, in_BG}, mFlashFilteringEnabled);
}

void ControlAWB_Planckian::temporalAWBsmoothing(double &out_RG, double &out_BG)
{
    if (mUseTemporalSmoothing)
        movingAverageWeighted(out_RG, out_BG);
    else
        smoothingNone(out_RG, out_BG);
}

void ControlAWB_Planckian::movingAverageWeighted(double &out_RG, double &out_BG)
{
    // The window length comes from the temporal stretch and the frame rate.
    const rbNode_tag out = awb::movingAverageWeighted(rbNodes, rbWeights, mWeightsBase,
                                                      awb::smoothingWindow(getTemporalStretch(), getFps()));
    out_RG = out.rg;
    out_BG = out.bg;
}

void ControlAWB_Planckian::smoothingNone(double &out_RG, double &out_BG)
{
    // The front holds the newest sample; an empty history gives 1, 1.
    const rbNode_tag newest = rbNodes.empty() ? rbNode_tag{1.0, 1.0} : rbNodes.front();
    out_RG = newest.rg;
    out_BG = newest.bg;
    // The frame rate is rounded to whole frames and at least one entry is kept: a stretch of 2 at
    // 29.6 fps keeps 2 x 30 = 60 entries.
    const long limit = static_cast<long>(getTemporalStretch()) * static_cast<int>(getFps() + 0.5);
    while (static_cast<long>(rbNodes.size()) > std::max(limit, 1L))
        rbNodes.pop_back();
}

std::ostream &ControlAWB_Planckian::printState(std::ostream &os) const
{
    os << "  " << logName << ":" << std::endl;
    os << "    Config:" << std::endl;
    os << "      enabled = " << (enabled ? 1 : 0) << std::endl;
    os << "      Qer = " << fLog2_R_Qeff << std::endl;
    os << "      Qeb = " << fLog2_B_Qeff << std::endl;
    os << "      log2(LowTempRatioR) = " << fLog2LowTempRatioR << std::endl;
    os << "      log2(LowTempRatioB) = " << fLog2LowTempRatioB << std::endl;
    os << "      MaxDistance = " << fMaxRatioDistance << std::endl;
    os << "      useCustomAwsConfig = " << (useCustomAwsConfig ? 1 : 0) << std::endl;
    os << "    Temporal proc config:" << std::endl;
    os << "      weights base = " << mWeightsBase << std::endl;
    os << "      flash filter = " << (mFlashFilteringEnabled ? 1 : 0) << std::endl;
    os << "      mode = " << (mUseTemporalSmoothing ? 1 : 0) << std::endl;
    os << "      stretch [ms] = " << mTemporalStretch << std::endl;
    os << "    Capture state:" << std::endl;
    os << "      ratioR = " << fRatioR << std::endl;
    os << "      ratioB = " << fRatioB << std::endl;
    // Recomputed from the unsmoothed ratios; when no segments are loaded this also logs the
    // fallback notice.
    os << "      estimated temperature = " << colorTempCorrection.getCorrelatedTemperature(fRatioR, 1.0, fRatioB)
       << std::endl;
    os << "    Final valid tiles:" << std::endl;
    for (int row = 0; row < STATS_TILES_VERT; row++)
        for (int col = 0; col < STATS_TILES_HORIZ; col++) {
            const AwbTile &tile = awbTiles[row][col];
            // Tiles that were empty or dropped by applyBounds in the last frame are left out.
            if (tile.numCFAs > 0)
                os << "      tile[" << row << "," << col << "] R=" << tile.ratioR << " B=" << tile.ratioB << std::endl;
        }
    return os;
}

}  // namespace VOVA
