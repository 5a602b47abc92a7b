"""Byte-exact RIFF/WAVE writer for the embedded impulse responses.

The plug-in's reader has to cope with files as recording tools write them, so
the writer lays out padding, broadcast-wave and iXML metadata chunks exactly
where field recorders put them instead of the bare fmt/data pair.
"""

import struct

import numpy as np

SAMPLE_RATE = 44100
CHANNELS = 2
BYTES_PER_SAMPLE = 3


def chunk(tag, payload):
    assert len(tag) == 4
    body = struct.pack("<4sI", tag, len(payload)) + payload
    if len(payload) % 2:
        body += b"\0"
    return body


def fmt_chunk():
    block_align = CHANNELS * BYTES_PER_SAMPLE
    return chunk(
        b"fmt ",
        struct.pack("<HHIIHH", 1, CHANNELS, SAMPLE_RATE, SAMPLE_RATE * block_align, block_align, 8 * BYTES_PER_SAMPLE),
    )


def pcm24(stereo):
    """Interleaves a (2, n) float array in [-1, 1) as little-endian 24-bit PCM."""
    scaled = np.round(np.clip(stereo, -1.0, 1.0) * 8388607.0).astype(np.int32)
    interleaved = scaled.T.reshape(-1)
    as_bytes = interleaved.astype("<i4").view(np.uint8).reshape(-1, 4)
    return as_bytes[:, :3].tobytes()


def write_wav(path, chunks_before_fmt, stereo, chunks_after_data=()):
    body = b"WAVE" + b"".join(chunks_before_fmt) + fmt_chunk() + chunk(b"data", pcm24(stereo))
    body += b"".join(chunks_after_data)
    with open(path, "wb") as f:
        f.write(struct.pack("<4sI", b"RIFF", len(body)) + body)
