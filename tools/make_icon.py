#!/usr/bin/python3
"""Draws the application icon, resources/package/vorlo.png, from the editor's
artwork: the brown side panel with the off-white section of the vaulted hall
that sits at its foot, and the corner marks that frame the IR display.

Drawn four times oversized and box-filtered down, like the background, so the
result is deterministic. Run with /usr/bin/python3 (Debian's python3-pil).
"""

import math
import os

from PIL import Image, ImageDraw

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "package", "vorlo.png")

SIZE = 256
SS = 4
PANEL = (0x8E, 0x5D, 0x54)
PAPER = (0xF4, 0xF0, 0xEC)


def main():
    s = SIZE * SS
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    draw.rounded_rectangle([0, 0, s - 1, s - 1], radius=36 * SS, fill=PANEL + (255,))

    def line(points, width):
        pts = [(x * SS, y * SS) for x, y in points]
        w = max(1, round(width * SS))
        draw.line(pts, fill=PAPER + (255,), width=w, joint="curve")
        r = w / 2
        for x, y in (pts[0], pts[-1]):
            draw.ellipse([x - r, y - r, x + r, y + r], fill=PAPER + (255,))

    # The hall's section, in the proportions of the panel's drawing.
    floor_y, spring_y, crown_y = 200.0, 132.0, 70.0
    left, right = 66.0, 190.0
    cx, rx, ry = (left + right) / 2, (right - left) / 2, spring_y - crown_y
    for off, w in ((0.0, 5.0), (9.0, 3.0)):
        line([(left - off, floor_y), (left - off, spring_y)], w)
        line([(right + off, floor_y), (right + off, spring_y)], w)
        arc = [
            (cx + (rx + off) * math.cos(math.radians(a)), spring_y + (ry + off) * math.sin(math.radians(a)))
            for a in [180 + i * 180 / 96 for i in range(97)]
        ]
        line(arc, w)
    for k in range(1, 6):
        a = math.radians(180 + 30 * k)
        line(
            [
                (cx + rx * math.cos(a), spring_y + ry * math.sin(a)),
                (cx + (rx + 9) * math.cos(a), spring_y + (ry + 9) * math.sin(a)),
            ],
            3.0,
        )
    line([(34.0, floor_y), (222.0, floor_y)], 5.0)
    x = 38.0
    while x < 214.0:
        line([(x, 222.0), (x + 10.0, 205.0)], 2.5)
        x += 14.0

    # Loudspeaker and the spaced pair under the vault.
    line([(96.0, 150.0), (110.0, 150.0), (110.0, 176.0), (96.0, 176.0), (96.0, 150.0)], 3.5)
    line([(103.0, 176.0), (103.0, floor_y)], 3.0)
    line([(150.0, 164.0), (172.0, 164.0)], 3.0)
    line([(161.0, 164.0), (161.0, floor_y)], 3.0)
    for mx in (150.0, 172.0):
        draw.ellipse([(mx - 4) * SS, (156 - 4) * SS, (mx + 4) * SS, (156 + 4) * SS], outline=PAPER, width=3 * SS)

    # The upper corner marks; the floor takes the bottom of the tile.
    arm = 22.0
    for x, dx in ((24.0, 1.0), (232.0, -1.0)):
        line([(x, 24.0 + arm), (x, 24.0), (x + dx * arm, 24.0)], 4.0)

    img.resize((SIZE, SIZE), Image.BOX).save(OUT, optimize=True)


if __name__ == "__main__":
    main()
