#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace yelto {

// A compact JSON writer that keeps members in the order they are written and writes every "/"
// as "\/", for answers whose keys follow a record's declaration order rather than JSONValue's
// sorted members.
class OrderedJSON {
public:
    OrderedJSON& open(char bracket) {
        separate();
        out_.push_back(bracket);
        first_ = true;
        return *this;
    }
    OrderedJSON& close(char bracket) {
        out_.push_back(bracket);
        first_ = false;
        return *this;
    }
    OrderedJSON& key(std::string_view name) {
        separate();
        appendJSONString(out_, name, true);
        out_.push_back(':');
        first_ = true;
        return *this;
    }
    OrderedJSON& string(std::string_view value) {
        separate();
        appendJSONString(out_, value, true);
        return *this;
    }
    OrderedJSON& number(std::size_t value) {
        separate();
        out_ += std::to_string(value);
        return *this;
    }
    OrderedJSON& number(std::int64_t value) {
        separate();
        out_ += std::to_string(value);
        return *this;
    }
    // In the house number form; a value that is not finite makes finite() false.
    OrderedJSON& number(double value) {
        separate();
        if (!appendJSONNumber(out_, value)) {
            finite_ = false;
            out_ += "null";
        }
        return *this;
    }
    OrderedJSON& boolean(bool value) {
        separate();
        out_ += value ? "true" : "false";
        return *this;
    }
    OrderedJSON& strings(const std::vector<std::string>& values) {
        open('[');
        for (const std::string& v : values) string(v);
        return close(']');
    }
    // False when a number written was NaN or infinite.
    bool finite() const { return finite_; }
    std::string take() { return std::move(out_); }

private:
    void separate() {
        if (!first_) out_.push_back(',');
        first_ = false;
    }
    std::string out_;
    bool first_ = true;
    bool finite_ = true;
};

}  // namespace yelto
