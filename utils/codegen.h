#pragma once

// Helpers shared by the build's table generators.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace yelto::Codegen {

inline std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": cannot be read");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A C++ string literal holding the bytes exactly. Octal escapes always take three digits, so the
// digit that follows one cannot extend it, nor can the first byte of a literal placed after it.
inline void appendStringLiteral(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

// The same literal suffixed "sv".
inline void appendLiteral(std::string& out, std::string_view text) {
    appendStringLiteral(out, text);
    out += "sv";
}

// Written beside the target and renamed, so a failed run never leaves half a file.
inline void writeWhole(const std::filesystem::path& output, std::string_view content) {
    const std::filesystem::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) throw std::runtime_error(temporary.string() + ": cannot be written");
    }
    std::filesystem::rename(temporary, output);
}

}  // namespace yelto::Codegen
