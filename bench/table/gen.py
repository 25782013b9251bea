# Writes a sales CSV of about SIZE megabytes: ISO dates, Korean regions and products, integer
# amounts, and a memo column whose cells often hold commas and so are quoted.
import random, sys

path, megabytes = sys.argv[1], float(sys.argv[2])
random.seed(20240101)
regions = ["서울", "부산", "대구", "인천", "광주", "대전", "울산", "세종", "경기", "강원", "충북", "충남", "전북", "전남", "경북", "경남", "제주"]
products = ["노트북", "모니터", "키보드", "마우스", "스피커", "헤드셋", "태블릿", "스마트폰", "충전기", "케이블", "프린터", "공유기"]
memos = ["", "", "정상", "\"반품, 교환\"", "\"배송 지연, 고객 문의\"", "할인", "\"묶음, 2개\"", "재고"]
target = int(megabytes * 1_000_000)
written = 0
with open(path, "w", encoding="utf-8", newline="") as out:
    header = "id,date,region,product,quantity,amount,memo\n"
    out.write(header)
    written += len(header.encode())
    i = 0
    lines = []
    while written < target:
        i += 1
        line = "%d,2024-%02d-%02d,%s,%s,%d,%d,%s\n" % (
            i, random.randint(1, 12), random.randint(1, 28), random.choice(regions), random.choice(products),
            random.randint(1, 20), random.randint(1000, 2_000_000), random.choice(memos))
        lines.append(line)
        written += len(line.encode())
        if len(lines) >= 10000:
            out.write("".join(lines))
            lines = []
    out.write("".join(lines))
