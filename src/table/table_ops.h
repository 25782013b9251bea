#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "core/json.h"
#include "table/table.h"

namespace yelto {

struct TableSortKey {
    std::string column;
    bool descending = false;

    friend bool operator==(const TableSortKey&, const TableSortKey&) = default;
};

struct TableAggregate {
    std::string function;
    std::optional<std::string> column;
    std::optional<std::string> name;

    friend bool operator==(const TableAggregate&, const TableAggregate&) = default;
};

// One table operation; only the members of its kind are used.
struct TableOp {
    enum class Kind { select, rename, reorder, filter, sort, split, merge, groupBy };

    Kind kind = Kind::select;
    std::vector<std::string> columns;  // select, reorder, merge, groupBy
    std::string column;                // rename, filter, split
    std::string to;                    // rename
    std::string cmp;                   // filter
    std::string value;                 // filter
    std::vector<TableSortKey> keys;    // sort
    std::string delimiter;             // split, merge
    std::vector<std::string> names;    // split
    std::string name;                  // merge
    std::vector<TableAggregate> aggregates;  // groupBy

    friend bool operator==(const TableOp&, const TableOp&) = default;
};

// A JSON value of the wrong shape where an operation or a list of them was expected (not an
// object, not an array): the JSON layer's own failure, which callers report in their words.
class TableOpShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The comparable form of a cell: numbers before dates before texts.
struct SortValue {
    enum class Kind { number, date, text };
    Kind kind = Kind::text;
    Decimal number;
    std::string text;  // the ISO date, or the text (in NFC, so equivalent texts compare equal)

    static SortValue of(std::string_view cell);
    friend std::weak_ordering operator<=>(const SortValue& a, const SortValue& b);
    friend bool operator==(const SortValue& a, const SortValue& b) { return (a <=> b) == 0; }
};

namespace TableOps {

// Lenient reading: aliases, defaults and the usage messages of each member; a value that is not
// an object throws TableOpShapeError.
TableOp read(const JSONValue& value);
// A JSON array of operation objects; anything else throws TableOpShapeError.
std::vector<TableOp> readList(const JSONValue& value);
// The canonical form, which reads back to the same operation.
JSONValue write(const TableOp& op);

}  // namespace TableOps

namespace TableKit {

// Applies the operations in order; the first failure ends the call. Pass a table that is no
// longer needed with std::move: the operations then work on it in place.
Table apply(Table table, const std::vector<TableOp>& ops);

}  // namespace TableKit

}  // namespace yelto
