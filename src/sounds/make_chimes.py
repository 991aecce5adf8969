#!/usr/bin/env python3
"""Synthesises the notifier's fourteen notification sounds (16-bit mono WAV).

once_sound.wav, once_sound2.wav ... once_sound7.wav play a chime once; sound.wav ... sound7.wav
hold the same chime three times (the repeating set). Every chime is made here from sine
partials, so the output is the same on every build.
"""
import math
import struct
import sys
import wave
from pathlib import Path

RATE = 22050

# Semitones above A4 (440 Hz) of each chime's notes, with their start times in seconds.
CHIMES = [
    [(3, 0.00), (7, 0.16), (10, 0.32)],               # 1: rising major arpeggio
    [(15, 0.00), (10, 0.22)],                         # 2: two-tone doorbell
    [(5, 0.00), (7, 0.12), (12, 0.24), (17, 0.36)],   # 3: bright ascending run
    [(10, 0.00), (5, 0.18), (10, 0.36)],              # 4: soft call and answer
    [(0, 0.00), (12, 0.00), (7, 0.20), (19, 0.20)],   # 5: open fifths in octaves
    [(14, 0.00), (12, 0.14), (9, 0.28), (7, 0.42)],   # 6: gentle falling pentatonic
    [(7, 0.00), (14, 0.10), (7, 0.20), (14, 0.30)],   # 7: quick marimba trill
]
# Bell-like partials: (frequency ratio, relative level, decay per second).
PARTIALS = [(1.0, 1.0, 3.2), (2.0, 0.35, 5.0), (3.01, 0.12, 7.5), (4.2, 0.05, 10.0)]
NOTE_SECONDS = 0.9
GAP_SECONDS = 0.25


def chime(notes):
    length = max(start for _, start in notes) + NOTE_SECONDS
    samples = [0.0] * int(length * RATE)
    for semitones, start in notes:
        base = 440.0 * 2 ** (semitones / 12)
        first = int(start * RATE)
        for i in range(int(NOTE_SECONDS * RATE)):
            t = i / RATE
            attack = min(1.0, t / 0.004)
            value = 0.0
            for ratio, level, decay in PARTIALS:
                value += level * math.exp(-decay * t) * math.sin(2 * math.pi * base * ratio * t)
            samples[first + i] += attack * value
    peak = max(abs(s) for s in samples) or 1.0
    return [s / peak * 0.6 for s in samples]


def write(path, samples):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(s * 32767)) for s in samples))


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    gap = [0.0] * int(GAP_SECONDS * RATE)
    for number, notes in enumerate(CHIMES, start=1):
        suffix = "" if number == 1 else str(number)
        once = chime(notes)
        write(folder / f"once_sound{suffix}.wav", once)
        write(folder / f"sound{suffix}.wav", once + gap + once + gap + once)


if __name__ == "__main__":
    main()
