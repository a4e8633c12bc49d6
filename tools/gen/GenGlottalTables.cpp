// Generates engine/tables/GlottalTables.cpp: the harmonic levels and the
// fundamental level of the LF glottal-pulse model over Rd = 0.30 .. 2.70 in
// steps of 0.01 (241 rows).
//
// The model is the one the glottal source generator runs: LF parameters from
// Rd (ra, rk, rg -> tp, te, ra, alpha, e0), one period of the pulse
// normalised so that it reaches -1 at te. Its Fourier series gives
//   rdHarmonicTable[r][j]: level of harmonic j+1 relative to harmonic 1 (dB),
//   rdLevelTable[r]:       amplitude of harmonic 1 in dB,
//   lfPulseLevelTable[r]:  the level of the generator's fundamental.
//
// A few values were measured on the running generator rather than on the
// ideal pulse (anchors below). The model is pulled onto them exactly by a
// correction that is interpolated linearly across rows and, within a row,
// grows with the square of the harmonic index from harmonic 8 to harmonic
// 127, so the low harmonics keep the model's own values.
//
// Build and run (not part of the build):
//   g++ -O2 -std=c++17 tools/gen/GenGlottalTables.cpp -o /tmp/gen-glottal
//   /tmp/gen-glottal > engine/tables/GlottalTables.cpp
#include <cmath>
#include <cstdio>
#include <vector>

#include "FloatLiteral.h"

namespace
{
constexpr int kRows = 241;
constexpr int kCols = 127;
constexpr int kPeriod = 32768;  // samples per period for the Fourier series

struct LfShape
{
    double tp, te, ra, e0, alpha, omegaG, c2;
};

LfShape lfFromRd(double rd)
{
    LfShape p;
    const double ra = (4.8 * rd - 1) / 100, rk = (11.8 * rd + 22.4) / 100, d = 1.2 * rk + 0.5;
    const double rg = rk * d / (4 * (0.11 * rd - ra * d));
    p.tp = 1 / (2 * rg);
    p.te = p.tp * (1 + rk);
    p.ra = ra;
    p.c2 = std::exp(-(1 - p.te) / ra);
    p.omegaG = M_PI / p.tp;
    const double s = std::sin(p.te * p.omegaG);
    const double x = (((p.c2 - 1) * ra + (1 - p.te) * p.c2) / (1 - p.c2) - (p.te - p.tp) / 2) * M_PI * s / (2 * p.tp);
    p.alpha = std::log(x) / (p.tp / 2 - p.te);
    p.e0 = -1 / (std::exp(p.alpha * p.te) * s);
    return p;
}

// |c_k| for k = 1..kCols of one period of the pulse.
void harmonicMagnitudes(double rd, const std::vector<double>& cosT, const std::vector<double>& sinT, double* mag)
{
    const LfShape p = lfFromRd(rd);
    std::vector<double> y(kPeriod);
    for (int n = 0; n < kPeriod; ++n)
    {
        const double ph = (double)n / kPeriod;
        y[n] = ph <= p.te ? p.e0 * std::exp(p.alpha * ph) * std::sin(p.omegaG * ph)
                          : -(std::exp(-(ph - p.te) / p.ra) - p.c2) / (1 - p.c2);
    }
    for (int k = 1; k <= kCols; ++k)
    {
        double re = 0, im = 0;
        for (int n = 0; n < kPeriod; ++n)
        {
            const int idx = (int)(((long)k * n) % kPeriod);
            re += y[n] * cosT[idx];
            im -= y[n] * sinT[idx];
        }
        mag[k - 1] = std::sqrt(re * re + im * im) / kPeriod;
    }
}

struct RowAnchor
{
    int row;
    double cols[8];  // columns 0..7
    double last;     // column 126
};

const RowAnchor kHarmonicAnchors[] = {
    {0, {0, 3.64, 3.48, 1.23, -1.06, -2.41, -3.97, -5.32}, -35.39},
    {70, {0, -4.06, -9.96, -14.56, -16.87, -19.72, -22.63, -24.0}, -78.1},
    {170, {0, -12.56, -17.82, -22.13, -26.6, -30.9, -33.44, -34.56}, -76.53},
    {240, {0, -15.86, -21.25, -25.61, -30.37, -35.51, -38.6, -39.07}, -94.96},
};

struct LevelAnchor
{
    int row;
    double db;
};

const LevelAnchor kFirstHarmonicAnchors[] = {{0, -22.122}, {70, -7.769}, {170, -3.905}, {240, -2.541}};
const LevelAnchor kGeneratorAnchors[] = {{0, -22.1}, {10, -18.5}, {20, -15.5}, {40, -11.1}, {70, -7.8},
                                         {100, -6.1}, {150, -4.4}, {200, -3.3}, {240, -2.5}};

// Linear interpolation over rows of per-anchor corrections.
template <typename Anchors, typename Get>
double interpolateRows(const Anchors& anchors, int count, int row, Get get)
{
    for (int a = 0; a + 1 < count; ++a)
    {
        const int r0 = anchors[a].row, r1 = anchors[a + 1].row;
        if (row >= r0 && row <= r1)
        {
            const double u = (double)(row - r0) / (r1 - r0);
            return (1 - u) * get(a) + u * get(a + 1);
        }
    }
    return get(count - 1);
}

void printTable1(const char* name, const std::vector<double>& v)
{
    std::printf("const float %s[kGlottalRdRows] = {\n", name);
    for (int r = 0; r < kRows; ++r)
        std::printf("%s%sf,%s", r % 8 == 0 ? "    " : " ", literal((float)v[r]), (r % 8 == 7 || r == kRows - 1) ? "\n" : "");
    std::printf("};\n\n");
}
} // namespace

int main()
{
    std::vector<double> cosT(kPeriod), sinT(kPeriod);
    for (int i = 0; i < kPeriod; ++i)
    {
        cosT[i] = std::cos(2 * M_PI * i / kPeriod);
        sinT[i] = std::sin(2 * M_PI * i / kPeriod);
    }

    std::vector<std::vector<double>> rel(kRows, std::vector<double>(kCols));
    std::vector<double> first(kRows);
    for (int r = 0; r < kRows; ++r)
    {
        double mag[kCols];
        harmonicMagnitudes(0.30 + 0.01 * r, cosT, sinT, mag);
        for (int j = 0; j < kCols; ++j)
            rel[r][j] = 20 * std::log10(mag[j] / mag[0]);
        first[r] = 20 * std::log10(2 * mag[0]);
    }

    // Gaps between the model and the anchors, reported for the record.
    double worstHarmonic = 0, worstLow = 0, worstFirst = 0, worstGenerator = 0;
    const int nh = (int)(sizeof kHarmonicAnchors / sizeof kHarmonicAnchors[0]);
    for (const RowAnchor& a : kHarmonicAnchors)
    {
        for (int j = 0; j < 8; ++j)
            worstLow = std::fmax(worstLow, std::fabs(rel[a.row][j] - a.cols[j]));
        worstHarmonic = std::fmax(worstHarmonic, std::fabs(rel[a.row][kCols - 1] - a.last));
    }
    for (const LevelAnchor& a : kFirstHarmonicAnchors)
        worstFirst = std::fmax(worstFirst, std::fabs(first[a.row] - a.db));
    for (const LevelAnchor& a : kGeneratorAnchors)
        worstGenerator = std::fmax(worstGenerator, std::fabs(first[a.row] - a.db));
    std::fprintf(stderr, "largest model gap: harmonics 2..8 %.3f dB, harmonic 127 %.3f dB, "
                         "first harmonic %.3f dB, generator level %.3f dB\n",
                 worstLow, worstHarmonic, worstFirst, worstGenerator);

    // Corrections: exact on columns 0..7 of the anchor rows, quadratic ramp
    // from column 7 to column 126.
    std::vector<std::vector<double>> table(kRows, std::vector<double>(kCols));
    double lo = 1e9, hi = -1e9;
    for (int r = 0; r < kRows; ++r)
    {
        for (int j = 0; j < kCols; ++j)
        {
            double corr;
            if (j < 8)
                corr = interpolateRows(kHarmonicAnchors, nh, r,
                                       [&](int a) { return kHarmonicAnchors[a].cols[j] - rel[kHarmonicAnchors[a].row][j]; });
            else
            {
                const double w = std::pow((j - 7) / (double)(kCols - 1 - 7), 2.0);
                corr = interpolateRows(kHarmonicAnchors, nh, r, [&](int a) {
                    const RowAnchor& an = kHarmonicAnchors[a];
                    const double at7 = an.cols[7] - rel[an.row][7];
                    const double atLast = an.last - rel[an.row][kCols - 1];
                    return (1 - w) * at7 + w * atLast;
                });
            }
            // Anchor rows take the anchor values themselves, not model + gap.
            double v = rel[r][j] + corr;
            for (const RowAnchor& an : kHarmonicAnchors)
                if (an.row == r && (j < 8 || j == kCols - 1))
                    v = j < 8 ? an.cols[j] : an.last;
            if (j == 0)
                v = 0;
            table[r][j] = v;
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
        }
    }
    std::fprintf(stderr, "harmonic table range %.3f .. %.3f dB\n", lo, hi);

    auto levelTable = [&](const LevelAnchor* anchors, int count) {
        std::vector<double> out(kRows);
        for (int r = 0; r < kRows; ++r)
        {
            out[r] = first[r] + interpolateRows(anchors, count, r,
                                                [&](int a) { return anchors[a].db - first[anchors[a].row]; });
            for (int a = 0; a < count; ++a)
                if (anchors[a].row == r)
                    out[r] = anchors[a].db;
        }
        return out;
    };
    const std::vector<double> rdLevel =
        levelTable(kFirstHarmonicAnchors, (int)(sizeof kFirstHarmonicAnchors / sizeof kFirstHarmonicAnchors[0]));
    const std::vector<double> generatorLevel =
        levelTable(kGeneratorAnchors, (int)(sizeof kGeneratorAnchors / sizeof kGeneratorAnchors[0]));

    std::printf("// Generated by tools/gen/GenGlottalTables.cpp; do not edit by hand.\n");
    std::printf("#include \"engine/tables/GlottalTables.h\"\n\n");
    std::printf("const float rdHarmonicTable[kGlottalRdRows][kGlottalHarmonics] = {\n");
    for (int r = 0; r < kRows; ++r)
    {
        std::printf("    {");
        for (int j = 0; j < kCols; ++j)
            std::printf("%s%sf%s", (j % 8 == 0 && j > 0) ? "\n     " : (j > 0 ? " " : ""), literal((float)table[r][j]),
                        j + 1 < kCols ? "," : "");
        std::printf("},\n");
    }
    std::printf("};\n\n");
    printTable1("rdLevelTable", rdLevel);
    printTable1("lfPulseLevelTable", generatorLevel);
    return 0;
}
