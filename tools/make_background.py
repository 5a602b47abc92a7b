#!/usr/bin/python3
"""Generates the editor's background artwork, resources/images/VorloPlugINBG.png,
and the same drawing at twice the density, VorloPlugINBG2x.png (3040 x 1712),
which the editor draws from at zooms where the first would be enlarged.

The editor stretches this 1520 x 856 picture over its 760 x 428 design space
and paints its controls on top at fixed positions, so every element here is
placed to the pixel: the brown left panel with its lettering, the frame
around the impulse-response display, the section drawing at the bottom, and
the flat off-white area on the right where the pages go.

Line art and lettering are drawn four times oversized into a coverage mask
and box-filtered down, which gives clean anti-aliased edges while every
untouched pixel keeps its exact flat colour.

Run with /usr/bin/python3 (Debian's python3-pil and python3-numpy). The output
is deterministic.
"""

import io
import math
import os
import struct

import numpy as np
from PIL import Image, ImageCms, ImageDraw, ImageFont, PngImagePlugin

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT = os.path.join(ROOT, "resources", "fonts", "DMMonoLight.ttf")
OUTS = {
    1: os.path.join(ROOT, "resources", "images", "VorloPlugINBG.png"),
    2: os.path.join(ROOT, "resources", "images", "VorloPlugINBG2x.png"),
}

W, H = 1520, 856  # the drawing's own units; the output holds K pixels per unit
SS = 4  # supersampling factor for line art and lettering
K = 1  # pixels per unit of the output being drawn (set by main)

PANEL = (0x8E, 0x5D, 0x54)
PAPER = (0xF4, 0xF0, 0xEC)
EDGE = (0xB9, 0xB2, 0xAC)
PANEL_RIGHT = 386
EDGE_X, EDGE_TOP = 387, 66

# The encoder's output is padded to this size inside the XMP packet's
# whitespace, which keeps the embedded resource's byte count stable.
FILE_SIZES = {1: 720181, 2: 0}


class Layer:
    """A supersampled coverage mask for one ink colour."""

    def __init__(self):
        self.img = Image.new("L", (W * SS * K, H * SS * K), 0)
        self.draw = ImageDraw.Draw(self.img)

    def line(self, points, width=1.0):
        pts = [(x * SS * K, y * SS * K) for x, y in points]
        w = max(1, round(width * SS * K))
        self.draw.line(pts, fill=255, width=w, joint="curve")
        r = w / 2
        for x, y in (pts[0], pts[-1]):
            self.draw.ellipse([x - r, y - r, x + r, y + r], fill=255)

    def dashed(self, a, b, dash=5.0, gap=4.0, width=1.0):
        length = math.dist(a, b)
        ux, uy = (b[0] - a[0]) / length, (b[1] - a[1]) / length
        s = 0.0
        while s < length:
            e = min(length, s + dash)
            self.line([(a[0] + ux * s, a[1] + uy * s), (a[0] + ux * e, a[1] + uy * e)], width)
            s = e + gap

    def dot(self, x, y, r):
        s = SS * K
        self.draw.ellipse([(x - r) * s, (y - r) * s, (x + r) * s, (y + r) * s], fill=255)

    def circle(self, x, y, r, width=1.0):
        s = SS * K
        self.draw.ellipse([(x - r) * s, (y - r) * s, (x + r) * s, (y + r) * s], outline=255, width=max(1, round(width * s)))

    def arc(self, cx, cy, rx, ry, start, end, width=1.0, steps=96):
        pts = []
        for i in range(steps + 1):
            a = math.radians(start + (end - start) * i / steps)
            pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
        self.line(pts, width)

    def spaced_text(self, text, box, word_gap=2.5):
        """Letter-spaced capitals whose ink fills box = (x0, y0, x1, y1),
        inclusive pixel bounds, exactly: the ink height is the box height and
        the gaps between glyph outlines are equal, wider between words."""
        x0, y0, x1, y1 = box
        target_h = (y1 - y0 + 1) * SS * K
        size = target_h
        for _ in range(4):
            glyphs = [glyph_ink(ch, size) for ch in text if ch != " "]
            top = min(g[1] for g in glyphs)
            bottom = max(g[1] + g[0].height for g in glyphs)
            size *= target_h / (bottom - top)
        words = text.split(" ")
        inks = sum(g[0].width for g in glyphs)
        gaps = len(glyphs) - 1 + (word_gap - 1) * (len(words) - 1)
        gap = ((x1 - x0 + 1) * SS * K - inks) / gaps
        x = x0 * SS * K
        it = iter(glyphs)
        for word in words:
            for _ in word:
                img, dy = next(it)
                pos = (round(x), y0 * SS * K + dy - top)
                self.img.paste(255, pos, img)
                x += img.width + gap
            x += gap * (word_gap - 1)

    def small_text(self, text, x, y, cap_px, anchor="left"):
        probe = ImageFont.truetype(FONT, 400)
        l, t, r, b = probe.getbbox("H")
        font = ImageFont.truetype(FONT, round(400 * cap_px * SS * K / (b - t)))
        bb = font.getbbox(text)
        # A little tracking keeps the tiny labels legible.
        track = 0.18 * cap_px * SS * K
        width = sum(font.getlength(ch) for ch in text) + track * (len(text) - 1) - bb[0]
        px = x * SS * K - (width if anchor == "right" else 0) - bb[0]
        for ch in text:
            self.draw.text((px, y * SS * K - bb[1]), ch, font=font, fill=255)
            px += font.getlength(ch) + track

    def coverage(self):
        small = self.img.reduce(SS)
        return np.asarray(small, dtype=np.float64) / 255.0


def glyph_ink(ch, size):
    """A glyph's ink as a mask, cropped to its outline, and the offset of its
    top from the baseline (negative above)."""
    font = ImageFont.truetype(FONT, max(1, round(size)))
    canvas = Image.new("L", (int(size * 2), int(size * 3)), 0)
    baseline = int(size * 2)
    ImageDraw.Draw(canvas).text((int(size * 0.5), baseline), ch, font=font, fill=255, anchor="ls")
    l, t, r, b = canvas.getbbox()
    return canvas.crop((l, t, r, b)), t - baseline


def composite(base, layer, colour, opacity=1.0):
    a = layer.coverage()[..., None] * opacity
    return base * (1 - a) + np.asarray(colour, float) * a


def bracket(layer, x, y, dx, dy, arm, width):
    """An L-shaped corner mark with its outer corner pixel at (x, y); dx and
    dy point along the arms. The ink covers exactly arm x arm pixels."""
    x0, x1 = (x, x + arm) if dx > 0 else (x + 1 - arm, x + 1)
    y0, y1 = (y, y + arm) if dy > 0 else (y + 1 - arm, y + 1)
    hx0, hx1 = x0, x1
    hy0, hy1 = (y0, y0 + width) if dy > 0 else (y1 - width, y1)
    vx0, vx1 = (x0, x0 + width) if dx > 0 else (x1 - width, x1)
    for rx0, ry0, rx1, ry1 in ((hx0, hy0, hx1, hy1), (vx0, y0, vx1, y1)):
        s = SS * K
        layer.draw.rectangle([rx0 * s, ry0 * s, rx1 * s - 1, ry1 * s - 1], fill=255)


def hall_section(art, faint):
    """Longitudinal section of a vaulted hall with a loudspeaker, a spaced
    microphone pair and first-order reflection paths, annotated with leader
    lines in the manner of an architect's sheet."""
    floor_y = 829.0
    left, right = 62.0, 334.0
    spring_y = 731.0  # where the vault springs from the walls
    crown_y = 646.0
    cx = (left + right) / 2
    rx, ry = (right - left) / 2, spring_y - crown_y

    # Ground line across the panel and section hatching beneath it.
    art.line([(25.9, floor_y), (371.1, floor_y)], 1.4)
    x = 26.0
    while x < 371.0:
        run = min(14.0, 371.3 - x)
        art.line([(x, 855.5), (x + run, 855.5 - run * 24.0 / 14.0)], 0.8)
        x += 9.0
    art.line([(25.6, 855.5), (371.4, 855.5)], 0.8)

    # Walls and vault, drawn with their thickness.
    for off, w in ((0.0, 1.3), (7.0, 0.9)):
        art.line([(left - off, floor_y), (left - off, spring_y)], w)
        art.line([(right + off, floor_y), (right + off, spring_y)], w)
        art.arc(cx, spring_y, rx + off, ry + off, 180, 360, w)
    # Ribs of the vault.
    for k in range(1, 6):
        a = math.radians(180 + 30 * k)
        art.line(
            [
                (cx + rx * math.cos(a), spring_y + ry * math.sin(a)),
                (cx + (rx + 7) * math.cos(a), spring_y + (ry + 7) * math.sin(a)),
            ],
            0.9,
        )
    # Clerestory openings.
    for wx in (96.0, 148.0, 248.0, 300.0):
        art.line([(wx - 7, 760), (wx - 7, 745), (wx + 7, 745), (wx + 7, 760), (wx - 7, 760)], 0.8)

    # Loudspeaker on a stand.
    spk = (104.0, 786.0)
    art.line([(spk[0], 797), (spk[0], floor_y)], 1.0)
    art.line([(spk[0] - 8, floor_y), (spk[0], 815), (spk[0] + 8, floor_y)], 0.9)
    art.line([(spk[0] - 6, 775), (spk[0] + 6, 775), (spk[0] + 6, 797), (spk[0] - 6, 797), (spk[0] - 6, 775)], 1.1)
    art.circle(spk[0], 791.0, 3.2, 0.9)
    art.circle(spk[0], 780.0, 1.6, 0.9)

    # Spaced pair of omnis on a bar.
    mics = [(262.0, 781.0), (284.0, 781.0)]
    art.line([(273.0, 784.0), (273.0, floor_y)], 1.0)
    art.line([(265.0, floor_y), (273.0, 816.0), (281.0, floor_y)], 0.9)
    art.line([(258.0, 784.0), (288.0, 784.0)], 1.0)
    for mx, my in mics:
        art.line([(mx, 784.0), (mx, my + 2)], 1.0)
        art.circle(mx, my, 2.2, 1.0)

    # Direct path and first-order reflections off the floor, the far wall
    # and the vault, each drawn through its mirror-image point.
    src = (spk[0] + 6.5, 786.0)
    faint.dashed(src, (mics[0][0] - 3, mics[0][1]), 3.0, 3.0, 0.8)
    fx = src[0] + (mics[1][0] - src[0]) * (floor_y - src[1]) / ((floor_y - src[1]) + (floor_y - mics[1][1]))
    faint.dashed(src, (fx, floor_y - 1), 3.0, 3.0, 0.8)
    faint.dashed((fx, floor_y - 1), (mics[1][0], mics[1][1] + 3), 3.0, 3.0, 0.8)
    hit = (cx + 12, crown_y + 2.5)
    faint.dashed((spk[0], 774.0), hit, 3.0, 3.0, 0.8)
    faint.dashed(hit, (mics[0][0] - 1, mics[0][1] - 3), 3.0, 3.0, 0.8)
    wall_hit = (right - 1, 760.0)
    faint.dashed((src[0], 782.0), wall_hit, 3.0, 3.0, 0.8)
    faint.dashed(wall_hit, (mics[1][0] + 3, mics[1][1]), 3.0, 3.0, 0.8)

    # Leader lines from the labels along the top of the sheet.
    def leader(label, label_x, target, knee_y):
        art.small_text(label, label_x, 607, 7)
        lx = label_x + 2
        art.line([(lx, 619.0), (lx, knee_y), target], 0.8)
        art.dot(target[0], target[1], 1.8)

    vault_x = cx - 70
    vault_y = spring_y - ry * math.sqrt(1 - (70 / rx) ** 2)
    leader("VAULT", 25.0, (vault_x, vault_y), 640.0)
    leader("SOURCE", 104.0, (spk[0] + 3, 775.5), 700.0)
    leader("PAIR", 226.0, (mics[0][0], 779.0), 700.0)
    # Section mark.
    art.small_text("A-A", 371.0, 607, 7, anchor="right")
    art.line([(338.0, 621.0), (370.5, 621.0)], 1.2)
    art.line([(370.5, 621.0), (370.5, 633.0)], 1.2)


def build():
    base = np.empty((H * K, W * K, 3))
    base[:, :] = PAPER
    base[:, : (PANEL_RIGHT + 1) * K] = PANEL

    ink = Layer()
    ink.spaced_text("VORLO", (49, 62, 266, 88), 1.0)
    ink.spaced_text("HYBRID REVERB", (50, 124, 313, 137))
    ink.spaced_text("BRINDLEW", (48, 546, 284, 571), 1.0)
    stroke = 2.0
    bracket(ink, 48, 289, 1, 1, 15, stroke)
    bracket(ink, 358, 289, -1, 1, 15, stroke)
    bracket(ink, 50, 530, 1, -1, 15, stroke)
    bracket(ink, 359, 530, -1, -1, 15, stroke)

    art, faint = Layer(), Layer()
    hall_section(art, faint)

    img = composite(base, ink, PAPER)
    img = composite(img, art, PAPER, 0.82)
    img = composite(img, faint, PAPER, 0.5)

    # Flat regions are restored exactly: nothing may bleed past the panel.
    img[:, (PANEL_RIGHT + 1) * K :] = PAPER
    img[EDGE_TOP * K :, EDGE_X * K : (EDGE_X + 1) * K] = EDGE
    return Image.fromarray(np.round(img).astype(np.uint8), "RGB")


def chrm_srgb():
    vals = [0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06]
    return struct.pack(">8I", *[round(v * 100000) for v in vals])


XMP = """<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:tiff="http://ns.adobe.com/tiff/1.0/">
   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">Vorlo editor background</rdf:li></rdf:Alt></dc:title>
   <dc:creator><rdf:Seq><rdf:li>Brindlew</rdf:li></rdf:Seq></dc:creator>
   <tiff:ImageWidth>{width}</tiff:ImageWidth>
   <tiff:ImageLength>{height}</tiff:ImageLength>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
{padding}<?xpacket end="w"?>"""


def save(img, path):
    icc = bytearray(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    # The profile header carries its creation time; pin it so the output does
    # not change from run to run. The profile ID is unset, so nothing else
    # depends on these bytes.
    icc[24:36] = struct.pack(">6H", 2024, 1, 1, 0, 0, 0)
    icc = bytes(icc)

    def encode(padding):
        info = PngImagePlugin.PngInfo()
        info.add(b"cHRM", chrm_srgb())
        xmp = XMP.replace("{width}", str(W * K)).replace("{height}", str(H * K))
        info.add_itxt("XML:com.adobe.xmp", xmp.replace("{padding}", " " * padding), zip=False)
        buf = io.BytesIO()
        img.save(buf, "PNG", pnginfo=info, icc_profile=icc, dpi=(72, 72), optimize=False, compress_level=9)
        return buf.getvalue()

    data = encode(0)
    if len(data) < FILE_SIZES[K]:
        data = encode(FILE_SIZES[K] - len(data))
    with open(path, "wb") as f:
        f.write(data)
    return len(data)


def main():
    global K
    for K, out in OUTS.items():
        size = save(build(), out)
        print(out, size, "bytes")


if __name__ == "__main__":
    main()
