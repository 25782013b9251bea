#!/usr/bin/env python3
"""table_ask beside SQLite on generated tables: how many questions each answers exactly.

Tables are generated from a fixed seed (daily weather with Korean headers, cars, Korean orders,
and public-data shapes: KMA weather with units in its headers and blank dry days, subway boardings
by station, passengers with a 0/1 column, restaurant tips with Yes/No). Each question comes with the SQL that answers it; SQLite (Python's sqlite3 module)
gives the reference answer, and `yelto mcp` answers the same question through one tools/call.
An answer is exact when its result rows equal SQLite's (numbers compared to six decimals); a
question the tool cannot answer must be refused, and a refusal of an answerable question counts
as honest, not exact; any other answer is a confident wrong one. Prints the counts and both wall-clock times.

Usage: ask_accuracy.py YELTO [SEED]
"""

import csv
import json
import os
import random
import sqlite3
import subprocess
import sys
import tempfile
import time
from datetime import date, timedelta


def weather(rng):
    rows = []
    day = date(2013, 1, 1)
    while day <= date(2015, 12, 31):
        season = [0, 1, 4, 10, 16, 21, 25, 26, 21, 14, 7, 2][day.month - 1]
        high = round(season + 5 + rng.uniform(-6, 6), 1)
        low = round(high - rng.uniform(4, 12), 1)
        rain = round(rng.choice([0, 0, 0, 0, rng.uniform(0.1, 40)]), 1)
        kind = "rain" if rain > 5 else ("drizzle" if rain > 0 else rng.choice(["sun", "sun", "fog"]))
        if low < -2 and rain > 0:
            kind = "snow"
        rows.append([day.isoformat(), rain, high, low, round(rng.uniform(0.5, 9), 1), kind])
        day += timedelta(days=1)
    return ["날짜", "강수량", "최고기온", "최저기온", "풍속", "날씨"], rows


def cars(rng):
    makers = ["chevrolet", "ford", "toyota", "datsun", "audi", "volkswagen", "mazda", "buick", "fiat", "honda"]
    origin = {"chevrolet": "USA", "ford": "USA", "buick": "USA", "toyota": "Japan", "datsun": "Japan",
              "mazda": "Japan", "honda": "Japan", "audi": "Europe", "volkswagen": "Europe", "fiat": "Europe"}
    rows = []
    for i in range(400):
        maker = rng.choice(makers)
        cylinders = rng.choice([4, 4, 4, 6, 6, 8, 8] + ([3, 5] if i % 40 == 0 else []))
        weight = int(1600 + 380 * cylinders + rng.uniform(-300, 300))
        horsepower = int(40 + 14 * cylinders + rng.uniform(-15, 25))
        rows.append([f"{maker} model {i}", round(rng.uniform(10, 45), 1), cylinders, 70 + 30 * cylinders,
                     horsepower, weight, round(rng.uniform(8, 24), 1), f"19{70 + i % 13}-01-01", origin[maker]])
    return ["Name", "Miles_per_Gallon", "Cylinders", "Displacement", "Horsepower", "Weight_in_lbs",
            "Acceleration", "Year", "Origin"], rows


def orders(rng):
    regions = ["서울"] * 6 + ["부산"] * 4 + ["대구"] * 3 + ["광주"] * 2 + ["대전"]
    products = {"사과": 1200, "배": 2500, "포도": 5000, "귤": 800, "수박": 15000, "참외": 3000, "딸기": 7000,
                "복숭아": 4000, "자두": 2000, "감": 1500}
    rows = []
    day = date(2024, 1, 1)
    for i in range(2000):
        product = rng.choice(list(products))
        quantity = rng.randint(1, 30)
        note = rng.choice(["", "", "", "", "긴급", "반품", "재주문"])
        rows.append([(day + timedelta(days=i // 6)).isoformat(), rng.choice(regions), product, quantity,
                     products[product], quantity * products[product], note])
    return ["주문일", "지역", "상품", "수량", "단가", "매출", "비고"], rows


def kma(rng):
    """Daily weather as the KMA publishes it: units in the headers, a station code, and a blank
    precipitation cell on a dry day."""
    rows = []
    day = date(2000, 1, 1)
    while day <= date(2001, 12, 31):
        season = [-2, 0, 5, 12, 17, 22, 25, 26, 21, 14, 7, 0][day.month - 1]
        mean = round(season + rng.uniform(-4, 4), 1)
        low = round(mean - rng.uniform(2, 6), 1)
        high = round(mean + rng.uniform(2, 7), 1)
        rain = None if rng.random() < 0.6 else round(rng.uniform(0, 80), 1)
        rows.append([day.isoformat(), 108, mean, low, high, rain])
        day += timedelta(days=1)
    return ["날짜", "지점", "평균기온(℃)", "최저기온(℃)", "최고기온(℃)", "강수량(mm)"], rows


def subway(rng):
    stations = ["강남", "서울역", "역삼", "홍대입구", "잠실", "신림"]
    rows = []
    for d in range(31):
        for i, name in enumerate(stations):
            rows.append([(date(2019, 1, 1) + timedelta(days=d)).isoformat(), name,
                         rng.randint(20000, 60000) + 15000 * (i == 0), rng.randint(1000, 9000)])
    return ["날짜", "역명", "유임승차", "무임승차"], rows


def passengers(rng):
    rows = []
    for _ in range(300):
        who = rng.choice(["man", "man", "woman", "child"])
        klass = rng.choice(["First", "Second", "Third", "Third"])
        survived = int(rng.random() < (0.2 if who == "man" else 0.7))
        rows.append([who, klass, survived, "yes" if survived else "no"])
    return ["who", "class", "survived", "alive"], rows


def tips(rng):
    rows = []
    for _ in range(240):
        bill = round(rng.uniform(3, 50), 2)
        rows.append([bill, round(bill * rng.uniform(0.08, 0.25), 2), rng.choice(["Yes", "No", "No"]),
                     rng.choice(["Thur", "Fri", "Sat", "Sun"])])
    return ["total_bill", "tip", "smoker", "day"], rows


# (table, question, SQL or None when the tool must refuse)
QUESTIONS = [
    ("weather", "2014년 7월 최고기온 평균", "SELECT avg(최고기온) FROM t WHERE 날짜 LIKE '2014-07%'"),
    ("weather", "2015년 1월 최저기온 평균", "SELECT avg(최저기온) FROM t WHERE 날짜 LIKE '2015-01%'"),
    ("weather", "2014년 강수량 합계", "SELECT sum(강수량) FROM t WHERE 날짜 LIKE '2014%'"),
    ("weather", "최고기온이 30 이상인 날 수", "SELECT count(*) FROM t WHERE 최고기온 >= 30"),
    ("weather", "날씨가 rain인 날 수", "SELECT count(*) FROM t WHERE 날씨 = 'rain'"),
    ("weather", "날씨가 snow인 날은 몇 개", "SELECT count(*) FROM t WHERE 날씨 = 'snow'"),
    ("weather", "최저기온이 가장 낮은 날",
     "SELECT 날짜, 최저기온 FROM t WHERE 최저기온 = (SELECT min(최저기온) FROM t)"),
    ("weather", "풍속이 가장 높은 날",
     "SELECT 날짜, 풍속 FROM t WHERE 풍속 = (SELECT max(풍속) FROM t)"),
    ("weather", "최고기온의 최댓값", "SELECT max(최고기온) FROM t"),
    ("weather", "날씨는 몇 종류?", "SELECT count(DISTINCT 날씨) FROM t"),
    ("weather", "강수량과 풍속의 상관계수", None),
    ("weather", "what is the weather in Seoul", None),
    ("cars", "average Weight_in_lbs for cars with 8 Cylinders", "SELECT avg(Weight_in_lbs) FROM t WHERE Cylinders = 8"),
    ("cars", "Cylinders가 4인 차의 평균 Horsepower", "SELECT avg(Horsepower) FROM t WHERE Cylinders = 4"),
    ("cars", "how many cars with 6 Cylinders", "SELECT count(*) FROM t WHERE Cylinders = 6"),
    ("cars", "count of cars by Cylinders", "SELECT Cylinders, count(*) FROM t GROUP BY Cylinders"),
    ("cars", "how many kinds of Origin", "SELECT count(DISTINCT Origin) FROM t"),
    ("cars", "max Horsepower", "SELECT max(Horsepower) FROM t"),
    ("cars", "average Horsepower by Origin", "SELECT Origin, avg(Horsepower) FROM t GROUP BY Origin"),
    ("cars", "median Weight_in_lbs", None),
    ("orders", "상품은 몇 종류?", "SELECT count(DISTINCT 상품) FROM t"),
    ("orders", "주문이 가장 적은 지역",
     "SELECT 지역, n FROM (SELECT 지역, count(*) n FROM t GROUP BY 지역) "
     "WHERE n = (SELECT min(c) FROM (SELECT count(*) c FROM t GROUP BY 지역))"),
    ("orders", "주문이 가장 많은 지역",
     "SELECT 지역, n FROM (SELECT 지역, count(*) n FROM t GROUP BY 지역) "
     "WHERE n = (SELECT max(c) FROM (SELECT count(*) c FROM t GROUP BY 지역))"),
    ("orders", "매출이 50000 이상인 주문 수", "SELECT count(*) FROM t WHERE 매출 >= 50000"),
    ("orders", "비고가 있는 주문 수", "SELECT count(*) FROM t WHERE 비고 <> ''"),
    ("orders", "서울 매출 합계", "SELECT sum(매출) FROM t WHERE 지역 = '서울'"),
    ("orders", "지역별 매출 합계", "SELECT 지역, sum(매출) FROM t GROUP BY 지역"),
    ("orders", "수량이 20 이상인 주문은 몇 건", "SELECT count(*) FROM t WHERE 수량 >= 20"),
    # Wordings no test here was written for.
    ("weather", "2014년 최고기온이 30 이상인 날 수",
     "SELECT count(*) FROM t WHERE 날짜 LIKE '2014%' AND 최고기온 >= 30"),
    ("weather", "2015년 월별 강수량 합계",
     "SELECT substr(날짜, 1, 7), sum(강수량) FROM t WHERE 날짜 LIKE '2015%' GROUP BY 1"),
    ("weather", "날씨별 평균 풍속", "SELECT 날씨, avg(풍속) FROM t GROUP BY 날씨"),
    ("cars", "average Miles_per_Gallon of Japan cars", "SELECT avg(Miles_per_Gallon) FROM t WHERE Origin = 'Japan'"),
    ("cars", "Europe 차의 Horsepower 최대", "SELECT max(Horsepower) FROM t WHERE Origin = 'Europe'"),
    ("orders", "부산 수량 합계", "SELECT sum(수량) FROM t WHERE 지역 = '부산'"),
    ("orders", "2024년 1월 서울 매출 합계", "SELECT sum(매출) FROM t WHERE 주문일 LIKE '2024-01%' AND 지역 = '서울'"),
    ("orders", "상품별 주문 수", "SELECT 상품, count(*) FROM t GROUP BY 상품"),
    # Public-data shapes: units in headers, blank cells, station names with 역, 0/1 and yes/no.
    ("kma", "2000년 8월 평균기온 평균", "SELECT avg(\"평균기온(℃)\") FROM t WHERE 날짜 LIKE '2000-08%'"),
    ("kma", "2001년 1월 1일 최저기온 평균", "SELECT avg(\"최저기온(℃)\") FROM t WHERE 날짜 = '2001-01-01'"),
    ("kma", "2000년 강수량 합계", "SELECT sum(\"강수량(mm)\") FROM t WHERE 날짜 LIKE '2000%'"),
    ("kma", "강수량이 1 미만인 날 수", "SELECT count(*) FROM t WHERE \"강수량(mm)\" < 1"),
    ("kma", "강수량 상위 3일",
     # Rows that tie with the third are shown with it.
     "SELECT 날짜, \"강수량(mm)\" FROM t WHERE \"강수량(mm)\" >= (SELECT \"강수량(mm)\" FROM t "
     "WHERE \"강수량(mm)\" IS NOT NULL ORDER BY 1 DESC LIMIT 1 OFFSET 2)"),
    ("kma", "최고기온이 가장 높은 날",
     "SELECT 날짜, \"최고기온(℃)\" FROM t WHERE \"최고기온(℃)\" = (SELECT max(\"최고기온(℃)\") FROM t)"),
    ("subway", "강남역 유임승차 합계", "SELECT sum(유임승차) FROM t WHERE 역명 = '강남'"),
    ("subway", "서울역 무임승차 합계", "SELECT sum(무임승차) FROM t WHERE 역명 = '서울역'"),
    ("subway", "2019년 1월 2일 유임승차 합계", "SELECT sum(유임승차) FROM t WHERE 날짜 = '2019-01-02'"),
    ("subway", "유임승차가 가장 많은 역",
     "SELECT 역명, sum(유임승차) s FROM t GROUP BY 역명 ORDER BY s DESC LIMIT 1"),
    ("passengers", "how many passengers survived", "SELECT count(*) FROM t WHERE survived = 1"),
    ("passengers", "how many survived in First class", "SELECT count(*) FROM t WHERE survived = 1 AND class = 'First'"),
    ("tips", "how many smokers", "SELECT count(*) FROM t WHERE smoker = 'Yes'"),
    ("tips", "average tip by day", "SELECT day, avg(tip) FROM t GROUP BY day"),
]


def normal(cell):
    try:
        return ("n", round(float(cell), 6))
    except (TypeError, ValueError):
        return ("s", "" if cell is None else str(cell))


def rows_of(rows):
    return sorted(tuple(normal(c) for c in row) for row in rows)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    yelto = sys.argv[1]
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 72)
    scratch = tempfile.mkdtemp(prefix="yelto-ask-bench.")
    tables = {"weather": weather(rng), "cars": cars(rng), "orders": orders(rng), "kma": kma(rng),
              "subway": subway(rng), "passengers": passengers(rng), "tips": tips(rng)}
    paths = {}
    for name, (header, rows) in tables.items():
        paths[name] = os.path.join(scratch, name + ".csv")
        with open(paths[name], "w", newline="", encoding="utf-8") as f:
            writer = csv.writer(f)
            writer.writerow(header)
            writer.writerows(rows)

    started = time.perf_counter()
    reference = []
    for table, _, sql in QUESTIONS:
        if sql is None:
            reference.append(None)
            continue
        header, rows = tables[table]
        db = sqlite3.connect(":memory:")
        db.execute("CREATE TABLE t (" + ", ".join(f'"{h}"' for h in header) + ")")
        db.executemany("INSERT INTO t VALUES (" + ",".join("?" * len(header)) + ")", rows)
        reference.append(rows_of(db.execute(sql).fetchall()))
        db.close()
    sqlite_seconds = time.perf_counter() - started

    lines = []
    for i, (table, question, _) in enumerate(QUESTIONS):
        lines.append(json.dumps({"jsonrpc": "2.0", "id": i, "method": "tools/call", "params": {
            "name": "table_ask", "arguments": {"path": paths[table], "question": question, "format": "json",
                                               "max_rows": 1000}}}, ensure_ascii=False))
    started = time.perf_counter()
    env = dict(os.environ, YELTO_DATA_DIR=os.path.join(scratch, "data"))
    out = subprocess.run([yelto, "mcp", "--no-warmup"], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, env=env, timeout=600).stdout
    yelto_seconds = time.perf_counter() - started
    replies = {}
    for line in out.splitlines():
        reply = json.loads(line)
        replies[reply.get("id")] = reply.get("result", {}).get("structuredContent", {})

    exact = honest = wrong = 0
    answerable = sum(1 for r in reference if r is not None)
    for i, (table, question, _) in enumerate(QUESTIONS):
        got = replies.get(i, {})
        expected = reference[i]
        refused = "cannot" in got
        if expected is None:
            verdict = "refused (right)" if refused else "ANSWERED"
            honest += refused
            wrong += not refused
        elif refused:
            verdict = "refused"
            honest += 1
        else:
            ours = rows_of(got.get("result", {}).get("rows", []))
            if ours == expected:
                verdict = "exact"
                exact += 1
            else:
                verdict = "WRONG"
                wrong += 1
        print(f"{verdict:16} {table:8} {question}")
    print(f"sqlite3:   {answerable}/{answerable} exact (reference), {sqlite_seconds:.2f}s")
    print(f"table_ask: {exact}/{answerable} exact, {honest} refused of {len(QUESTIONS)}, "
          f"{wrong} wrong, {yelto_seconds:.2f}s ({yelto_seconds / max(sqlite_seconds, 1e-9):.1f}x sqlite3's time)")
    for name in paths.values():
        os.remove(name)


if __name__ == "__main__":
    main()
