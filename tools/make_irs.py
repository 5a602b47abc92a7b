#!/usr/bin/python3
"""Generates the three recorded-style impulse responses embedded in Vorlo.

Each IR is rendered from a model of a real space rather than from
shaped noise alone:

* early reflections come from the image-source method in a rectangular
  enclosure, with per-wall, per-octave absorption, air absorption along every
  path and a scattering coefficient that moves energy from the specular
  images into the diffuse field reflection by reflection;
* the diffuse field is Gaussian noise whose energy density follows the
  statistical (Eyring) decay of the same enclosure in each octave band, so
  the highs die away faster than the mids, and whose level builds up as the
  specular energy scatters;
* the two channels are two omnidirectional receivers a few metres apart: the
  early pattern differs because the paths differ, and the diffuse field's
  inter-channel coherence follows sin(kd)/kd for their spacing.

Everything is seeded, so running the script again reproduces the committed
files bit for bit (for the same numpy build).

Run with /usr/bin/python3 (Debian's python3-numpy).
"""

import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wavfile import SAMPLE_RATE, chunk, write_wav  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "irs")

FS = SAMPLE_RATE
C = 343.0
PEAK = 10 ** (-1 / 20)

# Octave bands the whole model works in.
BANDS = np.array([62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000])
MID = [3, 4]  # 500 Hz and 1 kHz: the bands that define "mid-band T60"

# Intensity attenuation of air, 1/m (ISO 9613-1 values converted from dB/km).
AIR_20C_50RH = np.array([0.1, 0.4, 1.1, 2.4, 4.1, 8.3, 24, 83, 270]) / 4343.0
AIR_10C_30RH = np.array([0.1, 0.3, 1.0, 2.7, 6.5, 17, 50, 130, 290]) / 4343.0

# Random-incidence absorption coefficients per octave band.
MATERIALS = {
    "rough brick": [0.03, 0.03, 0.03, 0.03, 0.03, 0.04, 0.05, 0.06, 0.07],
    "timber boards": [0.20, 0.15, 0.10, 0.08, 0.06, 0.06, 0.07, 0.08, 0.08],
    "coal dust and rubble": [0.22, 0.32, 0.44, 0.46, 0.45, 0.60, 0.68, 0.72, 0.75],
    "steel plate": [0.08, 0.05, 0.035, 0.03, 0.03, 0.035, 0.04, 0.05, 0.06],
    "silt": [0.10, 0.12, 0.13, 0.13, 0.13, 0.20, 0.25, 0.28, 0.30],
    "rough rock": [0.042, 0.043, 0.042, 0.04, 0.036, 0.035, 0.04, 0.05, 0.05],
    "still water": [0.008, 0.008, 0.008, 0.013, 0.015, 0.02, 0.025, 0.03, 0.03],
}


class Space:
    def __init__(self, **kw):
        self.__dict__.update(kw)
        self.dims = np.asarray(self.dims, float)
        lx, ly, lz = self.dims
        self.volume = lx * ly * lz
        # Wall order: x=0, x=Lx, y=0, y=Ly, z=0 (floor), z=Lz (ceiling).
        self.areas = np.array([ly * lz, ly * lz, lx * lz, lx * lz, lx * ly, lx * ly])
        self.surface = self.areas.sum()
        self.mean_free_path = 4 * self.volume / self.surface
        base = np.array([MATERIALS[m] for m in self.walls])
        self.absorption_scale = self._solve_absorption_scale(base)
        self.alpha = np.clip(base * self.absorption_scale, 0.0, 0.95)
        self.t60 = self._eyring(self.alpha)

    def _eyring(self, alpha):
        mean_alpha = (self.areas[:, None] * alpha).sum(0) / self.surface
        return 0.161 * self.volume / (-self.surface * np.log(1 - mean_alpha) + 4 * self.air * self.volume)

    def _solve_absorption_scale(self, base):
        """Scales every surface's absorption by one factor so that the
        mid-band reverberation time is the design value: the materials set the
        colour, the factor stands in for the area of bare versus treated
        surface."""
        lo, hi = 1e-3, 50.0
        for _ in range(200):
            k = np.sqrt(lo * hi)
            t = self._eyring(np.clip(base * k, 0.0, 0.95))[MID].mean()
            if t > self.target_t60:
                lo = k
            else:
                hi = k
        return np.sqrt(lo * hi)


def band_masks(n_fft):
    """Crossover masks on the rfft grid of n_fft: cos^2 on a log2 scale, so
    adjacent bands overlap by an octave and the masks sum to exactly one."""
    f = np.fft.rfftfreq(n_fft, 1 / FS)
    x = np.log2(np.maximum(f, 1e-3) / BANDS[0])
    x = np.clip(x, 0, len(BANDS) - 1)
    masks = np.zeros((len(BANDS), len(f)))
    for b in range(len(BANDS)):
        d = np.abs(x - b)
        masks[b] = np.where(d < 1, np.cos(0.5 * np.pi * d) ** 2, 0.0)
    return masks


def biquad_response(n_fft, kind, f0, q=0.7071):
    """Frequency response of an RBJ biquad on the rfft grid (the measurement
    chain's loudspeaker and microphone band limits, applied causally)."""
    w0 = 2 * np.pi * f0 / FS
    alpha = np.sin(w0) / (2 * q)
    cw = np.cos(w0)
    if kind == "hp":
        b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
    else:
        b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
    a = [1 + alpha, -2 * cw, 1 - alpha]
    z1 = np.exp(-1j * 2 * np.pi * np.fft.rfftfreq(n_fft))
    return (b[0] + b[1] * z1 + b[2] * z1 * z1) / (a[0] + a[1] * z1 + a[2] * z1 * z1)


def image_sources(space, src, rcv, t_end):
    """Specular image sources of a rectangular room up to arrival time t_end.

    Returns arrival times (s), path lengths (m) and, per image, the number of
    hits on each of the six walls."""
    axes = []
    for ax in range(3):
        length = space.dims[ax]
        n_max = int(np.ceil(C * t_end / (2 * length))) + 1
        n = np.arange(-n_max, n_max + 1)
        coords, hits_lo, hits_hi = [], [], []
        for q in (0, 1):
            coords.append(2 * n * length + (1 - 2 * q) * src[ax] - rcv[ax])
            hits_lo.append(np.abs(n - q))
            hits_hi.append(np.abs(n))
        axes.append((np.concatenate(coords), np.concatenate(hits_lo), np.concatenate(hits_hi)))

    (dx, xl, xh), (dy, yl, yh), (dz, zl, zh) = axes
    r_max = C * t_end
    # Prune per axis before forming the full grid.
    ix = np.abs(dx) <= r_max
    iy = np.abs(dy) <= r_max
    dx, xl, xh = dx[ix], xl[ix], xh[ix]
    dy, yl, yh = dy[iy], yl[iy], yh[iy]
    dist_xy = np.sqrt(dx[:, None] ** 2 + dy[None, :] ** 2)
    keep_xy = np.nonzero(dist_xy <= r_max)
    gx, gy = keep_xy
    dxy = dist_xy[keep_xy]
    r = np.sqrt(dxy[:, None] ** 2 + dz[None, :] ** 2)
    keep = np.nonzero(r <= r_max)
    i_xy, i_z = keep
    r = r[keep]
    hits = np.stack(
        [xl[gx[i_xy]], xh[gx[i_xy]], yl[gy[i_xy]], yh[gy[i_xy]], zl[i_z], zh[i_z]], axis=1
    )
    return r / C, r, hits


def smooth_noise(rng, n, rate_hz):
    """Unit-variance noise band-limited to about rate_hz."""
    spec = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1 / FS)
    spec *= np.exp(-0.5 * (f / rate_hz) ** 2)
    out = np.fft.irfft(spec, n)
    return out / out.std()


def render(space, frames, seed):
    rng = np.random.default_rng(seed)
    src = np.asarray(space.source, float)
    rcvs = [np.asarray(p, float) for p in space.receivers]
    r_direct = [np.linalg.norm(p - src) for p in rcvs]

    lead_in = 24  # samples of silence before the direct sound
    pad = 8192  # room for the zero-phase crossovers to ring without wrapping
    start = int(np.floor(min(r_direct) / C * FS)) - lead_in  # emission-time sample shown as sample 0
    n_time = frames + 2 * pad
    n_fft = 1 << int(np.ceil(np.log2(n_time)))
    t = (np.arange(n_fft) - pad + start) / FS  # emission time of each sample
    masks = band_masks(n_fft)
    chain = biquad_response(n_fft, "hp", 28.0) * biquad_response(n_fft, "lp", 18000.0, 0.6)

    beta = np.sqrt(1 - space.alpha)  # (walls, bands) pressure reflection factors
    log_beta = np.log(beta)
    specular = 1 - space.scattering

    # Reflection order at which only 0.1 % of the energy is still specular.
    n_specular = np.log(1e-3) / np.log(specular)
    t_ism = min(frames / FS, (n_specular * space.mean_free_path + max(r_direct)) / C)

    # Diffuse energy per sample at unit source strength (pressure 1 at 1 m):
    # image density 4 pi c^3 t^2 / V, each of energy 1/(ct)^2.
    diffuse_power = 4 * np.pi * C / (space.volume * FS)
    tail_decay = 13.8155 / space.t60  # (bands,) energy decay rate, 1/s

    noise = rng.standard_normal((len(BANDS), 2, n_fft))
    spectra = []
    for ch, rcv in enumerate(rcvs):
        # Early, specular part.
        arrival, path, hits = image_sources(space, src, rcv, t_ism)
        order = hits.sum(1)
        amp = (specular ** (order / 2))[:, None] / np.maximum(path, 0.5)[:, None]
        amp = amp * np.exp(hits @ log_beta - 0.5 * path[:, None] * space.air[None, :])
        pos = arrival * FS - start + pad
        i0 = np.floor(pos).astype(int)
        frac = pos - i0
        ok = (i0 >= 0) & (i0 + 1 < n_fft)
        acc = np.zeros((len(BANDS), n_fft))
        for b in range(len(BANDS)):
            acc[b] = np.bincount(i0[ok], amp[ok, b] * (1 - frac[ok]), n_fft)
            acc[b] += np.bincount(i0[ok] + 1, amp[ok, b] * frac[ok], n_fft)

        # Diffuse part: grows as reflections scatter, then decays per band.
        mean_order = np.maximum(0.0, (C * t - r_direct[ch]) / space.mean_free_path)
        build_up = 1 - specular**mean_order
        total = np.zeros(n_fft // 2 + 1, complex)
        for b in range(len(BANDS)):
            rho = np.sinc(2 * BANDS[b] * space.spacing / C)
            if ch == 0:
                n_b = noise[b, 0]
            else:
                n_b = rho * noise[b, 0] + np.sqrt(1 - rho * rho) * noise[b, 1]
            env = np.sqrt(diffuse_power * build_up * np.exp(-tail_decay[b] * np.maximum(t, 0)))
            diffuse = n_b * env
            if space.colour is not None:
                diffuse = space.colour(diffuse, b, ch, t, rng_for(seed, b, ch))
            total += masks[b] * np.fft.rfft(acc[b]) + np.sqrt(masks[b]) * np.fft.rfft(diffuse)
        spectra.append(total * chain)

    out = np.stack([np.fft.irfft(s, n_fft)[pad : pad + frames] for s in spectra])
    return finish(out, lead_in)


def rng_for(seed, band, channel):
    return np.random.default_rng([seed, band, channel])


def finish(out, lead_in):
    frames = out.shape[1]
    ramp = np.sin(0.5 * np.pi * np.arange(lead_in) / lead_in) ** 2
    out[:, :lead_in] *= ramp
    # The model's tail is far below the noise floor of a real recording by the
    # end; a short fade makes the last sample exactly zero instead of leaving a
    # step for the convolution to click on.
    fade = int(0.25 * FS)
    out[:, frames - fade :] *= np.cos(0.5 * np.pi * np.arange(fade) / fade) ** 2
    # Remove what DC the high-pass left with a smooth, zero-ended bump so that
    # neither end of the file moves.
    bump = np.sin(np.pi * np.arange(frames) / (frames - 1)) ** 2
    out -= out.mean(1, keepdims=True) * bump / bump.mean()
    return out * (PEAK / np.abs(out).max())


def air_shimmer(depth, wander_ms, rate_hz, from_band):
    """Turbulent air in a large cold space makes the short wavelengths
    time-variant: the upper bands of the diffuse field swell and fade and
    wander slightly in delay (a little Doppler), independently per receiver,
    which is heard as a shimmer on top of the dark tail."""

    def colour(diffuse, band, channel, t, rng):
        if band < from_band:
            return diffuse
        n = len(diffuse)
        scale = (band - from_band + 1) / 3
        gain = np.maximum(1 + depth * scale * smooth_noise(rng, n, rate_hz), 0.0)
        wander = wander_ms * 1e-3 * FS * scale * smooth_noise(rng, n, rate_hz)
        idx = np.arange(n, dtype=float)
        moved = np.interp(idx - wander, idx, diffuse)
        return moved * gain / np.sqrt(np.mean(gain * gain))

    return colour


# Zeros of the derivative of the Bessel functions J_m: the transverse
# (cross-mode) resonances of a rigid circular duct are c * z / (2 pi a).
BESSEL_DERIVATIVE_ZEROS = [1.841, 3.054, 3.832, 4.201, 5.318, 5.331, 6.416, 6.706, 7.016, 7.501, 8.015, 8.536, 8.578]


def tube_colour(diameter, flutter_gain, mode_gain):
    """Inside a metal tube the diffuse field keeps bouncing across the bore:
    a comb at the transverse round trip (the flutter) and the duct's
    transverse modes (the low, hollow colour). Each band's power is kept, so
    the colour changes the timbre and not the decay."""
    lag = 2 * diameter / C
    modes = [C * z / (np.pi * diameter) for z in BESSEL_DERIVATIVE_ZEROS]

    def colour(diffuse, band, channel, t, rng):
        n = len(diffuse)
        f = np.fft.rfftfreq(n, 1 / FS)
        shape = np.zeros(len(f), complex)
        g = 1.0
        for k in range(12):
            shape += g * np.exp(-2j * np.pi * f * k * lag)
            g *= flutter_gain
        peaks = np.ones(len(f))
        for fm in modes:
            peaks += mode_gain / (1 + ((f - fm) / (fm / 40)) ** 2)
        shape *= peaks
        lo, hi = BANDS[band] / np.sqrt(2), BANDS[band] * np.sqrt(2)
        inside = (f >= lo) & (f < hi)
        shape /= np.sqrt(np.mean(np.abs(shape[inside]) ** 2))
        return np.fft.irfft(np.fft.rfft(diffuse) * shape, n)

    return colour


SPACES = {
    "BWIR_DRK_Shimmer.wav": Space(
        # A disused coal-bunker hall: brick walls, a floor of coal dust and
        # rubble, a boarded roof; cold, dry air. Large and dark.
        description="Coal-bunker hall 58 x 31 x 17 m, spaced omni pair 3.5 m, 21 m from the source",
        dims=(58.0, 31.0, 17.0),
        walls=["rough brick", "rough brick", "rough brick", "rough brick", "coal dust and rubble", "timber boards"],
        air=AIR_10C_30RH,
        target_t60=4.0,
        scattering=0.35,
        source=(12.0, 15.0, 2.5),
        receivers=[(33.0, 13.5, 3.2), (33.0, 17.0, 3.2)],
        spacing=3.5,
        colour=air_shimmer(0.6, 0.25, 4.0, 5),
        seed=4101,
        frames=275625,
    ),
    "BWIR_GarnTube.wav": Space(
        # A decommissioned steel penstock, 4.4 m bore, 110 m long, with a thin
        # layer of silt along its floor. Source and pair sit a third in.
        description="Steel penstock 110 m long, 4.4 m bore, spaced omni pair 1.2 m, 14 m from the source",
        dims=(110.0, 4.4, 4.4),
        walls=["steel plate", "steel plate", "steel plate", "steel plate", "silt", "steel plate"],
        air=AIR_20C_50RH,
        target_t60=5.0,
        scattering=0.08,
        source=(30.0, 2.0, 1.6),
        receivers=[(44.0, 1.6, 1.7), (44.0, 2.8, 1.7)],
        spacing=1.2,
        colour=tube_colour(4.4, 0.75, 3.0),
        seed=5202,
        frames=308700,
    ),
    "BWIR_Infinite.wav": Space(
        # A flooded underground storage cavern: rough rock walls and vault
        # over still water, vast and smooth.
        description="Flooded rock cavern 110 x 50 x 30 m, spaced omni pair 6 m, 32 m from the source",
        dims=(110.0, 50.0, 30.0),
        walls=["rough rock", "rough rock", "rough rock", "rough rock", "still water", "rough rock"],
        air=AIR_20C_50RH,
        target_t60=8.0,
        scattering=0.6,
        source=(30.0, 22.0, 6.0),
        receivers=[(62.0, 22.0, 7.0), (62.0, 28.0, 7.0)],
        spacing=6.0,
        colour=None,
        seed=8303,
        frames=351835,
    ),
}


def bext_chunk(space, name):
    """Broadcast-wave description, as a field recorder would write it; 802
    bytes with the coding history."""
    text = lambda value, size: value.encode("ascii").ljust(size, b"\0")[:size]
    body = (
        text(space.description, 256)
        + text("Brindlew", 32)
        + text("VORLO-" + name.split(".")[0], 32)
        + text("2024-01-01", 10)
        + text("00:00:00", 8)
        + struct.pack("<IIH", 0, 0, 1)
        + bytes(64)  # UMID
        + bytes(10)  # loudness fields, unused in version 1
        + bytes(180)
        + text("A=PCM,F=44100,W=24,M=stereo,T=Vorlo room model\r\n", 200)
    )
    assert len(body) == 802
    return chunk(b"bext", body)


def ixml_chunk(space, name, frames, size=2766):
    xml = f"""<?xml version="1.0" encoding="UTF-8"?>
<BWFXML>
 <IXML_VERSION>2.10</IXML_VERSION>
 <PROJECT>VORLO</PROJECT>
 <SCENE>{name.split(".")[0]}</SCENE>
 <TAKE>1</TAKE>
 <NOTE>{space.description}</NOTE>
 <SPEED>
  <NOTE>impulse response</NOTE>
  <FILE_SAMPLE_RATE>{FS}</FILE_SAMPLE_RATE>
  <AUDIO_BIT_DEPTH>24</AUDIO_BIT_DEPTH>
  <DIGITIZER_SAMPLE_RATE>{FS}</DIGITIZER_SAMPLE_RATE>
  <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>
  <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>
  <TIMESTAMP_SAMPLE_RATE>{FS}</TIMESTAMP_SAMPLE_RATE>
 </SPEED>
 <TRACK_LIST>
  <TRACK_COUNT>2</TRACK_COUNT>
  <TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>OMNI A</NAME><FUNCTION>LEFT</FUNCTION></TRACK>
  <TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME>OMNI B</NAME><FUNCTION>RIGHT</FUNCTION></TRACK>
 </TRACK_LIST>
 <LOCATION>
  <LOCATION_NAME>{space.description}</LOCATION_NAME>
  <LOCATION_TYPE>INT</LOCATION_TYPE>
 </LOCATION>
 <USER>T60_500HZ={space.t60[3]:.2f};T60_1KHZ={space.t60[4]:.2f};FRAMES={frames}</USER>
</BWFXML>
""".encode("utf-8")
    assert len(xml) <= size
    # Recorders reserve a fixed-size iXML block and pad it so metadata can be
    # edited in place; trailing whitespace after the root element is legal XML.
    return chunk(b"iXML", xml.ljust(size, b" "))


def main():
    os.makedirs(OUT, exist_ok=True)
    junk = chunk(b"JUNK", bytes(28))
    for name, space in SPACES.items():
        ir = render(space, space.frames, space.seed)
        before, after = [junk], []
        if name == "BWIR_Infinite.wav":
            # Written like a field recorder's file: description before the
            # format, a vendor chunk nobody else knows, iXML after the audio.
            before += [bext_chunk(space, name), chunk(b"elm1", bytes(2))]
            after = [ixml_chunk(space, name, space.frames)]
        write_wav(os.path.join(OUT, name), before, ir, after)
        print(name, "design T60", np.round(space.t60, 2), "absorption scale", round(space.absorption_scale, 3))


if __name__ == "__main__":
    main()
