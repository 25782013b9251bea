#!/usr/bin/python3
"""Writes PAGES generated pages (page00.png, ...) into a folder: Korean and English lines of 26 to 34 px
on 1 to 3 megapixels, the same every run. Usage: generated_pages.py FOLDER PAGES"""
import json, os, random, subprocess, sys
work, pages = sys.argv[1], int(sys.argv[2])
render = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support", "render_text.py")
rng = random.Random(7)
korean = ["회의는 오후 세 시에 시작합니다", "보고서 초안을 검토해 주세요", "배포 전에 테스트를 모두 통과했습니다",
          "다음 주 월요일까지 제출해야 합니다", "서버 응답 시간이 두 배로 늘었습니다", "새 기능은 설정 화면에 있습니다",
          "고객 문의가 어제보다 많습니다", "로그 파일에서 오류를 찾았습니다", "예산안은 이미 승인되었습니다"]
english = ["The quarterly report is ready for review", "Deployment finished without errors",
           "Please update the configuration file", "Memory usage dropped after the fix",
           "All tests passed on the build server", "Customer feedback was mostly positive",
           "The meeting moved to Thursday afternoon", "Backups run every night at two"]
sizes = [(1200, 900), (1400, 1000), (1600, 1200), (1800, 1300), (2000, 1500)]
for i in range(pages):
    w, h = sizes[i % len(sizes)]
    size = rng.choice([26, 30, 34])
    lines, y = [], 40
    while y + size * 2 < h:
        text = rng.choice(korean if (y // (size * 2)) % 2 == 0 else english)
        lines.append({"text": text, "x": 60, "y": y, "size": size})
        y += int(size * 2.2)
    spec = {"out": f"{work}/page{i:02d}.png", "width": w, "height": h, "lines": lines}
    subprocess.run(["/usr/bin/python3", render], input=json.dumps(spec), text=True, check=True)
