// The tone-mapping, light-based and auto-focus arithmetic and state alone,
// and the keys and state printouts of the loops: worked figures, edge
// cases, and the scans that must always end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "vova/ControlAE.h"
#include "vova/ControlAF.h"
#include "vova/ControlLBC.h"
#include "vova/ControlTNM.h"
#include "vova/ExposureMath.h"
#include "vova/ToneCurve.h"
#include "vova_test_support.h"

using namespace VOVA;

namespace {

/*-------------------------------------------------------------------------
 * Tone curve
 *-------------------------------------------------------------------------*/

void runCurve(std::vector<double> hist, double minHist, double maxHist, double tempering, double speed,
              double m[tone::CURVE_POINTS])
{
    // The histogram is taken by value, so each call starts from the same counts whatever
    // updateCurve does to its buffer. After the clip bounds come smoothing (fixed here at 0.4),
    // tempering and update speed, then the running curve, which is updated in place.
    tone::updateCurve(hist.data(), minHist, maxHist, 0.4, tempering, speed, m);
}

TEST(ToneCurve, AFlatHistogramKeepsTheIdentity)
{
    double m[tone::CURVE_POINTS];
    // The curve has CURVE_POINTS entries indexed 0 to 64, point i standing at i / 64, so it holds
    // one more point than there are histogram bins.
    tone::identityCurve(m);
    // Sixty-four equal bins give a straight cumulative sum, so the fresh curve is the identity.
    // Blending it into the identity at speed 0.5 changes nothing, and five rounds show that no
    // drift builds up.
    std::vector<double> flat(64, 10.0);
    for (int i = 0; i < 5; i++)
        runCurve(flat, 0.035, 0.25, 0.2, 0.5, m);
    for (int i = 0; i < tone::CURVE_POINTS; i++)
        EXPECT_NEAR(i / 64.0, m[i], 1e-12) << i;
    // The ends are checked for exact equality, not within a tolerance: the curve is pinned at 0
    // and 1.
    EXPECT_EQ(0.0, m[0]);
    EXPECT_EQ(1.0, m[64]);
}

TEST(ToneCurve, SpeedClipsAndTemperingAsDesigned)
{
    // All counts sit in the first eight bins, so the cumulative sum reaches the top early and
    // point 8 lands well above the identity's 8 / 64 = 0.125.
    std::vector<double> dark(64, 0.0);
    for (int i = 0; i < 8; i++)
        dark[i] = 1000.0;
    double m[tone::CURVE_POINTS];

    // speed 1 replaces the curve, 0 keeps it
    tone::identityCurve(m);
    runCurve(dark, 0.035, 0.25, 0.2, 1.0, m);
    // The value is kept to show that a second run at speed 1 on the same histogram lands on
    // exactly the same point, so the result does not depend on the curve it started from.
    const double replaced = m[8];
    EXPECT_GT(replaced, 8 / 64.0);
    runCurve(dark, 0.035, 0.25, 0.2, 1.0, m);
    EXPECT_DOUBLE_EQ(replaced, m[8]);
    tone::identityCurve(m);
    // At speed 0 the dark histogram leaves the identity untouched, although its own curve differs.
    runCurve(dark, 0.035, 0.25, 0.2, 0.0, m);
    EXPECT_DOUBLE_EQ(8 / 64.0, m[8]);

    // a lower clip above the upper one flattens every bin: the identity
    tone::identityCurve(m);
    runCurve(dark, 0.5, 0.25, 0.2, 1.0, m);
    EXPECT_NEAR(8 / 64.0, m[8], 1e-12);

    // a strongly peaked histogram and full tempering give the exponent 0: the identity
    std::vector<double> peak(64, 0.0);
    // A single non-empty bin normalises to 1, so its sum of squares is 1, the most peaked a
    // histogram can be.
    peak[30] = 1.0;
    tone::identityCurve(m);
    // Raised to the power 0, every bin becomes 1, empty ones included, so the histogram turns flat
    // and point 30 stays at 30 / 64.
    runCurve(peak, 0.0, 1.0, 1.0, 1.0, m);
    EXPECT_NEAR(30 / 64.0, m[30], 1e-12);

    // an empty histogram resets the curve at once, whatever the speed
    runCurve(dark, 0.035, 0.25, 0.2, 1.0, m);
    std::vector<double> empty(64, 0.0);
    // An all-zero histogram returns false and writes the identity even at speed 0, which would
    // otherwise keep the curve as it was. The exact check on the next line shows a plain reset,
    // not a blend.
    EXPECT_FALSE(tone::updateCurve(empty.data(), 0.035, 0.25, 0.4, 0.2, 0.0, m));
    EXPECT_EQ(8 / 64.0, m[8]);
}

// Bins 0 and 1 holding 4:1 normalise to 0.8 and 0.2, whose squares sum to
// 0.68; a tempering of 0.01 gives the exponent 1 - 100 x 0.01 x 0.68 = 0.32,
// so the curve's first step is 0.8^0.32 / (0.8^0.32 + 0.2^0.32) = 0.60912.
TEST(ToneCurve, TemperingRaisesTheBinsToOneMinusAHundredTimesTemperingTimesPeakedness)
{
    std::vector<double> hist(64 + 1, 0.0);  // one more: the curve works on the 64 bins only
    hist[0] = 4.0;
    hist[1] = 1.0;
    // A large count beyond the 64 bins would change every normalised value if it were counted.
    hist[64] = 7.0;
    double m[tone::CURVE_POINTS];
    tone::identityCurve(m);
    // Clip bounds of 0 and 1 leave 0.8 and 0.2 as they are, and smoothing 0 leaves out the kernel,
    // so only the tempering acts.
    ASSERT_TRUE(tone::updateCurve(hist.data(), 0.0, 1.0, 0.0, 0.01, 1.0, m));
    EXPECT_NEAR(0.609120, m[1], 1e-6);
    // Every count lies in bins 0 and 1, so the cumulative curve is already at the top from point 2
    // on.
    EXPECT_DOUBLE_EQ(1.0, m[2]);
    // The count beyond the 64 bins comes back unchanged after the call.
    EXPECT_EQ(7.0, hist[64]);
    // nor is what follows them read: with a clip below the peak the curve is that of the 64 bins alone
    std::vector<double> alone(hist.begin(), hist.begin() + 64), followed = hist;
    // The counts are written again, so both inputs hold 4 and 1 whatever the call above left in
    // hist's first bins.
    alone[0] = followed[0] = 4.0;
    alone[1] = followed[1] = 1.0;
    followed[64] = 7.0;
    double a[tone::CURVE_POINTS], f[tone::CURVE_POINTS];
    tone::identityCurve(a);
    tone::identityCurve(f);
    // A clip maximum of 0.5 cuts the 0.8 bin, so this curve differs from the one above, yet it
    // must still match between the two inputs.
    ASSERT_TRUE(tone::updateCurve(alone.data(), 0.0, 0.5, 0.0, 0.01, 1.0, a));
    ASSERT_TRUE(tone::updateCurve(followed.data(), 0.0, 0.5, 0.0, 0.01, 1.0, f));
    // The curves are compared exactly over all 65 points; a seventh count read from the extra
    // entry would move every point.
    EXPECT_EQ(std::vector<double>(a, a + tone::CURVE_POINTS), std::vector<double>(f, f + tone::CURVE_POINTS));
}

// The smoothing amount blends the smoothed histogram into the measured one:
// a spike keeps 1 - amount of itself plus its share of the kernel.
TEST(ToneCurve, SmoothingBlendsTheKernelInByTheAmount)
{
    // Worked for 0.25: bin 32 keeps 0.75 of itself plus 0.25 x 0.3 = 0.075, giving 0.825, and bin
    // 31 gets 0.25 x 0.2 = 0.05.
    for (double amount : {0.0, 0.25, 1.0}) {
        SCOPED_TRACE(amount);
        double h[64] = {};
        h[32] = 1.0;
        tone::blendSmoothed(h, amount);
        // Read across the offsets, the expectations give the kernel's weights: 0.3 at the centre,
        // 0.2 one bin off, 0.1 two off, 0.05 three off and nothing at four. Together they sum to
        // 1.
        EXPECT_DOUBLE_EQ(1.0 - amount + 0.3 * amount, h[32]);
        EXPECT_DOUBLE_EQ(0.2 * amount, h[31]);
        EXPECT_DOUBLE_EQ(0.1 * amount, h[34]);
        EXPECT_DOUBLE_EQ(0.05 * amount, h[29]);
        EXPECT_EQ(0.0, h[28]);
        EXPECT_EQ(0.0, h[36]);
        // the first bin too, with the kernel repeating it
        double first[64] = {};
        first[0] = 1.0;
        tone::blendSmoothed(first, amount);
        // At the first bin, the taps that fall off the left edge reuse bin 0, so it keeps 0.3 +
        // 0.2 + 0.1 + 0.05 = 0.65 of the kernel.
        EXPECT_DOUBLE_EQ(1.0 - amount + 0.65 * amount, first[0]);
    }
}

// The curve's smoothing acts on the clipped histogram: full smoothing of a
// histogram gives the curve of its clipped, smoothed copy taken unsmoothed.
TEST(ToneCurve, TheCurveOfAFullySmoothedHistogramIsThatOfItsSmoothedCopy)
{
    // The histogram has one tall bin, one low bin beside it and a second peak. After clipping to
    // [0.05, 0.3], bins 10 and 40 sit at the top, while bin 11 and the empty bins sit at the
    // bottom.
    double h[tone::HIST_BINS] = {};
    h[10] = 1.0;
    h[11] = 0.02;
    h[40] = 0.5;
    double clipped[tone::HIST_BINS], smoothed[tone::HIST_BINS];
    for (int i = 0; i < tone::HIST_BINS; i++)
        clipped[i] = std::clamp(h[i], 0.05, 0.3);
    tone::smoothHistogram(clipped, smoothed);
    double direct[tone::CURVE_POINTS], viaCopy[tone::CURVE_POINTS], unsmoothed[tone::CURVE_POINTS];
    tone::identityCurve(direct);
    tone::identityCurve(viaCopy);
    tone::identityCurve(unsmoothed);
    double a[tone::HIST_BINS], b[tone::HIST_BINS], c[tone::HIST_BINS];
    // Each call gets its own copy of its input, so whatever one call does to its buffer cannot
    // reach the next.
    std::copy(h, h + tone::HIST_BINS, a);
    std::copy(smoothed, smoothed + tone::HIST_BINS, b);
    std::copy(h, h + tone::HIST_BINS, c);
    // Smoothing 1 replaces the clipped histogram entirely by its smoothed form.
    ASSERT_TRUE(tone::updateCurve(a, 0.05, 0.3, 1.0, 0.0, 1.0, direct));
    // the smoothed copy's peak is below 1: clipping to [0, 1] leaves it
    ASSERT_TRUE(tone::updateCurve(b, 0.0, 1.0, 0.0, 0.0, 1.0, viaCopy));
    // The same histogram is run with smoothing 0. Point 12, just past the tall bins 10 and 11,
    // must then differ by more than 1e-3, so the match above shows the smoothing at work and not a
    // curve it leaves alone.
    ASSERT_TRUE(tone::updateCurve(c, 0.05, 0.3, 0.0, 0.0, 1.0, unsmoothed));
    for (int i = 0; i < tone::CURVE_POINTS; i++)
        EXPECT_NEAR(viaCopy[i], direct[i], 1e-12) << i;
    EXPECT_GT(std::fabs(unsmoothed[12] - direct[12]), 1e-3);
}

// Every point of the running curve moves towards the fresh curve by the
// update speed, the first and the last included.
TEST(ToneCurve, EveryPointMovesByTheUpdateSpeed)
{
    double h[tone::HIST_BINS];
    for (double &v : h)
        v = 1.0;  // flat: the fresh curve is the identity
    double m[tone::CURVE_POINTS];
    // Every point starts at 0.5, away from the identity at both ends, so the blend shows at points
    // 0 and 64 too.
    for (int i = 0; i < tone::CURVE_POINTS; i++)
        m[i] = 0.5;
    ASSERT_TRUE(tone::updateCurve(h, 0.0, 1.0, 0.0, 0.0, 0.25, m));
    // Worked: point 0 goes to 0.75 x 0.5 = 0.375, point 32 stays at 0.5, and point 64 goes to
    // 0.375 + 0.25 = 0.625.
    for (int i = 0; i < tone::CURVE_POINTS; i++)
        EXPECT_NEAR(0.75 * 0.5 + 0.25 * (i / 64.0), m[i], 1e-12) << i;
}

TEST(ToneCurve, SmoothingKernelRepeatsTheEdgeBins)
{
    // a single count in the first or the last bin spreads inwards as if the
    // edge bin went on beyond the histogram
    const double spread[] = {0.65, 0.35, 0.15, 0.05, 0.0};
    // The offsets run inwards, rightwards from bin 0 and leftwards from bin 63, so one table
    // checks both edges and shows the kernel is the same on both sides.
    for (int edge : {0, 63}) {
        const int inwards = edge == 0 ? 1 : -1;
        double h[64] = {}, out[64];
        h[edge] = 1.0;
        // From bin 0, out[0] gathers 0.3 + 0.2 + 0.1 + 0.05 through the repeated edge. out[1] gets
        // 0.2 + 0.1 + 0.05 = 0.35, out[2] gets 0.1 + 0.05, out[3] gets 0.05 and out[4] nothing.
        tone::smoothHistogram(h, out);
        for (int d = 0; d < 5; d++)
            EXPECT_DOUBLE_EQ(spread[d], out[edge + inwards * d]) << "edge " << edge << ", bin " << d;
    }

    // A 1x10 matrix has the wrong shape for the 64-bin helpers.
    Matrix wrong(1, 10);
    vovatest::LogCapture log;
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, ControlTNM::smoothHistogram(wrong));
    EXPECT_TRUE(log.contains("Expecting matrix with 1x64 elements")) << log.text();
    // For a wrong shape, accumulateHistogram still returns a 1x65 row, all zeros, instead of an
    // error code.
    Matrix acc = ControlTNM::accumulateHistogram(wrong);
    EXPECT_EQ(0.0, acc.sum());
    EXPECT_EQ(65, acc.numCols());
}

// The loop's matrix helpers are the curve arithmetic on the matrix's row.
TEST(ToneCurve, TheLoopsMatrixHelpersWorkOnTheHistogramRow)
{
    double raw[tone::HIST_BINS];
    Metadata metadata{};
    for (int i = 0; i < tone::HIST_BINS; i++) {
        // A varied pattern below 23, plus a tall count of 500 at bin 40, gives clipping, smoothing
        // and the curve something to change.
        metadata.histogramStats.globalHistogram[i] = static_cast<QOV_UINT32>((i * 37) % 23 + (i == 40 ? 500 : 0));
        raw[i] = metadata.histogramStats.globalHistogram[i];
    }
    Matrix hist(1, tone::HIST_BINS);
    // loadHistogram copies the metadata's global histogram counts into row 0 unchanged.
    ASSERT_EQ(QOV_SUCCESS, ControlTNM::loadHistogram(metadata, hist));
    EXPECT_EQ(std::vector<double>(raw, raw + tone::HIST_BINS), hist[0]);

    double expected[tone::CURVE_POINTS];
    tone::accumulate(raw, expected);
    // Rows are compared element by element with exact equality, so the helper must give bit for
    // bit what the curve arithmetic gives.
    EXPECT_EQ(std::vector<double>(expected, expected + tone::CURVE_POINTS), ControlTNM::accumulateHistogram(hist)[0]);

    // 1.5 lies above the allowed [0, 1]. The helper logs, takes it as 0 and still returns success,
    // so the row comes back unsmoothed.
    for (double amount : {0.0, 0.25, 1.0, 1.5}) {
        Matrix blended = hist;
        double want[tone::HIST_BINS];
        std::copy(raw, raw + tone::HIST_BINS, want);
        vovatest::LogCapture log;  // 1.5 is refused and taken as 0
        tone::blendSmoothed(want, amount > 1.0 ? 0.0 : amount);
        ASSERT_EQ(QOV_SUCCESS, ControlTNM::smoothHistogram(blended, amount));
        EXPECT_EQ(std::vector<double>(want, want + tone::HIST_BINS), blended[0]) << amount;
        EXPECT_EQ(amount > 1.0, log.contains("Smoothing amount must be between 0.0 and 1.0. Setting to 0.0.")) << amount;
        EXPECT_EQ(amount > 1.0, log.contains("ERROR")) << log.text();  // a sound call logs no error
    }
    Matrix smoothed = hist;
    double want[tone::HIST_BINS];
    // Without an amount, the helper replaces the row by its smoothed form, the same as
    // tone::smoothHistogram.
    tone::smoothHistogram(raw, want);
    {
        vovatest::LogCapture log;
        ASSERT_EQ(QOV_SUCCESS, ControlTNM::smoothHistogram(smoothed));
        EXPECT_FALSE(log.contains("ERROR")) << log.text();
    }
    EXPECT_EQ(std::vector<double>(want, want + tone::HIST_BINS), smoothed[0]);

    Matrix curve(1, tone::CURVE_POINTS);
    // resetCurve writes the identity. The running array is kept beside it, so that both carry the
    // same history through the loop below.
    ASSERT_EQ(QOV_SUCCESS, ControlTNM::resetCurve(curve));
    double running[tone::CURVE_POINTS];
    tone::identityCurve(running);
    EXPECT_EQ(std::vector<double>(running, running + tone::CURVE_POINTS), curve[0]);
    // Neither the curve matrix nor the running array is reset between rounds. Each round blends at
    // speed 0.75 onto the previous result, so any difference between the helper and updateCurve
    // would build up.
    for (double smoothing : {0.0, 0.5, 1.0, -0.5}) {
        // A fresh copy of the loaded histogram is made for each round.
        Matrix input = hist;
        vovatest::LogCapture log;  // -0.5 is refused and taken as 0
        ASSERT_EQ(QOV_SUCCESS, ControlTNM::generateMappingCurve(input, 0.05, 0.3, smoothing, 0.1, 0.75, curve));
        double h[tone::HIST_BINS];
        std::copy(raw, raw + tone::HIST_BINS, h);
        tone::updateCurve(h, 0.05, 0.3, smoothing < 0.0 ? 0.0 : smoothing, 0.1, 0.75, running);
        EXPECT_EQ(std::vector<double>(running, running + tone::CURVE_POINTS), curve[0]) << smoothing;
        EXPECT_EQ(smoothing < 0.0, log.contains("Smoothing amount must be between 0.0 and 1.0. Setting to 0.0."))
            << smoothing;
        EXPECT_EQ(smoothing < 0.0, log.contains("ERROR")) << log.text();  // a sound call logs no error
    }
    ASSERT_EQ(QOV_SUCCESS, ControlTNM::resetHistogram(hist));
    // resetHistogram fills the row with 1/64, a flat histogram whose bins sum to 1.
    EXPECT_EQ(std::vector<double>(tone::HIST_BINS, 1.0 / tone::HIST_BINS), hist[0]);

    // a matrix of another shape is refused and left as it was
    Matrix wrong(2, tone::HIST_BINS);
    // The first row is set to 0.5, so that any write to it by a refused call would show.
    for (double &v : wrong[0])
        v = 0.5;
    const Matrix before = wrong;
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, ControlTNM::resetHistogram(wrong));
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, ControlTNM::resetCurve(wrong));
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, ControlTNM::smoothHistogram(wrong));
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, ControlTNM::smoothHistogram(wrong, 0.5));
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, ControlTNM::generateMappingCurve(wrong, 0.05, 0.3, 0.5, 0.1, 0.75, curve));
    // The shape check covers the output curve as well as the input histogram.
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, ControlTNM::generateMappingCurve(hist, 0.05, 0.3, 0.5, 0.1, 0.75, wrong));
    EXPECT_EQ(before[0], wrong[0]);
    // accumulateHistogram again gives a 65-point row of zeros rather than an error code.
    EXPECT_EQ(std::vector<double>(tone::CURVE_POINTS, 0.0), ControlTNM::accumulateHistogram(wrong)[0]);
}

TEST(ToneCurve, AdaptiveStrengthAndWrittenPoints)
{
    // The cases: equal arguments give 0, (9, 5) gives 0.5, and both (1, 5) and (8, 0.5) give full
    // strength 1.
    EXPECT_EQ(1.0, tone::adaptiveStrength(1.0, 5.0));
    EXPECT_EQ(1.0, tone::adaptiveStrength(8.0, 0.5));
    EXPECT_EQ(0.0, tone::adaptiveStrength(8.0, 8.0));
    EXPECT_DOUBLE_EQ(0.5, tone::adaptiveStrength(9.0, 5.0));

    double m[tone::CURVE_POINTS], out[tone::WRITTEN_POINTS];
    // A square-root curve bends away from the identity, so its points cannot be mistaken for the
    // identity's.
    for (int i = 0; i < tone::CURVE_POINTS; i++)
        m[i] = std::sqrt(i / 64.0);
    // Without the flag, out[k] holds curve point m[k + 1]: out[0] is m[1] and out[62] is m[63].
    tone::curvePoints(m, false, 0.0, out);
    EXPECT_EQ(m[1], out[0]);
    EXPECT_EQ(m[63], out[62]);
    // With the flag, strength 0 writes the identity's 1 / 64 and strength 1 writes the curve's own
    // point, so the strength runs from identity to curve.
    tone::curvePoints(m, true, 0.0, out);
    EXPECT_EQ(1 / 64.0, out[0]);
    tone::curvePoints(m, true, 1.0, out);
    EXPECT_DOUBLE_EQ(m[32], out[31]);
}

// Until its first update the loop holds the identity curve.
TEST(ToneMappingControl, StartsFromTheIdentityCurve)
{
    ControlTNM tnm("VOVA_CTRL_TNM");
    // The curve matrix is a single row of CURVE_POINTS entries.
    const Matrix &m = tnm.getMappingCurve();
    ASSERT_EQ(1, m.numRows());
    ASSERT_EQ(tone::CURVE_POINTS, m.numCols());
    for (int i = 0; i < tone::CURVE_POINTS; i++)
        EXPECT_EQ(i / 64.0, m[0][i]) << i;
}

TEST(ToneMappingControl, SettersRefuseValuesOutsideTheirKeysRange)
{
    ControlTNM tnm("VOVA_CTRL_TNM");
    vovatest::LogCapture log;
    // 1.5 is refused with a logged message, and the earlier value, the default 0.035, stays. It is
    // compared to within 1e-7 rather than exactly.
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, tnm.setHistMin(1.5));
    EXPECT_TRUE(log.contains("Programmed value (1.500000) must be between 0.000000 and 1.000000")) << log.text();
    EXPECT_NEAR(0.035, tnm.getHistMin(), 1e-7);
    EXPECT_EQ(QOV_SUCCESS, tnm.setUpdateSpeed(1.0));
    EXPECT_EQ(1.0, tnm.getUpdateSpeed());
    EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, tnm.setLocalStrength(-0.1));
}

// Every setter takes both ends of its key's range [0, 1] and refuses a
// value just beyond either, keeping what it held.
TEST(ToneMappingControl, EverySetterTakesBothEndsAndRefusesBeyond)
{
    // Each setter is paired with its getter through member pointers, so one loop checks all six
    // keys.
    struct Setter {
        const char *name;
        QOV_RESULT (ControlTNM::*set)(double);
        double (ControlTNM::*get)() const;
    } const setters[] = {
        {"histogram clip min", &ControlTNM::setHistMin, &ControlTNM::getHistMin},
        {"histogram clip max", &ControlTNM::setHistMax, &ControlTNM::getHistMax},
        {"tempering", &ControlTNM::setTempering, &ControlTNM::getTempering},
        {"smoothing", &ControlTNM::setSmoothing, &ControlTNM::getSmoothing},
        {"update speed", &ControlTNM::setUpdateSpeed, &ControlTNM::getUpdateSpeed},
        {"local strength", &ControlTNM::setLocalStrength, &ControlTNM::getLocalStrength},
    };
    for (const Setter &s : setters) {
        SCOPED_TRACE(s.name);
        // A fresh loop is made for each setter, so one key's values cannot carry into the next.
        ControlTNM tnm("VOVA_CTRL_TNM");
        // 0.5 goes last because it is the value that the refusals below must leave in place.
        for (double end : {0.0, 1.0, 0.5}) {
            EXPECT_EQ(QOV_SUCCESS, (tnm.*s.set)(end));
            EXPECT_EQ(end, (tnm.*s.get)());
        }
        for (double beyond : {-1e-6, 1.000001}) {
            vovatest::LogCapture log;
            EXPECT_EQ(QOV_ERROR_INVALID_ARGUMENT, (tnm.*s.set)(beyond));
            // The match includes the closing newline, so it checks the whole tail of the message.
            EXPECT_TRUE(log.contains(" must be between 0.000000 and 1.000000\n")) << log.text();
            EXPECT_EQ(0.5, (tnm.*s.get)());
        }
    }
}

// The light-based loop's update speed likewise: 0 and 1 taken, a value
// beyond refused with its message and the speed kept.
TEST(LightBasedControl, UpdateSpeedTakesBothEndsAndRefusesBeyond)
{
    ControlLBC lbc("VOVA_CTRL_LBC");
    for (double end : {0.0, 1.0, 0.3}) {
        // setUpdateSpeed's result is not checked here; only the value read back counts.
        lbc.setUpdateSpeed(end);
        EXPECT_EQ(end, lbc.getUpdateSpeed());
    }
    // 0.3, the last value taken above, must survive both refusals.
    for (double beyond : {-0.01, 1.01}) {
        vovatest::LogCapture log;
        lbc.setUpdateSpeed(beyond);
        EXPECT_TRUE(log.contains("Update speed value must be between 0.0 and 1.0 (received ")) << log.text();
        EXPECT_EQ(0.3, lbc.getUpdateSpeed());
    }
}

// Each loop saves its keys under its own group, with the header that
// introduces it in a setup file.
TEST(ControlGroups, EachLoopSavesItsGroupWithItsHeader)
{
    struct Case {
        const char *group;
        // The loops are held as their shared ControlModule base, so save is called through the
        // base.
        std::unique_ptr<ControlModule> control;
        const char *header;
    };
    Case cases[] = {
        {"ControlAE", std::make_unique<ControlAE>("VOVA_CTRL_AE"), "// Auto Exposure parameters"},
        {"ControlAF", std::make_unique<ControlAF>("VOVA_CTRL_AF"), "// Auto Focus parameters"},
        {"ControlLBC", std::make_unique<ControlLBC>("VOVA_CTRL_LBC"), "// Light Based Controls parameters"},
        {"ControlTNM", std::make_unique<ControlTNM>("VOVA_CTRL_TNM"), "// Tone Mapper Control parameters"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.group);
        ParameterList saved;
        // SAVE_VAL writes the current values.
        ASSERT_EQ(QOV_SUCCESS, c.control->save(saved, ModuleBase::SAVE_VAL));
        ASSERT_TRUE(saved.hasGroup(c.group));
        EXPECT_EQ(c.header, saved.getGroup(c.group).header);
    }
}

TEST(ToneMappingControl, PrintsItsStateAndSavesItsKeys)
{
    ControlTNM tnm("VOVA_CTRL_TNM");
    std::ostringstream os;
    tnm.printState(os);
    // These are the defaults of a new loop in print order. The two-space and six-space indents are
    // part of the format compared.
    EXPECT_EQ("  VOVA_CTRL_TNM:\n    config:\n      enabled = 1\n      adaptiveStrength = 1\n"
              "      histMin = 0.035\n      histMax = 0.25\n      smoothing = 0.4\n      tempering = 0.2\n"
              "      updateSpeed = 0.5\n      localTNM = 0\n      adaptiveTNM = 0\n      localStrength = 0\n",
              os.str());
    ParameterList list;
    // A tempering of 3 lies outside [0, 1]. Loading clamps it to 1, whereas the setter would
    // refuse it.
    list.addParameter(Parameter("TNMC_TEMPERING", "3"), true);
    list.addParameter(Parameter("TNMC_LOCAL", "1"), true);
    EXPECT_EQ(QOV_SUCCESS, tnm.load(list));
    EXPECT_EQ(1.0, tnm.getTempering());
    EXPECT_TRUE(tnm.getLocalTNM());
    ParameterList saved;
    EXPECT_EQ(QOV_SUCCESS, tnm.save(saved, ModuleBase::SAVE_VAL));
    EXPECT_EQ("1", saved.getParameter("TNMC_TEMPERING")->getString(0));
    EXPECT_EQ("0.035", saved.getParameter("TNMC_HIST_CLIP_MIN")->getString(0));
    EXPECT_EQ("1", saved.getParameter("TNMC_LOCAL")->getString(0));
    // Eight keys are saved in the group; TNMC_HIST_CLIP_MIN, which was never loaded, is saved with
    // its default.
    EXPECT_EQ(8u, saved.getGroup("ControlTNM").parameters.size());
    EXPECT_EQ("// Tone Mapper Control parameters", saved.getGroup("ControlTNM").header);
}

/*-------------------------------------------------------------------------
 * Light-based control
 *-------------------------------------------------------------------------*/

LightCorrection set(double level, double sharpness)
{
    // Only the light level and sharpness are set; every other field keeps its default.
    LightCorrection c;
    c.lightLevel = level;
    c.sharpness = sharpness;
    return c;
}

TEST(LightBasedControl, SetsAreBlendedBetweenLevelsAndHeldOutside)
{
    // Two sets: sharpness 0.2 at level 100 and 0.6 at level 300.
    const std::vector<LightCorrection> sets = {set(100, 0.2), set(300, 0.6)};
    struct Case {
        double level, sharpness;
    } const cases[] = {{150, 0.3}, {50, 0.2}, {1000, 0.6}, {300, 0.6}, {100, 0.2}};
    for (const Case &c : cases)
        EXPECT_NEAR(c.sharpness, light::correctionFor(sets, c.level).sharpness, 1e-12) << c.level;
    // With no sets at all, the result has sharpness 0.4.
    EXPECT_EQ(0.4, light::correctionFor({}, 5.0).sharpness);

    const LightCorrection other = set(7, 0.9);
    // A ratio of 1 takes the other set whole, its light level included.
    EXPECT_EQ(0.9, set(1, 0.1).blend(other, 1.0).sharpness);
    EXPECT_EQ(7.0, set(1, 0.1).blend(other, 1.0).lightLevel);
    vovatest::LogCapture log;
    // A ratio of 1.5 is refused. The result has the same 0.4 sharpness as an empty list and light
    // level 0, not a blend of the two sets.
    const LightCorrection refused = set(1, 0.1).blend(other, 1.5);
    EXPECT_TRUE(log.contains("Blend ratio value must be between 0.0 and 1.0 (received 1.500000)")) << log.text();
    EXPECT_TRUE(log.contains("VOVA_LIGHTCORRECTION")) << log.text();
    EXPECT_EQ(0.4, refused.sharpness);
    EXPECT_EQ(0.0, refused.lightLevel);
}

TEST(LightBasedControl, MeasuredLevelAndBrightness)
{
    QOV_UINT32 hist[64] = {};
    // With everything in the top bin, the brightness is 1.
    hist[63] = 5000;
    EXPECT_EQ(1.0, light::histogramBrightness(hist));
    hist[0] = 10000;  // two counts in bin 0 to one in bin 63
    // Both cases match the count-weighted mean bin index divided by 63: (0 x 10000 + 63 x 5000) /
    // (15000 x 63) = 1/3, and a lone bin 21 gives 21 / 63.
    EXPECT_DOUBLE_EQ(1.0 / 3.0, light::histogramBrightness(hist));
    QOV_UINT32 mid[64] = {};
    mid[21] = 7;
    EXPECT_DOUBLE_EQ(1.0 / 3.0, light::histogramBrightness(mid));
    EXPECT_NEAR(0.04, light::measuredLevel(20000, 2.0, 1.0), 1e-15);
    // a darker image means more light needed: the level grows as the brightness falls
    EXPECT_NEAR(0.16, light::measuredLevel(20000, 2.0, 0.25), 1e-15);
    // Against the first case, the first argument is a quarter, the second 1.5 times and the
    // brightness doubled: 0.04 x 0.25 x 1.5 / 2 = 0.0075.
    EXPECT_NEAR(0.0075, light::measuredLevel(5000, 3.0, 2.0), 1e-15);
    QOV_UINT32 none[64] = {};
    EXPECT_EQ(0.0, light::histogramBrightness(none));  // an empty histogram is no number to divide
    // smoothedLevel moves from the first level towards the second by the speed: 0 keeps 1 and 1
    // takes 50. At 0.125 it gives 0.875 x 2 plus 0.125 x 50.
    EXPECT_EQ(1.0, light::smoothedLevel(1.0, 50.0, 0.0));
    EXPECT_EQ(50.0, light::smoothedLevel(1.0, 50.0, 1.0));
    EXPECT_DOUBLE_EQ(8.0, light::smoothedLevel(2.0, 50.0, 0.125));  // 1.75 + 6.25
}

TEST(LightBasedControl, LoadsSortsAndSavesTheSets)
{
    ParameterList list;
    // Three sets are given out of order by level, with sharpness 0.1, 0.2 and 0.3 in file order.
    list.addParameter(Parameter("LBC_CONFIGURATIONS", "3"), true);
    const char *levels[] = {"3000", "100", "800"};
    for (int i = 0; i < 3; i++) {
        list.addParameter(Parameter("LBC_LIGHT_LEVEL_" + std::to_string(i), levels[i]), true);
        list.addParameter(Parameter("LBC_SHARPNESS_" + std::to_string(i), std::to_string(0.1 * (i + 1))), true);
    }
    list.addParameter(Parameter("LBC_SATURATION_1", "50"), true);  // clamped to 10
    ControlLBC lbc("VOVA_CTRL_LBC");
    ASSERT_EQ(QOV_SUCCESS, lbc.load(list));
    ASSERT_EQ(3, lbc.getConfigurationsNumber());
    // Loading sorts the sets by light level, and each set's other keys move with it. The level-100
    // set, index 1 in the list, becomes index 0 and keeps its clamped saturation and its sharpness
    // of 0.2.
    EXPECT_EQ(100.0, lbc.getCorrection(0).lightLevel);
    EXPECT_EQ(10.0, lbc.getCorrection(0).saturation);
    EXPECT_EQ(800.0, lbc.getCorrection(1).lightLevel);
    EXPECT_EQ(3000.0, lbc.getCorrection(2).lightLevel);

    ParameterList saved;
    EXPECT_EQ(QOV_SUCCESS, lbc.save(saved, ModuleBase::SAVE_VAL));
    EXPECT_EQ("3", saved.getParameter("LBC_CONFIGURATIONS")->getString(0));
    EXPECT_EQ("100", saved.getParameter("LBC_LIGHT_LEVEL_0")->getString(0));
    EXPECT_EQ("0.2", saved.getParameter("LBC_SHARPNESS_0")->getString(0));
    EXPECT_EQ("3000", saved.getParameter("LBC_LIGHT_LEVEL_2")->getString(0));
    EXPECT_EQ(102u, saved.getGroup("ControlLBC").parameters.size());
    ParameterList bounds;
    // SAVE_MAX writes each key's upper bound: at most 20 sets and a saturation of at most 10. The
    // bounds list holds the per-set key for set 0 but not for set 1.
    EXPECT_EQ(QOV_SUCCESS, lbc.save(bounds, ModuleBase::SAVE_MAX));
    EXPECT_EQ("20", bounds.getParameter("LBC_CONFIGURATIONS")->getString(0));
    EXPECT_EQ("10", bounds.getParameter("LBC_SATURATION_0")->getString(0));
    EXPECT_FALSE(bounds.exists("LBC_SATURATION_1"));

    // A request for 25 sets is capped at the maximum of 20.
    list.addParameter(Parameter("LBC_CONFIGURATIONS", "25"), true);
    ASSERT_EQ(QOV_SUCCESS, lbc.load(list));
    EXPECT_EQ(20, lbc.getConfigurationsNumber());
    // A load with no LBC_CONFIGURATIONS key leaves 0 sets, not the 20 held before.
    ASSERT_EQ(QOV_SUCCESS, lbc.load(ParameterList()));
    EXPECT_EQ(0, lbc.getConfigurationsNumber());

    std::ostringstream os;
    lbc.printState(os);
    // Only the enabled flag and update speed are configuration. The metered and applied light
    // levels are state, and the applied level starts at 1.
    EXPECT_EQ("  VOVA_CTRL_LBC:\n    config:\n      enabled = 1\n      updateSpeed = 0.1\n    state:\n"
              "      meteredLightLevel = 0\n      lightLevel = 1\n",
              os.str());
}

/*-------------------------------------------------------------------------
 * Auto focus
 *-------------------------------------------------------------------------*/

TEST(FocusSteps, EveryStepMovesAtLeastOneUnit)
{
    // Each nudge moves at least one unit. 100 moves by 10, but 5 would move by only half a unit,
    // so it goes to 6, and 0 goes to 1.
    EXPECT_EQ(110u, focus::further(100));
    EXPECT_EQ(6u, focus::further(5));
    EXPECT_EQ(1u, focus::further(0));
    // Going closer stops at 0, and 9 goes to 8 rather than staying put.
    EXPECT_EQ(90u, focus::closer(100));
    EXPECT_EQ(8u, focus::closer(9));
    EXPECT_EQ(0u, focus::closer(0));
    // A pass steps by a tenth of the range, 100 over [0, 1000], and the step from 950 stops at the
    // maximum of 1000.
    EXPECT_EQ(100u, focus::passStep(0, 0, 1000));
    EXPECT_EQ(1000u, focus::passStep(950, 0, 1000));
    EXPECT_EQ(4u, focus::passStep(3, 0, 9));  // a narrow pass steps by one unit, not 0
    unsigned init, end;
    // A best distance of 300 gives a fine pass 200 either side, from 100 to 500.
    focus::finePass(300, 0, 1000, 0, 1000, init, end);
    EXPECT_EQ(100u, init);
    EXPECT_EQ(500u, end);
    focus::finePass(100, 0, 1000, 0, 1000, init, end);  // range capped to best / 2
    EXPECT_EQ(50u, init);
    EXPECT_EQ(150u, end);
}

// The state machine without a sensor: the distance read back is fed in by
// the test, the way a sensor that follows (or does not) would report it.
class ScanningAF : public ControlAF {
public:
    // The focus range and starting target are set directly and the loop is marked initialised. The
    // start is the lower of the two bounds, which matters when min is above max.
    ScanningAF(unsigned min, unsigned max) : ControlAF("VOVA_CTRL_AF")
    {
        minFocusDistance = min;
        maxFocusDistance = max;
        targetFocusDistance = min < max ? min : max;
        flagInitialized = true;
    }
    // Runs until the scan is over; returns the shots it took, at most `limit`.
    int scan(double (*sharpness)(unsigned), bool follows, std::vector<unsigned> *visited = nullptr, int limit = 200)
    {
        vovatest::LogCapture quiet;  // no sensor: each step says so
        // A scan begins with a trigger at the current target, then steps on with no command.
        unsigned last = targetFocusDistance;
        runAF(last, sharpness(last), AF_TRIGGER);
        int shots = 0;
        do {
            // A following sensor reports back the distance just asked for. A stuck one keeps
            // reporting the first distance, so the scan must still end on its own.
            if (follows)
                last = targetFocusDistance;
            if (visited)
                visited->push_back(last);
            runAF(last, sharpness(last), AF_NONE);
            shots++;
        } while ((currentState == AF_SCANNING || nextState == AF_SCANNING) && shots < limit);
        return shots;
    }
    using ControlAF::currentState;
};

// Sharpness is 1 at distance 300 and falls as 1 / (1 + the distance from 300); at 0 it is 1 / 301
// = 0.00332226.
double peakAt300(unsigned d) { return 1.0 / (1.0 + std::fabs(static_cast<double>(d) - 300.0)); }

TEST(FocusScan, RoughThenFinePassEndOnTheSharpestDistance)
{
    ScanningAF af(0, 1000);
    std::vector<unsigned> visited;
    af.scan(peakAt300, true, &visited);
    EXPECT_EQ(300u, af.getBestFocusDistance());
    EXPECT_EQ(300u, af.getTargetFocusDistance());
    EXPECT_EQ(ControlAF::AF_FOCUSED, af.getState());
    // the rough pass visits every tenth of the range, the fine pass 100 to 500 in steps of 40
    std::vector<unsigned> rough, fine;
    for (unsigned d = 0; d <= 1000; d += 100)
        rough.push_back(d);
    for (unsigned d = 100; d <= 500; d += 40)
        fine.push_back(d);
    // std::search finds each pass as one unbroken run of visited distances, in order.
    auto contains = [&visited](const std::vector<unsigned> &seq) {
        return std::search(visited.begin(), visited.end(), seq.begin(), seq.end()) != visited.end();
    };
    EXPECT_TRUE(contains(rough));
    EXPECT_TRUE(contains(fine));
}

// A fine pass that sees no sharpness at all (the scene went dark after the
// rough pass) ends at the fine pass's start, not at the rough pass's best.
TEST(FocusScan, AFinePassWithoutSharpnessEndsAtItsStart)
{
    ScanningAF af(0, 1000);
    vovatest::LogCapture quiet;  // no sensor: each step says so
    // The machine is stepped by hand, so the sharpness fed in can depend on which pass is running.
    af.runAF(af.getTargetFocusDistance(), 0.0, ControlAF::AF_TRIGGER);
    // At most 200 shots are taken, so a scan that never reached the focused state fails the
    // assertion below instead of hanging.
    for (int shot = 0; shot < 200 && af.getState() != ControlAF::AF_FOCUSED; shot++) {
        const unsigned last = af.getTargetFocusDistance();
        const bool fine = af.getScanState() == ControlAF::AF_SCAN_FINE;
        // Fine-pass shots see 0, while the rough pass sees the peak at 300, so the fine pass is
        // placed at 100 to 500 as in the scan above.
        af.runAF(last, fine ? 0.0 : peakAt300(last), ControlAF::AF_NONE);
    }
    ASSERT_EQ(ControlAF::AF_FOCUSED, af.getState());
    // the rough pass found 300: the fine pass runs from 100 to 500
    EXPECT_EQ(100u, af.getTargetFocusDistance());
}

double peakAt700(unsigned d) { return 1.0 / (1.0 + std::fabs(static_cast<double>(d) - 700.0)); }

// A finished scan hands back to the idle state on the next step, where the
// commands act again: a nudge, then a second scan to a new peak.
TEST(FocusScan, AfterFocusingTheCommandsActAgain)
{
    ScanningAF af(0, 1000);
    af.scan(peakAt300, true);
    ASSERT_EQ(ControlAF::AF_FOCUSED, af.getState());
    ASSERT_EQ(300u, af.getTargetFocusDistance());
    {
        vovatest::LogCapture quiet;  // no sensor: each step says so
        // Nudging further from 300 leaves the focused state for idle and moves the target to 330.
        af.runAF(300, peakAt300(300), ControlAF::AF_FOCUS_FURTHER);
        EXPECT_EQ(ControlAF::AF_IDLE, af.getState());
        EXPECT_EQ(330u, af.getTargetFocusDistance());
        // Nudging closer from 330 lands back on 300, so here the two nudges undo each other.
        af.runAF(330, peakAt300(330), ControlAF::AF_FOCUS_CLOSER);
        EXPECT_EQ(300u, af.getTargetFocusDistance());
    }

    std::vector<unsigned> visited;
    // A second trigger, with the sharpness peak now at 700, starts the scan over rather than from
    // 300.
    af.scan(peakAt700, true, &visited);
    EXPECT_EQ(ControlAF::AF_FOCUSED, af.getState());
    EXPECT_EQ(700u, af.getBestFocusDistance());
    EXPECT_EQ(700u, af.getTargetFocusDistance());
    ASSERT_GE(visited.size(), 2u);
    EXPECT_EQ(0u, visited[1]);  // the second scan starts again from the near end
}

TEST(FocusScan, EveryScanEnds)
{
    struct Case {
        const char *name;
        unsigned min, max;
        bool follows;
    } const cases[] = {
        {"range of 0", 40, 40, true},
        {"range narrower than ten units", 0, 9, true},
        {"minimum above maximum", 1000, 0, true},
        {"a sensor that never reports the distance asked", 0, 1000, false},
        {"narrow range, sensor not following", 3, 7, false},
    };
    // Each case covers an awkward range: one that is empty, one narrower than ten units, one that
    // is reversed, or one where the reported distance never moves. Each must reach the focused
    // state in under 60 shots, well inside the scan's limit of 200.
    for (const Case &c : cases) {
        ScanningAF af(c.min, c.max);
        const int shots = af.scan(peakAt300, c.follows);
        EXPECT_LT(shots, 60) << c.name;
        EXPECT_EQ(ControlAF::AF_FOCUSED, af.getState()) << c.name;
        EXPECT_TRUE(af.hasConverged()) << c.name;
    }
}

TEST(FocusControl, PrintsItsStateAndKeepsItsKey)
{
    ControlAF af("VOVA_CTRL_AF");
    std::ostringstream os;
    // The enabled line prints with a four-space indent, unlike the six spaces of the other config
    // lines, and the comparison holds it to that.
    af.printState(os);
    EXPECT_EQ("  VOVA_CTRL_AF:\n    config:\n    enabled = 1\n      targetFocusDistance = 0\n"
              "      centerWeigth = 1\n    state:\n      hasConverged = 1\n      bestSharpness = 0\n"
              "      bestFocusDistance = 0\n      currentState = AF_IDLE\n      nextState = AF_IDLE\n"
              "      scanState = AF_SCAN_STOP\n      lastCommand = AF_NONE\n      scanInit = 0\n      scanEnd = 0\n",
              os.str());
    // Values outside each enum print as unknown.
    EXPECT_STREQ("unknown", ControlAF::StateName(static_cast<ControlAF::State>(9)));
    EXPECT_STREQ("unknown", ControlAF::ScanStateName(static_cast<ControlAF::ScanState>(99)));
    EXPECT_STREQ("unknown", ControlAF::CommandName(static_cast<ControlAF::Command>(99)));
    const std::pair<ControlAF::State, const char *> states[] = {{ControlAF::AF_IDLE, "AF_IDLE"},
                                                               {ControlAF::AF_SCANNING, "AF_SCANNING"},
                                                               {ControlAF::AF_FOCUSED, "AF_FOCUSED"},
                                                               {ControlAF::AF_OUT, "AF_OUT"}};
    for (const auto &[state, name] : states)
        EXPECT_STREQ(name, ControlAF::StateName(state));
    const std::pair<ControlAF::ScanState, const char *> scans[] = {
        {ControlAF::AF_SCAN_STOP, "AF_SCAN_STOP"},       {ControlAF::AF_SCAN_INIT, "AF_SCAN_INIT"},
        {ControlAF::AF_SCAN_ROUGH, "AF_SCAN_ROUGH"},     {ControlAF::AF_SCAN_FINE, "AF_SCAN_FINE"},
        {ControlAF::AF_SCAN_REFINE, "AF_SCAN_REFINE"},   {ControlAF::AF_SCAN_POSITIONING, "AF_SCAN_POSITIONING"},
        {ControlAF::AF_SCAN_FINISHED, "AF_SCAN_FINISHED"}};
    for (const auto &[scan, name] : scans)
        EXPECT_STREQ(name, ControlAF::ScanStateName(scan));
    const std::pair<ControlAF::Command, const char *> commands[] = {
        {ControlAF::AF_TRIGGER, "AF_TRIGGER"},           {ControlAF::AF_STOP, "AF_STOP"},
        {ControlAF::AF_FOCUS_CLOSER, "AF_FOCUS_CLOSER"}, {ControlAF::AF_FOCUS_FURTHER, "AF_FOCUS_FURTHER"},
        {ControlAF::AF_NONE, "AF_NONE"}};
    for (const auto &[command, name] : commands)
        EXPECT_STREQ(name, ControlAF::CommandName(command));
    EXPECT_EQ(QOV_ERROR_NOT_SUPPORTED, af.programCorrection());
    ParameterList list;
    // The key is spelled AF_CENTER_WEIGTH; the 0.25 it sets is read back through getCenterWeight.
    list.addParameter(Parameter("AF_CENTER_WEIGTH", "0.25"), true);
    af.load(list);
    EXPECT_EQ(0.25, af.getCenterWeight());

    // after a scan of [0, 1000] peaking at 300, disabled, with a command
    // pending and another weight: each line shows its own value
    ScanningAF scanned(0, 1000);
    // The weight is loaded before scanning, so the printout shows 0.25 after the scan.
    ASSERT_EQ(QOV_SUCCESS, scanned.load(list));
    scanned.scan(peakAt300, true);
    // Disabling the loop and setting a command show in the printout without another step being
    // run: enabled reads 0 and lastCommand reads AF_FOCUS_CLOSER while the state stays focused.
    scanned.enableControl(false);
    scanned.setCommand(ControlAF::AF_FOCUS_CLOSER);
    std::ostringstream text;
    scanned.printState(text);
    // After focusing, the next state is already idle and the scan state is back at stop, while
    // scanInit and scanEnd keep the fine pass's 100 and 500.
    EXPECT_EQ("  VOVA_CTRL_AF:\n    config:\n    enabled = 0\n      targetFocusDistance = 300\n"
              "      centerWeigth = 0.25\n    state:\n      hasConverged = 1\n      bestSharpness = 1\n"
              "      bestFocusDistance = 300\n      currentState = AF_FOCUSED\n      nextState = AF_IDLE\n"
              "      scanState = AF_SCAN_STOP\n      lastCommand = AF_FOCUS_CLOSER\n      scanInit = 100\n"
              "      scanEnd = 500\n",
              text.str());
    // and in the middle of the rough pass, three shots in: not converged,
    // scanning on, the pass's bounds the whole range, the best so far 1 / 301 at 0
    ScanningAF scanning(0, 1000);
    // A limit of 3 stops the scan while it is still in the rough pass, with the target already
    // advanced to 100.
    scanning.scan(peakAt300, true, nullptr, 3);
    std::ostringstream midScan;
    scanning.printState(midScan);
    EXPECT_EQ("  VOVA_CTRL_AF:\n    config:\n    enabled = 1\n      targetFocusDistance = 100\n"
              "      centerWeigth = 1\n    state:\n      hasConverged = 0\n      bestSharpness = 0.00332226\n"
              "      bestFocusDistance = 0\n      currentState = AF_SCANNING\n      nextState = AF_SCANNING\n"
              "      scanState = AF_SCAN_ROUGH\n      lastCommand = AF_NONE\n      scanInit = 0\n"
              "      scanEnd = 1000\n",
              midScan.str());
}

/*-------------------------------------------------------------------------
 * Auto exposure: keys and printout
 *-------------------------------------------------------------------------*/

TEST(ExposureControl, PrintsItsStateByteForByte)
{
    ControlAE ae("VOVA_CTRL_AE");
    std::ostringstream os;
    ae.printState(os);
    // These are a new loop's configuration and state in print order. The exposure limits print
    // 4294967295, the largest 32-bit unsigned value.
    EXPECT_EQ("  VOVA_CTRL_AE:\n    config:\n    enabled = 1\n      flickerRejection = 0\n"
              "      autoFlickerRejection = 1\n      flickerFreqConfig = 50\n      blcAuto = 0\n"
              "      blcLevelConfig = 0\n      targetBrightness = 0\n      updateSpeed = 1\n"
              "      targetBracket = 0.05\n      fTargetAeGain = 256\n      fMinAeGain = 1\n      fMaxAeGain = 256\n"
              "      uiMinAeExposure = 1\n      uiMaxAeExposure = 4294967295\n      uiMaxSensorExposure = 4294967295\n"
              "      fSensorFrameDuration = 0\n      useFixedAeGain = 0\n      fFixedAeGain = 0\n"
              "      useFixedAeExposure = 0\n      uiFixedAeExposure = 0\n    state:\n      hasConverged = 1\n"
              "      currentBrightness = 0\n      fNewGain = 1\n      uiNewExposure = 0\n",
              os.str());
    EXPECT_EQ(0.0, ae.getApertureFactor());  // no sensor to measure
}

TEST(ExposureControl, KeysLoadClampedAndSaveTheLimitsInForce)
{
    ControlAE ae("VOVA_CTRL_AE");
    ParameterList list;
    // Target brightness 2 lies outside its range and is clamped to 1, and the minimum exposure of
    // 0 is raised to 1.
    list.addParameter(Parameter("AE_TARGET_BRIGHTNESS", "2"), true);
    list.addParameter(Parameter("AE_MAX_GAIN", "8"), true);
    // AE_FLICKER_REJECTION given as the text true still reads back false.
    list.addParameter(Parameter("AE_FLICKER_REJECTION", "true"), true);
    list.addParameter(Parameter("AE_MIN_EXPOSURE", "0"), true);
    ASSERT_EQ(QOV_SUCCESS, ae.load(list));
    EXPECT_EQ(1.0, ae.getTargetBrightness());
    EXPECT_FALSE(ae.getFlickerRejection());
    EXPECT_EQ(8.0, ae.getMaxAeGain());
    EXPECT_EQ(1u, ae.getMinAeExposure());
    ParameterList saved;
    ASSERT_EQ(QOV_SUCCESS, ae.save(saved, ModuleBase::SAVE_VAL));
    EXPECT_EQ("8", saved.getParameter("AE_MAX_GAIN")->getString(0));
    EXPECT_EQ("1", saved.getParameter("AE_TARGET_BRIGHTNESS")->getString(0));
    EXPECT_EQ(13u, saved.getGroup("ControlAE").parameters.size());
    ParameterList defaults;
    // SAVE_DEF writes the defaults, here a flicker frequency of 50, the same as the printout's
    // flickerFreqConfig.
    ASSERT_EQ(QOV_SUCCESS, ae.save(defaults, ModuleBase::SAVE_DEF));
    EXPECT_EQ("50", defaults.getParameter("AE_FLICKER_FREQ")->getString(0));

    vovatest::LogCapture log;
    // The setter refuses 1.5 with a log and keeps the default of 1.0 seen in the printout.
    ae.setUpdateSpeed(1.5);
    EXPECT_TRUE(log.contains("Update speed must be between 0.0 and 1.0 (received: 1.500000)")) << log.text();
    EXPECT_EQ(1.0, ae.getUpdateSpeed());
    for (const double speed : {0.0, 0.4, 1.0}) {  // both ends are valid
        ae.setUpdateSpeed(speed);
        EXPECT_EQ(speed, ae.getUpdateSpeed());
    }
    // A clamp would give 0 here, so reading back the 1.0 left by the loop shows the value was
    // refused and kept.
    ae.setUpdateSpeed(-0.1);
    EXPECT_EQ(1.0, ae.getUpdateSpeed());
}

// The loop's metering helpers are the exposure measures.
TEST(ExposureControl, MeteringHelpersGiveTheExposureMeasures)
{
    // The counts total 8, so 3, 0, 1 and 4 become 0.375, 0, 0.125 and 0.5.
    const QOV_UINT32 counts[4] = {3, 0, 1, 4};
    double normalised[4];
    ControlAE::normalizeHistogram(counts, normalised, 4);
    EXPECT_EQ((std::vector<double>{0.375, 0.0, 0.125, 0.5}), std::vector<double>(normalised, normalised + 4));
    double average = 0, under = 0, over = 0;
    // The loop's static helpers must give exactly the library's measures, compared bit for bit.
    ControlAE::getHistogramStats(normalised, 4, average, under, over);
    const exposure::HistogramMeasures m = exposure::histogramMeasures(normalised, 4);
    EXPECT_EQ(m.avgValue, average);
    EXPECT_EQ(m.underExposure, under);
    EXPECT_EQ(m.overExposure, over);
    // Under- and over-exposure differ here, so a helper that returned them in swapped places would
    // fail.
    EXPECT_NE(under, over);
    double fg = 0, bg = 0, expectFg = 0, expectBg = 0;
    // WEIGHT_7X7_B gives different foreground and background measures, so swapped outputs would
    // show here too.
    ControlAE::getBackLightMeasure(ControlAE::WEIGHT_7X7_B, fg, bg);
    exposure::backLightMeasure(ControlAE::WEIGHT_7X7_B, expectFg, expectBg);
    EXPECT_EQ(expectFg, fg);
    EXPECT_EQ(expectBg, bg);
    EXPECT_NE(fg, bg);
}

}  // namespace
