#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

// Matches form fields (label, value) to accessibility elements without a model, holds back
// buttons that send, pay, buy or delete, and checks the tree against the plan afterwards.
namespace AppHandMatcher {

// A best score below this leaves the field missing.
inline constexpr double kThreshold = 0.34;

// {"plan": [{"action", "element", "value"}], "blocked": [ids], "missing": [labels]}.
JSONValue plan(const JSONValue::Array& tree, const JSONValue::Array& fields);
// {"results": [{"element", "match"}], "ok"}.
JSONValue verify(const JSONValue::Array& tree, const JSONValue::Array& plan);

// The string values of title, label, placeholder, identifier, id and value, in that order.
std::vector<std::string> labels(const JSONValue& element);
double rank(std::string_view fieldLabel, const JSONValue& element);
double score(std::string_view a, std::string_view b);
bool risky(std::string_view text);
// The concept words ("company", "recipient", …) a text mentions.
std::set<std::string> terms(std::string_view text);

const std::vector<std::string>& dangerWords();

}  // namespace AppHandMatcher

}  // namespace yelto
