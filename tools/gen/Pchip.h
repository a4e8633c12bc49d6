// Monotone piecewise-cubic interpolation (Fritsch-Carlson) through anchor
// points, shared by the table generators. Passes exactly through every anchor
// and adds no overshoot between them.
#pragma once

#include <cmath>
#include <vector>

struct Pchip
{
    // Anchor x must be ascending with at least two points; d holds the slope at each anchor.
    std::vector<double> x, y, d;

    Pchip(std::vector<double> xs, std::vector<double> ys) : x(std::move(xs)), y(std::move(ys)), d(x.size(), 0.0)
    {
        const size_t n = x.size();
        std::vector<double> s(n - 1);
        for (size_t i = 0; i + 1 < n; ++i)
            s[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
        d[0] = s[0];
        d[n - 1] = s[n - 2];
        for (size_t i = 1; i + 1 < n; ++i)
        {
            // A sign change or flat secant means a local extremum, so a zero slope prevents
            // overshoot.
            if (s[i - 1] * s[i] <= 0.0)
                d[i] = 0.0;
            else
            {
                const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
                const double w1 = 2 * h1 + h0, w2 = h1 + 2 * h0;
                // Weighted harmonic mean of the two secants, leaning toward the shorter interval;
                // with equal spacing and secants 1 and 3, w1 = w2 = 3 and d = 6 / (3 + 1) = 1.5.
                d[i] = (w1 + w2) / (w1 / s[i - 1] + w2 / s[i]);
            }
        }
    }

    double operator()(double t) const
    {
        size_t i = 0;
        // Linear scan; t outside the anchors uses the first or last interval's cubic.
        while (i + 2 < x.size() && t > x[i + 1])
            ++i;
        const double h = x[i + 1] - x[i];
        const double u = (t - x[i]) / h;
        const double h00 = (1 + 2 * u) * (1 - u) * (1 - u), h10 = u * (1 - u) * (1 - u);
        const double h01 = u * u * (3 - 2 * u), h11 = u * u * (u - 1);
        // Hermite basis: u = 0 returns y[i] and u = 1 returns y[i + 1].
        return h00 * y[i] + h10 * h * d[i] + h01 * y[i + 1] + h11 * h * d[i + 1];
    }
};
