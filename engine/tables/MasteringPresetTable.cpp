#include "engine/tables/MasteringPresetTable.h"

// Field order: preset_idx, enabled, then the effect's values.
const MasteringPresetTable kMasteringPresetTable = {
    // preset_idx, enabled, input_gain, output_gain, wet_dry, attack_sec, release, ratio, threshold_db, hp_cutoff
    {
        {0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {1, 1, 0.0f, 2.0f, 1.0f, 0.141f, 0.345f, 1.5f, -19.0f, 1.0f},
        {2, 1, 0.0f, 4.0f, 1.0f, 0.01f, 167.0f, 1.2f, -27.0f, 1.0f},
        {3, 1, 8.0f, -3.0f, 1.0f, 0.24f, 0.257f, 3.0f, -23.0f, 1.0f},
        {4, 1, 3.0f, -1.0f, 0.5f, 0.042f, 0.257f, 3.0f, -17.0f, 1.0f},
        {5, 1, 12.0f, -4.0f, 1.0f, 0.024f, 0.257f, 10.0f, -19.0f, 1.0f},
    },
    // preset_idx, enabled, band1_gain .. band6_gain (100, 400, 850, 1500, 3000, 9000 Hz)
    {
        {0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {1, 1, 0.0f, -2.0f, -4.0f, -2.0f, 0.0f, 0.0f},
        {2, 1, 0.0f, -2.0f, -5.0f, 2.0f, 3.0f, 3.0f},
        {3, 1, 4.0f, -2.0f, -4.0f, -1.0f, 4.0f, 2.0f},
        {4, 1, 0.0f, 0.0f, -2.0f, 0.0f, -2.0f, -4.0f},
        {5, 1, -24.0f, -9.0f, -2.0f, 0.0f, -6.0f, -24.0f},
    },
    // preset_idx, enabled, mix, room_size, damp, width
    {
        {0, 0, 0.0f, 0.0f, 0.0f, 0.0f},
        {1, 1, 0.27f, 0.05f, 1.0f, 1.0f},
        {2, 1, 0.03f, 0.72f, 0.9f, 1.0f},
        {3, 1, 0.05f, 0.62f, 0.8f, 0.4f},
        {4, 1, 0.2f, 0.65f, 0.8f, 0.2f},
        {5, 1, 0.4f, 0.8f, 0.8f, 0.8f},
    },
};
