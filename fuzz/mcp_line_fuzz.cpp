// Request lines through the MCP server's line handling, with in-process tools. The first two
// bytes pick the reader's buffer size and line cap; the rest is the input stream. Lines come
// out the same whatever the buffer size, and every reply is one line of valid JSON.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/error.h"
#include "core/utf8.h"
#include "fuzz_input.h"
#include "server/fake_tools.h"
#include "server/line_reader.h"
#include "server/mcp_server.h"

using namespace yelto;

namespace {

const MCPServer& server() {
    static const MCPServer instance = [] {
        ToolList tools;
        tools.push_back(test::echoTool());
        tools.push_back(std::make_shared<test::FakeTool>("usage", [](const JSONValue::Object&) -> MCPToolResult {
            throw YeltoError::usage("bad arguments");
        }));
        tools.push_back(std::make_shared<test::FakeTool>("crash", [](const JSONValue::Object&) -> MCPToolResult {
            throw std::runtime_error("engine failed");
        }));
        tools.push_back(std::make_shared<test::FakeTool>("bytes", [](const JSONValue::Object& arguments) {
            // Half of each key, so a reply may carry a cut character.
            std::string text;
            for (const auto& [key, value] : arguments) text += key.substr(0, key.size() / 2);
            return MCPToolResult::text(text);
        }));
        return MCPServer("yelto", "0.0.0", "fuzzing", std::move(tools));
    }();
    return instance;
}

struct ReadLine {
    std::string text;
    bool tooLong;
    friend bool operator==(const ReadLine&, const ReadLine&) = default;
};

std::vector<ReadLine> readAll(std::string_view stream, std::size_t maxLine, std::size_t bufferBytes) {
    const int fd = ::memfd_create("mcp-input", MFD_CLOEXEC);
    if (fd < 0) fuzz::fail("memfd_create");
    for (std::size_t done = 0; done < stream.size();) {
        const ssize_t n = ::write(fd, stream.data() + done, stream.size() - done);
        if (n <= 0) fuzz::fail("write to memfd");
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    std::vector<ReadLine> lines;
    LineReader reader(fd, maxLine, bufferBytes);
    while (auto line = reader.next()) lines.push_back({std::string(line->text), line->tooLong});
    ::close(fd);
    return lines;
}

void checkReply(const std::optional<std::string>& reply) {
    if (!reply) return;
    if (reply->find('\n') != std::string::npos) fuzz::fail("a reply spans lines");
    if (!utf8::isValid(*reply)) fuzz::fail("a reply is not UTF-8");
    const std::optional<JSONValue> parsed = parseJSON(*reply);
    if (!parsed || !parsed->isObject()) fuzz::fail("a reply is not a JSON object");
    if (!parsed->get("id")) fuzz::fail("a reply has no id");
    if (!parsed->get("result") == !parsed->get("error")) fuzz::fail("a reply needs exactly one of result and error");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t bufferBytes = 1 + data[0] % 16;
    const std::size_t maxLine = data[1] < 64 ? 1 + data[1] : LineReader::kDefaultMaxLineBytes;
    const std::string_view stream = fuzz::text(data + 2, size - 2);

    const std::vector<ReadLine> lines = readAll(stream, maxLine, bufferBytes);
    if (readAll(stream, maxLine, stream.size() + 1) != lines) fuzz::fail("lines depend on the read size");
    for (const ReadLine& line : lines) {
        if (line.tooLong) {
            if (!line.text.empty()) fuzz::fail("a too-long line with text");
            continue;
        }
        if (line.text.empty() || line.text.size() > maxLine) fuzz::fail("a line empty or over the cap");
        if (line.text.find('\n') != std::string::npos) fuzz::fail("a line holds a line feed");
        checkReply(server().handle(line.text));
    }
    return 0;
}
