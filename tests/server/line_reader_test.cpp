#include "server/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

using namespace yelto;

namespace {

constexpr const char* kTooLong = "<too long>";

std::vector<std::string> readAll(const std::string& input, std::size_t maxLine, std::size_t bufferBytes) {
    yelto::test::TempDir dir;
    const std::string path = dir.write("input", input);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    LineReader reader(fd, maxLine, bufferBytes);
    std::vector<std::string> lines;
    while (auto line = reader.next()) lines.push_back(line->tooLong ? kTooLong : std::string(line->text));
    EXPECT_FALSE(reader.next()) << "input ended once, stays ended";
    ::close(fd);
    return lines;
}

struct Case {
    const char* name;
    std::string input;
    std::size_t maxLine;
    std::vector<std::string> lines;
};

}  // namespace

TEST(LineReader, SplitsLinesAtEveryBufferBoundary) {
    const std::size_t big = 1 << 20;
    const std::vector<Case> cases = {
        {"LF", "a\nbc\n", big, {"a", "bc"}},
        {"CR LF ends a line, its CR dropped", "a\r\nb\r\n", big, {"a", "b"}},
        {"lone CR inside a line is kept", "a\rb\n{\"x\":1}\r{}\r\n", big, {"a\rb", "{\"x\":1}\r{}"}},
        {"only the CR right before LF goes", "a\r\r\nb", big, {"a\r", "b"}},
        {"CR after LF starts the next line", "a\n\rb", big, {"a", "\rb"}},
        {"only line ends", "\n\n\r\n\n", big, {}},
        {"a lone CR line is empty", "a\n\r\nb", big, {"a", "b"}},
        {"empty input", "", big, {}},
        {"last line without line end", "a\nlast", big, {"a", "last"}},
        {"CR at the very end of input is dropped", "x\r", big, {"x"}},
        {"a lone CR at the very end is no line", "x\n\r", big, {"x"}},
        {"CR in the middle of the last line", "x\ry", big, {"x\ry"}},
        {"spaces are a line", "  \n\t\n", big, {"  ", "\t"}},
        {"bytes kept as they are", "\xff\xfe{}\n\xe2\x80\xa8x", big, {"\xff\xfe{}", "\xe2\x80\xa8x"}},
        {"at the cap", "abcd\nab\n", 4, {"abcd", "ab"}},
        {"over the cap, then on", "abcde\nxy\n", 4, {kTooLong, "xy"}},
        {"the CR of CR LF does not count towards the cap", "abcd\r\nab\r", 4, {"abcd", "ab"}},
        {"a CR inside counts", "abc\rd\nab", 4, {kTooLong, "ab"}},
        {"over the cap by a lot", std::string(100, 'z') + "\r\nok", 4, {kTooLong, "ok"}},
        {"over the cap at end of input", "ok\n" + std::string(9, 'z'), 4, {"ok", kTooLong}},
        {"two long lines in a row", "abcdef\nghijkl\nm", 4, {kTooLong, kTooLong, "m"}},
    };
    for (const auto& c : cases) {
        for (std::size_t buffer :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{65536}})
            EXPECT_EQ(readAll(c.input, c.maxLine, buffer), c.lines) << c.name << ", buffer " << buffer;
    }
}

TEST(LineReader, LongLineAcrossManyReads) {
    const std::string line(300000, 'q');
    EXPECT_EQ(readAll(line + "\n" + line, 1 << 20, 4096), (std::vector<std::string>{line, line}));
}

TEST(LineReader, ReadFailureEndsInput) {
    LineReader reader(-1);
    EXPECT_FALSE(reader.next());
}

TEST(LineReader, ReadsFromAPipeAsWritesArrive) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    LineReader reader(fds[0], 16, 8);
    ASSERT_EQ(::write(fds[1], "one\n", 4), 4);
    auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "one");
    // A CR LF split across two writes is one line end.
    ASSERT_EQ(::write(fds[1], "two\r", 4), 4);
    ASSERT_EQ(::write(fds[1], "\n", 1), 1);
    auto second = reader.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, "two");
    ::close(fds[1]);
    EXPECT_FALSE(reader.next());
    ::close(fds[0]);
}

TEST(LineReader, WaitsOnAnInputInNonBlockingMode) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    LineReader reader(fds[0]);
    std::thread writer([&] {
        // The reader meets an empty pipe first, which is not the end of the input.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(::write(fds[1], "late\n", 5), 5);
        ::close(fds[1]);
    });
    auto line = reader.next();
    writer.join();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "late");
    EXPECT_FALSE(reader.next());
    ::close(fds[0]);
}

namespace yelto {
namespace {

TEST(LineReaderStop, AReadableStopEndsTheInputAtOnce) {
    int in[2], stop[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(stop), 0);
    LineReader reader(in[0]);
    reader.stopWhenReadable(stop[0]);
    ASSERT_EQ(::write(in[1], "one\n", 4), 4);
    auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "one");
    EXPECT_FALSE(reader.stopped());
    // The input stays open and holds a partial line; the stop still ends it.
    ASSERT_EQ(::write(in[1], "tw", 2), 2);
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    std::optional<LineReader::Line> rest;
    while ((rest = reader.next()) && !reader.stopped()) {
    }
    EXPECT_TRUE(reader.stopped());
    EXPECT_FALSE(reader.next());
    for (int fd : {in[0], in[1], stop[0], stop[1]}) ::close(fd);
}

}  // namespace
}  // namespace yelto
