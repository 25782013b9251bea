#include "code/code_map_file.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/parallel.h"

namespace yelto {

namespace {

// ---- writing

void key(std::string& out, std::string_view name) {
    out += '"';
    out += name;
    out += "\":";
}

void integer(std::string& out, std::int64_t v) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, r.ptr);
}

bool real(std::string& out, double v) {
    if (!std::isfinite(v)) return false;
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, r.ptr);
    return true;
}

bool single(std::string& out, float v) {
    if (!std::isfinite(v)) return false;
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, r.ptr);
    return true;
}

void strings(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        appendJSONString(out, items[i]);
    }
    out += ']';
}

bool writeFile(std::string& out, const CodeFile& f) {
    out += '{';
    key(out, "path");
    appendJSONString(out, f.path);
    out += ',';
    key(out, "modified");
    if (!real(out, f.modified)) return false;
    out += ',';
    key(out, "size");
    integer(out, f.size);
    out += ',';
    key(out, "lines");
    integer(out, f.lines);
    out += ',';
    key(out, "language");
    appendJSONString(out, f.language);
    out += ',';
    key(out, "symbols");
    out += '[';
    for (std::size_t i = 0; i < f.symbols.size(); ++i) {
        if (i) out += ',';
        out += '{';
        key(out, "name");
        appendJSONString(out, f.symbols[i].name);
        out += ',';
        key(out, "kind");
        appendJSONString(out, f.symbols[i].kind);
        out += ',';
        key(out, "line");
        integer(out, f.symbols[i].line);
        out += '}';
    }
    out += "]}";
    return true;
}

bool writeChunk(std::string& out, const CodeChunk& c) {
    out += '{';
    key(out, "path");
    appendJSONString(out, c.path);
    out += ',';
    key(out, "startLine");
    integer(out, c.startLine);
    out += ',';
    key(out, "endLine");
    integer(out, c.endLine);
    out += ',';
    key(out, "symbols");
    strings(out, c.symbols);
    out += ',';
    key(out, "vector");
    out += '[';
    for (std::size_t i = 0; i < c.vector.size(); ++i) {
        if (i) out += ',';
        if (!single(out, c.vector[i])) return false;
    }
    out += "],";
    key(out, "terms");
    strings(out, c.terms);
    out += '}';
    return true;
}

// Below this many chunks the array is written on the calling thread.
constexpr std::size_t kParallelWrite = 2048;

// The chunks, comma-separated; runs of them are written on several threads and joined in order.
bool writeChunks(std::string& out, const std::vector<std::shared_ptr<const CodeChunk>>& chunks) {
    const auto writeRun = [&](std::string& to, std::size_t from, std::size_t end) {
        for (std::size_t i = from; i < end; ++i) {
            if (i) to += ',';
            if (!writeChunk(to, *chunks[i])) return false;
        }
        return true;
    };
    const std::size_t n = chunks.size();
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(8, usableCores()));
    if (n < kParallelWrite || threads == 1) return writeRun(out, 0, n);
    const std::size_t runs = std::size_t{threads} * 4, step = (n + runs - 1) / runs;
    std::vector<std::string> parts(runs);
    std::vector<char> ok(runs, 1);
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t r; (r = next.fetch_add(1)) < runs;) {
            const std::size_t from = std::min(n, r * step), end = std::min(n, from + step);
            std::size_t estimate = 0;
            for (std::size_t i = from; i < end; ++i)
                estimate += 96 + chunks[i]->vector.size() * 12 + chunks[i]->terms.size() * 10;
            parts[r].reserve(estimate);
            ok[r] = writeRun(parts[r], from, end) ? 1 : 0;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    if (std::find(ok.begin(), ok.end(), 0) != ok.end()) return false;
    for (std::string& part : parts) {
        out += part;
        std::string().swap(part);  // freed as it goes: the index is not held twice
    }
    return true;
}

// ---- reading

bool isNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

class Reader {
public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    void ws() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    bool eat(char c) {
        ws();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool atEnd() {
        ws();
        return p_ == end_;
    }
    bool peek(char c) {
        ws();
        return p_ < end_ && *p_ == c;
    }
    const char* position() const { return p_; }
    const char* end() const { return end_; }
    void seek(const char* p) { p_ = p; }

    bool string(std::string& out) {
        ws();
        if (p_ >= end_ || *p_ != '"') return false;
        const char* start = p_++;
        bool plain = true;
        while (p_ < end_ && *p_ != '"') {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '\\') {
                plain = false;
                if (++p_ >= end_) return false;
            } else if (c < 0x20) {
                return false;
            }
            ++p_;
        }
        if (p_ >= end_) return false;
        ++p_;
        if (plain) {
            out.assign(start + 1, p_ - 1);
            return true;
        }
        // Escapes are rare here: the shared reader decodes them.
        const auto value = parseJSON(std::string_view(start, static_cast<std::size_t>(p_ - start)));
        if (!value || !value->stringValue()) return false;
        out = *value->stringValue();
        return true;
    }

    template <class T>
    bool number(T& out) {
        ws();
        const char* start = p_;
        while (p_ < end_ && isNumberByte(*p_)) ++p_;
        if (start == p_) return false;
        if constexpr (std::is_same_v<T, std::int64_t>) {
            double d = 0;
            const auto r = std::from_chars(start, p_, d);
            if (r.ec != std::errc() || r.ptr != p_ || d != std::floor(d) || std::fabs(d) > 9.0e18)
                return false;
            out = static_cast<std::int64_t>(d);
            return true;
        } else {
            const auto r = std::from_chars(start, p_, out);
            return r.ec == std::errc() && r.ptr == p_;
        }
    }

    // Any value, without building it; nesting is kept on a small stack, not recursed.
    bool skip() {
        std::vector<char> open;  // '{' or '[' per level
        for (;;) {
            ws();
            if (p_ >= end_) return false;
            const char c = *p_;
            if (c == '{' || c == '[') {
                ++p_;
                if (eat(c == '{' ? '}' : ']')) {
                    // an empty container is a whole value
                } else {
                    open.push_back(c);
                    if (c == '{' && !skipKey()) return false;
                    continue;
                }
            } else if (c == '"') {
                std::string ignored;
                if (!string(ignored)) return false;
            } else if (c == 't' || c == 'f' || c == 'n') {
                const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
                if (static_cast<std::size_t>(end_ - p_) < word.size() ||
                    std::string_view(p_, word.size()) != word)
                    return false;
                p_ += word.size();
            } else {
                double d = 0;
                if (!number(d)) return false;
            }
            // After a value: the next element, or the end of containers.
            for (;;) {
                if (open.empty()) return true;
                if (eat(',')) {
                    if (open.back() == '{' && !skipKey()) return false;
                    break;
                }
                if (!eat(open.back() == '{' ? '}' : ']')) return false;
                open.pop_back();
            }
        }
    }

    // Object members: calls member(name) for each, which reads the value.
    template <class F>
    bool object(F&& member) {
        if (!eat('{')) return false;
        if (eat('}')) return true;
        do {
            std::string name;
            if (!string(name) || !eat(':')) return false;
            if (!member(name)) return false;
        } while (eat(','));
        return eat('}');
    }

    template <class F>
    bool array(F&& element) {
        if (!eat('[')) return false;
        if (eat(']')) return true;
        do {
            if (!element()) return false;
        } while (eat(','));
        return eat(']');
    }

    bool strings(std::vector<std::string>& out) {
        out.clear();
        return array([&] {
            out.emplace_back();
            return string(out.back());
        });
    }

private:
    // The skip of an object member name and its colon.
    bool skipKey() {
        std::string ignored;
        return string(ignored) && eat(':');
    }
    const char* p_;
    const char* end_;
};

std::shared_ptr<const CodeChunk> readChunk(Reader& r, std::vector<float>& scratch) {
    auto c = std::make_shared<CodeChunk>();
    unsigned have = 0;
    const bool ok = r.object([&](const std::string& name) {
        if (name == "path") return have |= 1, r.string(c->path);
        if (name == "startLine") return have |= 2, r.number(c->startLine);
        if (name == "endLine") return have |= 4, r.number(c->endLine);
        if (name == "symbols") return have |= 8, r.strings(c->symbols);
        if (name == "vector") {
            have |= 16;
            scratch.clear();
            const bool read = r.array([&] {
                float v = 0;
                if (!r.number(v)) return false;
                scratch.push_back(v);
                return true;
            });
            c->vector.assign(scratch.begin(), scratch.end());  // one allocation of the exact size
            return read;
        }
        if (name == "terms") return have |= 32, r.strings(c->terms);
        return r.skip();
    });
    if (!ok || have != 63) return nullptr;
    return c;
}

// Below this many chunks the array is read on the calling thread.
constexpr std::size_t kParallelChunks = 4096;
// Between two chunks this writer puts "},{"path":"; inside a string a quote always follows a
// backslash, so the text never occurs there.
constexpr std::string_view kChunkSeam = "},{\"path\":";

// The chunks array, its elements read on several threads when the file has this writer's layout,
// else one after another.
bool readChunks(Reader& r, std::vector<std::shared_ptr<const CodeChunk>>& out) {
    std::vector<float> scratch;
    if (!r.peek('[')) return false;
    const char* open = r.position();
    r.eat('[');
    if (r.peek('{')) {
        const char* first = r.position();
        const std::string_view rest(first, static_cast<std::size_t>(r.end() - first));
        std::vector<std::size_t> starts = {0};
        for (std::size_t at = rest.find(kChunkSeam); at != std::string_view::npos;
             at = rest.find(kChunkSeam, at + 2))
            starts.push_back(at + 2);
        if (starts.size() >= kParallelChunks) {
            const std::size_t whole = starts.size() - 1;  // the last one is read below, with the array's end
            std::vector<std::shared_ptr<const CodeChunk>> parsed(whole);
            std::atomic<std::size_t> next{0};
            std::atomic<bool> failed{false};
            const auto worker = [&] {
                std::vector<float> own;
                for (std::size_t i; !failed && (i = next.fetch_add(64)) < whole;) {
                    for (std::size_t k = i; k < std::min(whole, i + 64); ++k) {
                        Reader sub(rest.substr(starts[k], starts[k + 1] - 1 - starts[k]));
                        parsed[k] = readChunk(sub, own);
                        if (!parsed[k] || !sub.atEnd()) failed = true;
                    }
                }
            };
            const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(8, usableCores()));
            std::vector<std::thread> pool;
            for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
            worker();
            for (std::thread& t : pool) t.join();
            if (!failed) {
                out = std::move(parsed);
                r.seek(first + starts.back());
                do {
                    auto c = readChunk(r, scratch);
                    if (!c) return false;
                    out.push_back(std::move(c));
                } while (r.eat(','));
                return r.eat(']');
            }
            out.clear();
        }
    }
    r.seek(open);
    return r.array([&] {
        auto c = readChunk(r, scratch);
        if (!c) return false;
        out.push_back(std::move(c));
        return true;
    });
}

}  // namespace

std::optional<std::string> CodeIndexFile::encode(const CodeMap::Index& index) {
    std::string out;
    std::size_t estimate = 64;
    for (const auto& c : index.chunks) estimate += 96 + c->vector.size() * 12 + c->terms.size() * 10;
    out.reserve(estimate + index.files.size() * 128);
    out += '{';
    key(out, "root");
    appendJSONString(out, index.root);
    out += ',';
    key(out, "embedder");
    appendJSONString(out, index.embedder);
    out += ',';
    key(out, "symbolRules");
    integer(out, index.symbolRules);
    out += ',';
    key(out, "files");
    out += '{';
    bool first = true;
    for (const auto& [path, file] : index.files) {
        if (!first) out += ',';
        first = false;
        appendJSONString(out, path);
        out += ':';
        if (!writeFile(out, file)) return std::nullopt;
    }
    out += "},";
    key(out, "chunks");
    out += '[';
    if (!writeChunks(out, index.chunks)) return std::nullopt;
    out += "]}";
    return out;
}

std::optional<CodeMap::Index> CodeIndexFile::decode(std::string_view text) {
    Reader r(text);
    CodeMap::Index index;
    unsigned seen = 0;

    const auto readSymbols = [&](std::vector<CodeSymbol>& symbols) {
        return r.array([&] {
            CodeSymbol s;
            unsigned have = 0;
            const bool ok = r.object([&](const std::string& name) {
                if (name == "name") return have |= 1, r.string(s.name);
                if (name == "kind") return have |= 2, r.string(s.kind);
                if (name == "line") return have |= 4, r.number(s.line);
                return r.skip();
            });
            if (!ok || have != 7) return false;
            symbols.push_back(std::move(s));
            return true;
        });
    };
    const auto readFile = [&](const std::string& path) {
        CodeFile f;
        unsigned have = 0;
        const bool ok = r.object([&](const std::string& name) {
            if (name == "path") return have |= 1, r.string(f.path);
            if (name == "modified") return have |= 2, r.number(f.modified);
            if (name == "size") return have |= 4, r.number(f.size);
            if (name == "lines") return have |= 8, r.number(f.lines);
            if (name == "language") return have |= 16, r.string(f.language);
            if (name == "symbols") return have |= 32, readSymbols(f.symbols);
            return r.skip();
        });
        if (!ok || have != 63) return false;
        index.files.insert_or_assign(path, std::move(f));
        return true;
    };
    const bool ok = r.object([&](const std::string& name) {
        if (name == "root") return seen |= 1, r.string(index.root);
        if (name == "embedder") return seen |= 2, r.string(index.embedder);
        if (name == "symbolRules") return r.number(index.symbolRules);
        if (name == "files") return seen |= 4, r.object(readFile);
        if (name == "chunks") return seen |= 8, readChunks(r, index.chunks);
        return r.skip();
    });
    if (!ok || seen != 15 || !r.atEnd()) return std::nullopt;
    return index;
}

}  // namespace yelto
