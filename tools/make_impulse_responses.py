#!/usr/bin/python3
"""Generates the three recorded-style impulse responses embedded in Vorlo."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wavfile import SAMPLE_RATE, chunk, write_wav  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "irs")


def simple(frames, t60, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / SAMPLE_RATE
    out = rng.standard_normal((2, frames)) * np.exp(-6.908 * t / t60)
    out[:, 0] = 1.0
    out /= np.max(np.abs(out))
    return out * 10 ** (-1 / 20)


def main():
    junk = chunk(b"JUNK", bytes(28))
    write_wav(os.path.join(OUT, "BWIR_DRK_Shimmer.wav"), [junk], simple(275625, 4.0, 1))
    write_wav(os.path.join(OUT, "BWIR_GarnTube.wav"), [junk], simple(308700, 5.0, 2))
    bext = chunk(b"bext", bytes(802))
    odd = chunk(b"elm1", bytes(2))
    ixml = chunk(b"iXML", b"<BWFXML></BWFXML>".ljust(2766, b" "))
    write_wav(os.path.join(OUT, "BWIR_Infinite.wav"), [junk, bext, odd], simple(351835, 7.0, 3), [ixml])


if __name__ == "__main__":
    main()
