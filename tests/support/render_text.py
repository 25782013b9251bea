#!/usr/bin/python3
"""Renders lines of text into an image file, for OCR fixtures and benchmarks.

Reads one JSON object on standard input:
  {"out": "/path/image.png", "width": 800, "height": 200, "background": "white",
   "color": "black", "format": "PNG",
   "lines": [{"text": "Hello", "x": 20, "y": 30, "size": 32}]}
"format" is any Pillow format name (PNG, JPEG, TIFF, GIF, WEBP, BMP, PPM); it defaults to the
file's extension. "y" is the top of the line's text.
"""
import json
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
FONT_INDEX_KR = 1  # Noto Sans CJK KR inside the collection


def main():
    spec = json.load(sys.stdin)
    image = Image.new("RGB", (spec["width"], spec["height"]), spec.get("background", "white"))
    draw = ImageDraw.Draw(image)
    fonts = {}
    for line in spec.get("lines", []):
        size = line.get("size", 32)
        if size not in fonts:
            fonts[size] = ImageFont.truetype(FONT, size, index=FONT_INDEX_KR)
        draw.text((line["x"], line["y"]), line["text"], font=fonts[size],
                  fill=line.get("color", spec.get("color", "black")))
    fmt = spec.get("format")
    if fmt in ("JPEG", "PPM", "BMP") or spec["out"].lower().endswith((".jpg", ".jpeg", ".ppm", ".bmp")):
        image = image.convert("RGB")
    if fmt == "GIF" or spec["out"].lower().endswith(".gif"):
        image = image.convert("P")
    image.save(spec["out"], format=fmt)


if __name__ == "__main__":
    main()
