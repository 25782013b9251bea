#include "repair/patch_candidates.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>

#include "core/error.h"
#include "core/strings.h"
#include "text/unicode.h"

namespace yelto {

namespace PatchTournament {

namespace {

// The byte length of the terminator that ends the line (0 when none).
std::size_t terminatorLength(std::string_view line) {
    if (line.ends_with("\r\n")) return 2;
    if (line.ends_with("\xC2\x85")) return 2;
    if (line.ends_with("\xE2\x80\xA8") || line.ends_with("\xE2\x80\xA9")) return 3;
    if (!line.empty()) {
        const char c = line.back();
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
    }
    return 0;
}

std::string_view withoutTerminator(std::string_view line) {
    return line.substr(0, line.size() - terminatorLength(line));
}

bool endsInTerminator(std::string_view text) { return terminatorLength(text) > 0; }

// "-123" or "+123,4" as the Part reads a hunk range: sign, digits, optionally "," and digits.
bool rangeShape(std::string_view piece, char sign) {
    if (piece.size() < 2 || piece[0] != sign) return false;
    std::size_t i = 1;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < piece.size() && piece[i] >= '0' && piece[i] <= '9') ++i;
        return i > from;
    };
    if (!digits()) return false;
    if (i == piece.size()) return true;
    if (piece[i] != ',') return false;
    ++i;
    return digits() && i == piece.size();
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t space = line.find(' ', start);
        const std::string_view piece = line.substr(start, space == std::string_view::npos ? line.npos : space - start);
        if (!piece.empty()) out.push_back(piece);
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return out;
}

constexpr std::string_view kNoNewline = "\\ No newline at end of file";

// Myers' middle-snake bisection over integer line ids, in linear space.
class Myers {
public:
    Myers(const std::vector<int>& a, const std::vector<int>& b, std::vector<bool>& removed,
          std::vector<bool>& inserted)
        : a_(a), b_(b), removed_(removed), inserted_(inserted) {}

    void run(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi) {
        while (aLo < aHi && bLo < bHi && a_[aLo] == b_[bLo]) ++aLo, ++bLo;
        while (aLo < aHi && bLo < bHi && a_[aHi - 1] == b_[bHi - 1]) --aHi, --bHi;
        if (aLo == aHi) {
            for (std::size_t j = bLo; j < bHi; ++j) inserted_[j] = true;
            return;
        }
        if (bLo == bHi) {
            for (std::size_t i = aLo; i < aHi; ++i) removed_[i] = true;
            return;
        }
        std::size_t x = 0, y = 0;
        if (!bisect(aLo, aHi, bLo, bHi, x, y)) {
            for (std::size_t i = aLo; i < aHi; ++i) removed_[i] = true;
            for (std::size_t j = bLo; j < bHi; ++j) inserted_[j] = true;
            return;
        }
        run(aLo, aLo + x, bLo, bLo + y);
        run(aLo + x, aHi, bLo + y, bHi);
    }

private:
    bool bisect(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi, std::size_t& splitX,
                std::size_t& splitY) {
        const long n = static_cast<long>(aHi - aLo);
        const long m = static_cast<long>(bHi - bLo);
        const long maxD = (n + m + 1) / 2;
        const long offset = maxD;
        const long length = 2 * maxD + 2;
        v1_.assign(static_cast<std::size_t>(length), -1);
        v2_.assign(static_cast<std::size_t>(length), -1);
        v1_[static_cast<std::size_t>(offset + 1)] = 0;
        v2_[static_cast<std::size_t>(offset + 1)] = 0;
        const long delta = n - m;
        const bool front = (delta % 2) != 0;
        long k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        const int* A = a_.data() + aLo;
        const int* B = b_.data() + bLo;
        auto at = [](std::vector<long>& v, long i) -> long& { return v[static_cast<std::size_t>(i)]; };
        for (long d = 0; d < maxD; ++d) {
            for (long k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const long k1o = offset + k1;
                long x1 = (k1 == -d || (k1 != d && at(v1_, k1o - 1) < at(v1_, k1o + 1))) ? at(v1_, k1o + 1)
                                                                                       : at(v1_, k1o - 1) + 1;
                long y1 = x1 - k1;
                while (x1 < n && y1 < m && A[x1] == B[y1]) ++x1, ++y1;
                at(v1_, k1o) = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    const long k2o = offset + delta - k1;
                    if (k2o >= 0 && k2o < length && at(v2_, k2o) != -1 && x1 >= n - at(v2_, k2o)) {
                        splitX = static_cast<std::size_t>(x1);
                        splitY = static_cast<std::size_t>(y1);
                        return true;
                    }
                }
            }
            for (long k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const long k2o = offset + k2;
                long x2 = (k2 == -d || (k2 != d && at(v2_, k2o - 1) < at(v2_, k2o + 1))) ? at(v2_, k2o + 1)
                                                                                       : at(v2_, k2o - 1) + 1;
                long y2 = x2 - k2;
                while (x2 < n && y2 < m && A[n - x2 - 1] == B[m - y2 - 1]) ++x2, ++y2;
                at(v2_, k2o) = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const long k1o = offset + delta - k2;
                    if (k1o >= 0 && k1o < length && at(v1_, k1o) != -1) {
                        const long x1 = at(v1_, k1o);
                        const long y1 = offset + x1 - k1o;
                        if (x1 >= n - x2) {
                            splitX = static_cast<std::size_t>(x1);
                            splitY = static_cast<std::size_t>(y1);
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    const std::vector<int>& a_;
    const std::vector<int>& b_;
    std::vector<bool>& removed_;
    std::vector<bool>& inserted_;
    std::vector<long> v1_, v2_;
};

}  // namespace

std::vector<ChatMessage> prompt(std::string_view bug, const std::map<std::string, std::string>& files,
                                std::string_view testOutput) {
    std::string user = "버그\n";
    user += bug;
    user += "\n\n파일\n";
    bool first = true;
    for (const auto& [path, text] : files) {
        if (!first) user += "\n";
        first = false;
        user += "*** FILE: " + path + "\n" + text + "\n*** END";
    }
    user += "\n\n시험 출력\n";
    user += testOutput;
    return {ChatMessage::system("버그를 최소한의 변경으로 고쳐라. 수정할 파일마다 다음 형식으로 블록을 하나씩 출력하라.\n"
                                "*** FILE: relative/path\n<full new file content>\n*** END\n"
                                "프로젝트 기준 상대 경로와 수정 후 전체 파일 내용을 쓴다. 설명과 코드 울타리는 생략한다."),
            ChatMessage::user(std::move(user))};
}

std::optional<Candidate> parseCandidate(std::string_view reply) {
    std::string text;
    text.reserve(reply.size());
    for (std::size_t i = 0; i < reply.size(); ++i) {
        if (reply[i] == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n') continue;
        text.push_back(reply[i]);
    }
    const std::vector<std::string_view> L = Strings::lines(text);
    Candidate c;
    const auto taken = [&](const std::string& path) { return c.files.count(path) || c.hunks.count(path); };
    std::size_t i = 0;
    while (i < L.size()) {
        const std::string_view line = L[i];
        if (line.starts_with("*** FILE:")) {
            const std::string path(Unicode::trimSpaces(line.substr(9)));
            if (!valid(path) || taken(path)) return std::nullopt;
            std::size_t end = i + 1;
            while (end < L.size() && L[end] != "*** END") ++end;
            if (end == L.size()) return std::nullopt;
            std::size_t from = i + 1, to = end;
            if (to - from >= 2 && L[from].starts_with("```") && L[to - 1] == "```") ++from, --to;
            std::string content;
            for (std::size_t k = from; k < to; ++k) {
                content += L[k];
                content += '\n';
            }
            c.files[path] = std::move(content);
            i = end + 1;
            continue;
        }
        if (line.starts_with("--- ")) {
            if (!line.starts_with("--- a/") || i + 1 >= L.size() || !L[i + 1].starts_with("+++ b/"))
                return std::nullopt;
            const std::string path(L[i + 1].substr(6));
            if (!valid(path) || line.substr(6) != path || taken(path)) return std::nullopt;
            i += 2;
            std::vector<Hunk> list;
            if (i >= L.size() || !L[i].starts_with("@@ ")) return std::nullopt;
            while (i < L.size() && L[i].starts_with("@@ ")) {
                const std::vector<std::string_view> pieces = words(L[i]);
                if (pieces.size() < 4 || pieces[3] != "@@" || !rangeShape(pieces[1], '-') ||
                    !rangeShape(pieces[2], '+'))
                    return std::nullopt;
                const std::string_view old = pieces[1].substr(1);
                const std::string_view number = old.substr(0, old.find(','));
                std::int64_t n = 0;
                const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
                if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
                Hunk h;
                h.start = old.ends_with(",0") ? n : std::max<std::int64_t>(n - 1, 0);
                ++i;
                while (i < L.size()) {
                    const std::string_view body = L[i];
                    if (body.empty() || (body[0] != ' ' && body[0] != '+' && body[0] != '-')) break;
                    if (body.starts_with("--- a/") && i + 1 < L.size() && L[i + 1].starts_with("+++ b/")) break;
                    const bool marked = i + 1 < L.size() && L[i + 1] == kNoNewline;
                    const std::string_view rest = body.substr(1);
                    if (body[0] != '+') h.before.emplace_back(rest);
                    if (body[0] != '-') h.after.push_back(std::string(rest) + (marked ? "" : "\n"));
                    i += marked ? 2 : 1;
                }
                if (h.before.empty() && h.after.empty()) return std::nullopt;
                list.push_back(std::move(h));
            }
            c.hunks[path] = std::move(list);
            continue;
        }
        ++i;
    }
    if (c.files.empty() && c.hunks.empty()) return std::nullopt;
    return c;
}

ChangeSet Candidate::replacements(const std::map<std::string, std::string>& oldTexts) const {
    ChangeSet out(files.begin(), files.end());
    for (const auto& [path, list] : hunks) {
        const auto found = oldTexts.find(path);
        const std::string_view old = found == oldTexts.end() ? std::string_view() : std::string_view(found->second);
        const std::vector<std::string_view> L = lines(old);
        std::string text;
        std::size_t cursor = 0;
        for (const Hunk& h : list) {
            const std::size_t t = h.before.size();
            std::optional<std::size_t> position;
            if (t == 0) {
                if (h.start >= 0 && static_cast<std::size_t>(h.start) >= cursor &&
                    static_cast<std::size_t>(h.start) <= L.size())
                    position = static_cast<std::size_t>(h.start);
            } else if (L.size() >= t) {
                std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
                for (std::size_t p = cursor; p + t <= L.size(); ++p) {
                    bool same = true;
                    for (std::size_t k = 0; k < t && same; ++k) same = withoutTerminator(L[p + k]) == h.before[k];
                    if (!same) continue;
                    const std::int64_t signedP = static_cast<std::int64_t>(p);
                    const std::uint64_t distance = signedP >= h.start
                                                       ? static_cast<std::uint64_t>(signedP - h.start)
                                                       : static_cast<std::uint64_t>(h.start) - static_cast<std::uint64_t>(signedP);
                    if (distance < best) {
                        best = distance;
                        position = p;
                    }
                }
            }
            if (!position) throw YeltoError::failed("문맥 불일치: " + path);
            for (std::size_t k = cursor; k < *position; ++k) text += L[k];
            for (const std::string& a : h.after) text += a;
            cursor = *position + t;
        }
        for (std::size_t k = cursor; k < L.size(); ++k) text += L[k];
        out[path] = std::move(text);
    }
    return out;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Strings::lineBreakAt(text, i, Strings::LineBreaks::unicode);
        if (length == 0) {
            ++i;
            continue;
        }
        i += length;
        out.push_back(text.substr(start, i - start));
        start = i;
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    return Strings::lines(text, {Strings::LineBreaks::unicode, Strings::LinePieces::all});
}

EditScript editScript(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    // Lines found on one side only are changes in every script; the rest go through Myers.
    std::unordered_map<std::string_view, int> ids;
    std::vector<int> ia(a.size()), ib(b.size());
    std::vector<std::uint8_t> sides;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto [it, added] = ids.emplace(a[i], static_cast<int>(sides.size()));
        if (added) sides.push_back(1);
        ia[i] = it->second;
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
        const auto [it, added] = ids.emplace(b[j], static_cast<int>(sides.size()));
        if (added) sides.push_back(0);
        sides[static_cast<std::size_t>(it->second)] |= 2;
        ib[j] = it->second;
    }
    std::vector<int> fa, fb;
    std::vector<std::size_t> ma, mb;
    std::vector<bool> removed(a.size(), false), inserted(b.size(), false);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (sides[static_cast<std::size_t>(ia[i])] == 3) {
            fa.push_back(ia[i]);
            ma.push_back(i);
        } else {
            removed[i] = true;
        }
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (sides[static_cast<std::size_t>(ib[j])] == 3) {
            fb.push_back(ib[j]);
            mb.push_back(j);
        } else {
            inserted[j] = true;
        }
    }
    std::vector<bool> fr(fa.size(), false), fi(fb.size(), false);
    Myers(fa, fb, fr, fi).run(0, fa.size(), 0, fb.size());
    for (std::size_t k = 0; k < fa.size(); ++k)
        if (fr[k]) removed[ma[k]] = true;
    for (std::size_t k = 0; k < fb.size(); ++k)
        if (fi[k]) inserted[mb[k]] = true;
    EditScript out;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (removed[i]) out.removed.push_back(i);
    for (std::size_t j = 0; j < b.size(); ++j)
        if (inserted[j]) out.inserted.push_back(j);
    return out;
}

std::pair<std::int64_t, std::string> diff(std::string_view path, const std::optional<std::string>& from,
                                          std::string_view to) {
    const std::vector<std::string_view> O = from ? lines(*from) : std::vector<std::string_view>{};
    const std::vector<std::string_view> N = lines(to);
    const EditScript script = editScript(O, N);
    const std::vector<std::size_t>& R = script.removed;
    const std::vector<std::size_t>& I = script.inserted;
    const std::int64_t count = static_cast<std::int64_t>(R.size() + I.size());
    const long o = static_cast<long>(O.size()), n = static_cast<long>(N.size());

    std::string out = "--- ";
    out += from ? "a/" + std::string(path) : std::string("/dev/null");
    out += "\n+++ b/";
    out += path;
    out += "\n";
    const long first = std::min(R.empty() ? o : static_cast<long>(R.front()), I.empty() ? n : static_cast<long>(I.front()));
    const long begin = std::max(first - 3, 0L);
    const long tail = std::min(I.empty() ? n + 1 : n - static_cast<long>(I.back()),
                               R.empty() ? o + 1 : o - static_cast<long>(R.back()));
    const long skip = std::max(tail - 4, 0L);
    const auto range = [&](long c) {
        return std::to_string(c != 0 ? begin + 1 : begin) + "," + std::to_string(c - begin - skip);
    };
    out += "@@ -" + range(o) + " +" + range(n) + " @@\n";
    std::vector<bool> inR(O.size(), false), inI(N.size(), false);
    for (std::size_t r : R) inR[r] = true;
    for (std::size_t i : I) inI[i] = true;
    long oi = begin, ni = begin;
    const auto emit = [&](char mark, std::string_view line) {
        out += mark;
        out += line;
        if (!endsInTerminator(out)) out += "\n\\ No newline at end of file\n";
    };
    while (oi < o - skip || ni < n - skip) {
        if (oi < o && inR[static_cast<std::size_t>(oi)]) {
            emit('-', O[static_cast<std::size_t>(oi++)]);
        } else if (ni < n && inI[static_cast<std::size_t>(ni)]) {
            emit('+', N[static_cast<std::size_t>(ni++)]);
        } else {
            if (oi >= o) break;
            emit(' ', O[static_cast<std::size_t>(oi)]);
            ++oi;
            ++ni;
        }
    }
    return {count, std::move(out)};
}

ChangeSet effective(const ChangeSet& replaced, const std::map<std::string, std::string>& oldTexts) {
    ChangeSet out;
    for (const auto& [path, text] : replaced) {
        const auto old = oldTexts.find(path);
        if (old != oldTexts.end() && old->second == text) continue;
        out.emplace(path, text);
    }
    return out;
}

}  // namespace PatchTournament

}  // namespace yelto
