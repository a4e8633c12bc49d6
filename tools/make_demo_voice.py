#!/usr/bin/env python3
"""Synthesises the bundled demo voice: a short sung vowel line.

A glottal-like pulse train (Rosenberg pulse shape) follows a few notes, some
of them slightly off pitch, with a little vibrato and jitter, and goes through
three formant resonators whose targets glide between vowels. Standard library
only; deterministic (fixed seed).

    python3 tools/make_demo_voice.py resources/audio/demo-voice.wav
"""
import math
import random
import struct
import sys
import wave

RATE = 44100
SECONDS = 5.0

# (start s, end s, MIDI note with a deliberate detune, vowel)
NOTES = [
    (0.00, 0.90, 57.0 + 0.30, "a"),
    (0.95, 1.85, 60.0 - 0.25, "o"),
    (1.90, 2.80, 64.0 + 0.20, "a"),
    (2.85, 3.75, 62.0 - 0.35, "e"),
    (3.80, 4.90, 60.0 + 0.15, "o"),
]

# Formant centre frequencies and bandwidths (Hz) of three vowels.
VOWELS = {
    "a": [(730, 90), (1090, 110), (2440, 170)],
    "e": [(530, 80), (1840, 120), (2480, 170)],
    "o": [(570, 80), (840, 100), (2410, 170)],
}


def note_at(t):
    for start, end, note, vowel in NOTES:
        if start <= t < end:
            return start, end, note, vowel
    return None


def rosenberg(phase, open_quotient=0.6, speed=0.35):
    """One period of a Rosenberg glottal flow pulse, phase in [0, 1)."""
    rise = open_quotient * (1.0 - speed)
    if phase < rise:
        return 0.5 * (1.0 - math.cos(math.pi * phase / rise))
    if phase < open_quotient:
        return math.cos(0.5 * math.pi * (phase - rise) / (open_quotient - rise))
    return 0.0


class Resonator:
    """Two-pole resonator with unity gain at its centre."""

    def __init__(self):
        self.y1 = 0.0
        self.y2 = 0.0

    def run(self, x, freq, bandwidth):
        r = math.exp(-math.pi * bandwidth / RATE)
        c = 2.0 * r * math.cos(2.0 * math.pi * freq / RATE)
        gain = 1.0 - r
        y = gain * x + c * self.y1 - r * r * self.y2
        self.y2, self.y1 = self.y1, y
        return y


def main(path):
    rng = random.Random(7)
    total = int(RATE * SECONDS)
    resonators = [Resonator() for _ in range(3)]
    formants = [list(f) for f in VOWELS["a"]]
    phase = 0.0
    previous_flow = 0.0
    jitter = 0.0
    out = []
    for i in range(total):
        t = i / RATE
        current = note_at(t)
        if current is None:
            envelope = 0.0
            note = 60.0
        else:
            start, end, note, vowel = current
            attack = min(1.0, (t - start) / 0.05)
            release = min(1.0, (end - t) / 0.08)
            envelope = max(0.0, min(attack, release))
            for k, (freq, bw) in enumerate(VOWELS[vowel]):
                # Glide the formants toward the vowel over about 40 ms.
                formants[k][0] += (freq - formants[k][0]) * 0.0006
                formants[k][1] += (bw - formants[k][1]) * 0.0006
            # Vibrato grows in after the attack.
            depth = 0.25 * min(1.0, max(0.0, (t - start - 0.2) / 0.3))
            note += depth * math.sin(2.0 * math.pi * 5.5 * t)
        if i % 441 == 0:
            jitter = rng.uniform(-0.02, 0.02)
        f0 = 440.0 * 2.0 ** ((note + jitter - 69.0) / 12.0)
        phase = (phase + f0 / RATE) % 1.0
        flow = rosenberg(phase)
        # The radiated sound follows the derivative of the glottal flow.
        source = (flow - previous_flow) * envelope + rng.uniform(-0.002, 0.002) * envelope
        previous_flow = flow
        voice = sum(res.run(source, f, b) for res, (f, b) in zip(resonators, formants))
        out.append(voice)

    peak = max(abs(v) for v in out) or 1.0
    scale = 0.5 / peak  # about -6 dBFS
    with wave.open(path, "wb") as wav:
        wav.setnchannels(1)
        wav.setsampwidth(2)
        wav.setframerate(RATE)
        wav.writeframes(b"".join(struct.pack("<h", int(round(v * scale * 32767))) for v in out))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/audio/demo-voice.wav")
