#!/usr/bin/python3
"""Renders lines of text into an image file, for OCR fixtures and benchmarks.

Reads one JSON object on standard input:
  {"out": "/path/image.png", "width": 800, "height": 200, "background": "white",
   "color": "black", "format": "PNG",
   "boxes": [{"x": 0, "y": 0, "width": 200, "height": 200, "color": "#1e1e1e"}],
   "lines": [{"text": "Hello", "x": 20, "y": 30, "size": 32, "bold": false, "mono": false,
              "color": "black"}]}
"format" is any Pillow format name (PNG, JPEG, TIFF, GIF, WEBP, BMP, PPM); it defaults to the
file's extension. "y" is the top of the line's text. "measure": [{"line": 0, "find": "abc"}] prints,
as a JSON array on standard output, the ink box [x0, y0, x1, y1] of the first character of each
text's first occurrence in that line, as drawn. Boxes (filled rectangles, such as a dark
sidebar) are drawn before the lines. "mono" lines are set in DejaVu Sans Mono, as terminals and
code blocks are.
"""
import json
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
FONT_BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
FONT_INDEX_KR = 1  # Noto Sans CJK KR inside the collection
FONT_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"


def main():
    recipe = json.load(sys.stdin)
    image = Image.new("RGB", (recipe["width"], recipe["height"]), recipe.get("background", "white"))
    draw = ImageDraw.Draw(image)
    for box in recipe.get("boxes", []):
        draw.rectangle((box["x"], box["y"], box["x"] + box["width"] - 1, box["y"] + box["height"] - 1),
                       fill=box.get("color", "black"))
    fonts = {}
    for line in recipe.get("lines", []):
        size = line.get("size", 32)
        bold = bool(line.get("bold", False))
        mono = bool(line.get("mono", False))
        key = (size, bold, mono)
        if key not in fonts:
            fonts[key] = (ImageFont.truetype(FONT_MONO, size) if mono else
                          ImageFont.truetype(FONT_BOLD if bold else FONT, size, index=FONT_INDEX_KR))
        draw.text((line["x"], line["y"]), line["text"], font=fonts[key],
                  fill=line.get("color", recipe.get("color", "black")))
        line["font"] = fonts[key]
    measured = []
    for m in recipe.get("measure", []):
        line = recipe["lines"][m["line"]]
        at = line["text"].index(m["find"])
        x = line["x"] + line["font"].getlength(line["text"][:at])
        left, top, right, bottom = line["font"].getbbox(line["text"][at])
        measured.append([x + left, line["y"] + top, x + right, line["y"] + bottom])
    if "measure" in recipe:
        print(json.dumps(measured))
    fmt = recipe.get("format")
    if fmt in ("JPEG", "PPM", "BMP") or recipe["out"].lower().endswith((".jpg", ".jpeg", ".ppm", ".bmp")):
        image = image.convert("RGB")
    if fmt == "GIF" or recipe["out"].lower().endswith(".gif"):
        image = image.convert("P")
    image.save(recipe["out"], format=fmt)


if __name__ == "__main__":
    main()
