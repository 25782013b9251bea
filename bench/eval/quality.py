# bulk_label's accuracy beside baselines on generated sets that behave like real ones: a skewed
# two-label English set (about 87 % "ham" short messages, 13 % "spam"), a three-label Korean set
# of shop comments (칭찬 50 %, 불만 30 %, 문의 20 %, words carrying particles) and short Korean
# movie reviews (긍정 55 %, 부정 45 %) whose examples name other films than the items. The same
# few examples per label feed every method; the baselines are the majority class, a TF-IDF
# nearest centroid over words (cosine to each label's mean vector, written here) and, where
# scikit-learn is installed, TF-IDF over character 2-4-grams with logistic regression. Also shows
# whether bulk_label's loo_accuracy range holds its real accuracy.
# Usage: quality.py LABEL_BENCH SCRATCH_DIR [ITEMS]
import csv, json, math, os, random, re, subprocess, sys
from collections import Counter

bench, work = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 2000

HAM = ("ok see you later home tonight lunch call me when get sorry love going now tomorrow work dinner miss meet "
       "haha good night morning class bus wait done text pick mum sure fine thanks sleep coming movie where are "
       "just got back yeah gonna dunno watching feel lor already da wat come out").split()
SPAM = ("free win won prize claim call txt cash urgent reply mobile award guaranteed now stop offer ringtone "
        "voucher selected customer draw entry 150p nokia chat weekly £1000 code contact service landline "
        "valid expires bonus tone holiday").split()
SHARED = "call now text u ur you your to get a the for is on".split()


def english(rng, label):
    own, other = (HAM, SPAM) if label == "ham" else (SPAM, HAM)
    words = []
    for _ in range(rng.randint(4, 14)):
        r = rng.random()
        words.append(rng.choice(own if r < 0.6 else SHARED if r < 0.92 else other))
    return " ".join(words)


KO = {
    "칭찬": ["좋아요", "만족", "최고", "친절", "추천", "빠르", "예쁘", "튼튼", "재구매", "감사"],
    "불만": ["별로", "실망", "늦", "불친절", "환불", "고장", "최악", "느리", "파손", "짜증"],
    "문의": ["언제", "어떻게", "가능한가요", "궁금", "문의", "재입고", "교환", "알려주세요", "되나요", "있나요"],
}
NOUNS = ["배송", "포장", "가격", "제품", "색상", "사이즈", "상품", "주문", "기사님", "상담"]
PARTICLES = ["", "이", "가", "은", "는", "도", "을", "를", "의", "에", "에서", "으로"]
ENDINGS = ["", "요", "네요", "어요", "습니다", "해요", "했어요", "합니다"]


def korean(rng, label):
    words = []
    for _ in range(rng.randint(3, 8)):
        r = rng.random()
        if r < 0.45:
            words.append(rng.choice(NOUNS) + rng.choice(PARTICLES))
        elif r < 0.9:
            words.append(rng.choice(KO[label]) + rng.choice(ENDINGS))
        else:
            words.append(rng.choice(KO[rng.choice(list(KO))]) + rng.choice(ENDINGS))
    return " ".join(words)


# Short Korean movie reviews, as rated ones read (9-10 stars positive, 1-4 negative): two to six
# words, sentiment words with their endings, film nouns, slang and negated praise. The examples
# come from other films than the items (other nouns, other actors), as a user's own examples do.
REVIEW = {
    "긍정": ["재밌", "최고", "감동", "명작", "강추", "좋았", "웃겼", "대박", "볼만", "훌륭", "인생영화", "여운"],
    "부정": ["지루", "노잼", "별로", "최악", "실망", "아깝", "졸았", "유치", "뻔하", "어이없", "돈아깝", "시간낭비"],
}
REVIEW_ENDINGS = ["", "다", "어요", "네요", "음", "ㅋㅋ", "ㅠㅠ", "습니다", "던", "고", "!!", ".."]
REVIEW_SHARED = ["영화", "진짜", "너무", "그냥", "정말", "완전", "좀", "연기", "스토리", "배우", "결말", "ost"]
FILMS_EXAMPLES = ["괴물", "올드보이", "살인의추억", "베테랑", "극한직업", "기생충"]
FILMS_ITEMS = ["명량", "신과함께", "국제시장", "암살", "부산행", "택시운전사", "범죄도시", "서울의봄"]
NEGATED = ["안", "별로 안", "하나도 안"]


def review(rng, label, films):
    words = []
    for _ in range(rng.randint(2, 6)):
        r = rng.random()
        if r < 0.35:
            words.append(rng.choice(REVIEW[label]) + rng.choice(REVIEW_ENDINGS))
        elif r < 0.75:
            words.append(rng.choice(REVIEW_SHARED))
        elif r < 0.85:
            words.append(rng.choice(films))
        elif r < 0.93 and label == "부정":
            words.append(rng.choice(NEGATED) + " " + rng.choice(REVIEW["긍정"]) + rng.choice(REVIEW_ENDINGS))
        else:
            words.append(rng.choice(REVIEW["긍정" if label == "부정" else "부정"]) + rng.choice(REVIEW_ENDINGS))
    if not any(w.startswith(tuple(REVIEW[label])) for w in words):
        words.append(rng.choice(REVIEW[label]) + rng.choice(REVIEW_ENDINGS))
    return " ".join(words)


def review_examples(rng, label):
    return review(rng, label, FILMS_EXAMPLES)


def review_items(rng, label):
    return review(rng, label, FILMS_ITEMS)


SETS = (("English ham/spam", {"ham": 0.87, "spam": 0.13}, english, english),
        ("Korean comments", {"칭찬": 0.5, "불만": 0.3, "문의": 0.2}, korean, korean),
        ("Korean short reviews", {"긍정": 0.55, "부정": 0.45}, review_examples, review_items))


def tfidf_logistic(examples, items):
    """scikit-learn's TF-IDF over character 2-4-grams and logistic regression, or None without it."""
    try:
        from sklearn.feature_extraction.text import TfidfVectorizer
        from sklearn.linear_model import LogisticRegression
    except ImportError:
        return None
    vectorizer = TfidfVectorizer(analyzer="char_wb", ngram_range=(2, 4), sublinear_tf=True)
    x = vectorizer.fit_transform([t for _, t in examples])
    model = LogisticRegression(max_iter=1000).fit(x, [l for l, _ in examples])
    return list(model.predict(vectorizer.transform(items)))


def words(text):
    return re.findall(r"\w+", text.lower())


def nearest_centroid(examples, items):
    docs = [words(t) for _, t in examples] + [words(t) for t in items]
    df = Counter(w for d in docs for w in set(d))
    idf = {w: math.log((1 + len(docs)) / (1 + c)) + 1 for w, c in df.items()}

    def vec(d):
        v = Counter(d)
        v = {w: c * idf[w] for w, c in v.items()}
        n = math.sqrt(sum(x * x for x in v.values())) or 1
        return {w: x / n for w, x in v.items()}

    sums = {}
    for label, text in examples:
        s = sums.setdefault(label, Counter())
        for w, x in vec(words(text)).items():
            s[w] += x
    cents = {}
    for label, s in sums.items():
        n = math.sqrt(sum(x * x for x in s.values())) or 1
        cents[label] = {w: x / n for w, x in s.items()}
    names = list(sums)
    out = []
    for t in items:
        v = vec(words(t))
        out.append(max(names, key=lambda l: sum(x * cents[l].get(w, 0) for w, x in v.items())))
    return out


for name, shares, make_example, make in SETS:
    for per_label in (10, 20, 50):
        for seed in (1, 2, 3):
            rng = random.Random(seed * 100 + per_label)
            labels = list(shares)
            examples = [(l, make_example(rng, l)) for l in labels for _ in range(per_label)]
            truth = rng.choices(labels, weights=[shares[l] for l in labels], k=count)
            items = [make(rng, t) for t in truth]
            json.dump([{"name": l, "examples": [t for m, t in examples if m == l]} for l in labels],
                      open(os.path.join(work, "labels.json"), "w"), ensure_ascii=False)
            with open(os.path.join(work, "items.csv"), "w", newline="") as f:
                w = csv.writer(f)
                w.writerow(["id", "text"])
                for i, t in enumerate(items):
                    w.writerow([i + 1, t])
            open(os.path.join(work, "truth.txt"), "w").write("\n".join(truth) + "\n")
            out = subprocess.run([bench, os.path.join(work, "labels.json"), os.path.join(work, "items.csv"),
                                  os.path.join(work, "truth.txt")], check=True, stdout=subprocess.PIPE, text=True).stdout
            ours = float(re.search(r"accuracy ([0-9.]+)", out).group(1))
            found = re.search(r"loo_accuracy ([0-9.]+) \(([0-9.]+)-([0-9.]+)\)", out)
            loo, low, high = (float(found.group(k)) for k in (1, 2, 3))
            centroid = sum(p == t for p, t in zip(nearest_centroid(examples, items), truth)) / count
            majority = max(Counter(truth).values()) / count
            logistic = tfidf_logistic(examples, items)
            logistic = None if logistic is None else sum(p == t for p, t in zip(logistic, truth)) / count
            best = max(centroid, majority, logistic or 0)
            flag = "" if ours >= best - 1e-9 else "  <-- below a baseline"
            inside = "inside" if low <= ours <= high else "OUTSIDE"
            print("%s, %d examples a label, seed %d: bulk_label %.3f (loo %.3f, 95%% %.3f-%.3f, %s), "
                  "nearest centroid %.3f, TF-IDF char 2-4 + logistic %s, majority %.3f, ratio to the best baseline %.2fx%s"
                  % (name, per_label, seed, ours, loo, low, high, inside, centroid,
                     "n/a" if logistic is None else "%.3f" % logistic, majority, ours / best, flag))
