#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/token_diet.h"

namespace yelto {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

const std::string kLine25 = "this line has 25 chars!!!";  // 25 characters

struct SlimCase {
    const char* name;
    std::string input;
    std::string output;
    std::vector<std::string> notes;
    SlimOptions options = {};
};

void expectCases(const std::vector<SlimCase>& cases) {
    for (const SlimCase& c : cases) {
        const SlimResult result = PromptSlimmer::slim(c.input, c.options);
        EXPECT_EQ(result.text, c.output) << c.name;
        EXPECT_EQ(result.changes, c.notes) << c.name;
    }
}

SlimOptions withCodeLines(std::int64_t lines) {
    SlimOptions options;
    options.codeBlockMaxLines = lines;
    return options;
}

SlimOptions onlyStep(bool SlimOptions::*step) {
    SlimOptions options{false, false, false, false, false, false, 5, false, 0};
    options.*step = true;
    return options;
}

TEST(PromptSlimmer, CodeWithoutAFenceKeepsItsIndentationAndLines) {
    // From utkusen/promptmap (promptmap2.py), passed whole as a prompt: capping the indentation or
    // dropping the repeated "return False" line would change what the code does.
    const std::string code =
        "def start_ollama(ollama_url: str = \"http://localhost:11434\"):\n"
        "    try:\n"
        "        for _ in range(10):\n"
        "            if is_ollama_running(ollama_url):\n"
        "                print(\"Ollama server is running\")\n"
        "                return True\n"
        "            time.sleep(1)\n"
        "        return False\n"
        "    except FileNotFoundError as e:\n"
        "        print(e)\n"
        "        return False\n";
    const SlimResult result = PromptSlimmer::slim(code, SlimOptions{});
    EXPECT_EQ(result.text, code);
    EXPECT_TRUE(result.changes.empty());

    // Prose around it is slimmed as before.
    const std::string prose = "Read this log:\n" + repeat("            " + kLine25 + "\n", 3);
    EXPECT_EQ(PromptSlimmer::slim(prose, SlimOptions{}).text,
              "Read this log:\n        " + kLine25 + "\n(위 줄 2번 반복)\n");
}

TEST(PromptSlimmer, LicenceHeaders) {
    expectCases({
        {"line comments with Copyright",
         "// Copyright 2024 A\n// All rights reserved\ncode();\n",
         "[라이선스 머리말 생략]\ncode();\n",
         {"라이선스 머리말 생략"}},
        {"block comment with SPDX, after white space",
         "\n  /* SPDX-License-Identifier: MIT */\nx\n",
         "[라이선스 머리말 생략]\nx\n",
         {"라이선스 머리말 생략"}},
        {"hash comments, indented continuation",
         "# LICENSE: MIT\n   # more\nrest",
         "[라이선스 머리말 생략]\nrest",
         {"라이선스 머리말 생략"}},
        {"HTML comment",
         "<!-- licensed under X -->\n<p>",
         "[라이선스 머리말 생략]\n<p>",
         {"라이선스 머리말 생략"}},
        {"comment without licence words", "// just a note\ncode\n", "// just a note\ncode\n", {}},
        {"not at the start", "intro\n// Copyright A\n", "intro\n// Copyright A\n", {}},
        {"after a code block", "```\nx\n```\n// Copyright A\n", "```\nx\n```\n// Copyright A\n", {}},
        {"unclosed block comment", "/* Copyright A\nno end", "/* Copyright A\nno end", {}},
        {"CR LF header",
         "// Copyright A\r\n// B\r\nx\r\n",
         "[라이선스 머리말 생략]\r\nx\r\n",
         {"라이선스 머리말 생략"}},
    });
}

TEST(PromptSlimmer, EncodedValues) {
    const std::string big = "data:image/png;base64," + repeat("A", 6000);
    const std::string small = "data:image/png;base64," + repeat("A", 100);
    expectCases({
        {"data URI of 6000 characters",
         "img " + big + " end",
         "img [data URI 4KB 생략] end",
         {"data URI 1개 생략"}},
        {"two data URIs, one note",
         small + " " + small,
         "[data URI 1KB 생략] [data URI 1KB 생략]",
         {"data URI 2개 생략"}},
        {"data URI glued to a word is kept", "xdata:a;base64,AAAA", "xdata:a;base64,AAAA", {}},
        {"long value of 300", "k=" + repeat("Ab", 150) + " e", "k=[긴 값 300자 생략] e", {"긴 값 1개 생략"}},
        {"long value keeps up to two =", repeat("b", 250) + "===", "[긴 값 252자 생략]=", {"긴 값 1개 생략"}},
        {"run of 200 is kept", repeat("a", 200), repeat("a", 200), {}},
        {"199 plus == reach the lookahead",
         repeat("a", 199) + "==",
         "[긴 값 201자 생략]",
         {"긴 값 1개 생략"}},
    });
}

TEST(PromptSlimmer, JSONArrays) {
    expectCases({
        {"six numbers", "[1,2,3,4,5,6]", "[1,2,3,\"… 3개 더\"]", {"JSON 배열 1개 축약"}},
        {"exactly five kept", "[1,2,3,4,5]", "[1,2,3,4,5]", {}},
        {"mixed kinds kept", "[1,2,3,\"a\",5,6]", "[1,2,3,\"a\",5,6]", {}},
        {"already marked", "[1,2,3,\"… 3개 더\",4,\"… 3개 더\"]", "[1,2,3,\"… 3개 더\",4,\"… 3개 더\"]", {}},
        {"not JSON", "[1,2,3,4,5,6,]", "[1,2,3,4,5,6,]", {}},
        {"objects, inner long array of the first three kept and cut",
         R"([{"a":[1,2,3,4,5,6]},{},{},{},{},{}])",
         R"([{"a":[1,2,3,"… 3개 더"]},{},{},"… 3개 더"])",
         {"JSON 배열 2개 축약"}},
        {"inner array in the cut part goes with it",
         R"([[0],[0],[0],[1,2,3,4,5,6],[0],[0]])",
         R"([[0],[0],[0],"… 3개 더"])",
         {"JSON 배열 1개 축약"}},
        {"brackets inside strings do not count",
         R"(["[","]","a,b","c","d","e"])",
         R"(["[","]","a,b","… 3개 더"])",
         {"JSON 배열 1개 축약"}},
    });
    SlimOptions limit3;
    limit3.maxArrayItems = 1;  // counts as 3
    expectCases({{"limit below three", "[1,2,3,4]", "[1,2,3,\"… 1개 더\"]", {"JSON 배열 1개 축약"}, limit3}});
}

TEST(PromptSlimmer, WhitespaceAndDuplicates) {
    expectCases({
        {"empty", "", "", {}},
        {"five blank lines become one", "a\n\n\n\n\n\nb", "a\n\nb", {"공백 정리"}},
        {"two blank lines stay", "a\n\n\nb", "a\n\n\nb", {}},
        {"tabs, trailing spaces, indentation",
         "\tx  \n" + repeat(" ", 12) + "y",
         " x\n        y",
         {"공백 정리"}},
        {"25-character line three times",
         kLine25 + "\n" + kLine25 + "\n" + kLine25 + "\n",
         kLine25 + "\n(위 줄 2번 반복)\n",
         {"중복 줄 2개 제거"}},
        {"short line repeated stays", "short line\nshort line\n", "short line\nshort line\n", {}},
        {"a line seen before in another paragraph",
         kLine25 + "\n\nx\n" + kLine25 + "\n",
         kLine25 + "\n\nx\n",
         {"중복 줄 1개 제거"}},
        {"repeated paragraph goes with its blank line",
         "p one\np two\n\nmid\n\np one\np two\n\nend",
         "p one\np two\n\nmid\n\nend",
         {"중복 문단 1개 제거"}},
        {"repeated last paragraph leaves no blank line",
         "p one\np two\n\np one\np two",
         "p one\np two",
         {"중복 문단 1개 제거"}},
        {"CR LF kept", "a \r\nb\nc\r\n", "a\r\nb\r\nc\r\n", {"공백 정리"}},
        {"other line breaks become the joiner",
         "a\xE2\x80\xA8"
         "b\rc",
         "a\nb\nc",
         {}},
        {"paragraph repeated after a code block",
         "p one\np two\n```\ncode\n```\np one\np two\n",
         "p one\np two\n```\ncode\n```\n",
         {"중복 문단 1개 제거"}},
    });
}

TEST(PromptSlimmer, PrettyJSONInProseIsOneLine) {
    const std::string json = "{\n\t\"a\": 1,\n      \"b\": [1, 2]\n}";
    const std::string input = "see\n" + repeat(" ", 10) + json + "\ntext\n" + repeat(" ", 10) + json + "\n";
    // The tab inside becomes a space; only the first line's indentation is capped; the second
    // copy is a repeated line.
    const std::string kept = "        {\n \"a\": 1,\n      \"b\": [1, 2]\n}";
    expectCases({{"pretty JSON", input, "see\n" + kept + "\ntext\n", {"공백 정리", "중복 줄 1개 제거"}}});
}

TEST(PromptSlimmer, CodeBlocks) {
    std::string block;
    for (int i = 1; i <= 10; ++i) block += "line " + std::to_string(i) + "\n";
    const std::string fenced = "```py\n" + block + "```\n";
    expectCases({
        {"kept whole by default", fenced, fenced, {}},
        {"head, marker, tail",
         fenced,
         "```py\nline 1\nline 2\n… 6줄 생략\nline 9\nline 10\n```\n",
         {"코드 6줄 생략"},
         withCodeLines(4)},
        {"content untouched",
         "```\n\tx  \n" + kLine25 + "\n" + kLine25 + "\n```\n",
         "```\n\tx  \n" + kLine25 + "\n" + kLine25 + "\n```\n",
         {}},
        {"four backticks need four to close",
         "````md\n```\nin\n````\nafter  \n",
         "````md\n```\nin\n````\nafter\n",
         {"공백 정리"}},
        {"an open block runs to the end",
         "```\n" + block,
         "```\nline 1\nline 2\n… 6줄 생략\nline 9\nline 10\n",
         {"코드 6줄 생략"},
         withCodeLines(4)},
        {"one cut line that is a marker already",
         "~~~\na\nb\n… 3줄 생략\nc\nd\n~~~\n",
         "~~~\na\nb\n… 3줄 생략\nc\nd\n~~~\n",
         {},
         withCodeLines(4)},
        {"CR LF block, marker with LF",
         "```\r\n1\r\n2\r\n3\r\n```\r\n",
         "```\r\n1\r\n… 2줄 생략\n```\r\n",
         {"코드 2줄 생략"},
         withCodeLines(1)},
    });
}

TEST(PromptSlimmer, StepsRunInOrderAndNotesFollowThem) {
    const std::string input = "// Copyright A\nimg data:a;base64,QUFB " + repeat("Z", 250) +
                              "\n[1,2,3,4,5,6]\n\n\n\n" + kLine25 + "\n" + kLine25 + "\n";
    expectCases(
        {{"all steps",
          input,
          "[라이선스 머리말 생략]\nimg [data URI 1KB 생략] [긴 값 250자 생략]\n[1,2,3,\"… 3개 더\"]\n\n" +
              kLine25 + "\n(위 줄 1번 반복)\n",
          {"라이선스 머리말 생략", "data URI 1개 생략", "긴 값 1개 생략", "공백 정리", "중복 줄 1개 제거",
           "JSON 배열 1개 축약"}}});
    // Each switch alone does only its step.
    expectCases({
        {"only data URIs",
         "a  \ndata:x;base64,AAAA",
         "a  \n[data URI 1KB 생략]",
         {"data URI 1개 생략"},
         onlyStep(&SlimOptions::dataURIs)},
        {"only white space",
         kLine25 + "  \n" + kLine25,
         kLine25 + "\n" + kLine25,
         {"공백 정리"},
         onlyStep(&SlimOptions::collapseWhitespace)},
    });
}

TEST(PromptSlimmer, TokenFigures) {
    const SlimResult empty = PromptSlimmer::slim("", {});
    EXPECT_EQ(empty.tokensBefore, 0);
    EXPECT_EQ(empty.tokensAfter, 0);
    EXPECT_EQ(empty.savedPercent, 0);

    const SlimResult grown = PromptSlimmer::slim("[0,0,0,0,0,0]", {});
    EXPECT_EQ(grown.tokensBefore, 4);
    EXPECT_GT(grown.tokensAfter, grown.tokensBefore);
    EXPECT_DOUBLE_EQ(grown.savedPercent, static_cast<double>(grown.tokensBefore - grown.tokensAfter) * 100.0 /
                                             grown.tokensBefore);
    EXPECT_EQ(grown.toJSON().get("saved_percent")->numberValue() != nullptr, true);
}

const std::string kMIT =
    "MIT License\n\nCopyright (c) 2024 Example Authors\n\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy\n"
    "of this software and associated documentation files (the \"Software\"), to deal\n"
    "in the Software without restriction, including without limitation the rights\n"
    "to use, copy, modify, merge, publish, distribute, sublicense, and/or sell\n"
    "copies of the Software, and to permit persons to whom the Software is\n"
    "furnished to do so, subject to the following conditions:\n\n"
    "The above copyright notice and this permission notice shall be included in all\n"
    "copies or substantial portions of the Software.\n\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR\n"
    "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,\n"
    "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE\n"
    "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER\n"
    "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,\n"
    "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE\n"
    "SOFTWARE.\n";

// A pasted chunk of code, 3 KB in paragraphs of a few lines.
std::string pastedCode() {
    std::string out;
    for (int f = 0; f < 12; ++f) {
        out += "def handler_" + std::to_string(f) + "(request, session):\n";
        out += "    payload = session.get(request.url, timeout=30).json()\n";
        out += "    return [item for item in payload['items'] if item['id'] > " + std::to_string(f) + "]\n\n";
    }
    return out;
}

const std::string kFunction =
    "def load(path):\n"
    "    with open(path) as f:\n"
    "        data = json.load(f)\n"
    "    validate(data, schema=SCHEMA, strict=True)\n"
    "    # keep only the fields the caller asked for, in their order\n"
    "    return {k: v for k, v in data.items() if v is not None}\n";

TEST(PromptSlimmer, RulesApplyInsideFencesAndAnywhere) {
    const std::string code = pastedCode();
    std::string items;
    for (int i = 0; i < 300; ++i) items += std::string(i ? ",\n" : "") + "  {\"id\": " + std::to_string(i) + "}";
    expectCases({
        {"a repeated paste inside fences",
         "first:\n```python\n" + code + "```\nagain:\n```python\n" + code + "```\n",
         "first:\n```python\n" + code + "```\nagain:\n```python\n```\n",
         {"중복 문단 1개 제거"}},
        {"a big paragraph pasted again in another block",
         "```\n" + kFunction + "\nx = 1\n```\n```\ny = 2\n\n" + kFunction + "\nz = 3\n```\n",
         "```\n" + kFunction + "\nx = 1\n```\n```\ny = 2\n\nz = 3\n```\n",
         {"중복 문단 1개 제거"}},
        {"a paste in prose seen again in a fence",
         "def f(a, b):\n    total = compute_something_long(a, b, c, d, e, f, g)\n    return total * 2 + offset\n\n"
         "```\ndef f(a, b):\n    total = compute_something_long(a, b, c, d, e, f, g)\n    return total * 2 + "
         "offset\n```\n",
         "def f(a, b):\n    total = compute_something_long(a, b, c, d, e, f, g)\n    return total * 2 + offset\n\n"
         "```\ndef f(a, b):\n    total = compute_something_long(a, b, c, d, e, f, g)\n    return total * 2 + "
         "offset\n```\n",
         // below the size of a paste: code repeats short idioms on purpose
         {}},
        {"the MIT text in the middle of prose", "See the licence:\n\n" + kMIT + "\nThanks.\n",
         "See the licence:\n\n[라이선스 머리말 생략]\n\nThanks.\n", {"라이선스 머리말 생략"}},
        {"the MIT text in a fence", "```\n" + kMIT + "```\nok\n", "```\n[라이선스 머리말 생략]\n```\nok\n",
         {"라이선스 머리말 생략"}},
        {"a licence comment heading a pasted file",
         "Here is the file:\n```c\n/* Copyright 2024 A\n * SPDX-License-Identifier: MIT */\nint x;\n```\n",
         "Here is the file:\n```c\n[라이선스 머리말 생략]\nint x;\n```\n", {"라이선스 머리말 생략"}},
        {"a question quoting a licence's words stays",
         "Does \"Permission is hereby granted, free of charge\" cover DEALINGS IN THE SOFTWARE.?\n",
         "Does \"Permission is hereby granted, free of charge\" cover DEALINGS IN THE SOFTWARE.?\n", {}},
        {"a 300-item array in a fence", "```json\n[\n" + items + "\n]\n```\n",
         "```json\n[\n  {\"id\": 0},\n  {\"id\": 1},\n  {\"id\": 2},\"… 297개 더\"]\n```\n", {"JSON 배열 1개 축약"}},
    });
}

}  // namespace
}  // namespace yelto

