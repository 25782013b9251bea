#include "guard/hook_protocol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

using namespace yelto;

namespace {

std::string here() { return std::filesystem::current_path().string(); }

}  // namespace

TEST(HookInputReading, TakesTheFirstUsableSourceOfEachField) {
    struct Case {
        std::string event;
        HookInput expected;
    };
    HookInput defaults;
    defaults.cwd = here();
    auto with = [&](auto change) {
        HookInput input = defaults;
        change(input);
        return input;
    };
    const Case cases[] = {
        {"not json", defaults},
        {"", defaults},
        {"[1,2]", defaults},
        {R"({"session_id":7,"conversationId":"c9"})", with([](HookInput& i) { i.sessionID = "c9"; })},
        {R"({"session_id":"s","conversationId":"c"})", with([](HookInput& i) { i.sessionID = "s"; })},
        {R"({"cwd":"","workspacePaths":["/w",1]})", with([](HookInput& i) { i.cwd = "/w"; })},
        {R"({"cwd":"","workspacePaths":[3,"/w"]})", defaults},
        {R"({"workspacePaths":[""]})", with([](HookInput& i) { i.cwd = ""; })},
        {R"({"workspacePaths":[]})", defaults},
        {R"({"cwd":"/a","workspacePaths":["/w"]})", with([](HookInput& i) { i.cwd = "/a"; })},
        {R"({"prompt":null,"lastUserInput":"hi"})", with([](HookInput& i) { i.prompt = "hi"; })},
        {R"({"toolCall":{"name":"read_url_content","args":{"CommandLine":"ls"}}})", with([](HookInput& i) {
             i.toolName = "read_url_content";
             i.command = "ls";
         })},
        {R"({"tool_name":"Bash","tool_input":{"command":["git","status",3,"-s"]}})", with([](HookInput& i) {
             i.toolName = "Bash";
             i.command = "git status -s";
         })},
        {R"({"tool_input":{"description":"x"},"toolCall":{"args":{"command":"hidden"}}})", defaults},
        {R"({"tool_input":"ls","toolCall":{"args":{"command":"hidden"}}})", defaults},
        {R"({"tool_input":{"command":5,"CommandLine":"dir"}})", with([](HookInput& i) { i.command = "dir"; })},
        {R"({"error":"boom"})", with([](HookInput& i) { i.toolText = "\nboom"; })},
        {R"({"tool_response":null,"tool_output":"skipped","error":""})", defaults},
        {R"({"tool_output":{"stdout":"","exit_code":1}})", with([](HookInput& i) { i.toolText = "1.0"; })},
        {R"({"result":{"stdout":"out","stderr":"err"},"error":"e"})",
         with([](HookInput& i) { i.toolText = "out\nerr\ne"; })},
        {R"({"last_assistant_message":1,"prompt_response":"done"})", with([](HookInput& i) { i.lastMessage = "done"; })},
        {R"({"stop_hook_active":"yes","continuationActive":true})",
         with([](HookInput& i) { i.stopHookActive = true; })},
        {R"({"stop_hook_active":false,"continuationActive":true})", defaults},
        {R"({"transcriptPath":"/t.jsonl"})", with([](HookInput& i) { i.transcriptPath = "/t.jsonl"; })},
    };
    for (const Case& c : cases) EXPECT_EQ(HookInput::fromJSON(c.event), c.expected) << c.event;
}

// Codex hands an argument vector: the script of [shell, -c|-lc, script] is the command, and any
// other vector is quoted word by word, so no element reads as harmless text it is not.
TEST(HookInputReading, ArgumentVectorsFilesURLsAndInteractivity) {
    const struct {
        std::string event;
        std::string command;
        std::string filePath = {};
        std::string url = {};
        bool interactive = false;
    } cases[] = {
        {R"({"tool_name":"shell","tool_input":{"command":["bash","-lc","rm -rf ~"]}})", "rm -rf ~"},
        {R"({"tool_name":"shell","tool_input":{"command":["/bin/sh","-c","ls; rm -r /"]}})", "ls; rm -r /"},
        {R"({"tool_name":"shell","tool_input":{"command":["rm","-rf","my dir"]}})", "rm -rf 'my dir'"},
        {R"j({"tool_name":"shell","tool_input":{"command":["echo","$(rm -rf ~)"]}})j", "echo '$(rm -rf ~)'"},
        {R"({"tool_name":"Write","tool_input":{"file_path":"/home/u/.ssh/authorized_keys","content":"k"}})", "",
         "/home/u/.ssh/authorized_keys"},
        {R"({"tool_name":"NotebookEdit","tool_input":{"notebook_path":"/n.ipynb"}})", "", "/n.ipynb"},
        {R"({"toolCall":{"name":"write_to_file","args":{"TargetFile":"/etc/passwd"}}})", "", "/etc/passwd"},
        {R"({"tool_name":"WebFetch","tool_input":{"url":"https://x.example/?key=1","prompt":"p"}})", "", "",
         "https://x.example/?key=1"},
        {R"({"tool_name":"run_shell_command","interactive":true,"tool_input":{"command":"ls"}})", "ls", "", "",
         true},
        // A command run in a folder of its own is read as run there.
        {R"({"tool_name":"shell","tool_input":{"command":["rm","-rf","Documents"],"workdir":"/home/u"}})",
         "cd /home/u && rm -rf Documents"},
        {R"({"tool_name":"run_shell_command","tool_input":{"command":"rm -rf usr","directory":"/ x"}})",
         "cd '/ x' && rm -rf usr"},
        {R"({"tool_name":"exec_command","cwd":"/w","tool_input":{"cmd":"make","workdir":"/w"}})", "make"},
        {R"({"tool_name":"exec_command","tool_input":{"cmd":"make","workdir":"."}})", "make"},
        {R"({"tool_name":"Write","tool_input":{"file_path":"/w/a","directory":"/x"}})", "", "/w/a"},
        // Gemini names the folder dir_path.
        {R"({"tool_name":"run_shell_command","tool_input":{"command":"rm -r precious","dir_path":"/home/u"}})",
         "cd /home/u && rm -r precious"},
        // A patch tool's text is read from its input too; other tools' input is no command.
        {R"({"tool_name":"apply_patch","tool_input":{"input":"*** Begin Patch\n*** Add File: a\n*** End Patch"}})",
         "*** Begin Patch\n*** Add File: a\n*** End Patch"},
        {R"({"tool_name":"mcp_x","tool_input":{"input":"rm -rf ~"}})", ""},
    };
    for (const auto& c : cases) {
        const HookInput input = HookInput::fromJSON(c.event);
        EXPECT_EQ(input.command, c.command) << c.event;
        EXPECT_EQ(input.filePath, c.filePath) << c.event;
        EXPECT_EQ(input.url, c.url) << c.event;
        EXPECT_EQ(input.interactive, c.interactive) << c.event;
    }
    for (const std::string& cut : {std::string(R"({"tool_name":"Bash","tool_input":{"command":"rm -rf ~")"),
                                   std::string("not json"), std::string(""), std::string("[1]")})
        EXPECT_FALSE(HookInput::isEvent(cut)) << cut;
    EXPECT_TRUE(HookInput::isEvent(R"({"tool_name":"Bash"})"));
}

TEST(HookInputReading, FlattensValuesToText) {
    const struct {
        std::string json;
        std::string text;
    } cases[] = {
        {"null", ""},
        {"true", "true"},
        {"3", "3.0"},
        {"0.25", "0.25"},
        {"-2", "-2.0"},
        {R"("a/b")", "a/b"},
        {R"(["a","",null,["b",2]])", "a\nb\n2.0"},
        {R"({"content":[{"type":"text","text":"one"},{"type":"text","text":"two"}]})", "one\ntwo"},
        {R"({"stdout":"out","stderr":"err"})", "out\nerr"},
        {R"({"stdout":"","stderr":"err"})", "err"},
        {R"({"llmContent":"","content":"c","text":"t"})", "c"},
        {R"({"output":"","zeta":"z","alpha":"a","stderr":""})", "a\nz"},
        {R"({"b":{"result":"inner"},"a":[]})", "inner"},
        {R"({"é":"2","z":"1"})", "1\n2"},
    };
    for (const auto& c : cases) {
        const auto value = parseJSON(c.json);
        ASSERT_TRUE(value) << c.json;
        EXPECT_EQ(HookInput::flatten(&*value), c.text) << c.json;
    }
    EXPECT_EQ(HookInput::flatten(nullptr), "");
}

TEST(HookTranscript, FindsTheLastAssistantText) {
    test::TempDir dir;
    const std::string assistant3 =
        R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"first"},{"type":"tool_use","id":"x"},{"type":"text","text":"second"}]}})";
    const std::string toolOnly =
        R"({"message":{"role":"assistant","content":[{"type":"tool_use","id":"y"}]}})";
    const struct {
        std::string content;
        std::string answer;
    } cases[] = {
        {R"({"type":"user","message":{"role":"user","content":"q"}})" "\n" + assistant3 + "\n", "first\nsecond"},
        {assistant3 + "\n" + toolOnly + "\n\n", "first\nsecond"},
        {R"({"role":"assistant","content":"plain answer"})" "\nnot json \"assistant\"\n", "plain answer"},
        {R"({"type":"PLANNER_RESPONSE","source":"MODEL","content":"planned"})", "planned"},
        {R"({"type":"PLANNER_RESPONSE","source":"USER","content":"no"})", ""},
        {R"({"message":"assistant said","type":"assistant"})", ""},
        {"", ""},
        {"\xff\xfe \"assistant\"", ""},
    };
    for (const auto& c : cases) {
        const std::string path = dir.write("t.jsonl", c.content);
        EXPECT_EQ(HookInput::lastAssistantText(path), c.answer) << c.content;
    }
    EXPECT_EQ(HookInput::lastAssistantText(""), "");
    EXPECT_EQ(HookInput::lastAssistantText(dir.file("missing")), "");
}

TEST(HookTranscript, ATailCutInsideAHangulCharacterKeepsTheAnswer) {
    test::TempDir dir;
    std::string answer = R"({"role":"assistant","content":"끝났습니다"})";
    std::string syllables;
    for (int i = 0; i < 140000; ++i) syllables += "가";  // 3 bytes each
    // Spaces after the record move the cut to the second byte of a syllable.
    while ((syllables.size() + 1 + answer.size() - 400000) % 3 != 1) answer += ' ';
    const std::string content = syllables + "\n" + answer;
    EXPECT_EQ(HookInput::lastAssistantText(dir.write("long.jsonl", content)), "끝났습니다");
}

TEST(HookTranscript, HugeSparseFilesFifosAndDevicesGiveNothingWithoutBlocking) {
    test::TempDir dir;
    const std::string sparse = dir.file("sparse.jsonl");
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    const std::string line = "\n" R"({"role":"assistant","content":"tail"})" "\n";
    ASSERT_EQ(::pwrite(fd, line.data(), line.size(), (off_t{1} << 30) - static_cast<off_t>(line.size())),
              static_cast<ssize_t>(line.size()));
    ::close(fd);
    EXPECT_EQ(HookInput::lastAssistantText(sparse), "tail");

    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(HookInput::lastAssistantText(fifo), "");
    EXPECT_EQ(HookInput::lastAssistantText("/dev/zero"), "");
}

TEST(HookVerdictRendering, EveryStageAndClientByteForByte) {
    using S = HookStage;
    using C = HookClient;
    HookVerdict block{"no/\"way\"", std::nullopt, std::nullopt, std::nullopt};
    HookVerdict ask{std::nullopt, "sure?", std::nullopt, std::nullopt};
    HookVerdict context{std::nullopt, std::nullopt, "note", std::nullopt};
    HookVerdict contextResult{std::nullopt, std::nullopt, "note", "raw out"};
    HookVerdict askContext{std::nullopt, "sure?", "note", std::nullopt};
    HookVerdict interactiveAsk{std::nullopt, "sure?", std::nullopt, std::nullopt, true};
    HookVerdict resultOnly{std::nullopt, std::nullopt, std::nullopt, "raw out"};
    HookVerdict refusalAsk{std::nullopt, "sure?", std::nullopt, std::nullopt, false, true};
    HookVerdict refusalAskContext{std::nullopt, "sure?", "note", std::nullopt, false, true};
    HookVerdict emptyContext{std::nullopt, std::nullopt, "", "raw"};
    const std::string B = R"({"decision":"block","reason":"no/\"way\""})";
    const std::string deny = R"({"decision":"deny","reason":"no/\"way\""})";
    // Codex and Gemini show a refusal's reason only as a system message.
    const std::string shownB = R"({"decision":"block","reason":"no/\"way\"","systemMessage":"no/\"way\""})";
    const std::string shownDeny = R"({"decision":"deny","reason":"no/\"way\"","systemMessage":"no/\"way\""})";
    const struct {
        HookVerdict verdict;
        S stage;
        C client;
        std::string reply;
    } cases[] = {
        // claude
        {block, S::prompt, C::claude, B},
        {context, S::prompt, C::claude,
         R"({"hookSpecificOutput":{"additionalContext":"note","hookEventName":"UserPromptSubmit"}})"},
        {ask, S::prompt, C::claude, ""},
        {block, S::pre, C::claude,
         R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"no/\"way\""}})"},
        {ask, S::pre, C::claude,
         R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask","permissionDecisionReason":"sure?"}})"},
        {context, S::pre, C::claude,
         R"({"hookSpecificOutput":{"additionalContext":"note","hookEventName":"PreToolUse"}})"},
        {block, S::post, C::claude, B},
        {contextResult, S::post, C::claude,
         R"({"hookSpecificOutput":{"additionalContext":"note","hookEventName":"PostToolUse"}})"},
        {ask, S::post, C::claude, ""},
        {block, S::stop, C::claude, B},
        {context, S::stop, C::claude, ""},
        {ask, S::stop, C::claude, ""},
        // codex
        {block, S::prompt, C::codex, shownB},
        {context, S::prompt, C::codex,
         R"({"hookSpecificOutput":{"additionalContext":"note","hookEventName":"UserPromptSubmit"}})"},
        {block, S::pre, C::codex,
         R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"no/\"way\""},"systemMessage":"no/\"way\""})"},
        // Codex has no question: a refusal the user could lift stays a refusal carrying it; a
        // warning put as a question runs with the question as its warning.
        {refusalAsk, S::pre, C::codex,
         R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"sure?"},"systemMessage":"sure?"})"},
        {ask, S::pre, C::codex, R"({"hookSpecificOutput":{"additionalContext":"sure?","hookEventName":"PreToolUse"}})"},
        {context, S::pre, C::codex, R"({"hookSpecificOutput":{"additionalContext":"note","hookEventName":"PreToolUse"}})"},
        {context, S::post, C::codex,
         R"({"hookSpecificOutput":{"additionalContext":"note","hookEventName":"PostToolUse"}})"},
        {block, S::stop, C::codex, B},
        {context, S::stop, C::codex, ""},
        // gemini
        {block, S::prompt, C::gemini, shownDeny},
        {askContext, S::prompt, C::gemini,
         R"({"hookSpecificOutput":{"additionalContext":"note","hookEventName":"BeforeAgent"},"systemMessage":"sure?"})"},
        {block, S::pre, C::gemini, shownDeny},
        // Headless Gemini would wait for an answer forever: a refusal the user could lift is
        // refused, a warning put as a question is shown and runs, and either is asked only when
        // the event says a person is there.
        {refusalAskContext, S::pre, C::gemini, R"({"decision":"deny","reason":"sure?","systemMessage":"sure?"})"},
        {askContext, S::pre, C::gemini, R"({"systemMessage":"sure?\nnote"})"},
        {interactiveAsk, S::pre, C::gemini, R"({"decision":"ask","reason":"sure?"})"},
        {context, S::pre, C::gemini, R"({"systemMessage":"note"})"},
        {context, S::post, C::gemini,
         R"({"hookSpecificOutput":{"additionalContext":"note","hookEventName":"AfterTool"}})"},
        {ask, S::post, C::gemini, R"({"systemMessage":"sure?"})"},
        {block, S::stop, C::gemini, shownDeny},
        {ask, S::stop, C::gemini, R"({"systemMessage":"sure?"})"},
        {context, S::stop, C::gemini, ""},
        // agy
        {block, S::prompt, C::agy,
         R"({"injectSteps":[{"errorMessage":{"userMessage":"no/\"way\""}}],"terminationBehavior":"terminate"})"},
        {context, S::prompt, C::agy, R"({"injectSteps":[{"systemMessage":{"systemMessage":"note"}}]})"},
        {ask, S::prompt, C::agy, ""},
        {block, S::pre, C::agy, deny},
        {ask, S::pre, C::agy, R"({"decision":"ask","reason":"sure?"})"},
        // A warned command is never allowed outright.
        {context, S::pre, C::agy, R"({"decision":"ask","reason":"note"})"},
        {contextResult, S::post, C::agy, "{\"overwriteResult\":\"⟦note⟧\\n\\nraw out\"}"},
        {context, S::post, C::agy, ""},
        {block, S::post, C::agy, ""},
        {ask, S::post, C::agy, ""},
        {block, S::stop, C::agy, R"({"decision":"continue","reason":"no/\"way\""})"},
        {context, S::stop, C::agy, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.verdict.render(c.stage, c.client), c.reply)
            << rawValue(c.stage) << " " << rawValue(c.client);

    for (S stage : {S::prompt, S::pre, S::post, S::stop})
        for (C client : {C::claude, C::codex, C::gemini, C::agy}) {
            EXPECT_EQ(resultOnly.render(stage, client), "");
            EXPECT_EQ(emptyContext.render(stage, client), "");
        }
    EXPECT_TRUE(resultOnly.isEmpty());
    EXPECT_FALSE(ask.isEmpty());
}

TEST(HookVerdictRendering, KoreanTextStaysRawUTF8) {
    const HookVerdict verdict{"막음 ⟦x⟧", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(verdict.render(HookStage::stop, HookClient::claude), R"({"decision":"block","reason":"막음 ⟦x⟧"})");
}
