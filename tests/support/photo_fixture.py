#!/usr/bin/python3
"""Writes a test photo: python3 photo_fixture.py OUT RECIPE_JSON.

RECIPE keys (all optional): source (an image to start from), width, height, grey (a flat level),
scene ("chessboard": a calibration board seen at a slant; "quadrants": red, green, blue and
yellow quarters from the top left; "fish": a striped fish with an eye and
fins in water),
pattern (true: a sharp checker and bars scene), blur (Gaussian radius), shift (pixels moved
right), noise (the spread of grey camera noise added, as a sensor gives every photo), crop (fraction kept around the centre), region ([left, top, right, bottom] of the source
kept, before the resize to width and height), patches ([[left, top, right, bottom, x, y], ...]:
boxes filled with the colour at (x, y), softened by a 1-px blur, before the resize), canvas ([width, height, x, y]: the photo pasted at
(x, y) on a plain grey canvas of that size, last), orientation (1-8: the picture is stored turned
or mirrored the way a phone or scanner stores it, with that EXIF Orientation saying how to show
it upright), quality, exif {DateTimeOriginal, OffsetTimeOriginal, DateTime, Make, Model}. The
format follows OUT's extension."""
import json
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter

out, recipe = sys.argv[1], json.loads(sys.argv[2])
w, h = recipe.get("width", 640), recipe.get("height", 480)
if "source" in recipe:
    img = Image.open(recipe["source"]).convert("RGB")
    if "patches" in recipe:
        d = ImageDraw.Draw(img)
        for left, top, right, bottom, x, y in recipe["patches"]:
            d.rectangle([left, top, right, bottom], fill=img.getpixel((x, y)))
        img = img.filter(ImageFilter.GaussianBlur(1))
    if "region" in recipe:
        img = img.crop(tuple(recipe["region"]))
    if "width" in recipe:
        img = img.resize((w, h))
elif recipe.get("scene") == "chessboard":
    img = Image.new("RGB", (w, h), (170, 165, 150))
    d = ImageDraw.Draw(img)
    rows, cols = 7, 10
    # A board tilted away from the camera: the far rows narrower and shorter.
    def at(r, c):
        t = r / rows
        left, right = w * (0.12 + 0.08 * t), w * (0.88 - 0.08 * t)
        return (left + (right - left) * c / cols, h * 0.12 + h * 0.76 * (t * (0.8 + 0.2 * t)))
    d.polygon([at(0, 0), at(0, cols), at(rows, cols), at(rows, 0)], fill=(245, 245, 240))
    for r in range(rows):
        for c in range(cols):
            if (r + c) % 2 == 0:
                d.polygon([at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r + 1, c)], fill=(20, 20, 25))
elif recipe.get("scene") == "quadrants":
    # Red, green, blue and yellow from the top left in reading order: shows any turn or mirror.
    img = Image.new("RGB", (w, h), (230, 30, 30))
    d = ImageDraw.Draw(img)
    d.rectangle([w // 2, 0, w, h // 2], fill=(30, 200, 30))
    d.rectangle([0, h // 2, w // 2, h], fill=(30, 30, 220))
    d.rectangle([w // 2, h // 2, w, h], fill=(230, 220, 30))
elif recipe.get("scene") == "fish":
    img = Image.new("RGB", (w, h), (30, 90, 140))
    d = ImageDraw.Draw(img)
    for y in range(0, h, 6):
        d.line([(0, y), (w, y)], fill=(30, 90 + (y * 40) // h, 140 + (y * 60) // h), width=6)
    cx, cy, rx, ry = w * 0.45, h * 0.5, w * 0.28, h * 0.2
    d.polygon([(cx + rx * 0.8, cy), (cx + rx * 1.5, cy - ry * 1.1), (cx + rx * 1.5, cy + ry * 1.1)], fill=(230, 120, 30))
    d.ellipse([cx - rx, cy - ry, cx + rx, cy + ry], fill=(240, 140, 40))
    for k in range(1, 4):
        x = cx - rx + rx * 0.5 * k
        d.line([(x, cy - ry * 0.9), (x + rx * 0.1, cy + ry * 0.9)], fill=(250, 250, 245), width=max(2, w // 60))
    d.polygon([(cx - rx * 0.1, cy - ry), (cx + rx * 0.3, cy - ry * 1.6), (cx + rx * 0.4, cy - ry * 0.9)], fill=(220, 110, 30))
    ex, ey, er = cx - rx * 0.65, cy - ry * 0.25, min(w, h) * 0.03
    d.ellipse([ex - er, ey - er, ex + er, ey + er], fill=(250, 250, 250))
    d.ellipse([ex - er / 2, ey - er / 2, ex + er / 2, ey + er / 2], fill=(10, 10, 10))
    d.arc([cx - rx * 1.05, cy - ry * 0.2, cx - rx * 0.75, cy + ry * 0.3], 0, 180, fill=(120, 50, 20), width=3)
elif "grey" in recipe:
    img = Image.new("RGB", (w, h), (recipe["grey"],) * 3)
else:
    img = Image.new("RGB", (w, h), (90, 120, 160))
    d = ImageDraw.Draw(img)
    seed = recipe.get("seed", 1)
    for i in range(0, w, 40):
        for j in range(0, h, 40):
            if ((i // 40) + (j // 40) + seed) % 3 == 0:
                d.rectangle([i, j, i + 39, j + 39], fill=((i * seed) % 256, (j * 3) % 256, 200))
    d.ellipse([w // 4, h // 4, w // 2, h // 2], fill=(240, 220, 30))
if "crop" in recipe:
    k = recipe["crop"]
    cw, ch = int(img.width * k), int(img.height * k)
    left, top = (img.width - cw) // 2, (img.height - ch) // 2
    img = img.crop((left, top, left + cw, top + ch)).resize((img.width, img.height))
if "shift" in recipe:
    s = recipe["shift"]
    moved = Image.new("RGB", img.size, (0, 0, 0))
    moved.paste(img, (s, 0))
    img = moved
if "blur" in recipe:
    img = img.filter(ImageFilter.GaussianBlur(recipe["blur"]))
if "noise" in recipe:
    # Seeded, so a photo is the same on every run (PIL's effect_noise is not).
    rng, spread = random.Random(recipe.get("seed", 1)), recipe["noise"]
    levels = bytes(max(0, min(255, round(128 + spread * (rng.random() + rng.random() + rng.random() - 1.5) * 2)))
                   for _ in range(img.width * img.height))
    img = ImageChops.add(img, Image.frombytes("L", img.size, levels).convert("RGB"), 1.0, -128)
if "canvas" in recipe:
    cw, ch, cx, cy = recipe["canvas"]
    canvas = Image.new("RGB", (cw, ch), (200, 200, 200))
    canvas.paste(img, (cx, cy))
    img = canvas

kwargs = {}
exif = Image.Exif()
if "orientation" in recipe:
    # The stored pixels are the upright picture undone by the turn its Orientation asks a viewer to make.
    T = Image.Transpose
    undo = {2: T.FLIP_LEFT_RIGHT, 3: T.ROTATE_180, 4: T.FLIP_TOP_BOTTOM, 5: T.TRANSPOSE, 6: T.ROTATE_90,
            7: T.TRANSVERSE, 8: T.ROTATE_270}
    if recipe["orientation"] in undo:
        img = img.transpose(undo[recipe["orientation"]])
    exif[0x0112] = recipe["orientation"]
    kwargs["exif"] = exif
if "exif" in recipe:
    tags = {"Make": 0x010F, "Model": 0x0110, "DateTime": 0x0132}
    photo = {"DateTimeOriginal": 0x9003, "OffsetTimeOriginal": 0x9011}
    for k, v in recipe["exif"].items():
        if k in tags:
            exif[tags[k]] = v
    ifd = {photo[k]: v for k, v in recipe["exif"].items() if k in photo}
    if ifd:
        exif[0x8769] = ifd
    kwargs["exif"] = exif
if out.lower().endswith((".tif", ".tiff")) and "exif" in kwargs:
    kwargs["tiffinfo"] = kwargs.pop("exif")
if out.lower().endswith((".jpg", ".jpeg")):
    kwargs["quality"] = recipe.get("quality", 92)
img.save(out, **kwargs)
