#include "guard/log_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/utf8.h"
#include "support/test_support.h"

namespace yelto {
namespace {

LogDigest digestOf(const std::string& text, std::int64_t maxTemplates = 30) {
    return LogSense::analyze(text, maxTemplates, {});
}

std::string javaTrace(int line) {
    const std::string n = std::to_string(line);
    return "java.lang.IllegalStateException: boom\n"
           "\tat com.example.App.run(App.java:" +
           n +
           ")\n"
           "\tat java.base/java.lang.Thread.run(Thread.java:833)\n"
           "\tat com.example.Main.start(Main.java:" +
           n +
           ":3)\n"
           "\tat com.example.Main.main(Main.java:5)\n"
           "\tat com.example.Extra.never(Extra.java:9)\n"
           "\t... 3 more\n";
}

TEST(LogSense, LinesSplitOnLineFeedsOnly) {
    EXPECT_EQ(digestOf("").lines, 0);
    EXPECT_EQ(LogSense::render(digestOf(""), 20), "줄 0, 형태 0, 오류 0(새 0)");

    const LogDigest crlf = digestOf("a\r\nb\n");
    EXPECT_EQ(crlf.lines, 2);
    ASSERT_EQ(crlf.templates.size(), 2u);
    EXPECT_EQ(crlf.templates[0].sample, "a");
    EXPECT_EQ(crlf.templates[1].sample, "b");

    const LogDigest blank = digestOf("a\n\nb");
    EXPECT_EQ(blank.lines, 3);
    ASSERT_EQ(blank.templates.size(), 3u);
    EXPECT_EQ(blank.templates[1].templ, "");
    EXPECT_EQ(blank.templates[1].level, "unknown");
    EXPECT_EQ(blank.templates[1].first, 2);
}

TEST(LogSense, EscapeSequencesAreRemovedFirst) {
    const LogDigest d = digestOf("\x1B[31mERROR\x1B[0m disk \x1B[1;32mfull\x1B[0m\nplain \x1B x");
    ASSERT_EQ(d.templates.size(), 2u);
    EXPECT_EQ(d.templates[0].templ, "ERROR disk full");
    EXPECT_EQ(d.templates[0].level, "error");
    EXPECT_EQ(d.templates[1].sample, "plain \x1B x");
}

TEST(LogSense, JavaTraceTwiceIsOneFingerprint) {
    const LogDigest d = digestOf("INFO start\n" + javaTrace(10) + "INFO between\n" + javaTrace(42));
    ASSERT_EQ(d.errors.size(), 1u);
    const ErrorFingerprint& e = d.errors[0];
    EXPECT_EQ(e.kind, "java.lang.IllegalStateException");
    EXPECT_EQ(e.message, "boom");
    EXPECT_EQ(e.frames,
              (std::vector<std::string>{"com.example.App.run(App.java)", "com.example.Main.start(Main.java)",
                                        "com.example.Main.main(Main.java)"}));
    EXPECT_EQ(e.count, 2);
    EXPECT_EQ(e.firstLine, 2);
    EXPECT_EQ(e.id.size(), 8u);
    EXPECT_EQ(d.newErrors, std::vector<std::string>{e.id});
    EXPECT_EQ(LogSense::errorText(e),
              e.id + " ×2 2줄 java.lang.IllegalStateException boom com.example.App.run(App.java)");
}

TEST(LogSense, CausedByTakesTheDeepestCause) {
    const LogDigest d = digestOf(
        "INFO a\n"
        "java.lang.RuntimeException: outer\n"
        "\tat com.example.Outer.call(Outer.java:3)\n"
        "Caused by: java.io.IOException: disk\n"
        "\tat com.example.Disk.write(Disk.java:7)\n"
        "\t... 12 more\n"
        "INFO b\n");
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_EQ(d.errors[0].kind, "java.io.IOException");
    EXPECT_EQ(d.errors[0].message, "disk");
    EXPECT_EQ(d.errors[0].frames, std::vector<std::string>{"com.example.Disk.write(Disk.java)"});
    EXPECT_EQ(d.errors[0].firstLine, 2);
}

TEST(LogSense, PythonTraceClosesOnItsExceptionLine) {
    const LogDigest d = digestOf(
        "Traceback (most recent call last):\n"
        "  File \"app.py\", line 3, in <module>\n"
        "    main()\n"
        "  File \"/usr/lib/python3.11/site-packages/lib.py\", line 10, in run\n"
        "  File \"app.py\", line 8, in main\n"
        "    raise ValueError(\"bad\")\n"
        "ValueError: bad\n"
        "next line\n");
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_EQ(d.errors[0].kind, "ValueError");
    EXPECT_EQ(d.errors[0].message, "bad");
    EXPECT_EQ(d.errors[0].frames,
              (std::vector<std::string>{"File \"app.py\", in <module>", "File \"app.py\", in main"}));
    EXPECT_EQ(d.errors[0].firstLine, 1);
}

TEST(LogSense, RustPanicTakesItsMessageLine) {
    const LogDigest d = digestOf(
        "thread 'main' panicked at src/main.rs:5:10:\n"
        "index out of bounds: the len is 3 but the index is 5\n"
        "stack backtrace:\n"
        "   0: rust_begin_unwind\n"
        "             at /rustc/abc/library/std/src/panicking.rs:584:5\n"
        "   1: core::panicking::panic_fmt\n"
        "   2: myapp::main\n"
        "             at ./src/main.rs:5:10\n"
        "note: Some details are omitted\n");
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_EQ(d.errors[0].kind, "panic");
    EXPECT_EQ(d.errors[0].message, "index out of bounds: the len is <n> but the index is <n>");
    EXPECT_EQ(d.errors[0].frames,
              (std::vector<std::string>{"rust_begin_unwind", "myapp::main", "./src/main.rs"}));
}

TEST(LogSense, GoGoroutineDump) {
    const LogDigest d = digestOf(
        "panic: runtime error: index out of range [5] with length 3\n"
        "\n"
        "goroutine 1 [running]:\n"
        "main.lookup(0xc000012345, 0x3)\n"
        "\t/home/me/app/main.go:12 +0x1d\n"
        "runtime.main()\n"
        "\t/usr/local/go/src/runtime/proc.go:250 +0x207\n"
        "main.main()\n"
        "\t/home/me/app/main.go:20 +0x2a\n"
        "exit status 2\n");
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_EQ(d.errors[0].kind, "panic");
    EXPECT_EQ(d.errors[0].message, "runtime error: index out of range [<n>] with length <n>");
    EXPECT_EQ(d.errors[0].frames, (std::vector<std::string>{"main.lookup", "main.main"}));
}

TEST(LogSense, LibraryFramesAreNeverKept) {
    const LogDigest d = digestOf(
        "Error: failed\n"
        "    at run (/app/node_modules/lib/index.js:1:2)\n"
        "    at node:internal/process:3:4\n"
        "    at /usr/lib/thing.js:1\n"
        "    at mine (/app/src/app.js:9:1)\n");
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_EQ(d.errors[0].frames, std::vector<std::string>{"mine (/app/src/app.js)"});
}

TEST(LogSense, TemplatesSortByLevelCountAndFirstLine) {
    const LogDigest d = digestOf("INFO a 1\nWARN w\nINFO a 2\nDEBUG d\nERROR e\nINFO b\n", 3);
    ASSERT_EQ(d.templates.size(), 3u);
    EXPECT_EQ(d.templates[0].templ, "ERROR e");
    EXPECT_EQ(d.templates[1].templ, "WARN w");
    EXPECT_EQ(d.templates[2].templ, "INFO a <n>");
    EXPECT_EQ(d.templates[2].count, 2);
    EXPECT_EQ(d.templates[2].first, 1);
    EXPECT_EQ(d.templates[2].last, 3);

    const LogDigest none = digestOf("ERROR e\nWARN w\n", -1);
    EXPECT_TRUE(none.templates.empty());
    EXPECT_EQ(none.errors.size(), 1u);
    EXPECT_EQ(none.anomalies.size(), 2u);
}

TEST(LogSense, RareWarningsAndErrors) {
    const LogDigest d = digestOf("WARN low\nINFO once\nINFO x 1\nINFO x 2\n");
    ASSERT_EQ(d.anomalies.size(), 1u);
    EXPECT_EQ(d.anomalies[0].line, 1);
    EXPECT_EQ(d.anomalies[0].kind, "rare");
    EXPECT_EQ(d.anomalies[0].detail, "한 번만 나온 경고·오류");
    EXPECT_EQ(d.anomalies[0].text, "WARN low");
}

// One event with another user name on each line is no rare line: rarity is judged on the shape
// with one word slot open. A line of its own shape stays rare.
TEST(LogSense, RarityIsJudgedWithAWordSlotOpen) {
    std::string text;
    const char* users[] = {"test9", "webmaster", "admin", "oracle", "git"};
    for (int i = 0; i < 5; ++i)
        text += "Dec 10 07:07:3" + std::to_string(i) + " LabSZ sshd[2420" + std::to_string(i) +
                "]: error: Invalid user " + users[i] + " from 52.80.34.19" + std::to_string(i) + "\n";
    text += "Dec 10 07:08:00 LabSZ sshd[24300]: error: Bad protocol version identification from 5.188.10.180\n";
    text += "Dec 10 07:08:01 LabSZ sshd[24301]: error: Invalid user alice from 1.2.3.4 port 22\n";
    // Two lines of one shape are still rare each: a slot needs three lines to be a pattern.
    text += "Dec 10 07:09:00 LabSZ kernel: error: disk sda failed\nDec 10 07:09:01 LabSZ kernel: error: disk sdb failed\n";
    const LogDigest d = digestOf(text);
    std::vector<std::int64_t> rare;
    for (const LogAnomaly& a : d.anomalies)
        if (a.kind == "rare") rare.push_back(a.line);
    std::sort(rare.begin(), rare.end());
    EXPECT_EQ(rare, (std::vector<std::int64_t>{6, 7, 8, 9}));
}

std::vector<LogAnomaly> ofKind(const LogDigest& d, const std::string& kind) {
    std::vector<LogAnomaly> out;
    for (const LogAnomaly& a : d.anomalies)
        if (a.kind == kind) out.push_back(a);
    return out;
}

TEST(LogSense, BurstNeedsALongLog) {
    const auto log = [](int total) {
        std::string text;
        for (int i = 1; i <= total; ++i)
            text += (i >= 500 && i < 650 && (i - 500) % 30 == 0) ? "cache flush\n" : "tick\n";
        return text;
    };
    const std::vector<LogAnomaly> bursts = ofKind(digestOf(log(2000)), "burst");
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0].line, 620);
    EXPECT_EQ(bursts[0].detail, "200줄에 5회, 평소의 5배 초과");
    EXPECT_TRUE(ofKind(digestOf(log(1000)), "burst").empty());
}

TEST(LogSense, SpikeAgainstTheMedian) {
    const LogDigest d = digestOf(
        "latency_ms=10\nlatency_ms=11\nlatency_ms=12\nlatency_ms=10\nlatency_ms=11\nlatency_ms=950\n");
    ASSERT_EQ(d.anomalies.size(), 1u);
    EXPECT_EQ(d.anomalies[0].line, 6);
    EXPECT_EQ(d.anomalies[0].kind, "spike");
    EXPECT_EQ(d.anomalies[0].detail, "latency_ms 급변 950.0 (중앙값 11.0)");
    EXPECT_EQ(LogSense::render(d, 20),
              "줄 6, 형태 1, 오류 0(새 0)\n6줄 latency_ms 급변 950.0 (중앙값 11.0) latency_ms=950\n×6 "
              "latency_ms=<n>");
}

TEST(LogSense, SpikeWhenAllButAFewAreEqual) {
    struct Case {
        int total;
        int different;
        std::size_t spikes;
    };
    for (const Case c : {Case{19, 1, 0}, Case{20, 1, 1}, Case{39, 2, 0}, Case{40, 2, 2}}) {
        std::string text;
        for (int i = 0; i < c.total; ++i) text += i < c.total - c.different ? "took 5ms\n" : "took 80ms\n";
        const std::vector<LogAnomaly> spikes = ofKind(digestOf(text), "spike");
        EXPECT_EQ(spikes.size(), c.spikes) << c.total;
        for (const LogAnomaly& a : spikes) EXPECT_EQ(a.detail, "took 급변 80.0 (중앙값 5.0)");
    }
}

TEST(LogSense, RenderingCutsLongTextsByCharacters) {
    const std::string longLine = "ERROR " + std::string(300000, 'x') + "é";
    const LogDigest d = digestOf("WARN " + std::string(150, 'w') + "\n" + longLine + "\n");
    const std::string rendered = LogSense::render(d, 20);
    EXPECT_NE(rendered.find("\n×1 ERROR " + std::string(114, 'x') + "\n"), std::string::npos);
    EXPECT_NE(rendered.find("\n1줄 한 번만 나온 경고·오류 WARN " + std::string(95, 'w') + "\n"),
              std::string::npos);
    EXPECT_NE(rendered.find(" Error " + std::string(100, 'x') + " \n"), std::string::npos);
    const std::string combining = "ERROR " + [] {
        std::string s;
        for (int i = 0; i < 150; ++i) s += "e\u0301";
        return s;
    }();
    const std::string shown = LogSense::render(digestOf(combining), 20);
    EXPECT_TRUE(shown.ends_with("\n×1 ERROR " + combining.substr(6, 114 * 3))) << shown;
}

TEST(LogSense, MedianOfOddAndEvenCounts) {
    EXPECT_EQ(LogSense::median({3, 1, 2}), 2);
    EXPECT_EQ(LogSense::median({4, 1, 3, 2}), 2.5);
}

TEST(LogSense, KnownIdsSplitTheErrors) {
    const std::string text = "ERROR one\nERROR two\nERROR two\n";
    const LogDigest first = digestOf(text);
    ASSERT_EQ(first.errors.size(), 2u);
    const LogDigest d = LogSense::analyze(text, 30, {first.errors[1].id});
    EXPECT_EQ(d.knownErrors, std::vector<std::string>{first.errors[1].id});
    EXPECT_EQ(d.newErrors, std::vector<std::string>{first.errors[0].id});
    const std::string rendered = LogSense::render(d, 20);
    EXPECT_NE(rendered.find("\n새 오류 " + first.errors[0].id + " ×2 2줄 Error two "), std::string::npos)
        << rendered;
    EXPECT_NE(rendered.find("\n오류 " + first.errors[1].id + " ×1 1줄 Error one "), std::string::npos)
        << rendered;
}

// A file is read in pieces; the digest must be the one its text gives, however lines fall
// across the pieces, with CR LF ends, escapes, bytes that are not UTF-8, traces and spikes.
TEST(LogSense, AFileReadInPiecesDigestsLikeItsText) {
    std::string log;
    for (int i = 0; i < 30000; ++i) {
        log += "2024-05-01 12:00:" + std::to_string(i % 60) + " INFO request " + std::to_string(i) + " took " +
               std::to_string(i == 20000 ? 90000 : 10 + i % 7) + "ms" + (i % 3 == 0 ? "\r\n" : "\n");
        if (i % 5000 == 7) log += "\x1B[31mERROR\x1B[0m disk \xff full\n" + javaTrace(i);
        if (i == 12345) log += std::string(300000, 'w') + "\n";  // long, below the cap
    }
    log += "last line without a line feed";
    // Orders that matter: an escape before the CR, an escape inside a cut character.
    const std::vector<std::string> texts = {log,  "", "\n", "a\r\nb\n", "only", "a\r\x1B[0m\nb",
                                            "\xE2\x1B[0m\x82\xAC\n", "x\x1B[\r\n",
                                            // a last line of escapes alone, without a line feed
                                            "a\n\x1B[0t", "a\n\x1B[0m\r"};
    const test::TempDir dir;
    for (const std::string& text : texts) {
        const std::string path = dir.write("a.log", text);
        StreamedFile file(path);
        const LogDigest streamed = LogSense::analyzeFile(file, 30, {"x"});
        const LogDigest whole = LogSense::analyze(utf8::sanitize(text), 30, {"x"});
        EXPECT_EQ(*writeJSON(streamed.toJSON()), *writeJSON(whole.toJSON())) << text.size();
    }
}

// `truncate -s 2G big`: one line of two gigabytes is read up to the line cap, not held whole.
TEST(LogSense, AFileLineIsCutAtTheLineCap) {
    const test::TempDir dir;
    const std::string big = dir.file("big");
    test::makeSparseFile(big, std::uint64_t{2} << 30);
    StreamedFile file(big);
    const LogDigest d = LogSense::analyzeFile(file, 30, {});
    EXPECT_EQ(d.lines, 1);
    ASSERT_EQ(d.templates.size(), 1u);
    EXPECT_EQ(d.templates[0].sample.size(), LogSense::kMaxFileLineBytes);
}

// One public log style: how its routine lines look (with a distinct word per shape) and the
// error-like lines a reader of that log looks for.
struct SampleFormat {
    std::string name;
    std::string (*routine)(int shape);
    std::vector<std::string> failures;
};

std::vector<SampleFormat> sampleFormats() {
    return {
        {"HDFS",
         [](int k) {
             return "081109 203615 148 INFO dfs.DataNode$PacketResponder: PacketResponder op" + std::to_string(k) +
                    " for block blk_38865049064139660 terminating";
         },
         {"081109 213434 19 WARN dfs.DataNode$DataXceiver: 10.251.43.115:50010:Got exception while serving "
          "blk_-4980916519894289629 to /10.251.43.115:",
          "081111 101621 24 INFO dfs.DataNode$DataXceiver: writeBlock blk_-1547954353065580372 received "
          "exception java.io.IOException: Could not read from stream"}},
        {"Apache",
         [](int k) {
             return "[Sun Dec 04 04:47:44 2005] [notice] jk2_init() Found child 6725 in scoreboard op" +
                    std::to_string(k);
         },
         {"[Sun Dec 04 04:51:08 2005] [error] mod_jk child workerEnv in error state 6",
          "[Sun Dec 04 06:01:01 2005] [error] [client 81.199.21.119] Directory index forbidden by rule: "
          "/var/www/html/"}},
        {"Linux",
         [](int k) {
             return "Jun 14 15:16:01 combo su(pam_unix)[21416]: session opened for user op" + std::to_string(k) +
                    " by (uid=0)";
         },
         {"Jun 14 15:16:01 combo sshd(pam_unix)[19939]: authentication failure; logname= uid=0 euid=0 "
          "tty=NODEVssh ruser= rhost=218.188.2.4",
          "Jun 15 12:12:34 combo kernel: hda: drive_cmd: status=0x51 { DriveReady SeekComplete Error }"}},
        {"Spark",
         [](int k) {
             return "17/06/09 20:10:46 INFO storage.BlockManager: Found block rdd_2_0 locally op" + std::to_string(k);
         },
         {"17/06/09 20:11:11 ERROR executor.Executor: Exception in task 0.0 in stage 1.0 (TID 3)",
          "17/06/09 20:10:40 WARN util.NativeCodeLoader: Unable to load native-hadoop library for your "
          "platform... using builtin-java classes where applicable"}},
        {"OpenSSH",
         [](int k) {
             return "Dec 10 06:55:48 LabSZ sshd[24200]: pam_unix(sshd:session): session closed for user op" +
                    std::to_string(k);
         },
         {"Dec 10 07:07:38 LabSZ sshd[24206]: fatal: Write failed: Connection reset by peer [preauth]",
          "Dec 10 06:55:46 LabSZ sshd[24200]: reverse mapping checking getaddrinfo for ns.marryaldkfaczcz.com "
          "[173.234.31.186] failed - POSSIBLE BREAK-IN ATTEMPT!",
          "Dec 10 07:02:47 LabSZ sshd[24203]: error: Received disconnect from 103.99.0.122: 14: No more user "
          "authentication methods available. [preauth]",
          "Dec 10 06:55:48 LabSZ sshd[24200]: Failed password for invalid user webmaster from 173.234.31.186 "
          "port 38926 ssh2"}},
        {"Android",
         [](int k) {
             return "03-17 16:13:38.811  1702  2395 D WindowManager: printFreezingDisplayLogsopening op" +
                    std::to_string(k) + " failed";
         },
         {"03-17 16:13:47.518  1702  1721 E ActivityManager: ANR in com.tencent.qt.qtl",
          "03-17 16:13:38.839  1702  2113 W ActivityManager: Unable to start service Intent { act=x } U=0: not "
          "found"}},
    };
}

TEST(LogSense, SampleFormatsKeepEveryErrorLineFirst) {
    for (const SampleFormat& format : sampleFormats()) {
        SCOPED_TRACE(format.name);
        // Forty routine shapes, each seen often, then each failure once: more shapes than the
        // default limit of 30 holds.
        std::string text;
        for (int round = 0; round < 5; ++round)
            for (int k = 0; k < 40; ++k) text += format.routine(k) + "\n";
        for (const std::string& line : format.failures) text += line + "\n";
        const LogDigest d = digestOf(text);
        ASSERT_EQ(d.templates.size(), 30u);

        for (std::size_t f = 0; f < format.failures.size(); ++f) {
            const std::string& line = format.failures[f];
            SCOPED_TRACE(line);
            const auto kept = std::find_if(d.templates.begin(), d.templates.end(),
                                           [&](const LogTemplate& t) { return t.sample == line; });
            ASSERT_NE(kept, d.templates.end());
            EXPECT_TRUE(kept->level == "error" || kept->level == "warn") << kept->level;
            // Failure shapes come before every routine shape.
            EXPECT_LT(kept - d.templates.begin(), static_cast<std::ptrdiff_t>(format.failures.size()));
            const std::int64_t number = 200 + static_cast<std::int64_t>(f) + 1;
            EXPECT_TRUE(std::any_of(d.anomalies.begin(), d.anomalies.end(), [&](const LogAnomaly& a) {
                return a.line == number && a.kind == "rare" && a.text == line;
            }));
        }
    }
}

TEST(LogSense, CountersInsideIdsShareOneShape) {
    std::string text;
    for (int task = 0; task < 12; ++task)
        text += "17/06/09 20:11:10 INFO mapred.SparkHadoopMapRedUtil: attempt_2017060920" + std::to_string(10 + task) +
                "_00" + std::to_string(task % 3) + "4_m_00000" + std::to_string(task % 10) + "_" +
                std::to_string(task % 2) + ": Committed\n";
    const LogDigest d = digestOf(text);
    ASSERT_EQ(d.templates.size(), 1u);
    EXPECT_EQ(d.templates[0].count, 12);
    EXPECT_EQ(d.templates[0].level, "info");
}

// A line of the template whose number is not captured (a tab before it) leaves a gap in the
// slot: the spike is still reported at its own line.
TEST(LogSense, SpikeLineAfterALineWithoutTheNumber) {
    const std::string text =
        "took 10ms\ntook 11ms\ntook 12ms\ntook 10ms\ntook\t12ms\ntook 11ms\ntook 10ms\ntook 12ms\ntook 950ms\n";
    for (const bool file : {false, true}) {
        SCOPED_TRACE(file);
        const test::TempDir dir;
        StreamedFile stream(dir.write("a.log", text));
        const LogDigest d = file ? LogSense::analyzeFile(stream, 30, {}) : digestOf(text);
        ASSERT_EQ(d.templates.size(), 1u);
        ASSERT_EQ(d.anomalies.size(), 1u);
        EXPECT_EQ(d.anomalies[0].kind, "spike");
        EXPECT_EQ(d.anomalies[0].line, 9);
        EXPECT_EQ(d.anomalies[0].text, "took 950ms");
    }
}

// Logcat writes each line of a Java stack trace as a log line of its own, behind the same ids,
// letter and tag: a crash is one fingerprint, not one per line.
struct LogcatTraceCase {
    const char* name;
    std::string text;
    std::vector<std::string> kinds;  // of the fingerprints, in digest order
    std::vector<std::int64_t> counts;
    std::vector<std::int64_t> firstLines;
};

std::string logcatCrash(const std::string& stamp, const std::string& pid, int line) {
    const std::string p = stamp + "  " + pid + "  " + pid + " E AndroidRuntime: ";
    return p + "FATAL EXCEPTION: main\n" + p + "Process: com.example.app, PID: " + pid + "\n" + p +
           "java.lang.RuntimeException: Unable to start activity ComponentInfo{com.example.app/"
           "com.example.app.MainActivity}: java.lang.NullPointerException\n" +
           p + "\tat android.app.ActivityThread.performLaunchActivity(ActivityThread.java:2416)\n" + p +
           "Caused by: java.lang.NullPointerException: Attempt to invoke virtual method on a null object\n" +
           p + "\tat com.example.app.MainActivity.setup(MainActivity.java:" + std::to_string(line) + ")\n" +
           p + "\t... 12 more\n";
}

std::vector<LogcatTraceCase> logcatTraceCases() {
    const std::string info =
        "03-17 16:13:39.000   500   520 I ActivityManager: Process com.example.app has died\n";
    return {
        // The same crash in two runs: other ids, times and line numbers, one fingerprint.
        {"threadtime crash twice",
         logcatCrash("03-17 16:13:38.811", "1702", 77) + info +
             logcatCrash("03-17 17:01:02.333", "2811", 79) + info,
         {"java.lang.NullPointerException"},
         {2},
         {1}},
        {"brief format",
         "E/AndroidRuntime( 1702): FATAL EXCEPTION: main\n"
         "E/AndroidRuntime( 1702): java.lang.IllegalStateException: Could not execute method\n"
         "E/AndroidRuntime( 1702): \tat com.example.Foo.bar(Foo.java:12)\n"
         "E/AndroidRuntime( 1702): \t... 11 more\n"
         "I/ActivityManager(  500): Process com.example (pid 1702) has died\n",
         {"java.lang.IllegalStateException"},
         {1},
         {1}},
        // Log.e(tag, message, throwable): the message, then the exception and its frames.
        {"message then exception",
         "03-17 16:13:38.811  1702  2395 E Sync: sync failed for account\n"
         "03-17 16:13:38.811  1702  2395 E Sync: java.io.IOException: timeout\n"
         "03-17 16:13:38.811  1702  2395 E Sync: \tat com.example.Sync.run(Sync.java:5)\n",
         {"java.io.IOException"},
         {1},
         {1}},
        // Another process logging in the middle of the trace does not cut it.
        {"interleaved source",
         "03-17 16:13:38.811  1702  2395 E Sync: java.io.IOException: timeout\n"
         "03-17 16:13:38.812   500   520 I ActivityManager: something else\n"
         "03-17 16:13:38.813  1702  2395 E Sync: \tat com.example.Sync.run(Sync.java:5)\n",
         {"java.io.IOException"},
         {1},
         {1}},
        // Repeated error lines of one tag stay separate occurrences.
        {"repeated messages",
         "03-17 16:13:46.764  2227  2794 E Keyguard: isSimPinSecure mSimDatas is null or empty\n"
         "03-17 16:13:46.765  2227  2794 E Keyguard: isSimPinSecure mSimDatas is null or empty\n"
         "03-17 16:13:46.766  2227  2794 E Keyguard: isSimPinSecure mSimDatas is null or empty\n",
         {"Error"},
         {3},
         {1}},
        // Two exceptions of one tag, each with its frames, are two errors.
        {"two exceptions",
         "03-17 16:13:38.811  1702  2395 E Sync: java.io.IOException: timeout\n"
         "03-17 16:13:38.811  1702  2395 E Sync: \tat com.example.Sync.run(Sync.java:5)\n"
         "03-17 16:13:38.812  1702  2395 E Sync: java.lang.IllegalStateException: closed\n"
         "03-17 16:13:38.812  1702  2395 E Sync: \tat com.example.Sync.close(Sync.java:9)\n",
         {"java.io.IOException", "java.lang.IllegalStateException"},
         {1, 1},
         {1, 3}},
    };
}

TEST(LogSense, LogcatStackTraceIsOneFingerprint) {
    for (const LogcatTraceCase& c : logcatTraceCases()) {
        for (const bool file : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (file ? " (file)" : ""));
            const test::TempDir dir;
            StreamedFile stream(dir.write("a.log", c.text));
            const LogDigest d = file ? LogSense::analyzeFile(stream, 30, {}) : digestOf(c.text);
            std::vector<std::string> kinds;
            std::vector<std::int64_t> counts;
            std::vector<std::int64_t> firstLines;
            for (const ErrorFingerprint& e : d.errors) {
                kinds.push_back(e.kind);
                counts.push_back(e.count);
                firstLines.push_back(e.firstLine);
            }
            EXPECT_EQ(kinds, c.kinds);
            EXPECT_EQ(counts, c.counts);
            EXPECT_EQ(firstLines, c.firstLines);
        }
    }
    const LogDigest crash = digestOf(logcatCrash("03-17 16:13:38.811", "1702", 77));
    ASSERT_EQ(crash.errors.size(), 1u);
    EXPECT_EQ(crash.errors[0].message, "Attempt to invoke virtual method on a null object");
    EXPECT_EQ(crash.errors[0].frames,
              std::vector<std::string>{"com.example.app.MainActivity.setup(MainActivity.java)"});
    // The lines that went on the trace are not "rare" errors each: only the line it began at.
    ASSERT_EQ(crash.anomalies.size(), 1u);
    EXPECT_EQ(crash.anomalies[0].line, 1);
    EXPECT_EQ(crash.anomalies[0].kind, "rare");
}

// A UTF-8 byte-order mark is no part of the first line: its level word still counts.
TEST(LogSense, ByteOrderMarkIsNotPartOfTheFirstLine) {
    const std::string text =
        "\xEF\xBB\xBF"
        "ERROR disk full\nok\n";
    for (const bool file : {false, true}) {
        SCOPED_TRACE(file);
        const test::TempDir dir;
        StreamedFile stream(dir.write("a.log", text));
        const LogDigest d = file ? LogSense::analyzeFile(stream, 30, {}) : digestOf(text);
        EXPECT_EQ(d.lines, 2);
        ASSERT_EQ(d.errors.size(), 1u);
        EXPECT_EQ(d.errors[0].message, "disk full");
        ASSERT_FALSE(d.templates.empty());
        EXPECT_EQ(d.templates[0].sample, "ERROR disk full");
    }
    EXPECT_EQ(digestOf("\xEF\xBB\xBF").lines, 0);
}

}  // namespace
}  // namespace yelto
