#!/usr/bin/python3
"""Writes a test photo: python3 photo_fixture.py OUT RECIPE_JSON.

RECIPE keys (all optional): source (an image to start from), width, height, grey (a flat level),
pattern (true: a sharp checker and bars scene), blur (Gaussian radius), shift (pixels moved
right), crop (fraction kept around the centre), region ([left, top, right, bottom] of the source
kept, before the resize to width and height), canvas ([width, height, x, y]: the photo pasted at
(x, y) on a plain grey canvas of that size, last), quality, exif {DateTimeOriginal,
OffsetTimeOriginal, DateTime, Make, Model}. The format follows OUT's extension."""
import json
import sys

from PIL import Image, ImageDraw, ImageFilter

out, recipe = sys.argv[1], json.loads(sys.argv[2])
w, h = recipe.get("width", 640), recipe.get("height", 480)
if "source" in recipe:
    img = Image.open(recipe["source"]).convert("RGB")
    if "region" in recipe:
        img = img.crop(tuple(recipe["region"]))
    if "width" in recipe:
        img = img.resize((w, h))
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
if "canvas" in recipe:
    cw, ch, cx, cy = recipe["canvas"]
    canvas = Image.new("RGB", (cw, ch), (200, 200, 200))
    canvas.paste(img, (cx, cy))
    img = canvas

kwargs = {}
if "exif" in recipe:
    exif = Image.Exif()
    tags = {"Make": 0x010F, "Model": 0x0110, "DateTime": 0x0132}
    photo = {"DateTimeOriginal": 0x9003, "OffsetTimeOriginal": 0x9011}
    for k, v in recipe["exif"].items():
        if k in tags:
            exif[tags[k]] = v
    ifd = {photo[k]: v for k, v in recipe["exif"].items() if k in photo}
    if ifd:
        exif[0x8769] = ifd
    kwargs["exif"] = exif
if out.lower().endswith((".jpg", ".jpeg")):
    kwargs["quality"] = recipe.get("quality", 92)
img.save(out, **kwargs)
