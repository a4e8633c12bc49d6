// Pan laws over 129 positions (0 = left .. 128 = right).
#pragma once

constexpr int kPanLawSize = 129;

struct PanLawTables
{
    float cosine[kPanLawSize];      // cos(x pi / 2), x = i / 128
    float compromise[kPanLawSize];  // sqrt((1 - x) cos(x pi / 2))
};

PanLawTables* panLawsCreate();
void panLawsDestroy(PanLawTables* laws);

// Left and right gains of a pan position p (0 = left, 1 = right) on one law:
// n = int(p * 128) with p clamped to 0..1, left = law[n], right = law[128 - n].
// Inline: it runs per partial and per noise bin.
inline void panGains(const float* law, float position, float* left, float* right)
{
    // Written so that NaN lands on the left edge instead of indexing anywhere.
    float p = position > 0.0f ? position : 0.0f;
    if (p > 1.0f)
        p = 1.0f;
    const int n = (int)(p * 128.0f);
    *left = law[n];
    *right = law[128 - n];
}
