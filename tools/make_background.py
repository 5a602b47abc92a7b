#!/usr/bin/python3
"""Generates the editor's background artwork."""

import os

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
W, H = 1520, 856
PANEL = (0x8E, 0x5D, 0x54)
PAPER = (0xF4, 0xF0, 0xEC)


def main():
    img = Image.new("RGB", (W, H), PAPER)
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, 386, H - 1], fill=PANEL)
    d.line([387, 66, 387, H - 1], fill=(0xB4, 0xB0, 0xAC))
    font = ImageFont.truetype(os.path.join(ROOT, "resources", "fonts", "DMMonoLight.ttf"), 34)
    d.text((49, 62), "V O R L O", font=font, fill=PAPER)
    img.save(os.path.join(ROOT, "resources", "images", "VorloPlugINBG.png"))


if __name__ == "__main__":
    main()
