# A generated chat export for timeline.sh: python3 timeline_export.py FILE
import datetime, random, sys
random.seed(5)
words = ["납품", "검수", "대금", "일정", "확인", "계약", "보고", "회의", "자료", "수정", "발송", "완료", "요청",
         "답변", "지연", "문제", "ok", "send", "check"]
start = datetime.date(2015, 1, 1)
lines, target = 0, 1_000_000
with open(sys.argv[1], "w") as f:
    i = 0
    while lines < target:
        # Each speaker speaks once a day: speaker i % 997 on day i // 997.
        day = start + datetime.timedelta(days=i // 997)
        who = "사람%03d" % (i % 997)
        h, m = random.randint(0, 23), random.randint(0, 59)
        body = " ".join(random.choice(words) for _ in range(random.randint(4, 7)))
        form = i % 4
        if form == 0:
            line = "%s %02d:%02d %s: %s" % (day.isoformat(), h, m, who, body)
        elif form == 1:
            half = "오전" if h < 12 else "오후"
            line = "[%d.%02d.%02d %s %d:%02d] [%s]: %s" % (day.year, day.month, day.day, half, h % 12 or 12, m, who, body)
        elif form == 2:
            line = "%d년 %d월 %d일 %02d:%02d:%02d, %s : %s" % (day.year, day.month, day.day, h, m, random.randint(0, 59), who, body)
        else:
            line = "%d/%02d/%02d %s (메모): %s" % (day.year, day.month, day.day, who, body)
        f.write(line + "\n")
        lines += 1
        if lines < target and random.random() < 0.08:
            f.write("  " + " ".join(random.choice(words) for _ in range(6)) + "\n")
            lines += 1
        i += 1
