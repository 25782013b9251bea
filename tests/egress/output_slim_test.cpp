#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "egress/guard_kit.h"
#include "support/scripted_gpu_backend.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

struct Slim {
    std::shared_ptr<test::ScriptedGPUBackend> backend = std::make_shared<test::ScriptedGPUBackend>();
    MCPToolResult call(const JSONValue::Object& arguments) const {
        return GuardKit{backend, {}}.contextTools().at(0)->call(arguments);
    }
    std::string run(const std::string& text, const std::string& task = "주문 확인") const {
        return call({{"text", text}, {"task", task}}).content;
    }
    void down() const { backend->failWhenUserSays("", YeltoError::failed("down")); }
};

TEST(ToolOutputSlim, BigNumbersPassDigitForDigit) {
    Slim s;
    s.backend->reply({R"({"keep":[]})"});
    EXPECT_EQ(s.run(R"({"id":12345678901234567890,"note":null,"f":1.50})"),
              "48 → 36자 · 제외 note\n{\"f\":1.50,\"id\":12345678901234567890}");
}

TEST(ToolOutputSlim, EmptyValuesAreDropped) {
    Slim s;
    s.backend->reply({R"({"keep":[]})"});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"a":null,"b":"","c":[],"d":{"e":null}})", "자 · 제외 a, b, c, d, d.e\n{}"},
        {"null", "자 · 제외 \n{}"},
        {R"([null,"",[],{}])", "자 · 제외 \n[]"},
    };
    for (const auto& [text, tail] : cases) {
        const std::string out = s.run(text);
        EXPECT_TRUE(out.ends_with(tail)) << out;
    }
}

TEST(ToolOutputSlim, ModelKeepPathsAndAlwaysKeptNames) {
    Slim s;
    s.backend->reply({R"({"keep":["items[].name"]})"});
    const std::string out =
        s.run(R"({"items":[{"id":1,"name":"a","note":"x","price":3}],"status":"ok","meta":{"page":2}})");
    EXPECT_EQ(out, "84 → 55자 · 제외 items[].note, meta\n{\"items\":[{\"id\":1,\"name\":\"a\",\"price\":3}],\"status\":\"ok\"}");
}

TEST(ToolOutputSlim, RepliesThatSelectNothingStillSummariseArrays) {
    const std::string text = R"({"rows":[{"a":1},{"a":2},{"a":3},{"a":4}],"three":[1,2,3],"mixed":[{"a":1},{"a":2},{"a":3},{"b":4}]})";
    const std::string slimmed =
        R"({"mixed":[{"a":1},{"a":2},{"a":3},{"b":4}],"rows":{"count":4,"sample":[{"a":1},{"a":2},{"a":3}]},"three":[1,2,3]})";
    for (const char* reply : {R"({"keep":["nope"]})", R"({"keep":[]})", R"({"keep":"rows"})"}) {
        Slim s;
        s.backend->reply({reply});
        const std::string out = s.run(text);
        EXPECT_TRUE(out.ends_with("\n" + slimmed)) << reply << "\n" << out;
    }
}

TEST(ToolOutputSlim, KeywordFallbackWhenTheModelIsDown) {
    Slim s;
    s.down();
    EXPECT_TRUE(s.run(R"({"error":"bad","detail":"x","user_name":"kim"})", "오류와 username 확인")
                    .ends_with("제외 detail\n{\"error\":\"bad\",\"user_name\":\"kim\"}"));
    // Nothing matches: nothing is selected.
    EXPECT_TRUE(s.run(R"({"detail":"x","extra":"y"})", "오류").ends_with("제외 \n{\"detail\":\"x\",\"extra\":\"y\"}"));
}

TEST(ToolOutputSlim, LongStringsAreClipped) {
    Slim s;
    s.backend->reply({R"({"keep":[]})"});
    const std::string kept = s.run("{\"a\":\"" + std::string(420, 'x') + "\"}");
    EXPECT_NE(kept.find(std::string(420, 'x')), std::string::npos);
    const std::string clipped = s.run("{\"a\":\"" + std::string(421, 'x') + "\"}");
    EXPECT_EQ(clipped.find(std::string(321, 'x')), std::string::npos);
}

TEST(ToolOutputSlim, LogsFold) {
    Slim s;
    std::string log;
    for (int i = 1; i <= 5; ++i) log += "job " + std::to_string(i) + " done\n";
    log += "finished";
    EXPECT_EQ(s.run(log), "63 → 22자 · 제외 \njob 1 done ×5\nfinished");
    EXPECT_EQ(s.run(""), "0 → 0자 · 제외 \n");
    EXPECT_TRUE(s.backend->generateLog().empty());
}

// Shaped after an OpenWrt build log (ElonH/opde, gh-pages, package_feeds_packages_gnunet
// compile.41): every compile command carries -Werror=format-security, and the failure that
// ended the build comes last.
TEST(ToolOutputSlim, LongBuildLogsKeepTheirLastError) {
    Slim s;
    const std::string enter = "make[6]: Entering directory '/openwrt/build_dir/gnunet-0.14.1/src/util'";
    const std::string leave = "make[6]: Leaving directory '/openwrt/build_dir/gnunet-0.14.1/src/util'";
    const std::string compile = "libtool: compile:  ccache_cc -Wformat -Werror=format-security -c file";
    const std::string failure =
        "cp: cannot stat '/openwrt/ipkg-install/usr/lib/libgnunetmy.so*': No such file or directory\n"
        "make[3]: *** [Makefile:428: gnunet-mysql_0.14.1-1_x86_64.ipk] Error 1";
    std::string log = enter + "\n";
    for (int i = 0; i < 210; ++i) log += compile + std::to_string(i) + ".c\n";
    log += leave + "\n" + failure;
    const std::string out = s.run(log, "왜 빌드가 실패했는지");
    EXPECT_TRUE(out.ends_with("\n" + enter + "\n" + compile + "0.c ×195\n…\n" + leave + "\n" + failure)) << out;
}

TEST(ToolOutputSlim, Arguments) {
    Slim s;
    EXPECT_EQ(test::errorOf([&] { s.call({}); }).message(), "text 필요");
    EXPECT_EQ(test::errorOf([&] { s.call({{"text", "x"}}); }).message(), "task가 필요합니다.");
    EXPECT_EQ(test::errorOf([&] { s.call({{"text", 3}, {"task", "t"}}); }).message(), "text는 문자열이어야 합니다.");
}

}  // namespace
}  // namespace yelto
