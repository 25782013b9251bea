#include "logic/logic_support.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "core/error.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

std::vector<std::string> hits(std::string_view text, std::string_view pattern) {
    std::vector<std::string> out;
    try {
        const Regex regex(pattern);
        const RegexSubject subject(text);
        const RegexFindOptions options{.groups = false};
        for (const RegexMatch& m : regex.findAll(subject, options).matches) out.push_back(subject.slice(m.range));
    } catch (const YeltoError&) {
        return {};
    }
    return out;
}

std::vector<std::filesystem::path> logicFiles(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) throw YeltoError::usage("폴더를 열 수 없습니다.");
    std::vector<fs::path> files;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().native();
        if (name == ".git" || name == ".build" || name == "node_modules") {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code typeError;
        const fs::file_status status = entry.symlink_status(typeError);
        if (typeError || !fs::is_regular_file(status)) continue;
        files.push_back(entry.path());
        if (files.size() >= kLogicFileLimit) break;
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return files;
}

std::string logicRelative(const std::filesystem::path& file, const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    auto resolved = [](const fs::path& p) {
        std::error_code ec;
        fs::path r = fs::weakly_canonical(p, ec);
        return ec ? p.lexically_normal() : r;
    };
    auto below = [](const std::string& f, const std::string& r) -> std::optional<std::string> {
        if (r == "/") return f.empty() ? f : f.substr(1);
        if (f.size() > r.size() && f.compare(0, r.size(), r) == 0 && f[r.size()] == '/')
            return f.substr(r.size() + 1);
        return std::nullopt;
    };
    if (auto rel = below(resolved(file).native(), resolved(root).native())) return *rel;
    if (auto rel = below(file.native(), root.native())) return *rel;
    return file.filename().native();
}

std::string randomUUID() {
    std::array<unsigned char, 16> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw YeltoError::failed(std::string("난수를 얻을 수 없습니다: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0x0F];
    }
    return out;
}

bool isUUID(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::filesystem::path logicTemp() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / randomUUID();
    if (::mkdir(dir.c_str(), 0700) != 0)
        throw YeltoError::failed("임시 폴더를 만들 수 없습니다: " + dir.native() + ": " + std::strerror(errno));
    return dir;
}

JSONValue jsonTexts(const std::vector<std::string>& texts) {
    JSONValue::Array out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.emplace_back(t);
    return JSONValue(std::move(out));
}

namespace SandboxRun {

void check(std::string_view command, std::int64_t timeout) {
    static const std::string kMessage = "위험 명령 또는 시간 범위 오류(1~600초)";
    if (timeout < 1 || timeout > 600) throw YeltoError::usage(kMessage);
    if (Unicode::trimWhitespace(command).empty()) throw YeltoError::usage(kMessage);
    if (command.find('\0') != std::string_view::npos) throw YeltoError::usage(kMessage);
    static const std::array<Regex, 5> danger = {
        Regex(R"(\b(sudo|mkfs)\b)"),
        Regex(R"(\brm\b[^;\n]*\s(/|~|\$home|\$\{home\})(/|\*|\s|$|;|&|\||[)>]))"),
        Regex(R"(\b(curl|wget)\b[^;]*\|\s*(?:/[\w/]+/)?(?:ba|z|da)?sh\b)"),
        Regex(R"(\bdd\b[^;]*\bof\s*=\s*/dev)"),
        Regex(R"(\bchmod\b[^;]*\b0?777\s+/)"),
    };
    std::string plain;
    for (char c : Unicode::toLower(command))
        if (c != '\'' && c != '"' && c != '\\') plain += c;
    const RegexSubject subject(plain);
    for (const Regex& r : danger)
        if (r.contains(subject).value_or(true)) throw YeltoError::usage(kMessage);
}

}  // namespace SandboxRun

namespace {

std::optional<std::int64_t> toInt(std::string_view digits) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
}

std::optional<std::chrono::sys_days> civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(year)),
                                          std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    if (!ymd.ok()) return std::nullopt;  // 30 February and the like
    return std::chrono::sys_days(ymd);
}

}  // namespace

namespace MoneyMatch {

std::optional<std::chrono::sys_days> date(std::string_view text) {
    std::vector<std::int64_t> numbers;
    for (const std::string& run : hits(text, "[0-9]+"))
        if (auto n = toInt(run)) numbers.push_back(*n);
    std::int64_t a = 0, b = 0, c = 0;
    static const Regex eight(R"(^\d{8}$)");
    if (eight.contains(text).value_or(false)) {
        if (numbers.empty()) return std::nullopt;
        const std::int64_t n = numbers.front();
        a = n / 10000;
        b = (n / 100) % 100;
        c = n % 100;
    } else {
        if (numbers.size() < 3) return std::nullopt;
        a = numbers[0];
        b = numbers[1];
        c = numbers[2];
    }
    if (c >= 1000 && a <= 99) {
        if (text.find('.') != std::string_view::npos || a > 12) return civil(c, b, a);
        return civil(c, a, b);
    }
    return civil(a, b, c);
}

}  // namespace MoneyMatch

std::optional<std::chrono::sys_seconds> parseISODateTime(std::string_view text) {
    static const Regex form(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|([+-])(\d{2}):?(\d{2}))$)");
    const RegexSubject subject(text);
    const RegexFirst m = form.findFirst(subject);
    if (!m.match) return std::nullopt;
    auto group = [&](std::size_t i) { return *toInt(subject.slice(*m.match->groups[i])); };
    const auto day = civil(group(0), group(1), group(2));
    const std::int64_t hour = group(3), minute = group(4), second = group(5);
    if (!day || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::int64_t offset = 0;
    if (m.match->groups[7]) {
        const std::int64_t oh = group(8), om = group(9);
        if (oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 60 + om) * 60;
        if (subject.slice(*m.match->groups[7]) == "-") offset = -offset;
    }
    return std::chrono::sys_seconds(*day) + std::chrono::seconds(hour * 3600 + minute * 60 + second - offset);
}

}  // namespace yelto
