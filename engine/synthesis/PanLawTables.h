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
void panGains(const float* law, float position, float* left, float* right);
