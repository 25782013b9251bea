#include "code/commit_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code/commit_draft_tool.h"

namespace yelto {
namespace {

// A diff of files, each "path" with a status and lines to add or remove.
struct Change {
    std::string path;
    std::string status = "modified";
    std::vector<std::string> lines;  // each begins with "+" or "-"
};

std::string diffOf(const std::vector<Change>& changes) {
    std::string out;
    for (const Change& c : changes) {
        out += "diff --git a/" + c.path + " b/" + c.path + "\n";
        if (c.status == "added") out += "new file mode 100644\n";
        if (c.status == "deleted") out += "deleted file mode 100644\n";
        out += "--- a/" + c.path + "\n+++ b/" + c.path + "\n@@ -1,1 +1,1 @@\n";
        for (const std::string& line : c.lines) out += line + "\n";
    }
    return out;
}

std::vector<std::string> repeated(const std::string& line, int n) { return std::vector<std::string>(n, line); }

TEST(CommitClassify, Table) {
    struct Case {
        std::string name;
        std::vector<Change> changes;
        std::string type;
    };
    std::vector<std::string> tenAddTwentyRemove = repeated("+x", 10);
    for (const auto& l : repeated("-y", 20)) tenAddTwentyRemove.push_back(l);
    tenAddTwentyRemove.push_back("+def one():");
    std::vector<std::string> tooManyRemoved = tenAddTwentyRemove;
    for (int i = 0; i < 3; ++i) tooManyRemoved.push_back("-z");
    const std::vector<Case> cases = {
        {"no files", {}, "chore"},
        {"docs", {{"README.md", "modified", {"+a"}}, {"docs/guide/intro.txt", "modified", {"+b"}}}, "docs"},
        {"tests", {{"tests/test_parser.py", "modified", {"+a"}}}, "test"},
        {"ci", {{".github/workflows/ci.yml", "modified", {"+a"}}}, "ci"},
        {"build", {{"package.json", "modified", {"+a"}}, {".github/workflows/ci.yml", "modified", {"+a"}}}, "build"},
        // Lines only added are a feature, or documentation when they are comments.
        {"makefile with code", {{"Makefile", "modified", {"+a"}}, {"src/main.c", "modified", {"+b"}}}, "feat"},
        {"an edit", {{"src/main.c", "modified", {"-a", "+b"}}}, "refactor"},
        {"comments added", {{"src/a.go", "modified", {"+// Mount attaches a handler", "+// at a pattern."}}}, "docs"},
        {"new code file", {{"src/a.go", "modified", {"+a"}}, {"src/b.go", "added", {"+b"}}}, "feat"},
        {"two new names", {{"src/a.py", "modified", {"+def a():", "+def b():"}}}, "feat"},
        {"one new name, 11 added 20 removed", {{"src/a.py", "modified", tenAddTwentyRemove}}, "feat"},
        {"one new name, 11 added 23 removed", {{"src/a.py", "modified", tooManyRemoved}}, "refactor"},
        {"crash comment", {{"src/a.py", "modified", {"+# Fixed a crash"}}}, "fix"},
        {"Fixed alone", {{"src/a.py", "modified", {"+# Fixed it", "-# Was broken"}}}, "refactor"},
        {"korean", {{"src/a.py", "modified", {"+# 수정된 부분"}}}, "fix"},
        {"nil compare", {{"src/a.swift", "modified", {"-if x == nil {"}}}, "fix"},
        {"bug folder by headers", {{"src/bug/a.py", "modified", {"+x = 1"}}}, "fix"},
        {"case folding", {{"src/a.py", "modified", {"+# LEAK here"}}}, "fix"},
    };
    for (const Case& c : cases) {
        const std::string diff = diffOf(c.changes);
        EXPECT_EQ(CommitWriter::classify(CommitWriter::parse(diff), diff), c.type) << c.name;
    }
}

TEST(CommitScope, Table) {
    struct Case {
        std::vector<std::string> paths;
        std::optional<std::string> scope;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"src/store/cache.py"}, "store"},
        {{"src/store/a.py", "src/store/b/c.py"}, "store"},
        {{"Sources/Foo/A.kt", "Tests/FooTests/ATests.kt"}, "Foo"},
        {{"README.md", "src/a/b.py"}, std::nullopt},
        {{"src/a/x.py", "src/b/y.py"}, std::nullopt},
        {{"web/ui/a.ts", "web/api/b.ts"}, "web"},
        {{"main.go"}, std::nullopt},
        {{"src/main.go"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<DiffFile> files;
        for (const std::string& p : c.paths) {
            DiffFile f;
            f.path = p;
            files.push_back(f);
        }
        EXPECT_EQ(CommitWriter::scope(files), c.scope) << (c.paths.empty() ? "" : c.paths[0]);
    }
}

// An English refactoring subject names the change with a verb other than its type word.
TEST(CommitDraft, EnglishRefactorSubjectDoesNotRepeatTheType) {
    const std::string diff = diffOf({{"src/client.py", "modified", {"-    return send(request)", "+    return send(request, 30)"}}});
    const CommitDraft en = CommitWriter::draft(diff, "en", std::nullopt);
    EXPECT_EQ(en.type, "refactor");
    EXPECT_TRUE(en.subject.starts_with("refactor: restructure ")) << en.subject;
    EXPECT_FALSE(en.subject.starts_with("refactor: refactor")) << en.subject;
    EXPECT_EQ(CommitWriter::draft(diff, "ko", std::nullopt).subject, "refactor: " + en.subject.substr(22) + " 정리");
}

TEST(CommitDraft, KoreanAndEnglishSubjectsAndBodies) {
    const std::string diff = diffOf({{"src/store/cache.py", "modified", {"+    def load(self):", "+        pass"}}});
    const CommitDraft ko = CommitWriter::draft(diff, "ko", std::nullopt);
    EXPECT_EQ(ko.message(), "feat(store): load 추가\n\n- src/store/cache.py (+2 −0), 추가: load");
    const CommitDraft en = CommitWriter::draft(diff, "en", std::nullopt);
    EXPECT_EQ(en.message(), "feat(store): add load\n\n- src/store/cache.py (+2 −0), adds load");
    EXPECT_EQ(CommitWriter::draft(diff, "EN", std::nullopt).subject, ko.subject);

    const CommitDraft none = CommitWriter::draft("", "ko", std::nullopt);
    EXPECT_EQ(none.message(), "chore: 변경 정리");
    EXPECT_EQ(CommitWriter::draft("", "en", std::nullopt).subject, "chore: tidy changes");
    EXPECT_EQ(none.prBody,
              "## 요약\n- chore: 변경 정리\n\n## 바뀐 파일\n| 파일 | 상태 | +/− |\n|-|-|-|\n\n## 테스트\n"
              "- 테스트 변경 없음. 확인 필요.");

    const std::string fixDiff = diffOf({{"app.py", "modified", {"-if x is None: crash()", "+if x is None: return"}}});
    EXPECT_EQ(CommitWriter::draft(fixDiff, "ko", "로그인 재시도").subject, "fix: 로그인 재시도 수정");
    EXPECT_EQ(CommitWriter::draft(fixDiff, "ko", std::nullopt).subject, "fix: app 수정");
}

TEST(CommitDraft, StatusesRankingAndCounts) {
    std::vector<Change> changes = {
        {"src/core/new.py", "added", {"+def make():", "+def take():"}},
        {"src/core/gone.py", "deleted", {"-def old():"}},
        {"tests/test_a.py", "modified", {"+a"}},
        {"tests/test_b.py", "modified", {"+b"}},
    };
    for (int i = 0; i < 7; ++i) changes.push_back({"src/core/m" + std::to_string(i) + ".py", "modified", repeated("+x", i + 1)});
    std::string diff = diffOf(changes);
    diff += "diff --git a/src/core/a.py b/src/core/b.py\nsimilarity index 90%\nrename from src/core/a.py\nrename to src/core/b.py\n";
    const CommitDraft ko = CommitWriter::draft(diff, "ko", std::nullopt);
    EXPECT_EQ(ko.message(),
              "feat: make, take 추가\n\n"
              "- src/core/m6.py (+7 −0)\n- src/core/m5.py (+6 −0)\n- src/core/m4.py (+5 −0)\n"
              "- src/core/m3.py (+4 −0)\n- src/core/m2.py (+3 −0)\n- src/core/new.py: 새 파일, 추가: make, take\n"
              "- src/core/m1.py (+2 −0)\n- src/core/gone.py: 삭제, 제거: old\n- 그 밖 2개 파일\n- 테스트 2개 파일 변경");
    const CommitDraft en = CommitWriter::draft(diff, "en", std::nullopt);
    EXPECT_EQ(en.body[5], "- src/core/new.py: new file, adds make, take");
    EXPECT_EQ(en.body[7], "- src/core/gone.py: deleted, removes old");
    EXPECT_EQ(en.body[8], "- 2 more files");
    EXPECT_EQ(en.body[9], "- 2 test files changed");
    const std::string rename = "diff --git a/x/a.py b/x/b.py\nrename from x/a.py\nrename to x/b.py\n";
    EXPECT_EQ(CommitWriter::draft(rename, "ko", std::nullopt).body, std::vector<std::string>{"- x/b.py: x/a.py에서 이름 변경"});
    EXPECT_EQ(CommitWriter::draft(rename, "en", std::nullopt).body, std::vector<std::string>{"- x/b.py: renamed from x/a.py"});
}

TEST(CommitDraft, PullRequestBodies) {
    std::vector<Change> changes = {
        {"db/migrations/001_init.sql", "added", {"+create table t"}},
        {"package.json", "modified", {"+x", "-y"}},
        {".github/workflows/ci.yml", "deleted", {"-on: push"}},
        {"tests/test_db.py", "modified", {"+t"}},
    };
    const std::string diff = diffOf(changes);
    const CommitDraft en = CommitWriter::draft(diff, "en", std::nullopt);
    EXPECT_EQ(en.prBody,
              "## Summary\n- " + en.subject +
                  "\n\n## Files\n| File | Status | +/− |\n|-|-|-|\n"
                  "| `db/migrations/001_init.sql` | added | +1 −0 |\n| `package.json` | modified | +1 −1 |\n"
                  "| `.github/workflows/ci.yml` | deleted | +0 −1 |\n| `tests/test_db.py` | modified | +1 −0 |\n\n"
                  "## Tests\n- `tests/test_db.py`\n\n## Risks\n- 1 deleted files\n- dependency or build changes\n"
                  "- CI changes\n- includes DB migration");
    const CommitDraft ko = CommitWriter::draft(diff, "ko", std::nullopt);
    EXPECT_NE(ko.prBody.find("## 주의\n- 삭제 파일 1개\n- 의존성·빌드 설정 변경\n- CI 설정 변경\n- DB 마이그레이션 포함"),
              std::string::npos);

    std::vector<Change> many;
    for (int i = 0; i < 31; ++i) many.push_back({"f" + std::to_string(i) + ".c", "modified", {"+x"}});
    const CommitDraft wide = CommitWriter::draft(diffOf(many), "en", std::nullopt);
    EXPECT_NE(wide.prBody.find("| `f29.c` | modified | +1 −0 |\n| 1 more | | |\n"), std::string::npos);
    EXPECT_EQ(wide.prBody.find("f30.c"), std::string::npos);
    EXPECT_NE(CommitWriter::draft(diffOf(many), "ko", std::nullopt).prBody.find("| 그 밖 1개 | | |"), std::string::npos);
}

TEST(CommitSecrets, RulesAndTheMatchedTextAppearsNowhere) {
    struct Case {
        std::string line;
        std::vector<std::string> kinds;
    };
    const std::vector<Case> cases = {
        {"+key = AKIAABCDEFGHIJKLMNOP", {"AWS 키"}},
        {"+key = AKIAabcdefghijklmnop", {}},
        {"+t = ghp_abcdefghijklmnopqrstuvwxyz0123456789", {"GitHub 토큰"}},
        {"+t = ghx_abcdefghijklmnopqrstuvwxyz0123456789", {}},
        {"+k = sk-ant-abcdefghijklmnopqrstu_vw", {"OpenAI·Anthropic 키"}},
        {"+k = sk-proj-abcdefghijklmnopqrstuvw", {"OpenAI·Anthropic 키"}},
        {"+k = sk-short", {}},
        {"+s = xoxb-1234567890-abc", {"Slack 토큰"}},
        {"+-----BEGIN OPENSSH PRIVATE KEY-----", {"개인 키"}},
        {"+-----BEGIN PRIVATE KEY-----", {"개인 키"}},
        {"+-----BEGIN PUBLIC KEY-----", {}},
        {"+g = AIzaSyA1234567890abcdefghijklmnopqrstuv", {"Google API 키"}},
        {"+PASSWORD = \"hunter2hunter2\"", {"비밀번호 대입"}},
        {"+api_key: 'abcdefgh'", {"비밀번호 대입"}},
        // Too short for the quoted-assignment shape, but the secret scanner still finds it.
        {"+password = \"short\"", {"비밀값"}},
        {"+t = ghp_abcd-efgh-ijkl-mnop-qrst", {"비밀값"}},
        {"+password = os.environ[\"PW\"]", {}},
        {"-password = \"hunter2hunter2\"", {}},
        {" password = \"hunter2hunter2\"", {}},
        {"+ token=\"AKIAABCDEFGHIJKLMNOP\"", {"AWS 키", "비밀번호 대입"}},
    };
    for (const Case& c : cases) {
        const std::string diff = "diff --git a/cfg.py b/cfg.py\n+++ b/cfg.py\n" + c.line + "\n";
        std::vector<std::string> kinds;
        for (const SecretHit& hit : CommitWriter::secrets(diff)) {
            EXPECT_EQ(hit.path, "cfg.py");
            kinds.push_back(hit.kind);
        }
        EXPECT_EQ(kinds, c.kinds) << c.line;
        if (c.kinds.empty() || c.line[0] != '+') continue;
        // Nothing of the value reaches the draft in any form.
        const std::string value = c.line.substr(c.line.find_first_of("=:-") + 1);
        const std::string secret = value.substr(value.find_first_not_of(" \"'"), 8);
        const CommitDraft draft = CommitWriter::draft(diff, "ko", std::nullopt);
        for (const std::string& text : {draft.message(), draft.prBody, CommitDraftTool::json(draft)})
            EXPECT_EQ(text.find(secret), std::string::npos) << c.line;
    }
}

TEST(CommitSecrets, OneHitPerFileAndKindWithTheFileOfItsHeader) {
    const std::string diff =
        "diff --git a/a.env b/a.env\n+++ b/a.env\n+A=AKIAABCDEFGHIJKLMNOP\n+B=AKIAQQQQQQQQQQQQQQQQ\r\n"
        "diff --git a/b.env b/b.env\n+++ b/b.env\r\n+C=AKIAABCDEFGHIJKLMNOP\r\n"
        "diff --git \"a/\\355\\225\\234.env\" \"b/\\355\\225\\234.env\"\n+++ \"b/\\355\\225\\234.env\"\n+D=AKIAABCDEFGHIJKLMNOP\n";
    EXPECT_EQ(CommitWriter::secrets(diff),
              (std::vector<SecretHit>{{"a.env", "AWS 키"}, {"b.env", "AWS 키"}, {"한.env", "AWS 키"}}));
}

}  // namespace
}  // namespace yelto
