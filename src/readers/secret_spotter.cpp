#include "readers/secret_spotter.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "privacy/pii_scanner.h"
#include "text/unicode.h"

namespace yelto {

JSONValue SecretSpotter::Mark::json() const {
    JSONValue out = JSONValue::object({{"line", line}, {"kind", kind}});
    if (range) out["range"] = JSONValue::array({range->first, range->second});
    return out;
}

SecretSpotter::SecretSpotter(std::shared_ptr<const GPUBackend> backend, std::vector<std::string> extraNames)
    : backend_(std::move(backend)), extraNames_(std::move(extraNames)) {}

std::int64_t SecretSpotter::gpuCalls() const {
    std::lock_guard guard(lock_);
    return gpuCalls_;
}

std::string SecretSpotter::systemPrompt() {
    return "너는 화면 녹화의 보안 검사관이다. 번호가 붙은 화면 글 줄을 읽고, 남에게 보이면 안 되는 값이 든 줄 번호를 고른다.\n"
           "가릴 것: 비밀번호, API 키·토큰·인증 코드, 개인 전화·메일·주소, 카드·계좌·주민번호, 개인 이름이 붙은 연락처, 내부 서버 "
           "주소·접속 정보.\n"
           "가리지 않을 것: 메뉴·버튼·제목·일반 문장·회사 대표 번호처럼 공개된 정보.\n"
           "답은 줄 번호만 쉼표로 쓴다. 없으면 없음.";
}

std::optional<std::pair<std::int64_t, std::int64_t>> SecretSpotter::valueRange(std::string_view line) {
    const std::u16string units = Unicode::toUTF16(line);
    std::optional<std::size_t> best;
    for (char16_t separator : {u':', u'=', u'\uFF1A'}) {
        const std::size_t at = units.find(separator);
        if (at == std::u16string::npos || at > 24) continue;
        if (separator == u':' && units.size() - at - 1 >= 2 && units[at + 1] == u'/' && units[at + 2] == u'/') continue;
        if (!best || at < *best) best = at;
    }
    if (!best) return std::nullopt;
    std::size_t start = *best + 1;
    while (start < units.size() && units[start] == u' ') ++start;
    if (start >= units.size()) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>(static_cast<std::int64_t>(start), static_cast<std::int64_t>(units.size()));
}

std::set<std::int64_t> SecretSpotter::chosenLines(std::string_view reply, std::size_t count) {
    std::set<std::int64_t> out;
    std::string piece;
    bool ascii = true;
    auto finish = [&] {
        if (!piece.empty() && ascii) {
            std::int64_t n = 0;
            const auto r = std::from_chars(piece.data(), piece.data() + piece.size(), n);
            if (r.ec == std::errc() && r.ptr == piece.data() + piece.size() && n >= 1 &&
                static_cast<std::uint64_t>(n) <= count)
                out.insert(n - 1);
        }
        piece.clear();
        ascii = true;
    };
    Unicode::forEachCodePoint(reply, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (!Unicode::isNumber(cp)) {
            finish();
            return;
        }
        if (cp < '0' || cp > '9') ascii = false;
        piece.append(reply.substr(offset, length));
    });
    finish();
    return out;
}

std::vector<SecretSpotter::Mark> SecretSpotter::spot(const std::vector<std::string>& lines) {
    std::vector<Mark> marks;
    if (lines.empty()) return marks;
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (const PIIMatch& m : PIIScanner::scan(lines[i], extraNames_))
            marks.push_back({static_cast<std::int64_t>(i),
                             std::pair<std::int64_t, std::int64_t>(static_cast<std::int64_t>(m.range.start),
                                                                   static_cast<std::int64_t>(m.range.end)),
                             std::string(rawValue(m.kind))});
    if (!backend_) return marks;

    std::string screen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) screen += '\n';
        screen += lines[i];
    }
    std::set<std::int64_t> chosen;
    bool cached = false;
    {
        std::lock_guard guard(lock_);
        if (auto it = cache_.find(screen); it != cache_.end()) {
            chosen = it->second;
            cached = true;
        } else {
            ++gpuCalls_;
        }
    }
    if (!cached) {
        std::string user;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) user += '\n';
            user += std::to_string(i + 1) + ": " + lines[i];
        }
        const std::string reply = backend_->complete({ChatMessage::system(systemPrompt()), ChatMessage::user(std::move(user))},
                                                     GenerateOptions("big", 60, 0, 1, false, std::string("secret-spotter")));
        chosen = chosenLines(reply, lines.size());
        std::lock_guard guard(lock_);
        cache_.insert_or_assign(screen, chosen);
    }

    for (std::int64_t index : chosen) {
        bool whole = false;
        bool any = false;
        for (const Mark& m : marks) {
            if (m.line != index) continue;
            any = true;
            if (!m.range) whole = true;
        }
        if (whole) continue;
        const auto range = valueRange(lines[static_cast<std::size_t>(index)]);
        if (!range && any) continue;
        marks.push_back({index, range, "context"});
    }
    std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
        const std::int64_t as = a.range ? a.range->first : -1;
        const std::int64_t bs = b.range ? b.range->first : -1;
        return a.line != b.line ? a.line < b.line : as < bs;
    });
    return marks;
}

}  // namespace yelto
