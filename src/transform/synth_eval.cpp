#include <string>

#include "text/unicode.h"
#include "transform/example_synth.h"

namespace yelto {

namespace Evaluator {

namespace {

std::string changed(std::string text, const std::optional<SynthCaseTransform>& c) {
    if (!c) return text;
    return SynthCase::apply(*c, text);
}

const SynthCell* cellAt(const SynthRow& row, std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(row.size())) return nullptr;
    return &row[static_cast<std::size_t>(index)];
}

std::optional<std::string> splitPiece(const SynthAtom& atom, const SynthCell& cell) {
    if (atom.text.empty()) return std::nullopt;
    const std::string_view text = cell.text;
    // Count the pieces first, then find only the wanted one.
    std::int64_t count = 1;
    for (std::size_t at = text.find(atom.text); at != std::string_view::npos; at = text.find(atom.text, at + atom.text.size()))
        ++count;
    std::int64_t index = atom.index < 0 ? atom.index + count : atom.index;
    if (index < 0 || index >= count) return std::nullopt;
    std::size_t from = 0;
    for (std::int64_t i = 0; i < index; ++i) from = text.find(atom.text, from) + atom.text.size();
    const std::size_t to = text.find(atom.text, from);
    std::string_view piece = text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
    if (atom.firstChars) {
        const std::int64_t k = *atom.firstChars;
        if (k < 0) return std::nullopt;
        const SynthChars chars(piece);
        if (k > static_cast<std::int64_t>(chars.size())) return std::nullopt;
        piece = chars.slice(0, static_cast<std::size_t>(k));
    }
    return changed(std::string(piece), atom.caseChange);
}

}  // namespace

std::optional<std::int64_t> resolvePosition(const SynthPosition& p, const SynthCell& cell,
                                            std::optional<std::int64_t> startAnchor) {
    using K = SynthPosition::Kind;
    const auto n = static_cast<std::int64_t>(cell.chars.size());
    switch (p.kind) {
        case K::absolute:
            if (p.n < 0 || p.n > n) return std::nullopt;
            return p.n;
        case K::fromEnd:
            if (p.n < 0 || p.n > n) return std::nullopt;
            return n - p.n;
        case K::relativeLength: {
            if (!startAnchor) return std::nullopt;
            // Both operands are bounded by the cell or come from the caller's small integers.
            if (p.n > n || p.n < -n) return std::nullopt;
            const std::int64_t at = *startAnchor + p.n;
            if (at < 0 || at > n) return std::nullopt;
            return at;
        }
        case K::tokenStart:
        case K::tokenEnd: {
            std::vector<SynthRange> scratch;
            const auto& tokens = cell.tokensOf(p.token, scratch);
            const auto count = static_cast<std::int64_t>(tokens.size());
            if (p.n < -count || p.n >= count) return std::nullopt;
            const std::int64_t k = p.n < 0 ? p.n + count : p.n;
            const SynthRange& r = tokens[static_cast<std::size_t>(k)];
            return p.kind == K::tokenStart ? r.first : r.second;
        }
    }
    return std::nullopt;
}

std::optional<std::string> evalAtom(const SynthAtom& atom, const SynthRow& row) {
    using K = SynthAtom::Kind;
    if (atom.kind == K::constant) return atom.text;
    if (atom.kind == K::joinColumns) {
        std::string out;
        for (std::size_t i = 0; i < atom.columns.size(); ++i) {
            const SynthCell* cell = cellAt(row, atom.columns[i]);
            if (!cell) return std::nullopt;
            if (i > 0) out += atom.text;
            out += cell->text;
        }
        return changed(std::move(out), atom.caseChange);
    }
    const SynthCell* cell = cellAt(row, atom.column);
    if (!cell) return std::nullopt;
    switch (atom.kind) {
        case K::column: return changed(cell->text, atom.caseChange);
        case K::split: return splitPiece(atom, *cell);
        case K::substring: {
            const auto start = resolvePosition(atom.start, *cell, std::nullopt);
            if (!start) return std::nullopt;
            const auto end = resolvePosition(atom.end, *cell, start);
            if (!end || *end < *start || *end > static_cast<std::int64_t>(cell->chars.size())) return std::nullopt;
            return changed(std::string(cell->chars.slice(static_cast<std::size_t>(*start), static_cast<std::size_t>(*end))),
                           atom.caseChange);
        }
        case K::numberFormat: {
            const auto number = atom.format.fromAmount
                                    ? (cell->analysed ? cell->amount : ParsedNumber::parseAmount(cell->text))
                                    : (cell->analysed ? cell->number : ParsedNumber::parse(cell->text));
            if (!number) return std::nullopt;
            return number->format(atom.format);
        }
        case K::digits: {
            std::string out;
            for (char c : cell->text)
                if (c >= '0' && c <= '9') out += c;
            if (out.empty()) return std::nullopt;
            return out;
        }
        case K::dateFormat: {
            const auto date = cell->analysed ? cell->date : ParsedDate::parse(cell->text);
            if (!date) return std::nullopt;
            return date->format(atom.target);
        }
        case K::constant:
        case K::joinColumns: break;
    }
    return std::nullopt;
}

std::optional<std::string> eval(const std::vector<SynthAtom>& atoms, const SynthRow& row) {
    std::string out;
    for (const auto& atom : atoms) {
        auto text = evalAtom(atom, row);
        if (!text) return std::nullopt;
        out += *text;
    }
    return out;
}

std::optional<std::string> evalAtom(const SynthAtom& atom, const std::vector<std::string>& row) {
    return evalAtom(atom, makeSynthRow(row));
}

std::optional<std::string> eval(const std::vector<SynthAtom>& atoms, const std::vector<std::string>& row) {
    return eval(atoms, makeSynthRow(row));
}

}  // namespace Evaluator

namespace SynthScorer {

namespace {

std::int64_t kindCost(const SynthTokenKind& k) { return k.isLiteral() ? 1 : 3; }

std::int64_t startCost(const SynthPosition& p) {
    using K = SynthPosition::Kind;
    switch (p.kind) {
        case K::absolute:
        case K::fromEnd: return p.n == 0 ? 21 : 26;
        case K::relativeLength: return 25;
        case K::tokenStart:
        case K::tokenEnd: return (p.n == 0 ? 20 : p.n == -1 ? 21 : 22) + kindCost(p.token);
    }
    return 0;
}

std::int64_t endCost(const SynthPosition& p) {
    using K = SynthPosition::Kind;
    switch (p.kind) {
        case K::absolute:
        case K::fromEnd: return p.n == 0 ? 1 : 6;
        case K::relativeLength: return 5;
        case K::tokenStart:
        case K::tokenEnd: return kindCost(p.token) + (p.n == 0 ? 0 : p.n == -1 ? 1 : 2);
    }
    return 0;
}

bool holdsLetterOrDigit(const SynthChars& chars) {
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::string_view ch = chars.at(i);
        const unsigned char c = static_cast<unsigned char>(ch[0]);
        if (c >= '0' && c <= '9') return true;
        std::size_t pos = 0;
        if (Unicode::isLetter(Unicode::decodeNext(ch, pos))) return true;
    }
    return false;
}

}  // namespace

std::int64_t atomCost(const SynthAtom& atom) {
    using K = SynthAtom::Kind;
    const std::int64_t caseCost = atom.caseChange ? 2 : 0;
    switch (atom.kind) {
        case K::constant: {
            const SynthChars chars(atom.text);
            const auto length = static_cast<std::int64_t>(chars.size());
            if (length == 0) return 20;
            if (length == 1) return 17;
            return holdsLetterOrDigit(chars) ? 12 * length + 25 : 3 * length + 14;
        }
        case K::column: return 10 + caseCost;
        case K::joinColumns: return 14 + caseCost;
        case K::split:
            return 16 + (atom.firstChars ? 2 : 0) + (atom.index < -1 || atom.index > 1 ? 2 : 0) + caseCost;
        case K::substring: return startCost(atom.start) + endCost(atom.end) + caseCost;
        case K::numberFormat: return 12;
        case K::dateFormat: return 10;
        case K::digits: return 14;
    }
    return 0;
}

std::int64_t programCost(const std::vector<SynthAtom>& atoms) {
    std::int64_t sum = 0;
    bool onlyConstants = true;
    for (const auto& a : atoms) {
        sum += atomCost(a);
        if (a.kind != SynthAtom::Kind::constant) onlyConstants = false;
    }
    return onlyConstants ? sum + 500 : sum;
}

}  // namespace SynthScorer

}  // namespace yelto
