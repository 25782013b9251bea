#include "logic/impact_map.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/utf8.h"
#include "logic/logic_support.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace ImpactMap {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFileBytes = std::size_t{32} << 20;

enum class Kind { Code, Config, Document };

Kind kindOf(const fs::path& file) {
    std::string extension = Unicode::toLower(file.extension().native());
    if (!extension.empty()) extension.erase(0, 1);
    const std::string name = file.filename().native();
    for (std::string_view e : {"json", "yaml", "yml", "toml", "plist", "env"})
        if (extension == e) return Kind::Config;
    if (name.starts_with(".env")) return Kind::Config;
    if (extension == "md" || extension == "txt") return Kind::Document;
    return Kind::Code;
}

}  // namespace

std::string escaped(std::string_view symbol) {
    std::string out;
    out.reserve(symbol.size() * 2);
    for (char c : symbol) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!plain) out += '\\';
        out += c;
    }
    return out;
}

JSONValue run(std::string_view project, std::string_view symbol) {
    if (symbol.empty()) throw YeltoError::usage("symbol 필요");
    const fs::path given = expandTilde(project);
    std::error_code ec;
    fs::path root = fs::canonical(given, ec);
    if (ec) root = given;
    const std::vector<fs::path> files = logicFiles(root);

    const std::string word = R"((?<!\w))" + escaped(symbol) + R"((?!\w))";
    const Regex wordPattern(word);
    const Regex definition(R"(\b(?:func|def|class|struct|let|var|const|function)\s+)" + word);
    static const Regex literal(R"("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|`[^`]*`)");
    static const Regex testPath(R"((?i)test|spec)");

    // Files are read and scanned on a few threads; each file's places are joined in file order.
    struct Places {
        JSONValue::Array strings, definitions, calls, tests, config, docs;
    };
    std::vector<Places> found(files.size());
    const std::string& rootText = root.native();
    auto scan = [&](std::size_t index) {
        const fs::path& file = files[index];
        Places& places = found[index];
        std::string text;
        try {
            text = readWalkedFileSafely(file, kMaxFileBytes);
        } catch (const FileReadError&) {
            return;
        }
        if (text.find(symbol) == std::string::npos || !utf8::isValid(text)) return;
        const std::string& path = file.native();
        const std::string relative = rootText == "/" ? path.substr(1)
                                     : path.size() > rootText.size() && path.compare(0, rootText.size(), rootText) == 0
                                         ? path.substr(rootText.size() + 1)
                                         : logicRelative(file, root);
        const bool isTest = testPath.contains(relative).value_or(false);
        const Kind kind = kindOf(file);

        std::size_t start = 0, number = 0;
        const std::string_view all = text;
        while (start <= all.size()) {
            const std::size_t end = std::min(all.find('\n', start), all.size());
            const std::string_view line = all.substr(start, end - start);
            ++number;
            start = end + 1;
            if (line.find(symbol) == std::string_view::npos) continue;
            const RegexSubject subject(line);
            if (!wordPattern.contains(subject).value_or(false)) continue;
            const std::string location = relative + ":" + std::to_string(number);
            if (isTest) places.tests.emplace_back(location);
            if (kind == Kind::Config) {
                places.config.emplace_back(location);
                continue;
            }
            if (kind == Kind::Document) {
                places.docs.emplace_back(location);
                continue;
            }
            const RegexScan literals = literal.findAll(subject, {.groups = false});
            for (const RegexMatch& m : literals.matches) {
                if (wordPattern.contains(subject.slice(m.range)).value_or(false)) {
                    places.strings.push_back(JSONValue::object(
                        {{"location", location}, {"line", std::string(Unicode::graphemePrefix(line, 300))}}));
                    break;
                }
            }
            const std::string bare = literal.replaceAll(subject, "").value_or(std::string(line));
            const RegexSubject bareSubject(bare);
            if (definition.contains(bareSubject).value_or(false)) places.definitions.emplace_back(location);
            const std::string rest = definition.replaceAll(bareSubject, "").value_or(bare);
            if (wordPattern.contains(rest).value_or(false)) places.calls.emplace_back(location);
        }
    };
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) scan(i);
    };
    const std::size_t threads = std::min<std::size_t>({8, std::max(1u, std::thread::hardware_concurrency()), files.size() / 64 + 1});
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();

    JSONValue::Array strings, definitions, calls, tests, config, docs;
    auto append = [](JSONValue::Array& to, JSONValue::Array& from) {
        for (JSONValue& v : from) to.push_back(std::move(v));
    };
    for (Places& p : found) {
        append(strings, p.strings);
        append(definitions, p.definitions);
        append(calls, p.calls);
        append(tests, p.tests);
        append(config, p.config);
        append(docs, p.docs);
    }
    return JSONValue::object({{"files", static_cast<unsigned long long>(files.size())},
                              {"strings", JSONValue(std::move(strings))},
                              {"definitions", JSONValue(std::move(definitions))},
                              {"calls", JSONValue(std::move(calls))},
                              {"tests", JSONValue(std::move(tests))},
                              {"config", JSONValue(std::move(config))},
                              {"docs", JSONValue(std::move(docs))}});
}

}  // namespace ImpactMap

}  // namespace yelto
