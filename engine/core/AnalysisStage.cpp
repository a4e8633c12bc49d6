#include "engine/core/AnalysisStage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkRealFft.h"
#include "audiokit/dsp/AkVector.h"
#include "engine/core/AnalysisMath.h"
#include "engine/core/CepstralLifter.h"
#include "engine/core/CosineTable.h"
#include "engine/core/CutoffEstimator.h"
#include "engine/core/EngineMath.h"
#include "engine/core/GlottalFeatures.h"
#include "engine/core/NoiseFloor.h"

struct AnalysisStage
{
    const EngineConfig* config;
    PhaseTracker* phaseTracker;
    PitchDetector* pitchDetector;
    AnalysisBand bands[kMaxBands];
    int32_t bandCount;
    // Fixed per band: the last bin of its level (fftSize bins), and the
    // frame-grid range [holdStart, holdEnd) of the peak-hold curve the band
    // and the next one span.
    int32_t bandEndBin[kMaxBands];
    int32_t holdStart[kMaxBands];
    int32_t holdEnd[kMaxBands];
    int32_t holdHead;  // band 0's level fills [0, holdHead)
    int32_t holdTail;  // first point after the last range (or holdHead)
    float* workA;  // fftSize each; workA holds the windowed pitch window, zero past it
    float* workB;
    float* workC;
    float* workD;
    float* envelopeInput;  // fftSize (N used)
    float* frameInput;     // fftSize: the windowed frame, zero past N
    CutoffEstimator* cutoffEstimator;
    CosineTable* cosineTable;
    HopAnalysis hop;
    float nrThreshold;
    float nrRatio;
    int32_t usesVtfModel;
    NoiseFloor* noiseFloor;
    AnalysisWindows* windows;
    float* pitchSpectrumDb;  // fftSize, mirrored
    float* pitchMagnitude;   // fftSize (N used)
    CepstralLifter* lifter;
    AkRealFft* fftFull;      // fftSize points
    float rdError[kRdRows];
    DiagnosticQueue* diagnostics;  // receives the invalid-spectrum report
};

namespace
{
void buildBands(AnalysisStage* s)
{
    const int32_t rate = s->config->sampleRate;
    const int32_t binWidth = rate / s->config->fftSize;  // whole Hz per bin
    const int32_t nyquist = rate / 2;
    float f = 65.0f;
    int32_t count = 0;
    while (f < (float)nyquist && count < kMaxBands)
    {
        s->bands[count].bandHz = f;
        s->bands[count].bandBin = f / (float)binWidth;
        s->bands[count].bandLevelDb = -90.0f;
        ++count;
        f = f + ((f * 0.00437f + 1.0f) * 24.7f) * 0.25f;
    }
    s->bandCount = count;

    const int32_t half = s->config->frameSize / 2;
    for (int32_t k = 0; k < count; ++k)
    {
        int32_t end = (int32_t)std::lround(s->bands[k].bandBin);
        if (end > s->config->fftSize - 1)
            end = s->config->fftSize - 1;
        s->bandEndBin[k] = end;
    }
    const float r = (float)s->config->frameSize / (float)s->config->sampleRate;
    int32_t m = 0;
    const float firstEnd = r * s->bands[0].bandHz;
    while ((float)m <= firstEnd && m < half)
        ++m;
    s->holdHead = m;
    for (int32_t k = 0; k + 1 < count; ++k)
    {
        const float to = r * s->bands[k + 1].bandHz;
        const int32_t from = (int32_t)(r * s->bands[k].bandHz + 1.0f);
        int32_t p = from;
        while ((float)p < to && p < half)
            ++p;
        s->holdStart[k] = from;
        s->holdEnd[k] = p;
        if (p > from)
            m = p;
    }
    s->holdTail = m;
}

// Largest of x[0..count-1] (count >= 1) as floatMax folds it from x[0] up:
// NaNs are passed over. The fold runs in four lanes; for values without
// NaN and without zeros of both signs the order cannot change the result,
// and with NaNs each lane still passes them over.
float largestOf(const float* x, int32_t count)
{
    if (count < 8)
    {
        float level = x[0];
        for (int32_t i = 1; i < count; ++i)
            level = floatMax(level, x[i]);
        return level;
    }
    Float4 lanes = load4(x);
    int32_t i = 4;
    for (; i + 4 <= count; i += 4)
    {
        const Float4 v = load4(x + i);
        const Int4 take = (lanes < v) | (lanes != lanes);
        lanes = take ? v : lanes;
    }
    float level = foldLanes(lanes, floatMax);
    for (; i < count; ++i)
        level = floatMax(level, x[i]);
    return level;
}

// x[end - i] = x[i] for 1 <= i < count; the two ranges must not overlap
// (end >= 2 count - 1). Four values at a time, reversed in the register.
void mirrorInto(float* x, int32_t end, int32_t count)
{
    const float* __restrict from = x;
    float* __restrict to = x + end;
    int32_t i = 1;
    for (; i + 4 <= count; i += 4)
        store4(to - i - 3, reverseLanes(load4(from + i)));
    for (; i < count; ++i)
        to[-i] = from[i];
}

// The magnitude-weighted mean frequency of bins 0..count-1 in double (0
// without any magnitude). The products (i binHz) m are formed four at a
// time; both sums still add bin by bin.
AK_WIDER_VECTORS
float spectralCentroid(const float* magnitude, int32_t count, float binHzFloat)
{
    const double binHz = binHzFloat;
    double weighted = 0.0, total = 0.0;
    int32_t i = 0;
    Double4 bins = {0.0, 1.0, 2.0, 3.0};  // i .. i + 3, exact
    const Double4 four = {4.0, 4.0, 4.0, 4.0};
    for (; i + 4 <= count; i += 4, bins += four)
    {
        const Double4 m = __builtin_convertvector(load4(magnitude + i), Double4);
        const Double4 terms = bins * binHz * m;
        weighted += terms[0];
        total += m[0];
        weighted += terms[1];
        total += m[1];
        weighted += terms[2];
        total += m[2];
        weighted += terms[3];
        total += m[3];
    }
    return analysisCentroidFrom(magnitude, i, count, binHzFloat, weighted, total);
}

void pitchSpectrum(AnalysisStage* s, const float* pitchWindow)
{
    const EngineConfig* cfg = s->config;
    const int32_t n = cfg->frameSize;
    // workA is zero past the pitch window from creation on.
    applyPitchWindowTo(s->windows, pitchWindow, s->workA);
    akRealFftHalfMagnitude(s->fftFull, s->workA, s->pitchMagnitude);
    const float* magnitude = s->pitchMagnitude;
    int32_t centroidBins = (int32_t)(10000.0f / cfg->binHz);
    if (centroidBins > n)
        centroidBins = n;
    s->hop.centroidHz = spectralCentroid(magnitude, centroidBins, cfg->binHz);
}

// The pitch window's spectrum in dB, bins 0..N; made only for the cutoff
// estimate, the one reader, when it reads it (it needs no mirrored half).
void pitchSpectrumDb(AnalysisStage* s)
{
    const int32_t n = s->config->frameSize;
    linearToDbSpectrum(s->pitchMagnitude, s->pitchSpectrumDb, n, s->windows->pitchWindowGainDb);
    s->pitchSpectrumDb[n] = -120.0f;
}

void frameSpectrum(AnalysisStage* s)
{
    const EngineConfig* cfg = s->config;
    const int32_t n = cfg->frameSize;
    const int32_t fftSize = cfg->fftSize;
    HopAnalysis& hop = s->hop;
    // frameInput is zero past N from creation on.
    const float gain = applyHannTo(s->windows, hop.frame, s->frameInput);
    akRealFftPolar(s->fftFull, s->frameInput, s->workB, hop.phase);
    linearToDbSpectrum(s->workB, hop.magnitudeDb, n, gain);
    hop.magnitudeDb[n] = -120.0f;
    mirrorInto(hop.magnitudeDb, fftSize, n);
}

// Whether any of x[0..n-1] is infinite or NaN (the loop vectorises).
AK_WIDER_VECTORS
bool anyNonFinite(const float* x, int32_t n)
{
    uint32_t bad = 0;
    for (int32_t i = 0; i < n; ++i)
        bad |= (uint32_t)!(std::fabs(x[i]) <= 3.40282347e38f);
    return bad != 0;
}

// The sum of x[i]^2 in double, added one by one in sample order. The
// squares (exact in double) are formed four at a time, converted in one
// step where the processor has wider vectors.
AK_WIDER_VECTORS
double sumOfSquares(const float* x, int32_t n)
{
    double energy = 0.0;
    int32_t e = 0;
    for (; e + 4 <= n; e += 4)
    {
        const Double4 d = __builtin_convertvector(load4(x + e), Double4);
        const Double4 squares = d * d;
        energy += squares[0];
        energy += squares[1];
        energy += squares[2];
        energy += squares[3];
    }
    return analysisSumOfSquaresFrom(energy, x + e, n - e);
}

// The largest |x[i]|, from 0 up, which never is NaN (a NaN sample is
// passed over), so the lanes' order does not matter. Eight lanes.
AK_WIDER_VECTORS
float largestMagnitude(const float* x, int32_t n)
{
    float peak = 0.0f;
    int32_t i = 0;
    if (n >= 8)
    {
        Float8 lanes = {};
        for (; i + 8 <= n; i += 8)
        {
            const Float8 v = absLanes(load8(x + i));
            lanes = lanes < v ? v : lanes;
        }
        peak = floatMax(peak, foldLanes(lanes, floatMax));
    }
    return analysisLargestMagnitudeFrom(peak, x + i, n - i);
}

void levels(AnalysisStage* s)
{
    const int32_t n = s->config->frameSize;
    HopAnalysis& hop = s->hop;
    const double energy = sumOfSquares(hop.frame, n);
    const float peak = largestMagnitude(hop.frame, n);
    const float rms = (float)std::sqrt(energy / n);
    const float db = linearToDb(rms);
    hop.levelDb = std::isnan(db) || db < -120.0f ? -120.0f : db;
    hop.peakLevel = peak;
}

// Periodicity and frame level from which a hop is searched for a pitch
// whatever its voicing score (the periodicity also asked of the winner's
// period and of twice it).
constexpr float kPeriodicVoicing = 0.9f;
constexpr float kPeriodicVoicingFloorDb = -45.0f;

void pitchDecision(AnalysisStage* s)
{
    HopAnalysis& hop = s->hop;
    const int32_t prevVoiced = hop.voiced;
    const double score = (double)hop.levelDb * 0.0115 + 0.8447 - (double)hop.centroidHz * 0.000096 +
                         (double)hop.periodicity * 0.5;
    // A clearly periodic window is searched even where the score falls
    // short: a quiet or breathy vowel onset, whose noise above the harmonics
    // (or a consonant still in the window) raises the centroid, is voiced
    // from its first periodic hop instead of one or more hops later. Such a
    // hop keeps its pitch only where the window repeats at the winner's
    // period and at twice it: noise with a rumble under a hiss reaches a
    // high periodicity at some lag, but not at two periods in a row.
    const bool scored = (double)(float)score >= 0.65;
    const bool periodic = hop.periodicity >= kPeriodicVoicing && hop.levelDb >= kPeriodicVoicingFloorDb;
    float f0 = -1.0f;
    if (scored || periodic)
        f0 = detectorSearch(s->pitchDetector, s->pitchMagnitude);
    if (!scored && f0 > 0.0f)
    {
        PitchDetector* d = s->pitchDetector;
        const int32_t twice = (int32_t)(2.0f * d->bestVertex + 0.5f);
        const bool repeats = twice < d->decimatedLength && d->autocorr[d->bestLag] >= kPeriodicVoicing &&
                             d->autocorr[twice] >= kPeriodicVoicing;
        if (!repeats)
        {
            // No winner, as the search leaves it when it finds none.
            f0 = -1.0f;
            d->bestLag = -1;
            d->bestNote = 0.0f;
        }
    }
    hop.voiced = f0 > 0.0f ? 1 : 0;
    if (hop.voiced)
    {
        hop.previousF0Hz = hop.f0Hz;
        hop.f0Hz = f0;
        const float ratio = hop.f0Hz / hop.previousF0Hz;
        hop.pitchJump = prevVoiced == 1 && (ratio > 1.33f || ratio < 0.75f) ? 1 : 0;
    }
    hop.onset = hop.voiced && !prevVoiced ? 1 : 0;
    hop.voiceOff = !hop.voiced && prevVoiced ? 1 : 0;
}

// means[p] = the mean of bins 2 p and 2 p + 1 for p < count.
AK_WIDER_VECTORS
void pairMeans(const float* __restrict mag, float* __restrict means, int32_t count)
{
    for (int32_t p = 0; p < count; ++p)
        means[p] = 0.5f * (mag[2 * p] + mag[2 * p + 1]);
}

void mirrorFrameCurve(float* curve, int32_t n)
{
    mirrorInto(curve, n, n / 2);
    curve[n / 2] = curve[n / 2 - 1];
}

void envelope(AnalysisStage* s)
{
    const EngineConfig* cfg = s->config;
    const int32_t n = cfg->frameSize;
    const int32_t half = n / 2;
    HopAnalysis& hop = s->hop;
    const float* mag = hop.magnitudeDb;
    float* env = s->envelopeInput;

    // Band levels: the loudest bin of each band.
    int32_t start = 0;
    for (int32_t k = 0; k < s->bandCount; ++k)
    {
        const int32_t end = s->bandEndBin[k];
        s->bands[k].bandLevelDb = end > start ? largestOf(mag + start, end - start + 1) : mag[start];
        start = end;
    }

    // Peak-hold curve on the frame grid.
    const float r = (float)n / (float)cfg->sampleRate;
    for (int32_t m = 0; m < s->holdHead; ++m)
        env[m] = s->bands[0].bandLevelDb;
    // The frame grid's points are means of two bins; they are formed for the
    // whole lower half in one pass (workC is free until the smoothing).
    float* means = s->workC;
    pairMeans(mag, means, half);
    for (int32_t k = 0; k + 1 < s->bandCount; ++k)
    {
        const float floorLevel = floatMin(s->bands[k].bandLevelDb, s->bands[k + 1].bandLevelDb);
        const int32_t to = s->holdEnd[k];
        for (int32_t p = s->holdStart[k]; p < to; ++p)
            env[p] = floatMax(means[p], floorLevel);
    }
    for (int32_t m = s->holdTail; m < half; ++m)
        env[m] = mag[2 * m];

    // Voiced hops: straight lines between the peaks up to the harmonic cutoff.
    // The mirrored half is made once, after them: it is a copy of the lower
    // half alone.
    if (!(hop.voiced && hop.peakCount > 0))
    {
        mirrorFrameCurve(env, n);
    }
    else
    {
        const float firstPos = r * hop.peaks[0].frequencyHz;
        for (int32_t p = 0; (float)p <= firstPos && p < n; ++p)
            env[p] = hop.peaks[0].levelDb;
        for (int32_t i = 0; i + 1 < hop.peakCount; ++i)
        {
            const float a = r * hop.peaks[i].frequencyHz;
            const float b = r * hop.peaks[i + 1].frequencyHz;
            const float la = hop.peaks[i].levelDb, lb = hop.peaks[i + 1].levelDb;
            if (b > a)
            {
                // Points p <= b: up to floor(b), so that the loop has a count.
                const int32_t stop = b < (float)half ? (int32_t)std::floor(b) + 1 : half;
                for (int32_t p = (int32_t)a + 1; p < stop; ++p)
                    env[p] = la + (lb - la) * ((float)p - a) / (b - a);
            }
            if (hop.peaks[i].frequencyHz > hop.harmonicCutoffHz)
                break;
        }
        mirrorFrameCurve(env, n);
    }

    // Cepstral smoothing: keep the structure slower than one harmonic.
    const float x = hop.voiced ? hop.f0Hz : 500.0f;
    // The detector's N-point transform is free again here: it is only used
    // earlier in the same hop, and keeps no state between calls.
    cepstralSmooth(s->lifter, s->pitchDetector->fft, env, s->workD, s->workB, s->workC, cfg->sampleRate, x);
    std::memcpy(hop.envelopeDb, s->workD, sizeof(float) * (size_t)half);
}

void glottalFeatures(AnalysisStage* s)
{
    const int32_t n = s->config->frameSize;
    HopAnalysis& hop = s->hop;
    hop.rd = fitRd(s->rdError, hop.relativeLevelsDb, hop.harmonicCutoffHz, hop.f0Hz);
    splitSourceFilter(s->config, &hop);
    for (int32_t i = 0; i < n / 2; ++i)
        hop.vocalTractDb[i] = softLimitVocalTract(hop.vocalTractDb[i]);
    hop.glottalOffsetDb = glottalOffsetDb(hop.peaks[0].levelDb, hop.rd);
    hop.frameMinimum = analysisSmallestOf(hop.frame, n);
}
} // namespace

double analysisSumOfSquaresFrom(double energy, const float* x, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        energy += (double)x[i] * x[i];
    return energy;
}

float analysisLargestMagnitudeFrom(float peak, const float* x, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        peak = floatMax(peak, std::fabs(x[i]));
    return peak;
}

float analysisCentroidFrom(const float* magnitude, int32_t from, int32_t count, float binHzFloat, double weighted,
                           double total)
{
    const double binHz = binHzFloat;
    for (int32_t i = from; i < count; ++i)
    {
        const float m = magnitude[i];
        weighted += (double)i * binHz * m;
        total += m;
    }
    return total > 0.0 ? (float)(weighted / total) : 0.0f;
}

float analysisSmallestFrom(float start, const float* x, int32_t n)
{
    float lowest = start;
    for (int32_t i = 0; i < n; ++i)
        lowest = floatMin(lowest, x[i]);
    return lowest;
}

AK_WIDER_VECTORS
float analysisSmallestOf(const float* x, int32_t n)
{
    float lowest = x[0];
    int32_t i = 1;
    if (n >= 16)
    {
        // Eight running minima, each with floatMin's rule on its own lane,
        // folded in lane order: the value is the smallest that is not NaN
        // (NaN when none is), whatever the order.
        Float8 lanes = load8(x);
        for (i = 8; i + 8 <= n; i += 8)
        {
            const Float8 v = load8(x + i);
            const Int8 take = (v < lanes) | (lanes != lanes);
            lanes = take ? v : lanes;
        }
        lowest = foldLanes(lanes, floatMin);
    }
    lowest = analysisSmallestFrom(lowest, x + i, n - i);
    // Only the sign of a zero can depend on the order: the plain fold keeps
    // the first zero it meets.
    if (lowest == 0.0f)
    {
        for (int32_t k = 0; k < n; ++k)
            if (x[k] == 0.0f)
                return x[k];
    }
    return lowest;
}

AnalysisStage* analysisCreate(const EngineConfig* config, PhaseTracker* phaseTracker, PitchDetector* pitchDetector)
{
    AnalysisStage* s = (AnalysisStage*)std::calloc(1, sizeof(AnalysisStage));
    if (s == nullptr)
        return nullptr;
    const int32_t n = config->frameSize;
    const int32_t f = config->fftSize;
    s->config = config;
    s->phaseTracker = phaseTracker;
    s->pitchDetector = pitchDetector;
    s->nrThreshold = 12.0f;
    s->nrRatio = 2.0f;
    s->workA = allocFloats(f);
    s->workB = allocFloats(f);
    s->workC = allocFloats(f);
    s->workD = allocFloats(f);
    s->envelopeInput = allocFloats(f);
    s->frameInput = allocFloats(f);
    s->pitchSpectrumDb = allocFloats(f);
    s->pitchMagnitude = allocFloats(f);
    s->windows = windowsCreate(config);
    s->noiseFloor = noiseFloorCreate(config);
    s->cosineTable = cosineTableCreate();
    s->lifter = cepstralLifterCreate();
    s->fftFull = akRealFftCreate(f);
    s->hop.envelopeDb = allocFloats(n);
    s->hop.vocalTractDb = allocFloats(n);
    s->hop.glottalDb = allocFloats(n);
    s->hop.frame = allocFloats(n);
    s->hop.magnitudeDb = allocFloats(f);
    s->hop.phase = allocFloats(f);
    if (s->cosineTable != nullptr && s->lifter != nullptr && s->fftFull != nullptr)
        s->cutoffEstimator = cutoffCreate(config, s->cosineTable, s->fftFull, s->lifter);
    if (s->workA == nullptr || s->workB == nullptr || s->workC == nullptr || s->workD == nullptr ||
        s->envelopeInput == nullptr || s->frameInput == nullptr || s->pitchSpectrumDb == nullptr || s->pitchMagnitude == nullptr ||
        s->windows == nullptr || s->noiseFloor == nullptr || s->cosineTable == nullptr || s->lifter == nullptr ||
        s->fftFull == nullptr || s->hop.envelopeDb == nullptr ||
        s->hop.vocalTractDb == nullptr || s->hop.glottalDb == nullptr || s->hop.frame == nullptr ||
        s->hop.magnitudeDb == nullptr || s->hop.phase == nullptr ||
        s->cutoffEstimator == nullptr)
    {
        analysisDestroy(s);
        return nullptr;
    }
    // The harmonicity curve is the estimator's own: it is written only while
    // estimating the cutoff of a voiced hop.
    s->hop.tonality = s->cutoffEstimator->tonalityWork;
    buildBands(s);
    for (int32_t i = 0; i < f; ++i)
        s->hop.magnitudeDb[i] = -120.0f;
    s->hop.levelDb = -120.0f;
    s->hop.rd = 1.0f;
    s->hop.harmonicCutoffHz = s->cutoffEstimator->smoothedCutoffHz;
    return s;
}

void analysisRestart(AnalysisStage* s)
{
    noiseFloorRestart(s->noiseFloor);
    pitchDetectorRestart(s->pitchDetector);
}

void analysisDestroy(AnalysisStage* s)
{
    if (s == nullptr)
        return;
    cutoffDestroy(s->cutoffEstimator);
    akRealFftDestroy(s->fftFull);
    cepstralLifterDestroy(s->lifter);
    cosineTableDestroy(s->cosineTable);
    noiseFloorDestroy(s->noiseFloor);
    windowsDestroy(s->windows);
    std::free(s->workA);
    std::free(s->workB);
    std::free(s->workC);
    std::free(s->workD);
    std::free(s->envelopeInput);
    std::free(s->frameInput);
    std::free(s->pitchSpectrumDb);
    std::free(s->pitchMagnitude);
    std::free(s->hop.envelopeDb);
    std::free(s->hop.vocalTractDb);
    std::free(s->hop.glottalDb);
    std::free(s->hop.frame);
    std::free(s->hop.magnitudeDb);
    std::free(s->hop.phase);
    std::free(s);
}

namespace
{
// What both analyses make first: the frame copied in, its levels and the
// pitch decision.
void pitchPart(AnalysisStage* s, const float* pitchWindow, const float* frame)
{
    HopAnalysis& hop = s->hop;
    std::memcpy(hop.frame, frame, sizeof(float) * (size_t)s->config->frameSize);
    pitchSpectrum(s, pitchWindow);
    detectorPrepare(s->pitchDetector, pitchWindow);
    levels(s);
    hop.periodicity = detectorPeriodicity(s->pitchDetector);
    pitchDecision(s);
}
} // namespace

const HopAnalysis* analysisRun(AnalysisStage* s, const float* pitchWindow, const float* frame)
{
    const EngineConfig* cfg = s->config;
    const int32_t n = cfg->frameSize;
    HopAnalysis& hop = s->hop;

    pitchPart(s, pitchWindow, frame);
    frameSpectrum(s);

    // A non-finite spectrum carries nothing: no peaks, and the noise floor,
    // the note prior and the phase memory stay as they were.
    const bool magnitudeBad = anyNonFinite(hop.magnitudeDb, n);
    if (magnitudeBad || anyNonFinite(hop.phase, n))
    {
        hop.invalid = 1;
        hop.peakCount = 0;
        // The values are copied into the queue; another thread prints them.
        diagnosticQueuePushValues(s->diagnostics, magnitudeBad ? hop.magnitudeDb : hop.phase, n);
        return &hop;
    }
    hop.invalid = 0;

    noiseFloorUpdate(s->noiseFloor, hop.magnitudeDb, hop.levelDb);
    noiseFloorExpand(s->noiseFloor, hop.magnitudeDb, s->nrThreshold, s->nrRatio);
    detectorDecayPrior(s->pitchDetector);
    if (!hop.voiced)
    {
        envelope(s);
        return &hop;
    }

    if (cutoffReadsSpectrum(s->cutoffEstimator))
        pitchSpectrumDb(s);
    hop.harmonicCutoffHz = cutoffEstimate(s->cutoffEstimator, s->pitchSpectrumDb, hop.f0Hz);
    phaseTrackerAdvance(s->phaseTracker, hop.phase);
    phaseTrackerPickPeaks(s->phaseTracker, &hop);
    detectorUpdatePrior(s->pitchDetector, hop.f0Hz);
    peaksCleanup(&hop);
    for (int32_t j = 0; j < hop.peakCount; ++j)
        hop.relativeLevelsDb[j] = hop.peaks[j].levelDb - hop.peaks[0].levelDb;
    envelope(s);
    if (s->usesVtfModel)
        glottalFeatures(s);
    return &hop;
}

const HopAnalysis* analysisRunPitch(AnalysisStage* s, const float* pitchWindow, const float* frame)
{
    const int32_t n = s->config->frameSize;
    HopAnalysis& hop = s->hop;

    pitchPart(s, pitchWindow, frame);

    // The frame's spectrum is not made here; a non-finite pitch spectrum
    // marks the hop invalid instead, and the note prior stays as it was.
    if (anyNonFinite(s->pitchMagnitude, n))
    {
        hop.invalid = 1;
        hop.peakCount = 0;
        diagnosticQueuePushValues(s->diagnostics, s->pitchMagnitude, n);
        return &hop;
    }
    hop.invalid = 0;
    detectorDecayPrior(s->pitchDetector);
    if (hop.voiced)
        detectorUpdatePrior(s->pitchDetector, hop.f0Hz);
    return &hop;
}

void analysisApplySettings(AnalysisStage* stage, int32_t vcoStrategy, float nrThreshold, float nrRatio,
                           int32_t usesVtfModel)
{
    stage->cutoffEstimator->strategy = vcoStrategy;
    stage->nrThreshold = nrThreshold;
    stage->nrRatio = nrRatio;
    stage->usesVtfModel = usesVtfModel;
}

void analysisSetDiagnostics(AnalysisStage* stage, DiagnosticQueue* diagnostics)
{
    stage->diagnostics = diagnostics;
}

const AnalysisWindows* analysisGetWindows(const AnalysisStage* stage)
{
    return stage->windows;
}

const NoiseFloor* analysisGetNoiseFloor(const AnalysisStage* stage)
{
    return stage->noiseFloor;
}

const AnalysisBand* analysisGetBands(const AnalysisStage* stage, int32_t* count)
{
    *count = stage->bandCount;
    return stage->bands;
}

const float* analysisGetPitchMagnitude(const AnalysisStage* stage)
{
    return stage->pitchMagnitude;
}
