#include "table/table.h"

#include <utility>

#include "core/error.h"
#include "core/korean_particle.h"
#include "text/unicode.h"

namespace yelto {

Table::Table(std::vector<std::string> h, std::vector<TableRow> r) : header(std::move(h)), rows(std::move(r)) {
    const std::size_t width = header.size();
    std::size_t ragged = 0;
    for (TableRow& row : rows) {
        if (row.size() == width) continue;
        row.resize(width);
        ++ragged;
    }
    if (ragged > 0) warnings.push_back(raggedRowsWarning(ragged));
}

std::string raggedRowsWarning(std::size_t rows) { return "열 수가 다른 " + std::to_string(rows) + "행을 채우거나 잘랐습니다."; }

namespace {

bool asciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view stripped(std::string_view text) {
    if (text.empty()) return text;
    const auto first = static_cast<unsigned char>(text.front());
    const auto last = static_cast<unsigned char>(text.back());
    // The common case: an ASCII character that is not white space at both ends.
    if (first < 0x80 && last < 0x80 && !asciiSpace(first) && !asciiSpace(last)) return text;
    // A sequence led by E4 or above decodes to U+4000 or above, or to U+FFFD when broken: never
    // white space (Hangul and CJK text ends in one).
    const auto solid = [](unsigned char lead) { return lead < 0x80 ? !asciiSpace(lead) : lead >= 0xE4; };
    std::size_t lastLead = text.size() - 1;
    while (lastLead > 0 && text.size() - lastLead < 4 && (static_cast<unsigned char>(text[lastLead]) & 0xC0) == 0x80)
        --lastLead;
    if (solid(first) && (static_cast<unsigned char>(text[lastLead]) & 0xC0) != 0x80 &&
        solid(static_cast<unsigned char>(text[lastLead])))
        return text;
    if (Unicode::isASCII(text)) {
        std::size_t b = 0, e = text.size();
        while (b < e && asciiSpace(static_cast<unsigned char>(text[b]))) ++b;
        while (e > b && asciiSpace(static_cast<unsigned char>(text[e - 1]))) --e;
        return text.substr(b, e - b);
    }
    return Unicode::trimWhitespace(text);
}

JSONValue tableToJSON(const Table& table) {
    JSONValue out = JSONValue::object();
    JSONValue header = JSONValue::array();
    for (const auto& name : table.header) header.push(name);
    JSONValue rows = JSONValue::array();
    for (const auto& row : table.rows) {
        JSONValue cells = JSONValue::array();
        for (const auto& cell : row) cells.push(cell);
        rows.push(std::move(cells));
    }
    out["header"] = std::move(header);
    out["rows"] = std::move(rows);
    return out;
}

namespace {

std::vector<std::string> stringList(const JSONValue* value, std::string_view key) {
    const auto* items = value ? value->arrayValue() : nullptr;
    if (!items) throw YeltoError::usage(Particle::attach(key, "가 필요합니다."));
    std::vector<std::string> out;
    out.reserve(items->size());
    for (const auto& item : *items) {
        if (!item.isString()) throw YeltoError::usage(Particle::attach(key, "는 문자열 배열이어야 합니다."));
        out.push_back(*item.stringValue());
    }
    return out;
}

}  // namespace

Table tableFromJSON(const JSONValue& value) {
    std::vector<std::string> header = stringList(value.get("header"), "header");
    const JSONValue* rowsValue = value.get("rows");
    const auto* rows = rowsValue ? rowsValue->arrayValue() : nullptr;
    if (!rows) throw YeltoError::usage("rows가 필요합니다.");
    std::vector<TableRow> out;
    out.reserve(rows->size());
    for (const auto& row : *rows) out.push_back(stringList(&row, "rows"));
    return Table(std::move(header), std::move(out));
}

}  // namespace yelto
