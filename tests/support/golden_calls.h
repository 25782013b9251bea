#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/tool.h"
#include "server/mcp_server.h"
#include "support/call_tool_result.h"

namespace yelto::test {

// Golden calls: request lines and the reply each must get, run through the server's line handling.
//
// File format, one item per line:
//   "# …" and blank lines are comments;
//   "> LINE" is a request line, sent as it stands;
//   "< LINE" is the reply the request just before must get, compared as a whole line. A request
//   with no "<" line after it must get no reply (a notification).
// Placeholders "{{NAME}}" (letters, digits, "_"):
//   in a reply, "{{*}}" matches any run of characters other than a double quote (so it stays
//   within one JSON string or number); "{{NAME}}" matches the same, and its first match binds
//   NAME for the rest of the file;
//   in a request, and in a reply once bound, "{{NAME}}" is replaced by its value. Values can also
//   be given in advance (a scratch folder, a fixture's path); their text is used unescaped.
class GoldenCalls {
public:
    struct Call {
        int line = 0;
        std::string request;
        std::optional<std::string> reply;
    };

    static std::vector<Call> load(const std::string& path) {
        std::ifstream in(path);
        EXPECT_TRUE(in) << "cannot read " << path;
        std::vector<Call> calls;
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            ++number;
            if (text.empty() || text[0] == '#') continue;
            if (text.rfind("> ", 0) == 0) {
                calls.push_back({number, text.substr(2), std::nullopt});
            } else if (text.rfind("< ", 0) == 0 && !calls.empty() && !calls.back().reply) {
                calls.back().reply = text.substr(2);
            } else {
                ADD_FAILURE() << path << ":" << number << ": not a request, a reply or a comment";
            }
        }
        return calls;
    }

    // Runs every call of the file against a server over the tools, in file order.
    static void run(const std::string& path, ToolList tools, std::map<std::string, std::string> values = {}) {
        const MCPServer server("yelto", "0.1.0", std::nullopt, std::move(tools));
        for (const Call& call : load(path)) {
            SCOPED_TRACE(path + ":" + std::to_string(call.line));
            const std::optional<std::string> reply = server.handle(substitute(call.request, values));
            if (!call.reply) {
                EXPECT_FALSE(reply) << *reply;
                continue;
            }
            ASSERT_TRUE(reply) << "no reply to " << call.request;
            EXPECT_TRUE(matches(*call.reply, *reply, values))
                << "expected " << *call.reply << "\n     got " << *reply;
            expectCallToolResult(call.request, *reply);
        }
    }

    // Every tools/call result a golden file holds must be one a client takes.
    static void expectCallToolResult(const std::string& request, const std::string& reply) {
        const std::optional<JSONValue> sent = parseJSON(request);
        const JSONValue* method = sent ? sent->get("method") : nullptr;
        if (!method || !method->stringValue() || *method->stringValue() != "tools/call") return;
        const std::optional<JSONValue> answer = parseJSON(reply);
        ASSERT_TRUE(answer) << "the reply is not JSON: " << reply;
        const JSONValue* result = answer->get("result");
        if (!result) return;  // a protocol error, not a tool's result
        const std::optional<std::string> problem = callToolResultProblem(*result);
        EXPECT_FALSE(problem) << "not a CallToolResult (" << problem.value_or("") << "): " << reply;
    }

    static std::string substitute(const std::string& text, const std::map<std::string, std::string>& values) {
        static const std::regex placeholder(R"(\{\{(\w+)\}\})");
        std::string out;
        auto last = text.cbegin();
        for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it) {
            out.append(last, (*it)[0].first);
            auto value = values.find((*it)[1].str());
            out += value != values.end() ? value->second : (*it)[0].str();
            last = (*it)[0].second;
        }
        out.append(last, text.cend());
        return out;
    }

    // Whether a reply fits an expected line; binds the names it matched for the first time.
    static bool matches(const std::string& expected, const std::string& reply,
                        std::map<std::string, std::string>& values) {
        static const std::regex placeholder(R"(\{\{(\*|\w+)\}\})");
        static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
        std::string pattern;
        std::vector<std::string> binds;
        std::map<std::string, std::size_t> group;
        auto literal = [&](const std::string& text) {
            pattern += std::regex_replace(text, special, R"(\$&)");
        };
        auto last = expected.cbegin();
        for (std::sregex_iterator it(expected.begin(), expected.end(), placeholder), end; it != end; ++it) {
            literal(std::string(last, (*it)[0].first));
            last = (*it)[0].second;
            const std::string name = (*it)[1].str();
            if (name == "*") {
                pattern += R"([^"]*)";
            } else if (auto value = values.find(name); value != values.end()) {
                literal(value->second);
            } else if (auto seen = group.find(name); seen != group.end()) {
                pattern += "\\" + std::to_string(seen->second);
            } else {
                binds.push_back(name);
                group[name] = binds.size();
                pattern += R"(([^"]*))";
            }
        }
        literal(std::string(last, expected.cend()));
        std::smatch match;
        if (!std::regex_match(reply, match, std::regex(pattern))) return false;
        for (std::size_t i = 0; i < binds.size(); ++i) values[binds[i]] = match[i + 1].str();
        return true;
    }
};

// The golden-call file of a test area, in the source tree.
// tests/<area>/golden/<name>.txt; an area with several tool families keeps a file per family.
inline std::string goldenCallsFile(const std::string& area, const std::string& name = "calls") {
    return std::string(YELTO_SOURCE_DIR) + "/tests/" + area + "/golden/" + name + ".txt";
}

}  // namespace yelto::test
