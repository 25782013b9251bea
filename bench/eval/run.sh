#!/usr/bin/env bash
# bulk_label with 10 labels of 10 examples each and 10,000 generated items (Korean and English
# support messages) beside scikit-learn's TfidfVectorizer + NearestCentroid, fit and predict with
# the interpreter's start included: best wall seconds of RUNS, the ratio (goal at most 1x) and
# both accuracies against the generator's labels.
# Then accuracy and loo_accuracy on three generated sets (skewed English, Korean comments, short
# Korean reviews whose examples name other films) beside a nearest centroid, scikit-learn's
# TF-IDF character 2-4-grams + logistic regression and the majority class (quality.py).
# Usage: [RUNS=3] [ITEMS=10000] bench/eval/run.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
if ! /usr/bin/python3 -c 'import sklearn' 2>/dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends python3-sklearn >/dev/null
fi
bench_build label_bench
bin="$build/bench/eval/label_bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/yelto-label-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" "${ITEMS:-10000}" <<'PY'
import csv, json, random, sys
work, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(46)
topics = {
    "환불": ["환불", "취소", "결제", "돌려", "refund", "cancel", "charge", "money", "카드", "반품"],
    "배송": ["배송", "택배", "도착", "늦어", "delivery", "package", "shipping", "tracking", "출고", "운송장"],
    "계정": ["로그인", "비밀번호", "계정", "인증", "login", "password", "account", "reset", "아이디", "잠김"],
    "요금": ["요금", "청구서", "할인", "쿠폰", "invoice", "price", "discount", "bill", "포인트", "금액"],
    "오류": ["오류", "에러", "멈춤", "튕김", "error", "crash", "bug", "freeze", "화면", "재시작"],
    "설치": ["설치", "업데이트", "다운로드", "버전", "install", "update", "download", "version", "드라이버", "패치"],
    "보안": ["해킹", "피싱", "보안", "유출", "security", "phishing", "breach", "suspicious", "차단", "이상"],
    "제품": ["재고", "색상", "사이즈", "사양", "stock", "color", "size", "spec", "모델", "용량"],
    "칭찬": ["감사", "친절", "최고", "만족", "thanks", "great", "helpful", "awesome", "좋아요", "추천"],
    "해지": ["해지", "탈퇴", "구독", "중단", "unsubscribe", "terminate", "subscription", "close", "멤버십", "종료"],
}
filler = ["안녕하세요", "문의", "드립니다", "please", "help", "지금", "어제", "오늘", "정말", "the", "my", "is",
          "빨리", "확인", "부탁", "요청", "with", "about", "좀", "해주세요"]
names = list(topics)
def sentence(label):
    words = [rng.choice(topics[label]) for _ in range(rng.randint(2, 4))]
    if rng.random() < 0.3:
        words.append(rng.choice(topics[rng.choice(names)]))
    words += [rng.choice(filler) for _ in range(rng.randint(2, 5))]
    rng.shuffle(words)
    return " ".join(words)
labels = [{"name": n, "examples": [sentence(n) for _ in range(10)]} for n in names]
json.dump(labels, open(f"{work}/labels.json", "w"), ensure_ascii=False)
truth = [rng.choice(names) for _ in range(count)]
with open(f"{work}/items.csv", "w", newline="") as f:
    w = csv.writer(f)
    w.writerow(["id", "text"])
    for i, t in enumerate(truth):
        w.writerow([i + 1, sentence(t)])
open(f"{work}/truth.txt", "w").write("\n".join(truth) + "\n")
PY

cat >"$work/peer.py" <<'PY'
import csv, json, sys
from sklearn.feature_extraction.text import TfidfVectorizer
from sklearn.neighbors import NearestCentroid
work = sys.argv[1]
labels = json.load(open(f"{work}/labels.json"))
texts = [e for l in labels for e in l["examples"]]
names = [l["name"] for l in labels for _ in l["examples"]]
items = [row["text"] for row in csv.DictReader(open(f"{work}/items.csv", newline=""))]
truth = open(f"{work}/truth.txt").read().split("\n")[:len(items)]
vectorizer = TfidfVectorizer()
model = NearestCentroid().fit(vectorizer.fit_transform(texts), names)
predicted = model.predict(vectorizer.transform(items))
right = sum(p == t for p, t in zip(predicted, truth))
print(f"accuracy {right / len(truth):.4f} ({len(items)} items)")
PY

. "$root/bench/support/measure.sh"

echo "bulk_label, 10 labels x 10 examples, ${ITEMS:-10000} items"
measure bulk_label "$bin" "$work/labels.json" "$work/items.csv" "$work/truth.txt"
measure sklearn /usr/bin/python3 "$work/peer.py" "$work"
awk -v a="$(cat "$work/last.bulk_label")" -v b="$(cat "$work/last.sklearn")" \
  'BEGIN{printf "  ratio %.2fx (goal at most 1x)\n", a / (b > 0 ? b : 0.01)}'

echo "bulk_label accuracy on skewed English, Korean comment and short Korean review sets, beside nearest centroid, TF-IDF char 2-4 + logistic regression and the majority class"
/usr/bin/python3 "$root/bench/eval/quality.py" "$bin" "$work" 2000
