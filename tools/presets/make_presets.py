#!/usr/bin/env python3
"""Writes the six built-in preset documents (resources/builtin) and the 37
factory presets (resources/presets) from the definitions below.

Run from anywhere:  python3 tools/presets/make_presets.py
The output is deterministic; commit the regenerated files with any change.
"""

import math
import os
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILTIN_DIR = os.path.join(ROOT, "resources", "builtin")
FACTORY_DIR = os.path.join(ROOT, "resources", "presets")

# Delay time settings: 12 * x + 0.5 picks an entry of the delay note table.
DELAY_SIXTEENTH = 0.0
DELAY_EIGHTH = 2 / 12
DELAY_DOTTED_EIGHTH = 5 / 12
DELAY_QUARTER = 4 / 12
DELAY_DOTTED_QUARTER = 5.0 / 12 + 1 / 12
DELAY_HALF = 6 / 12
DELAY_THREE_QUARTERS = 7 / 12
DELAY_BEAT = 8 / 12
DELAY_TWO_BEATS = 10 / 12

# The vocoder renders its harmonics about 15 dB above the envelope around
# middle C (its gain rises with the sung note), so factory vocoder voices sit
# this much lower to balance with the other synthesis types.
VOCODER_TRIM_DB = -13.0

# Scale indices of the engine's scale table.
MAJOR, MINOR, MAJOR_PENTA, MINOR_PENTA, BLUES, HARMONIC_MINOR = 0, 1, 2, 3, 4, 5


# ----------------------------------------------------------------------------
# Output: objects one key a line, number arrays on one line.

def fmt_number(x):
    if isinstance(x, bool):
        return "true" if x else "false"
    if isinstance(x, int):
        return str(x)
    # The shortest text that reads back to the same double.
    return repr(float(x))


def dump(value, indent=0):
    pad = "  " * indent
    if isinstance(value, dict):
        items = []
        for k, v in value.items():
            items.append('%s  "%s": %s' % (pad, k, dump(v, indent + 1)))
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(value, list):
        if all(not isinstance(e, (dict, list)) for e in value):
            return "[" + ", ".join(fmt_number(e) for e in value) + "]"
        return "[\n" + ",\n".join(pad + "  " + dump(e, indent + 1) for e in value) + "\n" + pad + "]"
    return fmt_number(value)


def write(path, doc):
    with open(path, "w", encoding="utf-8") as f:
        f.write(dump(doc))
        f.write("\n")


# ----------------------------------------------------------------------------
# Building blocks.

def drawn_pattern(lo, hi, shape, seed):
    """Sixteen different step levels between lo and hi (both reached), drawn
    around a shape given as a function of the step position 0..1."""
    raw = []
    for i in range(16):
        t = i / 15.0
        wobble = 0.09 * math.sin(2.3 * i + seed) + 0.05 * math.sin(5.1 * i + 2 * seed)
        raw.append(shape(t) + wobble)
    mn, mx = min(raw), max(raw)
    levels = [round(lo + (v - mn) * (hi - lo) / (mx - mn), 6) for v in raw]
    # Keep every level distinct after rounding.
    seen = set()
    for i, v in enumerate(levels):
        while v in seen:
            v = round(v + 0.000001, 6)
        seen.add(v)
        levels[i] = v
    assert min(levels) == round(lo, 6) and max(levels) == round(hi, 6), levels
    return levels


def voice(**kw):
    """A voice object with every key the reader requires; keyword arguments
    override the neutral defaults."""
    v = {
        "synthesisType": 0,
        "resynthesisGroup": 0,
        "maxSinusoids": 128,
        "clampFactor": 1.0,
        "evidenceThreshold": 1.0,
        "unvoicedGainDb": 0.0,
        "hiPassNoiseGainDb": 0.0,
        "skipNoise": 0,
        "voiceAdjustmentDb": 0.0,
        "reverseGrain": 0,
        "vibratoStrategy": 0,
        "vibratoAmplitude": 0.0,
        "vibratoFrequency": 0.0,
        "vibratoAttackSec": 0.0,
        "formantStrategy": 0,
        "formantPivot": 0.0,
        "formantMul": 1.0,
        "formantConstant": 0.0,
        "frequencyStrategy": 0,
        "stretchCoefficient": 1.0,
        "noiseShiftAmountHz": 0.0,
        "spectralEqType": 0,
        "eqSpeed": 0.0,
        "eqAmount": 0.0,
        "eq": [0.0] * 60,
        "panningType": 0,
        "panLfoSpeed": 0.0,
        "panLfoAmount": 0.0,
        "panData": [0.5],
        "harmonicEq": [0.0] * 32,
        "harmony": [0] * 12,
        "sequencer": [1.0] * 16,
    }
    for k, val in kw.items():
        v[k] = val
    if v["synthesisType"] == 1:
        v["voiceAdjustmentDb"] += VOCODER_TRIM_DB
    return v


def bus(**kw):
    b = {
        "busGain": 0.0,
        "distortionOn": 0,
        "distortionMultiplier": 1.0,
        "distortionPostGain": 0.63662,
        "chopperOn": 0,
        "gateAttackTime": 0.1,
        "gateHoldTime": 0.6,
        "gateReleaseTime": 0.3,
        "gateSequencer": [1] * 16,
        "stereoDelaySend": 0.0,
    }
    b.update(kw)
    return b


def preset(voices, level=6.0, tempo=120, scale=-1, scale_length=7, delay=None, group1=None, group2=None,
           compression=1, eq=1, reverb=3, **extra):
    d = {
        "engineVersion": 10,
        "numVoices": len(voices),
        "tempo": tempo,
        "presetScaleLength": scale_length,
        "suggestedScaleIdx": scale,
        "levelAdjustment": level,
        "nrThreshold": 12.0,
        "nrRatio": 2.0,
        "vcoStrategy": 1,
    }
    d.update(extra)
    dl = {"wetDry": 0.0, "delayTimeLeft": DELAY_DOTTED_EIGHTH, "delayFBLeft": 0.25,
          "delayTimeRight": DELAY_QUARTER, "delayFBRight": 0.3, "crossoverFB": 0.1}
    if delay:
        dl.update(delay)
    d.update(dl)
    d["voices"] = voices
    if group1 is not None:
        d["group1"] = group1
    if group2 is not None:
        d["group2"] = group2
    for name, value in (("mastering_compression", compression), ("mastering_eq", eq), ("mastering_reverb", reverb)):
        d[name] = value if isinstance(value, dict) else {"preset_idx": value}
    return d


def ramp(a, b, n=60):
    return [round(a + (b - a) * i / (n - 1), 6) for i in range(n)]


def curve(points, n=60):
    """A 60-point curve through (position, value) breakpoints."""
    out = []
    for i in range(n):
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            if x0 <= i <= x1:
                out.append(round(y0 + (y1 - y0) * (i - x0) / max(1, x1 - x0), 6))
                break
    return out


def harmonic_eq(*gains):
    g = list(gains) + [0.0] * (32 - len(gains))
    return g[:32]


def odd_ratios():
    # Odd harmonics only: a hollow, square-wave colour.
    return [float(2 * k + 1) for k in range(16)]


def repeat_row(low, high):
    """Harmony rows that use one interval on the lower seven degrees and
    another on the upper five slots, as the built-in choirs do."""
    return [low] * 7 + [high] * 5


# ----------------------------------------------------------------------------
# The six built-in documents of the simple page.

def builtin_voice(eq_len, harmonic, extra):
    v = {
        "synthesisType": 0,
        "resynthesisGroup": 0,
        "ringModStrategy": 0,
        "maxSinusoids": 128,
        "clampFactor": 1.0,
        "evidenceThreshold": 0.0,
        "unvoicedGainDb": 0.0,
        "hiPassNoiseGainDb": 0.0,
        "skipNoise": 0,
        "voiceAdjustmentDb": 0.0,
        "reverseGrain": 0,
        "vibratoStrategy": 0,
        "vibratoFrequency": 0.0,
        "vibratoAmplitude": 0.0,
        "vibratoAttackSec": 0.0,
        "formantStrategy": 0,
        "formantPivot": 0.0,
        "formantMul": 1.0,
        "formantConstant": 0.0,
        "frequencyStrategy": 0,
        "stretchCoefficient": 1.0,
        "harmRatios": [1.0],
        "spectralEqType": 0,
        "eqSpeed": 0.0,
        "eqAmount": 0.0,
        "eq": [0.0] * eq_len,
        "panningType": 0,
        "panLfoSpeed": 0.0,
        "panLfoAmount": 0.0,
        "panData": [0.5],
        "harmonicEq": list(harmonic),
        "harmony": [0] * 12,
        "sequencer": [1.0] * 16,
    }
    v.update(extra)
    return v


BUILTIN_GROUP1 = {
    "distortionOn": 0,
    "distortionMultiplier": 0.5,
    "distortionPostGain": 0.636,
    "chopperOn": 0,
    "gateAttackTime": 1.0,
    "gateHoldTime": 1.0,
    "gateReleaseTime": 1.0,
    "gateSequencer": [1] * 16,
    "stereoDelaySend": 0.0,
    "ringModulationOn": 0,
}


def builtin_top(num, tempo, level, vco, scale_len, scale_idx, delay):
    d = {"numVoices": num, "tempo": tempo, "levelAdjustment": level, "vcoStrategy": vco,
         "presetScaleLength": scale_len}
    if scale_idx is not None:
        d["suggestedScaleIdx"] = scale_idx
    d.update({"nrThreshold": 12.0, "nrRatio": 2.0, "stereoDelayBypass": 1})
    d.update(delay)
    return d


def delay_of(tl, fl, tr, fr, cross, wet):
    return {"delayTimeLeft": tl, "delayFBLeft": fl, "delayTimeRight": tr, "delayFBRight": fr,
            "crossoverFB": cross, "wetDry": wet}


def hard_tune():
    d = builtin_top(1, 120, 7.0, 1, 7, -1, delay_of(0.591904, 0.238731, 0.502188, 0.297812, 0.108315, 0.079256))
    d["voices"] = [builtin_voice(62, [0.0] * 32, {"clampFactor": 1.0, "evidenceThreshold": 0.0})]
    d["group1"] = dict(BUILTIN_GROUP1)
    return d


def natural_tune():
    d = builtin_top(1, 120, 7.0, 1, 7, -1, delay_of(0.591904, 0.438731, 0.502188, 0.497812, 0.108315, 0.029256))
    d["voices"] = [builtin_voice(62, [0.0] * 32, {"synthesisType": 2, "clampFactor": 0.8, "evidenceThreshold": 3.0,
                                                  "unvoicedGainDb": -6.0})]
    d["group1"] = dict(BUILTIN_GROUP1)
    return d


def super_vocoder():
    d = builtin_top(1, 120, -6.0, 0, 6, None, delay_of(0.551904, 0.188731, 0.402188, 0.227812, 0.268315, 0.099256))
    d["voices"] = [builtin_voice(62, [0.0] * 32, {"synthesisType": 1, "clampFactor": 1.0, "evidenceThreshold": 0.0,
                                                  "unvoicedGainDb": -3.0, "harmony": [-6] * 12,
                                                  "sequencer": [1.2] * 16})]
    d["group1"] = dict(BUILTIN_GROUP1)
    return d


def big_chorus():
    d = builtin_top(7, 120, 6.0, 1, 7, 0, delay_of(0.591904, 0.438731, 0.502188, 0.497812, 0.108315, 0.119256))
    heq = harmonic_eq(0.0, -2.421366, -1.709198)
    rows = [
        (-90, -9, 1, 0.0, [7] * 12, [0.8] * 16),
        (-90, -9, 1, 0.8, [4, 4, 5, 4, 5, 5, 5, 4, 8, 8, 8, 8], [0.8] * 16),
        (-90, -9, 1, 0.2, [2, 2, 2, 2, 3, 2, 2, 2, 6, 6, 6, 6], [0.8] * 16),
        (-90, -9, 1, 0.625, [0] * 12, drawn_pattern(0.467774, 0.720266, lambda t: 0.5 + 0.3 * math.sin(6.3 * t), 1.0)),
        (-18, 0, 0, 0.4, [-3, -3, -2, -3, -2, -2, -2, -3, 2, 2, 2, 2],
         drawn_pattern(0.434551, 0.660465, lambda t: 0.5 + 0.3 * math.cos(4.0 * t), 2.0)),
        (-90, -9, 1, 1.0, [-5, -5, -5, -5, -4, -5, -5, -5, -5, -5, -5, -5],
         drawn_pattern(0.427907, 0.607309, lambda t: t, 3.0)),
        (-9, 0, 0, 0.5, [-7] * 12, drawn_pattern(0.281728, 0.534219, lambda t: 1 - t, 4.0)),
    ]
    d["voices"] = [
        builtin_voice(60, heq, {"maxSinusoids": 103, "clampFactor": 0.850109, "evidenceThreshold": 1.95186,
                                "unvoicedGainDb": float(u), "hiPassNoiseGainDb": float(h), "skipNoise": s,
                                "panData": [p], "harmony": harm, "sequencer": seq})
        for (u, h, s, p, harm, seq) in rows
    ]
    d["group1"] = dict(BUILTIN_GROUP1)
    return d


def alien_warlord():
    d = {"numVoices": 2, "tempo": 120, "levelAdjustment": 0.0, "vcoStrategy": 1, "presetScaleLength": 5,
         "suggestedScaleIdx": -1, "tonicPitchClass": -1, "engineVersion": 1, "nrThreshold": 12.0, "nrRatio": 2.0}
    d.update(delay_of(0.59, 0.24, 0.502188, 0.29999998, 0.11, 0.079256))
    voices = []
    for (mul, stretch, ev, pan, heq) in ((1.31, 0.9, 6.96, 0.79, harmonic_eq(-2.0, 2.0, -1.0)),
                                         (1.27, 0.87, 0.96, 0.2, [0.0] * 32)):
        v = builtin_voice(61, heq, {"clampFactor": 0.0, "evidenceThreshold": ev, "formantStrategy": 1,
                                    "formantMul": mul, "frequencyStrategy": 1, "stretchCoefficient": stretch,
                                    "harmRatios": [float(k + 1) for k in range(32)],
                                    "panData": [pan] + [0.5] * 60, "harmony": [-5] * 12})
        del v["ringModStrategy"]
        voices.append(v)
    voices[0]["harmRatios"][1] = 2.2
    d["voices"] = voices
    g = dict(BUILTIN_GROUP1)
    del g["ringModulationOn"]
    g = {"busGain": 14.0, **g}
    g["stereoDelaySend"] = 0.033095725
    d["group1"] = g
    d["mastering_compression"] = {"preset_idx": 1, "enabled": 1, "input_gain": 0.0, "output_gain": 2.0,
                                  "wet_dry": 1.0, "attack_sec": 0.141, "release": 0.345, "ratio": 1.5,
                                  "threshold_db": -19.0, "hp_cutoff": 1.0}
    d["mastering_eq"] = {"preset_idx": 1, "enabled": 1, "band1_gain": 0.0, "band2_gain": -2.0, "band3_gain": -4.0,
                         "band4_gain": -2.0, "band5_gain": 0.0, "band6_gain": 0.0}
    d["mastering_reverb"] = {"preset_idx": 0, "enabled": 0, "mix": 0.0, "room_size": 0.0, "damp": 0.0,
                             "width": 0.0}
    return d


NIGHT_HEQ = ([-2.848665] + [0.0] * 9 +
             [0.854599, 0.0, 1.851631, -0.142433, 6.551929, -0.427299, 5.127596, -3.418398, 3.703264, -4.130564,
              4.700296, -4.272997, 4.41543, -3.845697] + [0.0] * 8)


def swell(start, peak, end):
    """Rises from the first step to its peak at step 9, then falls to the
    last step; every level differs from the others."""
    out = []
    for i in range(16):
        if i <= 8:
            t = i / 8.0
            out.append(start + (peak - start) * math.sin(t * math.pi / 2) ** 1.3)
        else:
            t = (i - 8) / 7.0
            out.append(peak + (end - peak) * (1 - math.cos(t * math.pi / 2)) ** 0.8)
    out = [round(v, 6) for v in out]
    assert len(set(out)) == 16, out
    return out


def night_chorus():
    d = builtin_top(4, 85, 5.0, 1, 7, 0, delay_of(0.589716, 0.338731, 0.502188, 0.402188, 0.11488, 0.105821))
    rows = [
        (-18, -9, 0.625, repeat_row(4, 8), drawn_pattern(0.674419, 0.853821, lambda t: 0.5 + 0.4 * math.sin(9 * t), 5.0)),
        (-18, -9, 0.325, repeat_row(2, 6), swell(0.255814, 1.0, 0.275748)),
        (-18, -9, 0.575, repeat_row(0, 4), [1.0] * 16),
        (0, 0, 0.45, repeat_row(-2, 2), swell(0.92691, 0.202658, 0.807309)),
    ]
    d["voices"] = [builtin_voice(60, NIGHT_HEQ, {"clampFactor": 0.9, "evidenceThreshold": 1.0,
                                                 "unvoicedGainDb": float(u), "hiPassNoiseGainDb": float(h),
                                                 "panData": [p], "harmony": harm, "sequencer": seq})
                   for (u, h, p, harm, seq) in rows]
    d["group1"] = dict(BUILTIN_GROUP1)
    return d


BUILTINS = [
    ("hard_tune.json", hard_tune),
    ("natural_tune.json", natural_tune),
    ("super_vocoder.json", super_vocoder),
    ("big_chorus.json", big_chorus),
    ("alien_warlord.json", alien_warlord),
    ("night_chorus.json", night_chorus),
]


# ----------------------------------------------------------------------------
# Factory presets.

def no_effect():
    # Clean pass-through with stronger noise reduction and light polish.
    return preset([voice(clampFactor=0.0, hiPassNoiseGainDb=-3.0, unvoicedGainDb=-2.0)], level=5.0,
                  nrThreshold=15.0, nrRatio=3.5, group1=bus(), compression=1, eq=0, reverb=0)


def body_guards():
    # Lead flanked by two heavy octave-down doubles with deeper formants.
    lead = voice(clampFactor=1.0, panData=[0.5])
    guard_l = voice(clampFactor=0.95, harmony=[-7] * 12, formantStrategy=1, formantMul=1.22, panData=[0.15],
                    voiceAdjustmentDb=-3.0, unvoicedGainDb=-90.0, hiPassNoiseGainDb=-12.0, skipNoise=1)
    guard_r = dict(guard_l, formantMul=1.18, panData=[0.85], clampFactor=0.9)
    return preset([lead, guard_l, guard_r], level=4.0, group1=bus(), compression=3, eq=3, reverb=1)


def big_fella():
    # One giant voice: the octave below with a larger vocal tract, slightly
    # driven, under a quieter lead.
    big = voice(harmony=[-7] * 12, formantStrategy=1, formantMul=1.35, maxSinusoids=96, panData=[0.5],
                hiPassNoiseGainDb=-9.0)
    lead = voice(voiceAdjustmentDb=-6.0, panData=[0.5], skipNoise=1)
    return preset([big, lead], level=5.0,
                  group1=bus(distortionOn=1, distortionMultiplier=1.6, distortionPostGain=0.5),
                  compression=2, eq=3, reverb=0)


def world_wide():
    # Four tight unison doubles spread across the stereo field, each with its
    # own correction strength, plus a wide dotted-eighth echo.
    spreads = [(0.0, 0.8, 4.3), (1.0, 0.85, 4.9), (0.3, 0.95, 5.4), (0.7, 0.75, 5.9)]
    voices = [voice(clampFactor=c, panData=[p], voiceAdjustmentDb=-4.0, vibratoStrategy=2, vibratoAmplitude=0.06,
                    vibratoFrequency=f, vibratoAttackSec=0.3, hiPassNoiseGainDb=-6.0) for (p, c, f) in spreads]
    return preset(voices, level=5.0, delay={"wetDry": 0.12, "delayFBLeft": 0.3, "delayFBRight": 0.3},
                  group1=bus(stereoDelaySend=0.18), compression=1, eq=2, reverb=2)


def shadow_bass():
    # A low shadow two octaves under the lead, on its own distorted bus.
    lead = voice(clampFactor=1.0)
    shadow = voice(resynthesisGroup=1, harmony=[-14] * 12, formantStrategy=1, formantMul=1.15,
                   harmonicEq=harmonic_eq(3.0, 2.0, 0.0, -3.0, -6.0, -9.0, -12.0, -15.0, -18.0, -21.0, -24.0),
                   unvoicedGainDb=-90.0, hiPassNoiseGainDb=-90.0, skipNoise=1, maxSinusoids=24)
    return preset([lead, shadow], level=5.0, group1=bus(),
                  group2=bus(busGain=-2.0, distortionOn=1, distortionMultiplier=3.0, distortionPostGain=0.35),
                  compression=2, eq=3, reverb=0)


def light_distortion():
    # Hard-corrected lead through a gentle arctan drive.
    return preset([voice(clampFactor=1.0)], level=6.0,
                  group1=bus(distortionOn=1, distortionMultiplier=2.2, distortionPostGain=0.45),
                  compression=2, eq=2, reverb=0)


def triple_double():
    # Three unison takes: centre, hard left, hard right, each drifting a
    # little differently.
    takes = [(0.5, 1.0, 0.0, 0.0), (0.05, 0.85, 0.05, 5.1), (0.95, 0.8, 0.05, 5.7)]
    voices = [voice(panData=[p], clampFactor=c, vibratoStrategy=2 if a > 0 else 0, vibratoAmplitude=a,
                    vibratoFrequency=f, vibratoAttackSec=0.2, voiceAdjustmentDb=-3.0 if p != 0.5 else 0.0)
              for (p, c, a, f) in takes]
    return preset(voices, level=4.0, group1=bus(), compression=4, eq=2, reverb=3)


def congrats():
    # A bright major-triad stack: lead, third and fifth above, with a
    # quarter-note echo on the harmonies.
    lead = voice(panData=[0.5])
    third = voice(resynthesisGroup=1, harmony=[2] * 12, panData=[0.25], voiceAdjustmentDb=-4.0, clampFactor=0.9)
    fifth = voice(resynthesisGroup=1, harmony=[4] * 12, panData=[0.75], voiceAdjustmentDb=-5.0, clampFactor=0.9)
    return preset([lead, third, fifth], level=4.0, scale=MAJOR,
                  delay={"wetDry": 0.15, "delayTimeLeft": DELAY_QUARTER, "delayTimeRight": DELAY_EIGHTH,
                         "delayFBLeft": 0.35, "delayFBRight": 0.35},
                  group1=bus(), group2=bus(stereoDelaySend=0.3), compression=1, eq=2, reverb=3)


def angry_bells():
    # Vocoder partials placed on inharmonic bell ratios, clanged through a
    # hard drive, with an octave-up chime.
    bell = [1.0, 2.76, 5.4, 8.93, 13.34, 18.64, 24.81, 31.87]
    low = voice(synthesisType=1, frequencyStrategy=2, harmRatios=bell, maxSinusoids=9, panData=[0.4],
                harmonicEq=harmonic_eq(0.0, 4.0, 2.0, 0.0, -2.0, -4.0, -6.0, -8.0), unvoicedGainDb=-12.0)
    chime = voice(synthesisType=1, frequencyStrategy=2, harmRatios=bell, maxSinusoids=9, harmony=[7] * 12,
                  panData=[0.6], voiceAdjustmentDb=-6.0, unvoicedGainDb=-90.0, skipNoise=1)
    return preset([low, chime], level=4.0,
                  group1=bus(distortionOn=1, distortionMultiplier=4.0, distortionPostGain=0.3, stereoDelaySend=0.1),
                  delay={"wetDry": 0.1, "delayTimeLeft": DELAY_EIGHTH, "delayTimeRight": DELAY_QUARTER},
                  compression=5, eq=2, reverb=4)


def two_percent_helium():
    # The lead with its vocal tract shrunk a touch (formants up), plus a faint
    # octave-up sparkle.
    lead = voice(formantStrategy=1, formantMul=0.88)
    sparkle = voice(harmony=[7] * 12, formantStrategy=1, formantMul=0.7, voiceAdjustmentDb=-12.0, skipNoise=1,
                    maxSinusoids=48)
    return preset([lead, sparkle], level=6.0, group1=bus(), compression=1, eq=2, reverb=1)


def force_field():
    # A vocoder shield whose partials sweep across the stereo field, gated in
    # sixteenths on its own bus under the dry lead.
    lead = voice(clampFactor=1.0)
    field = voice(synthesisType=1, resynthesisGroup=1, panningType=4, panLfoSpeed=3.0, panLfoAmount=18.0,
                  panData=curve([(0, 0.0), (15, 1.0), (30, 0.0), (45, 1.0), (59, 0.0)]), harmony=[7] * 12,
                  voiceAdjustmentDb=-3.0, unvoicedGainDb=-90.0, skipNoise=1)
    gate = [1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 1]
    return preset([lead, field], level=5.0, group1=bus(),
                  group2=bus(chopperOn=1, gateSequencer=gate, gateAttackTime=0.05, gateHoldTime=0.5,
                             gateReleaseTime=0.2, stereoDelaySend=0.2),
                  delay={"wetDry": 0.12, "delayTimeLeft": DELAY_EIGHTH, "delayTimeRight": DELAY_DOTTED_EIGHTH},
                  compression=3, eq=2, reverb=1)


def medium_demon():
    # An octave and a fifth below with a monstrous vocal tract, lightly
    # distorted, behind the lead.
    lead = voice(voiceAdjustmentDb=-3.0)
    octave = voice(harmony=[-7] * 12, formantStrategy=1, formantMul=1.3, panData=[0.35], skipNoise=1)
    fifth = voice(harmony=[-4] * 12, formantStrategy=1, formantMul=1.2, panData=[0.65], voiceAdjustmentDb=-4.0,
                  skipNoise=1)
    return preset([lead, octave, fifth], level=4.0,
                  group1=bus(distortionOn=1, distortionMultiplier=1.4, distortionPostGain=0.6),
                  compression=3, eq=3, reverb=4)


def looking_sharp():
    # Instant hard correction with a crisp top end.
    return preset([voice(clampFactor=1.0, evidenceThreshold=0.0,
                         harmonicEq=harmonic_eq(-1.0, 0.0, 0.0, 1.0, 2.0, 2.0, 3.0, 3.0, 3.0, 2.0, 2.0, 1.0),
                         hiPassNoiseGainDb=2.0)],
                  level=7.0, group1=bus(), compression=1, eq=2, reverb=0)


def get_low():
    # Hard-corrected lead with a natural octave-down double under it.
    lead = voice(clampFactor=1.0)
    low = voice(clampFactor=1.0, harmony=[-7] * 12, voiceAdjustmentDb=-4.0, unvoicedGainDb=-90.0,
                hiPassNoiseGainDb=-90.0, skipNoise=1)
    return preset([lead, low], level=5.0, group1=bus(), compression=2, eq=3, reverb=0)


def so_smooth():
    # Gentle, slow correction on the pitch-synchronous resynthesis with a
    # singer's vibrato fading in on each note.
    v = voice(synthesisType=2, clampFactor=0.6, evidenceThreshold=3.0, vibratoStrategy=1, vibratoAmplitude=0.25,
              vibratoFrequency=5.5, vibratoAttackSec=0.6, unvoicedGainDb=-3.0)
    return preset([v], level=7.0, group1=bus(stereoDelaySend=0.08),
                  delay={"wetDry": 0.08, "delayTimeLeft": DELAY_DOTTED_EIGHTH, "delayTimeRight": DELAY_QUARTER},
                  compression=1, eq=1, reverb=3)


def star_duet():
    # Lead and a partner a third above, placed left and right, sharing an
    # echo and a hall.
    lead = voice(panData=[0.38])
    partner = voice(harmony=[2] * 12, panData=[0.62], voiceAdjustmentDb=-3.0, clampFactor=0.9,
                    vibratoStrategy=2, vibratoAmplitude=0.1, vibratoFrequency=5.2, vibratoAttackSec=0.4)
    return preset([lead, partner], level=5.0, group1=bus(stereoDelaySend=0.12),
                  delay={"wetDry": 0.1, "delayTimeLeft": DELAY_DOTTED_EIGHTH, "delayTimeRight": DELAY_QUARTER,
                         "delayFBLeft": 0.3, "delayFBRight": 0.3},
                  compression=1, eq=2, reverb=2)


def crystal_city():
    # A glassy vocoder choir an octave up and above, its brightness swaying
    # with a slow spectral EQ.
    shimmer_eq = curve([(0, -6.0), (20, 0.0), (35, 6.0), (50, 3.0), (59, -3.0)])
    heq = harmonic_eq(-3.0, -1.0, 0.0, 2.0, 3.0, 3.0, 2.0, 2.0, 1.0)
    voices = [
        voice(synthesisType=1, harmony=[7] * 12, panData=[0.2], spectralEqType=1, eqSpeed=2.0, eqAmount=6.0,
              eq=shimmer_eq, harmonicEq=heq, voiceAdjustmentDb=-4.0, skipNoise=1),
        voice(synthesisType=1, harmony=repeat_row(9, 11), panData=[0.8], spectralEqType=1, eqSpeed=3.0,
              eqAmount=5.0, eq=shimmer_eq, harmonicEq=heq, voiceAdjustmentDb=-6.0, skipNoise=1),
        voice(harmony=[0] * 12, panData=[0.5], clampFactor=0.9),
        voice(synthesisType=1, harmony=[4] * 12, panData=[0.5], harmonicEq=heq, voiceAdjustmentDb=-6.0,
              skipNoise=1),
    ]
    return preset(voices, level=3.0, tempo=90, scale=MAJOR, group1=bus(stereoDelaySend=0.1),
                  delay={"wetDry": 0.12, "delayTimeLeft": DELAY_HALF, "delayTimeRight": DELAY_THREE_QUARTERS,
                         "delayFBLeft": 0.4, "delayFBRight": 0.4, "crossoverFB": 0.2},
                  compression=1, eq=2, reverb=5)


def grand_organ():
    # Vocoder ranks on organ footages (16', 8', 5 1/3', 4', 2 2/3', 2', ...),
    # stacked in octaves and a fifth.
    footage = [0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0]
    ranks = [(-7, 0.5, 0.0), (0, 0.3, -2.0), (4, 0.7, -5.0), (7, 0.5, -7.0)]
    voices = [voice(synthesisType=1, frequencyStrategy=2, harmRatios=footage, maxSinusoids=10, harmony=[h] * 12,
                    panData=[p], voiceAdjustmentDb=g, clampFactor=1.0, unvoicedGainDb=-90.0,
                    hiPassNoiseGainDb=-90.0, skipNoise=1) for (h, p, g) in ranks]
    return preset(voices, level=2.0, tempo=72, scale=MAJOR, group1=bus(), compression=2, eq=3, reverb=5)


def glass_circles():
    # Glass-harmonica partials (inharmonic ratios) circling through the
    # stereo field in opposite directions, over a soft FM bell on the
    # singer's vocal tract.
    glass = [1.0, 2.32, 4.25, 6.63, 9.38]
    circle = curve([(0, 0.0), (15, 1.0), (30, 0.0), (45, 1.0), (59, 0.0)])
    voices = [
        voice(synthesisType=1, frequencyStrategy=2, harmRatios=glass, maxSinusoids=6, panningType=2,
              panLfoSpeed=8.0, panData=circle, unvoicedGainDb=-90.0, skipNoise=1),
        voice(synthesisType=1, frequencyStrategy=2, harmRatios=glass, maxSinusoids=6, harmony=[7] * 12,
              panningType=3, panLfoSpeed=5.0, panData=circle, voiceAdjustmentDb=-6.0, unvoicedGainDb=-90.0,
              skipNoise=1),
        voice(synthesisType=4, glottalSynthType=6, voiceAdjustmentDb=-8.0, clampFactor=1.0),
    ]
    return preset(voices, level=4.0, usesVtfModel=1, vtfAlterationAlgo=5, vtfMultiplier=0.8,
                  postVtfEq=[0.0, -2.0, 0.0, 2.0, 4.0, 3.0, 0.0],
                  group1=bus(stereoDelaySend=0.2),
                  delay={"wetDry": 0.15, "delayTimeLeft": DELAY_DOTTED_EIGHTH, "delayTimeRight": DELAY_HALF,
                         "delayFBLeft": 0.45, "delayFBRight": 0.45, "crossoverFB": 0.2},
                  compression=1, eq=2, reverb=5)


def danger_bot():
    # A buzzing feedback-FM robot on the singer's vocal tract, hard-snapped,
    # with a robot octave below.
    bot = voice(synthesisType=4, glottalSynthType=2, clampFactor=1.0, evidenceThreshold=0.0)
    low = voice(synthesisType=4, glottalSynthType=2, harmony=[-7] * 12, voiceAdjustmentDb=-5.0)
    return preset([bot, low], level=6.0, usesVtfModel=1, vtfAlterationAlgo=2,
                  group1=bus(distortionOn=1, distortionMultiplier=1.8, distortionPostGain=0.5),
                  compression=3, eq=2, reverb=1)


def dirty_transmission():
    # A vocoder squeezed through a telephone band, overdriven and chopped
    # like a failing radio link.
    v = voice(synthesisType=1, maxSinusoids=40, unvoicedGainDb=-6.0, noiseShiftAmountHz=120.0)
    gate = [1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0]
    return preset([v], level=6.0,
                  group1=bus(distortionOn=1, distortionMultiplier=5.0, distortionPostGain=0.5, chopperOn=1,
                             gateSequencer=gate, gateAttackTime=0.02, gateHoldTime=0.9, gateReleaseTime=0.1),
                  compression=5, eq=5, reverb=0)


def another_dimension():
    # Two voices with stretched and squeezed harmonics and a shifted noise
    # band, drifting in spectral pan, in a large hall.
    spread = curve([(0, 0.1), (30, 0.9), (59, 0.1)])
    a = voice(synthesisType=1, frequencyStrategy=1, stretchCoefficient=1.04, panningType=2, panLfoSpeed=4.0,
              panData=spread, noiseShiftAmountHz=300.0, voiceAdjustmentDb=-3.0)
    b = voice(synthesisType=1, frequencyStrategy=1, stretchCoefficient=0.96, harmony=[-7] * 12, panningType=3,
              panLfoSpeed=3.0, panData=spread, voiceAdjustmentDb=-5.0, skipNoise=1)
    return preset([a, b], level=4.0, group1=bus(stereoDelaySend=0.15),
                  delay={"wetDry": 0.15, "delayTimeLeft": DELAY_HALF, "delayTimeRight": DELAY_DOTTED_QUARTER,
                         "delayFBLeft": 0.5, "delayFBRight": 0.5, "crossoverFB": 0.25},
                  compression=1, eq=1, reverb=2)


def echo_beams():
    # A vocoder robot throwing long ping-pong echoes.
    v = voice(synthesisType=1, clampFactor=1.0, unvoicedGainDb=-3.0)
    return preset([v], level=5.0, group1=bus(stereoDelaySend=0.5),
                  delay={"wetDry": 0.35, "delayTimeLeft": DELAY_DOTTED_EIGHTH, "delayTimeRight": DELAY_QUARTER,
                         "delayFBLeft": 0.2, "delayFBRight": 0.2, "crossoverFB": 0.45},
                  compression=1, eq=2, reverb=1)


def chip_voice(**kw):
    # Square-ish vocoder: odd harmonics only, few partials, no breath.
    base = dict(synthesisType=1, frequencyStrategy=2, harmRatios=odd_ratios(), maxSinusoids=16, clampFactor=1.0,
                evidenceThreshold=0.0, unvoicedGainDb=-90.0, hiPassNoiseGainDb=-90.0, skipNoise=1)
    base.update(kw)
    return voice(**base)


def super_bloop():
    # A simple FM blip an octave up, gated in sixteenths.
    v = voice(synthesisType=4, glottalSynthType=1, continuous1DefaultValue=0.3, harmony=[5] * 12,
              clampFactor=1.0)
    gate = [1] * 16
    return preset([v], level=5.0, scale=MAJOR_PENTA, scale_length=5, usesVtfModel=1,
                  group1=bus(chopperOn=1, gateSequencer=gate, gateAttackTime=0.02, gateHoldTime=0.4,
                             gateReleaseTime=0.15),
                  compression=1, eq=0, reverb=0)


def mega_maze():
    # An arpeggio: three square voices take turns on root, third and fifth,
    # one sixteenth each.
    def turn(offset):
        return [1.0 if (i + offset) % 3 == 0 else 0.0 for i in range(16)]
    voices = [chip_voice(harmony=[h] * 12, sequencer=turn(k), panData=[p])
              for k, (h, p) in enumerate([(0, 0.5), (2, 0.3), (4, 0.7)])]
    return preset(voices, level=4.0, scale=MAJOR, group1=bus(), compression=3, eq=0, reverb=0)


def phasers_on_stun():
    # A vocoder whose spectral EQ is a comb of deep notches, swept upwards
    # without end like a phaser, over an FM patch 7 voice wobbled by its
    # tempo-locked LFO.
    comb = curve([(0, 0.0), (5, -18.0), (10, 0.0), (15, -18.0), (20, 0.0), (25, -18.0), (30, 0.0), (35, -18.0),
                  (40, 0.0), (45, -18.0), (50, 0.0), (55, -18.0), (59, 0.0)])
    phaser = voice(synthesisType=1, spectralEqType=3, eqSpeed=20.0, eq=comb, clampFactor=1.0, evidenceThreshold=0.0,
                   panData=[0.5])
    wobble = voice(synthesisType=4, glottalSynthType=7, lfoType=0, lfoFreq=1.0, lfoDepth=1.0, lfoOnsetTime=0.5,
                   continuous1DefaultValue=0.8, voiceAdjustmentDb=-6.0, clampFactor=1.0)
    return preset([phaser, wobble], level=4.0, usesVtfModel=1, group1=bus(stereoDelaySend=0.15),
                  delay={"wetDry": 0.12, "delayTimeLeft": DELAY_SIXTEENTH, "delayTimeRight": DELAY_EIGHTH,
                         "delayFBLeft": 0.5, "delayFBRight": 0.5},
                  compression=3, eq=2, reverb=0)


def space_invasion():
    # A square bass an octave down and an FM lead, with an invader-march echo.
    bass = chip_voice(harmony=[-5] * 12, maxSinusoids=12, panData=[0.5])
    lead = voice(synthesisType=4, glottalSynthType=5, continuous1DefaultValue=0.4, panData=[0.5],
                 voiceAdjustmentDb=-3.0, clampFactor=1.0)
    return preset([bass, lead], level=4.0, scale=MINOR_PENTA, scale_length=5, usesVtfModel=1,
                  group1=bus(stereoDelaySend=0.25),
                  delay={"wetDry": 0.2, "delayTimeLeft": DELAY_EIGHTH, "delayTimeRight": DELAY_QUARTER,
                         "delayFBLeft": 0.45, "delayFBRight": 0.45},
                  compression=3, eq=0, reverb=0)


def beat_the_boss():
    # A driven square power chord (root, fifth, octave) chopped in a
    # syncopated pattern.
    voices = [chip_voice(harmony=[h] * 12, panData=[p], voiceAdjustmentDb=g)
              for (h, p, g) in [(0, 0.5, 0.0), (4, 0.3, -3.0), (7, 0.7, -5.0)]]
    gate = [1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0]
    return preset(voices, level=5.0, scale=MINOR, tempo=140,
                  group1=bus(distortionOn=1, distortionMultiplier=2.5, distortionPostGain=0.4, chopperOn=1,
                             gateSequencer=gate, gateAttackTime=0.02, gateHoldTime=0.7, gateReleaseTime=0.15),
                  compression=5, eq=2, reverb=0)


def sitar_voice(**kw):
    # Bright, slightly stretched harmonics with a buzzing upper range.
    base = dict(frequencyStrategy=1, stretchCoefficient=1.012,
                harmonicEq=harmonic_eq(-4.0, -2.0, 0.0, 2.0, 3.0, 4.0, 4.0, 3.0, 3.0, 2.0, 2.0, 1.0),
                clampFactor=0.85, vibratoStrategy=1, vibratoAmplitude=0.15, vibratoFrequency=6.0,
                vibratoAttackSec=0.4)
    base.update(kw)
    return voice(**base)


def a_drone_supreme():
    # A buzzing lead over a fifth and an octave below that keep the interval
    # of the tonic degree whatever degree is sung: parallel drone strings.
    voices = [
        sitar_voice(panData=[0.5]),
        sitar_voice(harmony=[-4] * 12, useTonicScaleDegree=1, panData=[0.3], voiceAdjustmentDb=-6.0, skipNoise=1,
                    vibratoStrategy=0),
        sitar_voice(harmony=[-7] * 12, useTonicScaleDegree=1, panData=[0.7], voiceAdjustmentDb=-6.0, skipNoise=1,
                    vibratoStrategy=0),
    ]
    return preset(voices, level=4.0, tempo=70, scale=HARMONIC_MINOR, group1=bus(), compression=1, eq=3, reverb=4)


def ascension():
    # Fifth and octave voices that swell in over each bar while the spectral
    # EQ keeps rising.
    rise = curve([(0, -9.0), (15, 3.0), (30, -9.0), (45, 3.0), (59, -9.0)])
    swell_up = [round(0.45 + 0.55 * i / 15.0, 6) for i in range(16)]
    voices = [
        sitar_voice(panData=[0.5]),
        sitar_voice(synthesisType=1, harmony=[4] * 12, sequencer=swell_up, spectralEqType=2, eqSpeed=10.0,
                    eq=rise, panData=[0.3], voiceAdjustmentDb=-4.0, skipNoise=1),
        sitar_voice(synthesisType=1, harmony=[7] * 12, sequencer=swell_up, spectralEqType=2, eqSpeed=14.0,
                    eq=rise, panData=[0.7], voiceAdjustmentDb=-6.0, skipNoise=1),
    ]
    return preset(voices, level=4.0, tempo=80, scale=HARMONIC_MINOR, group1=bus(stereoDelaySend=0.1),
                  delay={"wetDry": 0.1, "delayTimeLeft": DELAY_HALF, "delayTimeRight": DELAY_THREE_QUARTERS,
                         "delayFBLeft": 0.4, "delayFBRight": 0.4},
                  compression=1, eq=3, reverb=5)


def om():
    # A deep chant: octave and two octaves down with large vocal tracts,
    # warm and dark, in a cathedral.
    dark = harmonic_eq(2.0, 1.0, 0.0, -2.0, -4.0, -6.0, -8.0, -10.0, -12.0, -14.0, -16.0, -18.0)
    voices = [
        voice(harmony=[-7] * 12, formantStrategy=1, formantMul=1.25, harmonicEq=dark, clampFactor=0.9,
              panData=[0.45]),
        voice(synthesisType=1, harmony=[-14] * 12, formantStrategy=1, formantMul=1.4, harmonicEq=dark,
              voiceAdjustmentDb=-4.0, panData=[0.55], skipNoise=1, maxSinusoids=48),
        voice(voiceAdjustmentDb=-8.0, clampFactor=0.7, panData=[0.5], hiPassNoiseGainDb=-6.0),
    ]
    return preset(voices, level=4.0, tempo=60, scale=HARMONIC_MINOR, group1=bus(), compression=2, eq=4, reverb=5)


def interstellar():
    # A detuned FM pad an octave down, a high vocoder voice with shifted
    # noise circling in stereo, and long cross-fed echoes.
    pad = voice(synthesisType=4, glottalSynthType=3, harmony=[-7] * 12, voiceAdjustmentDb=-2.0, clampFactor=0.9)
    high = sitar_voice(synthesisType=1, harmony=[7] * 12, panningType=4, panLfoSpeed=3.0, panLfoAmount=20.0,
                       panData=curve([(0, 0.0), (30, 1.0), (59, 0.0)]), noiseShiftAmountHz=500.0,
                       voiceAdjustmentDb=-6.0)
    return preset([pad, high], level=4.0, tempo=80, scale=HARMONIC_MINOR, usesVtfModel=1, maxNoiseJitter=0.3,
                  group1=bus(stereoDelaySend=0.3),
                  delay={"wetDry": 0.25, "delayTimeLeft": DELAY_BEAT, "delayTimeRight": DELAY_TWO_BEATS,
                         "delayFBLeft": 0.55, "delayFBRight": 0.55, "crossoverFB": 0.3},
                  compression=1, eq=1, reverb=5)


FACTORY = [
    ("hard_tune.json", hard_tune),
    ("natural_pitch_correction.json", natural_tune),
    ("super_vocoder.json", super_vocoder),
    ("quavel_major_chorus.json", big_chorus),
    ("no_effect.json", no_effect),
    ("modern_rap_1.json", body_guards),
    ("modern_rap_2.json", big_fella),
    ("modern_rap_4.json", world_wide),
    ("modern_rap_11.json", shadow_bass),
    ("modern_rap_12.json", light_distortion),
    ("modern_rap_8.json", triple_double),
    ("modern_rap_10.json", congrats),
    ("modern_rap_6.json", angry_bells),
    ("modern_rap_3.json", two_percent_helium),
    ("modern_rap_13.json", force_field),
    ("modern_rap_7.json", medium_demon),
    ("tune_king_1.json", looking_sharp),
    ("tune_king_2.json", get_low),
    ("tune_king_3.json", so_smooth),
    ("tune_king_4.json", star_duet),
    ("winter_choir_1.json", night_chorus),
    ("winter_choir_2.json", crystal_city),
    ("winter_choir_3.json", grand_organ),
    ("winter_choir_4.json", glass_circles),
    ("robo_duo_1.json", danger_bot),
    ("robo_duo_2.json", dirty_transmission),
    ("robo_duo_3.json", another_dimension),
    ("robo_duo_4.json", echo_beams),
    ("eight_bit_chip_1.json", super_bloop),
    ("eight_bit_chip_2.json", mega_maze),
    ("eight_bit_chip_3.json", phasers_on_stun),
    ("eight_bit_chip_4.json", space_invasion),
    ("eight_bit_chip_5.json", beat_the_boss),
    ("sitar_hero_1.json", a_drone_supreme),
    ("sitar_hero_2.json", ascension),
    ("sitar_hero_3.json", om),
    ("sitar_hero_4.json", interstellar),
]


def main():
    os.makedirs(BUILTIN_DIR, exist_ok=True)
    os.makedirs(FACTORY_DIR, exist_ok=True)
    for name, make in BUILTINS:
        write(os.path.join(BUILTIN_DIR, name), make())
    for name, make in FACTORY:
        write(os.path.join(FACTORY_DIR, name), make())
    print("wrote %d built-in and %d factory presets" % (len(BUILTINS), len(FACTORY)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
