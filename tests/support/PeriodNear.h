// The period of a stretch of a signal near an expected period, for tests
// that judge pitch by the waveform itself rather than by a tracker.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport
{
// The period of x over samples [from, to) near `period` samples (within
// 7 %), by normalised autocorrelation with a parabola through the best lag:
// the periodicity a steady vowel really has, where a pitch tracker's reading
// of a jittery voice leans sharp.
inline double periodNear(const std::vector<float>& x, size_t from, size_t to, double period)
{
    if (to > x.size())
        to = x.size();
    auto correlation = [&](int lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t i = from; i + (size_t)lag < to; ++i)
        {
            xy += (double)x[i] * x[i + (size_t)lag];
            xx += (double)x[i] * x[i];
            yy += (double)x[i + (size_t)lag] * x[i + (size_t)lag];
        }
        return xy / std::sqrt(xx * yy + 1e-30);
    };
    const int lo = (int)(period * 0.93), hi = (int)(period * 1.07) + 1;
    int best = lo;
    double bestValue = -2.0;
    for (int lag = lo; lag <= hi; ++lag)
    {
        const double v = correlation(lag);
        if (v > bestValue)
        {
            bestValue = v;
            best = lag;
        }
    }
    const double y0 = correlation(best - 1), y2 = correlation(best + 1);
    const double curve = y0 - 2.0 * bestValue + y2;
    return best + (curve < 0.0 ? 0.5 * (y0 - y2) / curve : 0.0);
}
} // namespace testsupport
