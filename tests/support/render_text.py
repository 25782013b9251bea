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
text's first occurrence in that line, as drawn (with "whole": true, of the whole text). Boxes (filled rectangles, such as a dark
sidebar) are drawn before the lines, and so are "icons": [{"kind": "ring"|"cross"|"framed", "x": 0,
"y": 0, "size": 22, "color": "gray"}], small outlined pictures; a box with "texture": SEED instead holds a photo-like patch,
the same for the same seed. "camera": SEED makes the whole image look photographed by a phone:
light falling off across it, sensor noise (the same for the same seed) and a little blur. "mono" lines are set in DejaVu Sans Mono, as terminals and
code blocks are; "monoCJK" lines in Noto Sans Mono CJK KR, as receipts and Korean terminals are; "sans" lines in
DejaVu Sans, a proportional Latin face.
"""
import json
import random
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
FONT_BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
FONT_INDEX_KR = 1  # Noto Sans CJK KR inside the collection
FONT_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FONT_INDEX_MONO_KR = 6  # Noto Sans Mono CJK KR: Hangul two cells wide, ASCII one


def texture(width, height, seed):
    """A photo-like patch, the same for the same seed: overlapping shapes of many colours with
    grain, softened a little as a camera does."""
    rng = random.Random(seed)
    patch = Image.new("RGB", (width, height), (rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    draw = ImageDraw.Draw(patch)
    for _ in range(width * height // 400):
        x, y = rng.randrange(width), rng.randrange(height)
        r = rng.randrange(3, max(4, min(width, height) // 6))
        colour = (rng.randrange(256), rng.randrange(256), rng.randrange(256))
        if rng.random() < 0.5:
            draw.ellipse((x - r, y - r, x + r, y + r), fill=colour)
        else:
            draw.line((x, y, x + rng.randrange(-2 * r, 2 * r), y + rng.randrange(-2 * r, 2 * r)), fill=colour,
                      width=rng.randrange(1, 4))
    grain = Image.frombytes("L", (width, height), bytes(rng.randrange(256) for _ in range(width * height)))
    patch = Image.blend(patch, Image.merge("RGB", (grain, grain, grain)), 0.25)
    return patch.filter(ImageFilter.GaussianBlur(0.8))


def photographed(image, seed):
    """The image as a phone camera takes it: light falling off from one corner to the other,
    sensor noise of a few levels and a slight blur."""
    import numpy

    rng = numpy.random.default_rng(seed)
    pixels = numpy.asarray(image.convert("RGB")).astype(float)
    height, width = pixels.shape[:2]
    light = numpy.linspace(1.0, 0.78, width)[None, :, None] * numpy.linspace(1.0, 0.88, height)[:, None, None]
    pixels = pixels * light + rng.normal(0, 6, pixels.shape)
    out = Image.fromarray(numpy.clip(pixels, 0, 255).astype("uint8"))
    return out.filter(ImageFilter.GaussianBlur(0.8))


def main():
    recipe = json.load(sys.stdin)
    image = Image.new("RGB", (recipe["width"], recipe["height"]), recipe.get("background", "white"))
    draw = ImageDraw.Draw(image)
    for box in recipe.get("boxes", []):
        if "texture" in box:
            image.paste(texture(box["width"], box["height"], box["texture"]), (box["x"], box["y"]))
            continue
        draw.rectangle((box["x"], box["y"], box["x"] + box["width"] - 1, box["y"] + box["height"] - 1),
                       fill=box.get("color", "black"))
    for icon in recipe.get("icons", []):
        # A small outlined picture as an interface draws beside its text: a ring with a bar
        # through it, a square with a cross, or a square holding a ring.
        x, y, n, colour = icon["x"], icon["y"], icon["size"], icon.get("color", "black")
        stroke = max(1, n // 11)
        if icon["kind"] == "ring":
            draw.ellipse((x, y, x + n, y + n), outline=colour, width=stroke)
            draw.line((x + n // 2, y + n // 4, x + n // 2, y + 3 * n // 4), fill=colour, width=stroke)
        elif icon["kind"] == "cross":
            draw.rectangle((x, y, x + n, y + n), outline=colour, width=stroke)
            draw.line((x + n // 4, y + n // 2, x + 3 * n // 4, y + n // 2), fill=colour, width=stroke)
            draw.line((x + n // 2, y + n // 4, x + n // 2, y + 3 * n // 4), fill=colour, width=stroke)
        else:
            draw.rectangle((x, y, x + n, y + n), outline=colour, width=stroke)
            draw.ellipse((x + n // 4, y + n // 4, x + 3 * n // 4, y + 3 * n // 4), outline=colour, width=stroke)
    fonts = {}
    for line in recipe.get("lines", []):
        size = line.get("size", 32)
        bold = bool(line.get("bold", False))
        mono = bool(line.get("mono", False))
        mono_cjk = bool(line.get("monoCJK", False))
        sans = bool(line.get("sans", False))
        key = (size, bold, mono, mono_cjk, sans)
        if key not in fonts:
            if sans:
                fonts[key] = ImageFont.truetype(FONT_SANS, size)
            elif mono_cjk:
                fonts[key] = ImageFont.truetype(FONT_BOLD if bold else FONT, size, index=FONT_INDEX_MONO_KR)
            elif mono:
                fonts[key] = ImageFont.truetype(FONT_MONO, size)
            else:
                fonts[key] = ImageFont.truetype(FONT_BOLD if bold else FONT, size, index=FONT_INDEX_KR)
        draw.text((line["x"], line["y"]), line["text"], font=fonts[key],
                  fill=line.get("color", recipe.get("color", "black")))
        line["font"] = fonts[key]
    if "camera" in recipe:
        image = photographed(image, recipe["camera"])
    measured = []
    for m in recipe.get("measure", []):
        line = recipe["lines"][m["line"]]
        at = line["text"].index(m["find"])
        x = line["x"] + line["font"].getlength(line["text"][:at])
        left, top, right, bottom = line["font"].getbbox(m["find"] if m.get("whole") else line["text"][at])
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
