#!/usr/bin/python3
"""Writes the accuracy benchmark's pages into a folder: NAME.html, its text in reading order
(NAME.txt, one line per row of the page) and its window size (NAME.size, "W,H")."""
import html
import os
import sys

SIZES = [12, 14, 16]
THEMES = {
    "light": {"bg": "#ffffff", "fg": "#222222", "muted": "#555555", "term_bg": "#1e1e1e", "term_fg": "#d4d4d4"},
    "dark": {"bg": "#1e1e1e", "fg": "#d4d4d4", "muted": "#a0a0a0", "term_bg": "#0c0c0c", "term_fg": "#cccccc"},
}
SANS = '"Noto Sans CJK KR", sans-serif'
MONO = '"DejaVu Sans Mono", monospace'


def page(theme, size, body, width=820, height=520):
    t = THEMES[theme]
    style = f"""
body {{ margin: 0; padding: 32px 40px; font-family: {SANS}; font-size: {size}px; color: {t['fg']};
       background: {t['bg']}; width: {width - 80}px; }}
h1 {{ font-size: {round(size * 22 / 15)}px; font-weight: bold; margin: 0 0 {size}px; }}
p {{ margin: 0 0 {size}px; line-height: 1.6; word-break: keep-all; }}
.close {{ position: absolute; right: 30px; top: 28px; font-size: {round(size * 22 / 15)}px; }}
.grid {{ display: grid; grid-template-columns: {size * 9}px auto; row-gap: {size // 2}px; margin-bottom: {size}px; }}
.label {{ color: {t['muted']}; }}
pre {{ font-family: {MONO}; font-size: {size}px; line-height: 1.5; margin: 0 0 {size}px; }}
.term {{ background: {t['term_bg']}; color: {t['term_fg']}; padding: {size}px; border-radius: 6px; }}
"""
    doc = f'<!doctype html><html lang="ko"><head><meta charset="utf-8"><style>{style}</style></head><body>{body}</body></html>'
    return doc, f"{width},{height}"


def esc(s):
    return html.escape(s)


def order(size):
    rows = [("주문 번호", "2024-0815-3392"), ("결제 금액", "48,200원"), ("배송지", "서울특별시 마포구 월드컵로 12"),
            ("상태", "신청 완료"), ("수량", "1")]
    para = ("주문해 주셔서 감사합니다. 상품은 영업일 기준 2~3일 안에 발송됩니다. "
            "배송 지역과 날씨에 따라 도착이 조금 늦어지는 경우가 발생할 수 있습니다.")
    english = "Questions? Contact support@example.com or call 02-555-0199."
    grid = "".join(f'<div class="label">{esc(k)}</div><div>{esc(v)}</div>' for k, v in rows)
    body = (f'<div class="close">×</div><h1>주문이 완료되었습니다</h1><p>{esc(para)}</p>'
            f'<div class="grid">{grid}</div><div>{esc(english)}</div>')
    text = ["주문이 완료되었습니다 ×", para] + [f"{k} {v}" for k, v in rows] + [english]
    return body, text


def prose(size):
    korean = ("회의는 오후 세 시에 시작합니다. 발표 자료는 공유 폴더에 올려 두었으니 미리 읽어 주세요. "
              "서버 응답 시간이 지난주보다 두 배로 늘었고, 원인은 아직 찾는 중입니다.")
    english = ("The quarterly report is ready for review. Deployment finished without errors, "
               "and memory usage dropped by 12% after the fix was merged on Tuesday.")
    body = f"<h1>주간 업무 보고</h1><p>{esc(korean)}</p><p>{esc(english)}</p>"
    return body, ["주간 업무 보고", korean, english]


def grid(size):
    rows = [("이름", "김민준"), ("이메일", "minjun.kim@example.com"), ("전화", "010-2345-6789"),
            ("가입일", "2023년 3월 14일"), ("요금제", "프로 (월 9,900원)"), ("Status", "Active"), ("포인트", "7")]
    cells = "".join(f'<div class="label">{esc(k)}</div><div>{esc(v)}</div>' for k, v in rows)
    body = f'<h1>계정 정보</h1><div class="grid">{cells}</div>'
    return body, ["계정 정보"] + [f"{k} {v}" for k, v in rows]


def code(size):
    lines = ["def total_price(items, rate=0.1):",
             "    subtotal = sum(i.price * i.count for i in items)",
             "    tax = round(subtotal * rate, 2)",
             "    return subtotal + tax  # 세금 포함",
             "",
             "print(total_price(cart))"]
    body = f"<h1>예제 코드</h1><pre>{esc(chr(10).join(lines))}</pre><p>함수는 세금을 더한 합계를 돌려줍니다.</p>"
    return body, ["예제 코드"] + [l for l in lines if l] + ["함수는 세금을 더한 합계를 돌려줍니다."]


def terminal(size):
    lines = ["$ git status --short", " M src/platform/ocr_engine.cpp", "?? bench/ocr/accuracy.sh",
             "$ make test", "All 42 tests passed in 3.1 s"]
    body = (f"<h1>빌드 결과</h1><p>마지막 실행 결과입니다.</p>"
            f'<pre class="term">{esc(chr(10).join(lines))}</pre>')
    return body, ["빌드 결과", "마지막 실행 결과입니다."] + lines


KINDS = {"order": order, "prose": prose, "grid": grid, "code": code, "terminal": terminal}
# The order page also at the size users first met it at: a 15 px body and a 22 px title.
EXTRA_SIZES = {"order": [15]}


def write_page(out, name, doc, text, window):
    """NAME.html, NAME.txt (the text, a line per line of the page) and NAME.size (the window)."""
    path = os.path.join(out, name)
    with open(path + ".html", "w", encoding="utf-8") as f:
        f.write(doc)
    with open(path + ".txt", "w", encoding="utf-8") as f:
        f.write("\n".join(text) + "\n")
    with open(path + ".size", "w") as f:
        f.write(window + "\n")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for kind, make in KINDS.items():
        for size in sorted(SIZES + EXTRA_SIZES.get(kind, [])):
            for theme in THEMES:
                body, text = make(size)
                doc, window = page(theme, size, body)
                write_page(out, f"{kind}-{size}-{theme}", doc, text, window)


if __name__ == "__main__":
    main()
