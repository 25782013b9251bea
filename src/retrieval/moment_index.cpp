#include "retrieval/moment_index.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <system_error>
#include <unordered_map>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/stable_sort.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

namespace fs = std::filesystem;

// Index files hold days of screen text; the cap only stops a runaway file from taking memory.
constexpr std::size_t kMaxIndexBytes = std::size_t{4} << 30;
constexpr std::size_t kEmbedBatch = 32;

std::string trimmed(std::string_view text) { return std::string(Unicode::trimWhitespace(text)); }

void appendOptional(std::string& out, std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    out += ",\"";
    out += key;
    out += "\":";
    appendJSONString(out, *value);
}

bool readOptional(const JSONValue& object, std::string_view key, std::optional<std::string>& out) {
    const JSONValue* value = object.get(key);
    if (!value || value->isNull()) return true;
    if (!value->isString()) return false;
    out = *value->stringValue();
    return true;
}

[[noreturn]] void undecodable(const std::string& why) {
    throw YeltoError::failed("장면 색인 파일을 해석할 수 없습니다: " + why);
}

// A reader for the stored form: moments go through the JSON reader, the vectors (nearly all
// of the bytes) straight into floats.
class StoredReader {
public:
    explicit StoredReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    MomentIndex::Stored read() {
        MomentIndex::Stored stored;
        bool haveEmbedder = false, haveMoments = false, haveVectors = false;
        expect('{');
        skipSpace();
        if (peek() != '}') {
            for (;;) {
                const std::string key = stringValue(span());
                expect(':');
                skipSpace();
                if (key == "embedder") {
                    stored.embedder = stringValue(span());
                    haveEmbedder = true;
                } else if (key == "moments") {
                    stored.moments = moments(span());
                    haveMoments = true;
                } else if (key == "vectors") {
                    stored.vectors = vectors();
                    haveVectors = true;
                } else {
                    span();
                }
                skipSpace();
                if (peek() == ',') {
                    ++p_;
                    continue;
                }
                break;
            }
        }
        expect('}');
        skipSpace();
        if (p_ != end_) undecodable("끝에 남은 글자가 있습니다");
        if (!haveEmbedder || !haveMoments || !haveVectors)
            undecodable("embedder, moments, vectors가 모두 필요합니다");
        return stored;
    }

private:
    char peek() const { return p_ < end_ ? *p_ : '\0'; }
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    void expect(char c) {
        skipSpace();
        if (peek() != c) undecodable(std::string("'") + c + "'가 필요합니다");
        ++p_;
    }

    // The text of the next value, which the JSON reader then checks.
    std::string_view span() {
        skipSpace();
        const char* start = p_;
        const auto skipString = [&] {
            for (++p_; p_ < end_ && *p_ != '"'; ++p_)
                if (*p_ == '\\') ++p_;
            if (p_ >= end_) undecodable("닫히지 않은 문자열");
            ++p_;
        };
        if (peek() == '"') {
            skipString();
        } else if (peek() == '[' || peek() == '{') {
            int depth = 0;
            while (p_ < end_) {
                const char c = *p_;
                if (c == '"') {
                    skipString();
                    continue;
                }
                ++p_;
                if (c == '[' || c == '{')
                    ++depth;
                else if ((c == ']' || c == '}') && --depth == 0)
                    break;
            }
            if (depth != 0) undecodable("닫히지 않은 배열이나 객체");
        } else {
            while (p_ < end_ && *p_ != ',' && *p_ != '}' && *p_ != ']' && *p_ != ' ' && *p_ != '\n' &&
                   *p_ != '\t' && *p_ != '\r')
                ++p_;
        }
        return std::string_view(start, static_cast<std::size_t>(p_ - start));
    }

    static std::string stringValue(std::string_view text) {
        const auto value = parseJSON(text);
        if (!value || !value->isString()) undecodable("문자열이 필요합니다");
        return *value->stringValue();
    }

    static std::vector<Moment> moments(std::string_view text) {
        const auto value = parseJSON(text);
        if (!value || !value->isArray()) undecodable("moments는 배열이어야 합니다");
        std::vector<Moment> out;
        out.reserve(value->arrayValue()->size());
        for (const JSONValue& item : *value->arrayValue()) {
            auto moment = Moment::fromJSON(item);
            if (!moment) undecodable("장면에 source, time, label, text가 필요합니다");
            out.push_back(std::move(*moment));
        }
        return out;
    }

    float number() {
        const char* start = p_;
        if (peek() == '-') ++p_;
        const auto digits = [&] {
            const char* from = p_;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            return p_ > from;
        };
        bool ok = digits();
        if (ok && peek() == '.') {
            ++p_;
            ok = digits();
        }
        if (ok && (peek() == 'e' || peek() == 'E')) {
            ++p_;
            if (peek() == '+' || peek() == '-') ++p_;
            ok = digits();
        }
        float value = 0;
        if (ok) {
            const auto [at, error] = std::from_chars(start, p_, value);
            ok = error == std::errc() && at == p_;
        }
        if (!ok) undecodable("vectors에는 숫자 배열만 들어갑니다");
        return value;
    }

    std::vector<std::vector<float>> vectors() {
        std::vector<std::vector<float>> out;
        expect('[');
        skipSpace();
        if (peek() == ']') {
            ++p_;
            return out;
        }
        std::size_t width = 0;
        for (;;) {
            std::vector<float> vector;
            vector.reserve(width);
            expect('[');
            skipSpace();
            if (peek() != ']') {
                for (;;) {
                    skipSpace();
                    vector.push_back(number());
                    skipSpace();
                    if (peek() != ',') break;
                    ++p_;
                }
            }
            expect(']');
            width = std::max(width, vector.size());
            out.push_back(std::move(vector));
            skipSpace();
            if (peek() != ',') break;
            ++p_;
        }
        expect(']');
        return out;
    }

    const char* p_;
    const char* end_;
};

// Highest first, NaN last; a stable sort keeps equal scores in their order.
template <typename T, typename Score>
void sortByScore(std::vector<T>& items, Score score) {
    stableSort(items, [&](const T& a, const T& b) {
        const double x = score(a), y = score(b);
        if (std::isnan(x)) return false;
        return std::isnan(y) || x > y;
    });
}

double similarity(const std::vector<float>& v, const std::vector<float>& q) {
    if (v.size() != q.size()) return -1;
    if (v.empty()) return 0;
    return static_cast<double>(VectorMath::dot(v, q));
}

bool finite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Moment

std::string Moment::document() const {
    std::string out;
    if (app) out += "앱: " + *app + "\n";
    if (window && !window->empty()) out += "창: " + *window + "\n";
    if (caption && !caption->empty()) out += "장면: " + *caption + "\n";
    out += text;
    return out;
}

std::string Moment::identityKey() const { return source + "@" + Output::decimal(time); }

void Moment::appendJSON(std::string& out) const {
    out += "{\"source\":";
    appendJSONString(out, source);
    out += ",\"time\":";
    if (!appendJSONNumber(out, time)) throw YeltoError::failed("장면 시각이 숫자가 아닙니다: " + label);
    out += ",\"label\":";
    appendJSONString(out, label);
    appendOptional(out, "app", app);
    appendOptional(out, "window", window);
    out += ",\"text\":";
    appendJSONString(out, text);
    appendOptional(out, "caption", caption);
    appendOptional(out, "image", image);
    out += '}';
}

JSONValue Moment::json() const {
    std::string text;
    appendJSON(text);
    return parseJSON(text).value_or(JSONValue());
}

std::optional<Moment> Moment::fromJSON(const JSONValue& value) {
    const JSONValue* source = value.get("source");
    const JSONValue* time = value.get("time");
    const JSONValue* label = value.get("label");
    const JSONValue* text = value.get("text");
    if (!source || !source->isString() || !time || !time->isNumber() || !label || !label->isString() ||
        !text || !text->isString())
        return std::nullopt;
    Moment m;
    m.source = *source->stringValue();
    m.time = *time->numberValue();
    m.label = *label->stringValue();
    m.text = *text->stringValue();
    if (!readOptional(value, "app", m.app) || !readOptional(value, "window", m.window) ||
        !readOptional(value, "caption", m.caption) || !readOptional(value, "image", m.image))
        return std::nullopt;
    return m;
}

// ---------------------------------------------------------------------------------------------
// Stored form

std::string MomentIndex::Stored::encode() const {
    std::string out;
    std::size_t numbers = 0;
    for (const auto& v : vectors) numbers += v.size();
    out.reserve(64 + numbers * 12 + moments.size() * 256);
    out += "{\"embedder\":";
    appendJSONString(out, embedder);
    out += ",\"moments\":[";
    for (std::size_t i = 0; i < moments.size(); ++i) {
        if (i > 0) out += ',';
        moments[i].appendJSON(out);
    }
    out += "],\"vectors\":[";
    char buffer[32];
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        if (i > 0) out += ',';
        out += '[';
        // A vector holding NaN or infinity cannot be written as JSON: the moment keeps none and
        // is embedded again.
        if (finite(vectors[i]))
            for (std::size_t j = 0; j < vectors[i].size(); ++j) {
                if (j > 0) out += ',';
                const auto r = std::to_chars(buffer, buffer + sizeof buffer, vectors[i][j]);
                out.append(buffer, r.ptr);
            }
        out += ']';
    }
    out += "]}";
    return out;
}

MomentIndex::Stored MomentIndex::Stored::decode(std::string_view text) { return StoredReader(text).read(); }

JSONValue MomentIndex::Hit::json() const {
    return JSONValue::object({{"moment", moment.json()}, {"score", score}});
}

JSONValue MomentIndex::Answer::json() const {
    JSONValue::Array list;
    for (const auto& hit : hits) list.push_back(hit.json());
    return JSONValue::object({{"answer", answer}, {"hits", JSONValue(std::move(list))}});
}

const std::string MomentIndex::captionPrompt =
    "이 화면을 한두 문장으로 설명한다. 어떤 앱·문서인지, 눈에 띄는 색·배너·그림, 중요한 숫자와 제목을 쓴다. "
    "보이는 대로만 "
    "쓴다.";

MomentIndex::MomentIndex(std::shared_ptr<const GPUBackend> backend, std::filesystem::path file)
    : backend_(std::move(backend)), file_(std::move(file)) {}

fs::path MomentIndex::lockFile() const { return fs::path(file_.string() + ".lock"); }

MomentIndex::Stored MomentIndex::load() const {
    std::error_code error;
    if (fs::symlink_status(file_, error).type() == fs::file_type::not_found) return {};
    std::string bytes;
    try {
        bytes = readFileSafely(file_, kMaxIndexBytes);
    } catch (const FileReadError& e) {
        throw YeltoError::failed("장면 색인 파일을 읽을 수 없습니다: " + file_.string() + " (" + e.what() +
                                 ")");
    }
    Stored stored = Stored::decode(bytes);
    if (stored.embedder != kEmbedder) {
        stored.vectors.clear();
        stored.embedder = std::string(kEmbedder);
    }
    // More vectors than moments: no writer makes it; the extra ones belong to nothing.
    if (stored.vectors.size() > stored.moments.size()) stored.vectors.resize(stored.moments.size());
    return stored;
}

void MomentIndex::save(const Stored& stored) const {
    writeFileAtomically(file_, stored.encode(), {.mode = 0600});
}

std::int64_t MomentIndex::add(const std::vector<Moment>& given) const {
    createPrivateDirectories(file_.parent_path());
    const FileLock lock(lockFile());
    Stored stored = load();
    std::unordered_map<std::string, std::size_t> positions;
    positions.reserve(stored.moments.size() + given.size());
    for (std::size_t i = 0; i < stored.moments.size(); ++i)
        positions.try_emplace(stored.moments[i].identityKey(), i);
    for (const Moment& moment : given) {
        auto [it, added] = positions.try_emplace(moment.identityKey(), stored.moments.size());
        if (added) {
            stored.moments.push_back(moment);
            continue;
        }
        stored.moments[it->second] = moment;
        if (it->second < stored.vectors.size()) stored.vectors[it->second].clear();
    }
    save(stored);
    return static_cast<std::int64_t>(given.size());
}

std::int64_t MomentIndex::replace(const std::vector<Moment>& given) const {
    createPrivateDirectories(file_.parent_path());
    const FileLock lock(lockFile());
    // The earlier content is never read: the new file replaces it whole, and a failed write
    // leaves it as it was.
    Stored stored;
    stored.moments = given;
    save(stored);
    return static_cast<std::int64_t>(given.size());
}

std::vector<Moment> MomentIndex::moments() const {
    std::error_code error;
    if (fs::symlink_status(file_, error).type() == fs::file_type::not_found) return {};
    std::string bytes;
    try {
        bytes = readFileSafely(file_, kMaxIndexBytes);
    } catch (const FileReadError& e) {
        throw YeltoError::failed("장면 색인 파일을 읽을 수 없습니다: " + file_.string() + " (" + e.what() +
                                 ")");
    }
    return Stored::decode(bytes).moments;
}

MomentIndex::DigestCounts MomentIndex::digest(std::int64_t captionLimit, std::string_view prompt) const {
    // The model calls work on a snapshot; the results are merged into the file as it is then.
    const Stored snapshot = load();
    const std::size_t n = snapshot.moments.size();
    std::vector<Moment> working = snapshot.moments;
    std::vector<std::vector<float>> vectors = snapshot.vectors;
    vectors.resize(n);
    std::vector<bool> captioned(n, false), embedded(n, false);
    DigestCounts counts;
    for (std::size_t i = 0; i < n && counts.captioned < captionLimit; ++i) {
        Moment& m = working[i];
        std::error_code error;
        if (m.caption || !m.image || !fs::exists(fs::path(*m.image), error)) continue;
        m.caption = trimmed(backend_->see({fs::path(*m.image)}, prompt, 200));
        vectors[i].clear();
        captioned[i] = true;
        ++counts.captioned;
    }
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < n; ++i)
        if (vectors[i].empty()) pending.push_back(i);
    counts.embedded = static_cast<std::int64_t>(pending.size());
    for (std::size_t start = 0; start < pending.size(); start += kEmbedBatch) {
        const std::size_t stop = std::min(pending.size(), start + kEmbedBatch);
        std::vector<std::string> documents;
        for (std::size_t j = start; j < stop; ++j) documents.push_back(working[pending[j]].document());
        const auto reply = backend_->embed(documents);
        if (reply.size() != documents.size()) throw YeltoError::failed("임베딩 개수가 맞지 않습니다.");
        for (std::size_t j = start; j < stop; ++j) {
            vectors[pending[j]] = VectorMath::normalized(reply[j - start]);
            embedded[pending[j]] = true;
        }
    }

    createPrivateDirectories(file_.parent_path());
    const FileLock lock(lockFile());
    Stored fresh = load();
    fresh.vectors.resize(fresh.moments.size());
    for (std::size_t i = 0; i < n && i < fresh.moments.size(); ++i) {
        if (!captioned[i] && !embedded[i]) continue;
        const Moment& before = snapshot.moments[i];
        Moment& now = fresh.moments[i];
        // Another writer replaced or re-captioned this moment meanwhile: its own state stands.
        if (now.caption != before.caption || now.identityKey() != before.identityKey() ||
            now.document() != before.document())
            continue;
        if (captioned[i]) now.caption = working[i].caption;
        if (embedded[i]) fresh.vectors[i] = std::move(vectors[i]);
    }
    save(fresh);
    return counts;
}

std::vector<MomentIndex::Hit> MomentIndex::search(std::string_view query, std::int64_t k,
                                                  std::int64_t candidates) const {
    const std::string q = trimmed(query);
    if (q.empty() || k <= 0) throw YeltoError::usage("검색어가 필요합니다.");
    digest(0, captionPrompt);
    Stored stored = load();
    if (stored.moments.empty()) return {};
    stored.vectors.resize(stored.moments.size());
    const auto reply = backend_->embed({"query: " + q});
    if (reply.empty()) return {};
    const std::vector<float> qv = VectorMath::normalized(reply.front());

    std::vector<std::pair<std::size_t, double>> ranked;
    ranked.reserve(stored.moments.size());
    for (std::size_t i = 0; i < stored.moments.size(); ++i)
        ranked.emplace_back(i, similarity(stored.vectors[i], qv));
    sortByScore(ranked, [](const auto& r) { return r.second; });
    const auto take = static_cast<std::size_t>(std::max(k, candidates));
    if (ranked.size() > take) ranked.resize(take);

    std::vector<Hit> hits;
    std::vector<std::string> documents;
    for (const auto& [i, score] : ranked) {
        hits.push_back({std::move(stored.moments[i]), score});
        documents.push_back(hits.back().moment.document());
    }
    const std::vector<double> scores = backend_->rerank(q, documents);
    if (scores.size() == hits.size()) {
        for (std::size_t i = 0; i < hits.size(); ++i) hits[i].score = scores[i] + 0.01 * hits[i].score;
        sortByScore(hits, [](const Hit& h) { return h.score; });
    }
    if (hits.size() > static_cast<std::size_t>(k)) hits.resize(static_cast<std::size_t>(k));
    return hits;
}

MomentIndex::Answer MomentIndex::answer(std::string_view question, const std::vector<Hit>& hits) const {
    if (hits.empty()) return {"색인된 장면이 없습니다.", {}};
    std::string blocks;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (i > 0) blocks += "\n\n";
        blocks += "[" + hits[i].moment.label + "]\n" + hits[i].moment.document();
    }
    const std::string reply = backend_->complete(
        {ChatMessage::system(
             "너는 기록 검색 비서다. 아래 장면 기록만 근거로 짧게 답하고, 근거 장면의 시각을 [시각]으로 "
             "붙인다. 기록에 없으면 없다고 답한다."),
         ChatMessage::user("장면 기록:\n" + blocks + "\n\n질문: " + std::string(question))},
        GenerateOptions("big", 400, 0, 1, false));
    return {trimmed(reply), hits};
}

MomentIndex::Answer MomentIndex::ask(std::string_view question, std::int64_t k) const {
    return answer(question, search(question, k, 30));
}

std::string MomentIndex::clock(double seconds) {
    const double rounded = std::round(seconds);
    std::int64_t whole = 0;
    if (rounded > 0) {
        whole =
            rounded >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(rounded);
    }
    const auto two = [](std::int64_t v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); };
    return two(whole / 3600) + ":" + two(whole / 60 % 60) + ":" + two(whole % 60);
}

}  // namespace yelto
