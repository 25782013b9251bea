#!/usr/bin/python3
"""Web-application pages for bench/ocr/ui.sh: a toolbar with a search field, badges, buttons in
dark, saturated and mid-grey colours with white labels, a table with a dark header and a
selected row, an alert, at 13, 14 and 16 px in a light and a dark theme; and a column of ten
buttons with white labels at 12 to 20 px. Writes NAME.html, NAME.txt (the text, a line per row)
and NAME.size (the window) into the folder named first."""
import os
import sys

from accuracy_pages import write_page

FONT = "'Noto Sans CJK KR'"


def app(theme, size):
    dark = theme == "dark"
    bg, fg = ("#1e1e1e", "#d4d4d4") if dark else ("#ffffff", "#212529")
    css = f"""body{{margin:0;background:{bg};color:{fg};font-family:{FONT};font-size:{size}px;line-height:1.5}}
.nav{{background:#212529;color:#fff;padding:10px 16px;display:flex;gap:24px;align-items:center}}
.nav input{{font:inherit;padding:4px 8px;border:0;border-radius:4px;width:260px;background:#fff;color:#333}}
.btn{{display:inline-block;padding:6px 12px;border-radius:6px;color:#fff;margin:6px 10px 6px 0}}
.badge{{display:inline-block;padding:2px 8px;border-radius:10px;color:#fff;font-size:{size - 2}px;margin-right:8px}}
table{{border-collapse:collapse;margin:12px 16px}} th{{background:#343a40;color:#fff;padding:6px 14px;text-align:left}}
td{{padding:6px 14px;border-bottom:1px solid #ccc}} .sel{{background:#0d6efd;color:#fff}}
.alert{{background:#f8d7da;color:#842029;padding:10px 16px;margin:12px 16px;border-radius:6px}}
.sec{{margin:12px 16px}}"""
    body = [
        "<div class='nav'><b>Yelto 콘솔</b><span>대시보드</span><span>Settings</span>"
        "<input value='검색어를 입력하세요'></div>",
        "<div class='sec'><span class='badge' style='background:#dc3545'>New</span>"
        "<span class='badge' style='background:#0d6efd'>3 알림</span>"
        "<span class='badge' style='background:#198754'>완료됨</span></div>",
        "<div class='sec'><span class='btn' style='background:#0d6efd'>저장</span>"
        "<span class='btn' style='background:#6c757d'>취소</span>"
        "<span class='btn' style='background:#198754'>Deploy now</span>"
        "<span class='btn' style='background:#dc3545'>계정 삭제</span></div>",
        "<table><tr><th>이름</th><th>상태</th><th>Amount</th></tr>"
        "<tr><td>김민수</td><td>Active</td><td>12,500원</td></tr>"
        "<tr class='sel'><td>이서연</td><td>대기 중</td><td>8,000원</td></tr>"
        "<tr><td>Park Jiho</td><td>Closed</td><td>31,200원</td></tr></table>",
        "<div class='alert'>결제에 실패했습니다. Card declined (code 51)</div>",
        "<div class='sec'>마지막 동기화: 2026-12-28 14:05 · Synced 1,204 files</div>",
    ]
    text = ["Yelto 콘솔 대시보드 Settings 검색어를 입력하세요", "New 3 알림 완료됨", "저장 취소 Deploy now 계정 삭제",
            "이름 상태 Amount", "김민수 Active 12,500원", "이서연 대기 중 8,000원", "Park Jiho Closed 31,200원",
            "결제에 실패했습니다. Card declined (code 51)", "마지막 동기화: 2026-12-28 14:05 · Synced 1,204 files"]
    return css, body, text, "720,420"


BUTTONS = [("저장하기 Save", "#808080"), ("Cancel 취소", "#767676"), ("다음 단계로 이동", "#6c757d"),
           ("Sign in with Google", "#28a745"), ("삭제 Delete", "#dc3545"), ("Download report", "#17a2b8"),
           ("Submit order now", "#007bff"), ("Retry 다시 시도", "#8a8a8a"), ("Learn more 자세히", "#9e9e9e")]


def buttons(size):
    css = f"""body{{margin:0;background:#fff;font-family:{FONT};font-size:{size}px;line-height:1.4}}
.b{{width:220px;margin:14px 10px;padding:7px 10px;color:#fff;border-radius:4px}}"""
    body = [f"<div class='b' style='background:{colour}'>{label}</div>" for label, colour in BUTTONS]
    return css, body, [label for label, _ in BUTTONS], f"300,{len(BUTTONS) * (size * 2 + 28) + 20}"


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pages = [(f"app-{size}-{theme}", app(theme, size)) for theme in ("light", "dark") for size in (13, 14, 16)]
    pages += [(f"buttons-{size}", buttons(size)) for size in (12, 14, 16, 20)]
    for name, (css, body, text, window) in pages:
        doc = f"<html><head><meta charset='utf-8'><style>{css}</style></head><body>{''.join(body)}</body></html>"
        write_page(out, name, doc, text, window)


if __name__ == "__main__":
    main()
