#pragma once

// JSONValue and its reader and writer.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace yelto {

// One JSON value. Numbers are doubles; objects keep their members sorted by key,
// which is also the order every writer uses. A number may also carry its decimal text (exact
// money), which the writers then emit digit for digit instead of the double's form.
class JSONValue {
public:
    enum class Kind { Bool, Number, String, Array, Object, Null };
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;

    JSONValue() : storage_(nullptr) {}
    JSONValue(std::nullptr_t) : storage_(nullptr) {}
    JSONValue(bool b) : storage_(b) {}
    JSONValue(double d) : storage_(d) {}
    JSONValue(int i) : storage_(static_cast<double>(i)) {}
    JSONValue(long i) : storage_(static_cast<double>(i)) {}
    JSONValue(long long i) : storage_(static_cast<double>(i)) {}
    JSONValue(unsigned i) : storage_(static_cast<double>(i)) {}
    JSONValue(unsigned long i) : storage_(static_cast<double>(i)) {}
    JSONValue(unsigned long long i) : storage_(static_cast<double>(i)) {}
    JSONValue(const char* s) : storage_(std::string(s)) {}
    JSONValue(std::string s) : storage_(std::move(s)) {}
    JSONValue(std::string_view s) : storage_(std::string(s)) {}
    JSONValue(Array a) : storage_(std::move(a)) {}
    JSONValue(Object o) : storage_(std::move(o)) {}

    static JSONValue array(std::initializer_list<JSONValue> items = {}) { return JSONValue(Array(items)); }
    static JSONValue object(std::initializer_list<std::pair<const std::string, JSONValue>> members = {}) {
        return JSONValue(Object(members));
    }
    // A number written as the given text, which must be a JSON number ("-12.5", "9000"); its
    // double value is the nearest one to the text. nullopt when the text is no JSON number.
    static std::optional<JSONValue> decimalNumber(std::string_view text);

    Kind kind() const {
        const std::size_t index = storage_.index();
        return index == kDecimalIndex ? Kind::Number : static_cast<Kind>(index);
    }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isNull() const { return kind() == Kind::Null; }

    // Typed accessors: a pointer to the payload when the value is of that kind, else null.
    const bool* boolValue() const { return std::get_if<bool>(&storage_); }
    const double* numberValue() const {
        if (const auto* exact = std::get_if<DecimalText>(&storage_)) return &exact->value;
        return std::get_if<double>(&storage_);
    }
    // The decimal text of a number made by decimalNumber; null for any other value.
    const std::string* numberText() const {
        const auto* exact = std::get_if<DecimalText>(&storage_);
        return exact ? &exact->text : nullptr;
    }
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
    const Object* objectValue() const { return std::get_if<Object>(&storage_); }
    Array* arrayValue() { return std::get_if<Array>(&storage_); }
    Object* objectValue() { return std::get_if<Object>(&storage_); }

    // Member of an object; null for a missing key and for any value that is not an object.
    const JSONValue* get(std::string_view key) const;

    // Object member access for building values; turns a null value into an empty object.
    JSONValue& operator[](std::string_view key);
    // Appends to an array; turns a null value into an empty array.
    void push(JSONValue v);

    // Exact JSON semantics: same kind, numbers equal as doubles, strings equal under NFC.
    friend bool operator==(const JSONValue& a, const JSONValue& b);
    friend bool operator!=(const JSONValue& a, const JSONValue& b) { return !(a == b); }

private:
    struct DecimalText {
        double value;
        std::string text;
    };
    // Index order matches Kind; the last alternative is a number too.
    static constexpr std::size_t kDecimalIndex = 6;
    std::variant<bool, double, std::string, Array, Object, std::nullptr_t, DecimalText> storage_;
};

struct JSONParseOptions {
    std::size_t maxDepth = 512;
    // Keep each number's text as written (numberText), so writing gives it back digit for digit
    // even where a double cannot hold it (an ID above 2^53).
    bool exactNumbers = false;
};

struct JSONParseError {
    std::string message;
    std::size_t offset = 0;
};

// Strict RFC 8259 reader. Invalid UTF-8 is replaced by U+FFFD, lone surrogate escapes too.
// Numbers outside the double range fail, as does nesting deeper than maxDepth.
std::optional<JSONValue> parseJSON(std::string_view text, JSONParseError* error = nullptr,
                                   const JSONParseOptions& options = {});

// Validate-only mode: whether text is one well-formed RFC 8259 JSON text, building no value. It
// accepts what parseJSON refuses only by its limits: numbers of any size and any nesting depth
// (kept on a heap stack, so a deep text costs no recursion). Invalid UTF-8 passes, as the reader
// replaces it. On failure *error gets the reason and the byte offset.
bool validateJSON(std::string_view text, JSONParseError* error = nullptr);

struct JSONWriteOptions {
    bool pretty = false;     // two-space indent, one member or element per line
    bool escapeSlash = false;
    bool spacedColon = false;  // pretty: a blank on both sides of each member's colon
};

// Writing fails (returns nullopt) when a number anywhere is NaN or infinite.
std::optional<std::string> writeJSON(const JSONValue& value, const JSONWriteOptions& options = {});
// Compact JSON with every "/" written "\/", numbers in the house form. Throws a usage error for
// a number that is not finite.
std::string encoded(const JSONValue& value);
// Appends to out; false (out partly written) when a number is not finite.
bool appendJSON(std::string& out, const JSONValue& value, const JSONWriteOptions& options = {});

// The number form every writer uses: whole numbers below 1e15 without fraction,
// otherwise the shortest text that reads back as the same double. False for NaN/Inf. A number
// made by JSONValue::decimalNumber is written as its text instead.
bool appendJSONNumber(std::string& out, double x);
// A JSON string literal with the house escaping (control characters, quote, backslash).
void appendJSONString(std::string& out, std::string_view s, bool escapeSlash = false);

// The raw source text of a top-level member of a JSON object text that is known to be valid,
// for reading a value again in another form (a request id digit for digit).
std::optional<std::string_view> rawTopLevelMember(std::string_view validObjectText, std::string_view key);

}  // namespace yelto
