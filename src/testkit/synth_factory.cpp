#include "testkit/synth_factory.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/decimal.h"
#include "core/error.h"

namespace yelto {

namespace {

constexpr std::int64_t kMaxLength = 1000000;
constexpr int kAttempts = 256;
const char kNumberMessage[] = "숫자 범위와 배수를 확인하세요.";

bool isPersonalHint(std::string_view hint) {
    static constexpr std::string_view kHints[] = {"email", "phone", "전화", "rrn", "주민번호", "card", "url"};
    return std::find(std::begin(kHints), std::end(kHints), hint) != std::end(kHints);
}

// Byte offset just past the first n scalars of UTF-8 text.
std::size_t scalarOffset(std::string_view text, std::int64_t n) {
    std::size_t i = 0;
    std::int64_t seen = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == n) return i;
            ++seen;
        }
    }
    return text.size();
}

std::string firstScalars(std::string_view text, std::int64_t n) {
    return std::string(text.substr(0, scalarOffset(text, n)));
}

std::string repeated(std::string_view piece, std::int64_t times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(std::max<std::int64_t>(times, 0)));
    for (std::int64_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string twoDigits(std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string hex16(std::uint64_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, n >>= 4) out[static_cast<std::size_t>(i)] = kDigits[n & 15];
    return out;
}

std::string lowerHex(std::uint64_t n) {
    std::string out = hex16(n);
    const std::size_t first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

std::string base36(std::uint64_t n) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    do {
        out += kDigits[n % 36];
        n /= 36;
    } while (n != 0);
    std::reverse(out.begin(), out.end());
    return out;
}

bool isWhole(double x) { return std::isfinite(x) && x == std::floor(x); }

double ulp(double t) {
    const double a = std::fabs(t);
    if (a < std::numeric_limits<double>::min()) return std::numeric_limits<double>::denorm_min();
    return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

std::optional<double> numberKeyword(const Rule& rule, std::string_view key) {
    const JSONValue* v = rule.keyword(key);
    const double* d = v ? v->numberValue() : nullptr;
    return d ? std::optional<double>(*d) : std::nullopt;
}

}  // namespace

std::optional<SynthMode> synthModeNamed(std::string_view name) {
    if (name == "realistic") return SynthMode::realistic;
    if (name == "edge") return SynthMode::edge;
    if (name == "mixed") return SynthMode::mixed;
    return std::nullopt;
}

std::string_view synthModeName(SynthMode mode) {
    switch (mode) {
        case SynthMode::realistic: return "realistic";
        case SynthMode::edge: return "edge";
        case SynthMode::mixed: return "mixed";
    }
    return "realistic";
}

Factory::Factory(std::uint64_t seed, SynthMode m, std::string_view locale)
    : rng(seed), mode(m), korean(locale == "ko") {}

void Factory::spend(std::uint64_t values, std::uint64_t bytes) {
    values_ += values;
    bytes_ += bytes;
    if (values_ > kMaxValues || bytes_ > kMaxBytes) throw YeltoError::usage("만들 데이터가 너무 큽니다.");
}

void Factory::rollback(std::size_t mark) {
    while (journal.size() > mark) {
        const auto& [rule, key] = journal.back();
        if (const auto it = used.find(rule); it != used.end()) it->second.erase(key);
        journal.pop_back();
    }
}

std::int64_t Factory::uniqueIndex(const Rule& rule, std::int64_t count, std::int64_t turn, bool edge) {
    auto it = starts.find(&rule);
    if (it == starts.end()) it = starts.emplace(&rule, edge ? 0 : index(count)).first;
    std::int64_t a = (turn + it->second) % count;
    if (mode == SynthMode::edge && count > 1) {
        if (a == 1) a = count - 1;
        else if (a == count - 1) a = 1;
    }
    return a;
}

JSONValue Factory::make(const Rule& rule, std::int64_t offset, bool retry) {
    const bool callEdge = mode == SynthMode::edge || (mode == SynthMode::mixed && rng.next() % 5 == 0);
    const std::size_t mark = journal.size();
    const JSONValue* constant = rule.keyword("const");
    const JSONValue* fallback = rule.keyword("default");
    const JSONValue* enumeration = rule.keyword("enum");
    const JSONValue::Array* options = enumeration ? enumeration->arrayValue() : nullptr;
    if (options && options->empty()) options = nullptr;
    const bool checkGenerated = enumeration || rule.keyword("anyOf") || rule.exclusive || rule.unique;

    std::vector<bool> failedChoices(rule.choices.size(), false);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        rollback(mark);
        const bool edge = callEdge && !retry && attempt < 2;
        std::int64_t turn = row + offset + attempt;
        JSONValue candidate;
        bool check = true;
        if (constant) {
            candidate = *constant;
        } else if (attempt == 0 && !retry && !edge && fallback) {
            candidate = *fallback;
        } else if (options) {
            const auto n = static_cast<std::int64_t>(options->size());
            std::int64_t at = 0;
            if (rule.unique || rule.distinctItem) at = uniqueIndex(rule, n, turn, edge);
            else if (edge) at = turn % n;
            else at = index(n);
            candidate = (*options)[static_cast<std::size_t>(at)];
        } else if (!rule.choices.empty()) {
            const auto c = static_cast<std::int64_t>(rule.choices.size());
            auto at = static_cast<std::size_t>(edge ? turn % c : index(c));
            // A branch that cannot be met (real schemas carry some) gives way to the others.
            while (failedChoices[at]) at = (at + 1) % rule.choices.size();
            try {
                candidate = make(*rule.choices[at], offset + attempt, retry);
            } catch (const YeltoError&) {
                if (values_ > kMaxValues || bytes_ > kMaxBytes) throw;
                failedChoices[at] = true;
                if (std::find(failedChoices.begin(), failedChoices.end(), false) == failedChoices.end()) throw;
                continue;
            }
        } else {
            std::string_view type;
            if (rule.types.size() == 1) {
                type = rule.types.front();
            } else if (rule.types.size() > 1) {
                const auto k = static_cast<std::int64_t>(rule.types.size());
                type = rule.types[static_cast<std::size_t>(edge ? turn % k : index(k))];
                turn /= k;
            } else if (rule.keyword("properties") || !rule.required.empty()) {
                type = "object";
            } else if (rule.item || !rule.tuple.empty() || rule.keyword("minItems") || rule.keyword("maxItems")) {
                type = "array";
            } else if (rule.name == "price" || rule.name == "amount") {
                type = "integer";
            } else if (rule.keyword("minimum") || rule.keyword("maximum") || rule.keyword("exclusiveMinimum") ||
                       rule.keyword("exclusiveMaximum") || rule.keyword("multipleOf")) {
                type = "number";
            } else {
                type = "string";
            }
            if (type == "object") {
                JSONValue::Object object;
                for (const auto& [field, child] : rule.fields) {
                    if (rule.omitted.count(field)) continue;
                    if (edge && !child->unique && !rule.required.count(field) && turn % 11 == 10) continue;
                    object.emplace(field, make(*child, offset + attempt, retry));
                }
                candidate = JSONValue(std::move(object));
            } else if (type == "array") {
                candidate = array(rule, edge, turn);
            } else if (type == "integer" || type == "number") {
                candidate = number(rule, type == "integer", edge, turn);
            } else if (type == "boolean") {
                candidate = JSONValue(((edge ? static_cast<std::uint64_t>(turn) : rng.next()) & 1) == 0);
            } else if (type == "null") {
                candidate = JSONValue();
            } else {
                std::optional<std::string> text = string(rule, edge, turn);
                if (!text) continue;
                spend(0, text->size());
                candidate = JSONValue(std::move(*text));
            }
            check = checkGenerated;
        }
        spend(1, 0);
        if (check) {
            if (!rule.errors(candidate, "$").empty()) continue;
            if (rule.unique) {
                UniqueKey key(candidate);
                if (!used[&rule].insert(key).second) continue;
                journal.emplace_back(&rule, std::move(key));
            }
        }
        return candidate;
    }
    throw YeltoError::usage(rule.name + " 필드의 제약이나 고유값 조건을 만족할 수 없습니다.");
}

JSONValue Factory::array(const Rule& rule, bool edge, std::int64_t turn) {
    const std::int64_t m = rule.minItems;
    if (m > kMaxLength) throw YeltoError::usage("배열이 너무 깁니다.");
    const std::int64_t hi = std::min(rule.maxItems.value_or(m + 4), kMaxLength);
    if (hi < m) throw YeltoError::usage("배열 길이 범위가 잘못됐습니다.");
    // A list of item rules is filled exactly where the length range allows it.
    const auto listed = static_cast<std::int64_t>(rule.tuple.size());
    const std::int64_t target = listed > 0 ? std::max(m, std::min(listed, hi))
                                : edge     ? (turn % 2 == 1 ? hi : m)
                                           : m + index(std::min<std::int64_t>(hi - m, 4) + 1);
    JSONValue::Array elements;
    if (target < 1) return JSONValue(std::move(elements));
    std::unordered_set<UniqueKey, UniqueKey::Hash> keys;
    std::int64_t tries = 0;
    while (static_cast<std::int64_t>(elements.size()) < target) {
        const std::size_t mark = journal.size();
        JSONValue element;
        if (elements.size() < rule.tuple.size()) {
            element = make(*rule.tuple[elements.size()], static_cast<std::int64_t>(elements.size()) + tries, tries > 0);
        } else if (rule.item) {
            element = make(*rule.item, static_cast<std::int64_t>(elements.size()) + tries, tries > 0);
        } else {
            element = JSONValue(static_cast<double>(rng.next() % 1000000));
            spend(1, 0);
        }
        if (rule.uniqueItems) {
            UniqueKey key(element);
            if (keys.count(key)) {
                rollback(mark);
                if (tries > 63) {
                    if (static_cast<std::int64_t>(elements.size()) < m)
                        throw YeltoError::usage("배열에 넣을 고유값이 부족합니다.");
                    return JSONValue(std::move(elements));
                }
                ++tries;
                continue;
            }
            keys.insert(std::move(key));
        }
        elements.push_back(std::move(element));
        tries = 0;
    }
    return JSONValue(std::move(elements));
}

JSONValue Factory::number(const Rule& rule, bool integer, bool edge, std::int64_t turn) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    double lo0 = -kInfinity;
    double hi0 = kInfinity;
    if (const auto v = numberKeyword(rule, "minimum")) lo0 = std::max(lo0, *v);
    if (const auto v = numberKeyword(rule, "exclusiveMinimum")) lo0 = std::max(lo0, std::nextafter(*v, kInfinity));
    if (const auto v = numberKeyword(rule, "maximum")) hi0 = std::min(hi0, *v);
    if (const auto v = numberKeyword(rule, "exclusiveMaximum")) hi0 = std::min(hi0, std::nextafter(*v, -kInfinity));
    double lo = std::isinf(lo0) ? std::min(hi0 - 10000, 0.0) : lo0;
    double hi = std::isinf(hi0) ? std::max(lo0 + 10000, 10000.0) : hi0;
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo) throw YeltoError::usage(kNumberMessage);

    const std::optional<double> multiple = numberKeyword(rule, "multipleOf");
    double step = multiple ? *multiple : (integer ? 1 : 0);
    if (rule.keyword("multipleOf") && (step <= 0 || !std::isfinite(step))) throw YeltoError::usage(kNumberMessage);
    if (integer && !isWhole(step)) {
        bool found = false;
        for (int i = 1; i <= 100000 && !found; ++i) {
            const double t = step * i;
            if (t >= 1 && std::isfinite(t) && std::fabs(t - std::round(t)) <= 4 * ulp(t)) {
                step = std::round(t);
                found = true;
            }
        }
        if (!found) throw YeltoError::usage(kNumberMessage);
    }

    if (step == 0) {
        const double u = SynthRandom::fraction(rng);
        const double value = edge ? (turn % 2 == 1 ? hi : lo) : hi * u + lo * (1 - u);
        return JSONValue(std::clamp(value, lo, hi));
    }

    const bool fractional = !isWhole(step);
    const std::optional<Decimal> decimalStep = fractional ? Decimal::fromDouble(step) : std::nullopt;
    const auto times = [&](double k) {
        if (!fractional) return k * step;
        const std::optional<Decimal> dk = Decimal::fromDouble(k);
        if (!dk || !decimalStep) return std::numeric_limits<double>::quiet_NaN();
        return (*dk * *decimalStep).toDouble();
    };
    const double kLo = std::floor(lo / step);
    const double kHi = std::ceil(hi / step);
    if (!std::isfinite(kLo) || !std::isfinite(kHi)) throw YeltoError::usage(kNumberMessage);
    const double first = times(kLo) < lo ? kLo + 1 : kLo;
    const double last = times(kHi) > hi ? kHi - 1 : kHi;
    if (first > last) throw YeltoError::usage(kNumberMessage);

    double k = 0;
    const double count = last - first + 1;
    if ((rule.unique || rule.distinctItem) && isWhole(count) && count <= kMaxLength) {
        k = first + static_cast<double>(uniqueIndex(rule, static_cast<std::int64_t>(count), turn, edge));
    } else if (edge) {
        k = turn % 2 == 1 ? last : first;
    } else {
        const double u = SynthRandom::fraction(rng);
        k = std::clamp(std::round(last * u + first * (1 - u)), first, last);
    }
    const double value = times(k);
    if (!rule.validNumber(value)) throw YeltoError::usage(kNumberMessage);
    return JSONValue(value);
}

std::optional<std::string> Factory::string(const Rule& rule, bool edge, std::int64_t turn) {
    const std::int64_t lo = rule.minLength;
    const std::int64_t hi = rule.maxLength ? std::min(*rule.maxLength, kMaxLength) : kMaxLength;
    if (hi < lo) throw YeltoError::usage("문자열 길이 범위를 확인하세요.");
    const std::string& hint = rule.format ? *rule.format : rule.name;
    const bool personal = isPersonalHint(hint);

    if (!personal && rule.fragment) {
        const Fragment& f = *rule.fragment;
        if (hi < f.low) throw YeltoError::usage("패턴이 최대 길이보다 깁니다.");
        std::int64_t a = 0, b = 0;
        if (!edge) {
            a = std::min(f.high, lo);
            b = hi;
        } else if (turn % 2 == 1) {
            const std::int64_t x = !rule.maxLength && f.high >= kMaxLength ? lo : hi;
            a = std::min(x, f.high);
            b = hi;
        } else {
            const std::int64_t s = std::min(f.high, lo);
            a = s;
            b = std::max(s, f.low);
        }
        std::string text = f.emit(rng, a, b);
        const std::int64_t length = SynthRandom::scalarCount(text);
        if (length < lo) {
            const std::string padding(static_cast<std::size_t>(lo - length), 'a');
            const std::string* pattern = rule.keyword("pattern")->stringValue();
            text = pattern->ends_with('$') ? padding + text : text + padding;
        }
        if (std::max(length, lo) <= hi && rule.patternFinds(text) && (!rule.format || Formats::matches(text, *rule.format)))
            return text;
        return std::nullopt;
    }

    if (!personal && edge && !rule.format) {
        const std::int64_t n = std::min(std::max<std::int64_t>(lo, 4), hi);
        switch (turn % 6) {
            case 0: return std::string(static_cast<std::size_t>(lo), 'a');
            case 1: return std::string(static_cast<std::size_t>(rule.maxLength ? hi : std::max<std::int64_t>(lo, 256)), 'Z');
            case 2: return std::string(static_cast<std::size_t>(n), ' ');
            case 3: return repeated("\U0001F642", n);
            case 4:
                if (hi >= 2) return repeated("\uAC00", n - 2) + "\u1100\u1161";
                break;
            default: break;
        }
    }

    std::string s = sample(hint);
    std::int64_t length = SynthRandom::scalarCount(s);
    if (hint == "email" && hi >= 13) {
        const std::string domain = s.substr(s.size() - 12);
        std::string local = s.substr(0, s.size() - 12);
        const std::int64_t v = std::min(std::max(lo - 12, length - 12), hi - 12);
        const auto localLength = static_cast<std::int64_t>(local.size());
        if (localLength > v) local = local.substr(static_cast<std::size_t>(localLength - v));
        else local.append(static_cast<std::size_t>(v - localLength), 'a');
        s = local + domain;
    } else if ((hint == "uri" || hint == "url") && hi >= 19) {
        s = firstScalars(s, hi);
        const std::int64_t n = SynthRandom::scalarCount(s);
        if (n < lo) s.append(static_cast<std::size_t>(lo - n), 'a');
    }
    if (!rule.patternFinds(s)) return std::nullopt;
    length = SynthRandom::scalarCount(s);
    if (lo <= length && length <= hi) return s;
    if (rule.format || personal) return std::nullopt;
    if (length > hi) {
        if (rule.unique || rule.distinctItem) s = base36(rng.next());
        s = firstScalars(s, hi);
    }
    length = SynthRandom::scalarCount(s);
    if (length < lo) s.append(static_cast<std::size_t>(lo - length), 'a');
    return s;
}

std::string Factory::digits(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>('0' + rng.next() % 10);
    return out;
}

std::string Factory::sample(std::string_view hint) {
    const auto pick = [&](std::initializer_list<const char*> list) {
        return std::string(*(list.begin() + index(static_cast<std::int64_t>(list.size()))));
    };
    const auto day = [&] {
        const std::uint64_t year = 2000 + rng.next() % 26;
        const std::uint64_t month = rng.next() % 12 + 1;
        const std::uint64_t date = rng.next() % 28 + 1;
        return std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(date);
    };
    const auto time = [&] {
        const std::uint64_t hour = rng.next() % 24;
        const std::uint64_t minute = rng.next() % 60;
        const std::uint64_t second = rng.next() % 60;
        return twoDigits(hour) + ":" + twoDigits(minute) + ":" + twoDigits(second) + "Z";
    };
    const auto is = [&](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), hint) != names.end();
    };

    if (is({"name", "이름"})) {
        if (korean) {
            std::string out = pick({"김", "이", "박", "정", "한", "최", "윤", "오"});
            out += pick({"하", "윤", "주", "민", "서", "도", "지"});
            out += pick({"진", "원", "빈", "율", "현", "연", "아", "준"});
            return out;
        }
        std::string out = pick({"Robin", "Alex", "Taylor", "Sam"});
        return out + " " + pick({"Vale", "Reed", "Stone", "Brook"});
    }
    if (hint == "email") {
        std::string out = "test" + std::to_string(rng.next() % 1000000000) + "@example.";
        return out + pick({"com", "org", "net"});
    }
    if (is({"phone", "전화"})) return "010-0000-" + digits(4);
    if (is({"address", "주소"})) {
        const std::string number = std::to_string(rng.next() % 300 + 1);
        return korean ? "서울특별시 가상구 테스트로 " + number : number + " Example Road, Testville";
    }
    if (is({"company", "회사"})) return (korean ? "가상테스트기업 " : "Example Test Co. ") + digits(5);
    if (hint == "city") return korean ? pick({"서울", "부산", "대전", "인천"}) : pick({"London", "Boston", "Seattle"});
    if (is({"zip", "우편번호"})) return digits(5);
    if (is({"price", "amount"})) return std::to_string((rng.next() % 999) * 100 + 100);
    if (is({"url", "uri"})) return "https://example.com/" + std::to_string(rng.next() % 100000);
    if (hint == "title")
        return korean ? pick({"봄 소식", "새로운 시작", "여행 기록"}) : pick({"Spring News", "A New Start", "Travel Notes"});
    if (hint == "description") {
        if (korean) {
            std::string out = pick({"오늘은 ", "주말에 ", "내일은 "});
            return out + pick({"산책을 합니다.", "책을 읽습니다.", "여행을 떠납니다."});
        }
        std::string out = pick({"We enjoy ", "I like "});
        return out + pick({"reading books.", "walking outside."});
    }
    if (is({"uuid", "id"})) {
        std::string h = hex16(rng.next());
        h += hex16(rng.next());
        return h.substr(0, 8) + "-" + h.substr(8, 4) + "-4" + h.substr(13, 3) + "-8" + h.substr(17, 3) + "-" +
               h.substr(20, 12);
    }
    if (hint == "date") return day();
    if (hint == "time") return time();
    if (is({"created_at", "updated_at", "date-time"})) {
        std::string out = day();
        return out + "T" + time();
    }
    if (hint == "ipv4") return "192.0.2." + std::to_string(rng.next() % 254 + 1);
    if (hint == "ipv6") return "2001:db8::" + lowerHex(rng.next() % 65535 + 1);
    if (is({"rrn", "주민번호"})) {
        int d[6];
        for (int& digit : d) digit = static_cast<int>(rng.next() % 10);
        const int weighted = 8 * d[0] + 9 * d[1] + 2 * d[2] + 3 * d[3] + 4 * d[4] + 5 * d[5];
        std::string out = "000000-";
        for (const int digit : d) out += static_cast<char>('0' + digit);
        out += static_cast<char>('0' + (12 - weighted % 11) % 10);
        return out;
    }
    if (hint == "card") {
        std::string out = "0" + digits(14);
        int sum = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            int digit = out[i] - '0';
            if (i % 2 == 0) {
                digit *= 2;
                if (digit > 9) digit -= 9;
            }
            sum += digit;
        }
        out += static_cast<char>('0' + (11 - sum % 10) % 10);
        return out;
    }
    return (korean ? "샘플" : "sample") + std::to_string(rng.next() % 1000000000);
}

}  // namespace yelto
