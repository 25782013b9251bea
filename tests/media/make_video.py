#!/usr/bin/python3
"""Makes a test video from pictures drawn with Pillow, assembled by ffmpeg.

Reads one JSON object on standard input:
  {"out": "/tmp/x/v.mp4", "width": 320, "height": 240, "hold": 1.0, "fps": 10, "rotate": 90,
   "frames": [{"bits": "<64 hex digits>"}, {"text": "Hello"}, {"left": "red", "right": "blue"}]}
Each frame is shown for "hold" seconds. "bits" draws a 16 x 16 grid of black and white cells,
white where the bit is set (top row first, most significant bit first), so a half-white grid
hashes to the same bits. "text" writes lines (split at "\\n") in "ink" (default black) on
"paper" (default white), so inverted screens of text hash far apart. "left"/"right"
fill the halves. "rotate" stores a display rotation (clockwise degrees) without re-encoding.
"""
import json
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"


def draw(recipe, width, height):
    image = Image.new("RGB", (width, height), recipe.get("paper", "white"))
    d = ImageDraw.Draw(image)
    if "bits" in recipe:
        bits = "".join(format(int(c, 16), "04b") for c in recipe["bits"])
        for i, bit in enumerate(bits):
            x, y = i % 16, i // 16
            box = (x * width // 16, y * height // 16, (x + 1) * width // 16 - 1, (y + 1) * height // 16 - 1)
            d.rectangle(box, fill="white" if bit == "1" else "black")
    elif "text" in recipe:
        font = ImageFont.truetype(FONT, recipe.get("size", 36), index=1)
        y = 30
        for line in recipe["text"].split("\n"):
            d.text((30, y), line, fill=recipe.get("ink", "black"), font=font)
            y += int(recipe.get("size", 36) * 1.6)
    else:
        d.rectangle((0, 0, width // 2 - 1, height - 1), fill=recipe["left"])
        d.rectangle((width // 2, 0, width - 1, height - 1), fill=recipe["right"])
    return image


def main():
    recipe = json.load(sys.stdin)
    width, height = recipe.get("width", 320), recipe.get("height", 240)
    with tempfile.TemporaryDirectory(prefix="yelto-video-") as work:
        for i, frame in enumerate(recipe["frames"]):
            draw(frame, width, height).save(os.path.join(work, "f%04d.png" % i))
        out = recipe["out"]
        encoded = out if "rotate" not in recipe else os.path.join(work, "plain" + os.path.splitext(out)[1])
        subprocess.run(["ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-framerate", "1/%s" % recipe.get("hold", 1.0),
                        "-i", os.path.join(work, "f%04d.png"), "-c:v", "libx264", "-preset", "ultrafast",
                        "-crf", "10", "-pix_fmt", "yuv420p", "-r", str(recipe.get("fps", 10)), encoded], check=True)
        if "rotate" in recipe:
            subprocess.run(["ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", encoded, "-c", "copy",
                            "-metadata:s:v:0", "rotate=%d" % recipe["rotate"], out], check=True)


if __name__ == "__main__":
    main()
