// Every form of bulk_label's items: the first byte picks the form (a JSON value read from the
// input, a string of table text, an object holding the text, or the call's own "text"), an
// optional text and id column follow the first NUL as "text<TAB>id". Only a clear error may
// stop the reading; an array gives one item per element and table rows never get an empty id.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/args.h"
#include "core/json.h"
#include "eval/bulk_label_tool.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int form = data[0] % 4;
    const auto [input, columns] = fuzz::splitAtNUL(fuzz::text(data + 1, size - 1));
    std::optional<std::string> textColumn;
    std::optional<std::string> idColumn;
    if (!columns.empty()) {
        const std::size_t tab = columns.find('\t');
        textColumn = std::string(columns.substr(0, tab));
        if (tab != std::string_view::npos) idColumn = std::string(columns.substr(tab + 1));
    }

    JSONValue::Object arguments;
    std::optional<std::size_t> elements;
    switch (form) {
        case 0: {
            std::optional<JSONValue> value = parseJSON(input);
            // Strings and objects with a path name files; the other forms cover their text.
            if (!value || value->isString() || value->get("path")) return 0;
            if (const JSONValue::Array* array = value->arrayValue()) elements = array->size();
            arguments.emplace("items", std::move(*value));
            break;
        }
        case 1:
            // A string that reads as a path names a file; the fuzzer gives table text only.
            if (input.find(',') == std::string_view::npos && input.find('\n') == std::string_view::npos) return 0;
            arguments.emplace("items", JSONValue(std::string(input)));
            break;
        case 2:
            arguments.emplace("items", JSONValue::object({{"text", std::string(input)}}));
            break;
        default:
            arguments.emplace("text", JSONValue(std::string(input)));
            break;
    }
    fuzz::allowingYeltoError([&] {
        const Args args(arguments);
        const std::vector<BulkLabelItem> items = BulkLabelTool::parseItems(args, arguments, textColumn, idColumn);
        if (elements && items.size() != *elements) fuzz::fail("an array item lost or added");
        if (!elements)
            for (const BulkLabelItem& item : items)
                if (item.id.empty()) fuzz::fail("a table row without an id");
    });
    return 0;
}
