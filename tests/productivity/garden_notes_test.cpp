#include "productivity/garden_notes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "support/test_support.h"
#include "text/regex.h"

namespace yelto {
namespace {

const char* const kLinkPattern =
    R"(\[\[([^\]\n]+)\]\]|\[[^\]\n]*\]\(\s*(<[^>\n]+>|[^)\n]+)\))";

std::string randomText(std::mt19937& rng, const std::vector<std::string>& alphabet, std::size_t maxLength) {
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (std::size_t i = length(rng); i > 0; --i) out += alphabet[pick(rng)];
    return out;
}

TEST(GardenLinks, ScannerAgreesWithThePattern) {
    const Regex pattern(kLinkPattern, RegexFlags::None, RegexLimits{0, 0});
    const std::vector<std::string> alphabet{"[", "[", "]", "]", "(", ")", "<", ">", "\n", " ", "\t", "a",
                                            "\xc2\xa0", "\v", "\xc2\x85", "\xe2\x80\xa8", "\xe3\x80\x80", "가", "#"};
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        const std::string text = randomText(rng, alphabet, 24);
        const RegexSubject subject(text);
        const RegexScan expected = pattern.findAll(subject, {.utf8Ranges = true});
        const std::vector<Garden::LinkMatch> got = Garden::findLinks(text);
        ASSERT_EQ(got.size(), expected.matches.size()) << text;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const RegexMatch& m = expected.matches[i];
            EXPECT_EQ(got[i].start, m.utf8Range->start) << text;
            EXPECT_EQ(got[i].end, m.utf8Range->end) << text;
            const std::optional<RegexRange>& group = m.utf8Groups[0] ? m.utf8Groups[0] : m.utf8Groups[1];
            ASSERT_TRUE(group.has_value());
            EXPECT_EQ(got[i].wiki, m.utf8Groups[0].has_value()) << text;
            EXPECT_EQ(got[i].targetStart, group->start) << text;
            EXPECT_EQ(got[i].targetEnd, group->end) << text;
        }
    }
}

TEST(GardenLinks, InlineCodeAgreesWithThePattern) {
    const Regex pattern(R"((?<!`)(`+)(?!`)[\s\S]*?(?<!`)\1(?!`))", RegexFlags::None, RegexLimits{0, 0});
    const std::vector<std::string> alphabet{"`", "`", "`", "a", "\n", " "};
    std::mt19937 rng(11);
    for (int round = 0; round < 20000; ++round) {
        const std::string text = randomText(rng, alphabet, 20);
        EXPECT_EQ(Garden::replaceInlineCode(text), pattern.replaceAll(RegexSubject(text), " ").value()) << text;
    }
}

TEST(GardenLinks, HostileRunsStayLinear) {
    // Each of these makes a backtracking engine quadratic or worse.
    EXPECT_TRUE(Garden::findLinks(std::string(20000, '[')).empty());
    EXPECT_TRUE(Garden::findLinks(std::string(20000, '[') + "](" + std::string(20000, ' ')).empty());
    EXPECT_EQ(Garden::findLinks(std::string(20000, '[') + "x]]").size(), 1u);
    std::string ticks;
    for (int i = 1; i < 200; ++i) ticks += std::string(static_cast<std::size_t>(i), '`') + "a";
    EXPECT_EQ(Garden::replaceInlineCode(ticks), ticks);
}

TEST(GardenNote, TargetsTable) {
    const struct {
        const char* text;
        std::vector<std::string> targets;
    } cases[] = {
        {"[[Plan#Goals|the plan]] and [[Idea]]", {"Plan", "Idea"}},
        {"[t](Plan.md \"Title\")", {"Plan.md"}},
        {"[t](Plan.md 'Title')", {"Plan.md"}},
        {"[see](<My Plan.md>) [x](My%20Plan.md)", {"My Plan.md", "My Plan.md"}},
        {"![img](pics/a.png)", {"pics/a.png"}},
        {"[x](https://example.com) [y](#top) [[a:b]] [z](//host/x)", {}},
        {"[x](bad%zz%) [[%E0%A4]]", {"bad%zz%", "%E0%A4"}},
        {"[[ spaced ]]", {"spaced"}},
        {"`[[code]]` and ``[[also `code`]]`` [[real]]", {"real"}},
        {"```\n[[fenced]]\n```\n[[after]]", {"after"}},
        {"````\n[[in]]\n```\n[[still in]]\n````\n[[out]]", {"out"}},
        {"---\nlink: \"[[front]]\"\n---\n[[body]]", {"body"}},
        {"~~~ python\n[[tilde]]\n~~~\n", {}},
        {"[[never\nclosed]] [[ok]]", {"ok"}},
        // Table cells escape the alias bar; the backslash is no part of the name.
        {"| [[Table view\\|Table]] | [[pic.jpg\\|200]] |", {"Table view", "pic.jpg"}},
        // Only the escape before the cut goes: a Markdown target keeps its own backslashes.
        {"[x](a\\b.md)", {"a\\b.md"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Note(c.text).targets(), c.targets) << c.text;
}

TEST(GardenNote, FrontMatterBodyAndLines) {
    const Note withFront("---\ntitle: A\n...\n\n  Body line  \r\nsecond\u2028third\n");
    ASSERT_TRUE(withFront.frontMatter().has_value());
    EXPECT_EQ(*withFront.frontMatter(), std::vector<std::string>{"title: A"});
    EXPECT_EQ(withFront.body(), "Body line  \nsecond\nthird");
    EXPECT_EQ(withFront.lines(), (std::vector<std::string>{"", "Body line", "second", "third", ""}));

    const Note adjacent("---\n---\nx");
    ASSERT_TRUE(adjacent.frontMatter().has_value());
    EXPECT_TRUE(adjacent.frontMatter()->empty());

    const Note unclosed("---\ntitle: A\nbody");
    EXPECT_FALSE(unclosed.frontMatter().has_value());
    EXPECT_EQ(unclosed.body(), "---\ntitle: A\nbody");

    const Note code("a `x\ny` b\nc");
    EXPECT_EQ(code.lines(), (std::vector<std::string>{"a   b", "c"}));
}

TEST(GardenNote, PairsAndDates) {
    EXPECT_EQ(Note::pair("- 상태: \"진행\" "), (std::pair<std::string, std::string>{"상태", "진행"}));
    EXPECT_EQ(Note::pair("version = 2"), (std::pair<std::string, std::string>{"version", "2"}));
    EXPECT_FALSE(Note::pair("no pair here"));
    EXPECT_FALSE(Note::pair(": value"));
    EXPECT_FALSE(Note::pair("key: ''"));
    EXPECT_FALSE(Note::pair("https://example.com"));

    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } dates[] = {
        {"---\nupdated: 2024-05-01\n---\n", 1714521600},
        {"---\nupdated: 2024-03-01T09:30:00Z\n---\n", 1709285400},
        {"---\nupdated: 2024-03-01T09:30:00+09:00\n---\n", 1709253000},
        {"---\nupdated: soon\ncreated: 2023-01-02T03:04:05Z\n---\n", 1672628645},
        {"---\nCreated: 2024-05-01 garbage\n---\n", 1714521600},
        {"---\ncreated: 2024-02-30\n---\n", std::nullopt},
        {"no front matter", std::nullopt},
    };
    for (const auto& d : dates) {
        const std::optional<ISOTime::Instant> date = Note(d.text).date();
        if (d.seconds) {
            ASSERT_TRUE(date.has_value()) << d.text;
            EXPECT_EQ(date->seconds, *d.seconds) << d.text;
        } else {
            EXPECT_FALSE(date.has_value()) << d.text;
        }
    }
}

TEST(GardenVault, WalkAndResolution) {
    const test::TempDir dir;
    for (const char* name : {"Notes/idea.md", "archive/idea.md", "Projects/Plan.md", "Projects/sub/Note.md",
                             "sub/Note.md", "alpha/sub/note.md", "beta/sub/note.md", "a/b/c.md", "a/x.md", "x.md",
                             "pics/Photo.PNG", "Upper.MD", ".hidden/secret.md", "dir/.dotfile.md", "Café.md"})
        dir.write(name, "x");
    std::filesystem::create_symlink(dir.path() + "/x.md", dir.path() + "/link.md");
    std::filesystem::create_directory_symlink(dir.path() + "/Notes", dir.path() + "/linked");

    const Vault vault(dir.path());
    EXPECT_EQ(vault.notes(), (std::vector<std::string>{"Café.md", "Notes/idea.md", "Projects/Plan.md",
                                                       "Projects/sub/Note.md", "Upper.MD", "a/b/c.md", "a/x.md",
                                                       "alpha/sub/note.md", "archive/idea.md", "beta/sub/note.md",
                                                       "sub/Note.md", "x.md"}));
    EXPECT_EQ(vault.byName().at("idea.md"), "Notes/idea.md");
    EXPECT_EQ(vault.byPath().count("link.md"), 0u);

    const struct {
        const char* target;
        const char* from;
        std::optional<std::string> resolved;
    } cases[] = {
        {"idea", "Projects/Plan.md", "Notes/idea.md"},
        {"IDEA.md", "Projects/Plan.md", "Notes/idea.md"},
        {"../x", "a/b/c.md", "a/x.md"},
        {"../../../x", "a/b/c.md", std::nullopt},
        {"/x", "a/b/c.md", "x.md"},
        {"sub/Note", "Projects/Plan.md", "Projects/sub/Note.md"},
        {"sub/note", "x.md", "sub/Note.md"},
        {"sub/note", "Notes/idea.md", "sub/Note.md"},
        {"b/note", "x.md", std::nullopt},
        {"sub/note", "alpha/other.md", "alpha/sub/note.md"},
        {"pics/photo.png", "x.md", "pics/Photo.PNG"},
        {"Photo.png", "a/b/c.md", "pics/Photo.PNG"},
        {"upper", "x.md", "Upper.MD"},
        {"Cafe\xcc\x81", "x.md", "Café.md"},
        {"secret", "x.md", std::nullopt},
        {"link", "x.md", std::nullopt},
        {"linked/idea", "x.md", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vault.resolve(c.target, c.from), c.resolved) << c.target << " from " << c.from;
}

// Documentation folders link to folders: the folder's index.md, else its README.md, is the page.
TEST(GardenVault, ALinkToAFolderReachesItsPage) {
    const test::TempDir dir;
    for (const char* name : {"docs/index.md", "docs/README.md", "guide/README.md", "guide/start.md", "index.md",
                             "empty/other.md"})
        dir.write(name, "x");
    const Vault vault(dir.path());
    const struct {
        const char* target;
        const char* from;
        std::optional<std::string> resolved;
    } cases[] = {
        {"docs", "x.md", "docs/index.md"},     // index.md before README.md
        {"docs/", "x.md", "docs/index.md"},
        {"../guide/", "docs/index.md", "guide/README.md"},
        {"./", "guide/start.md", "guide/README.md"},
        {"/", "guide/start.md", "index.md"},
        {"empty", "x.md", std::nullopt},       // a folder without its page stays broken
        {"guide/start", "x.md", "guide/start.md"},
        {"docs.md", "x.md", std::nullopt},     // a named page is not a folder
    };
    for (const auto& c : cases) EXPECT_EQ(vault.resolve(c.target, c.from), c.resolved) << c.target << " from " << c.from;
}

TEST(GardenVault, SuffixSearchTakesTheFirstSorted) {
    const test::TempDir dir;
    dir.write("beta/sub/note.md", "x");
    dir.write("alpha/sub/note.md", "x");
    const Vault vault(dir.path());
    EXPECT_EQ(vault.resolve("sub/note", "x.md"), "alpha/sub/note.md");
    EXPECT_EQ(vault.resolve("./sub/note", "x.md"), std::nullopt);
}

TEST(GardenVault, ResolutionAgreesWithTheTablesOnAGeneratedVault) {
    // Case variants in nested folders, files beside folders at the top: every path resolves to
    // what byPath() holds, and a suffix search to the first-sorted path key holding it. The
    // larger vault is big enough for the tables to be filled by several threads.
    const std::vector<std::string> folders{"", "a/", "A/", "a/b/", "B/a/b/", "sub/", "x/sub/", "Y/Sub/", "노트/", "노트/sub/"};
    const std::vector<std::string> names{"n.md", "N.md", "Note.md", "note.MD", "b.md", "sub.md", "Café.md", "e.png"};
    for (const int files : {120, 10000}) {
        const test::TempDir dir;
        std::mt19937 rng(11);
        for (int i = 0; i < files; ++i) {
            const std::string top = files > 1000 ? "t" + std::to_string(rng() % 40) + "/" : "";
            const std::string tag = files > 1000 ? std::to_string(rng() % 40) : "";
            dir.write(top + folders[rng() % folders.size()] + tag + names[rng() % names.size()], "x");
        }
        const Vault vault(dir.path());
        ASSERT_FALSE(vault.byPath().empty());
        std::size_t checked = 0;
        for (const auto& [key, path] : vault.byPath()) {
            EXPECT_EQ(vault.resolve("/" + key, "q/r.md"), path) << key;
            if (checked++ % (files / 100) != 0) continue;
            for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
                const std::string suffix = key.substr(slash + 1);
                if (suffix.find('/') == std::string::npos) continue;
                std::optional<std::string> first;
                for (const auto& [other, otherPath] : vault.byPath()) {
                    const bool holds = other.size() > suffix.size() && other.ends_with("/" + suffix);
                    if (holds && (!first || Garden::sortsBefore(other, *first))) first = other;
                }
                // From a folder that holds nothing, a path from the root, else the suffix search.
                const auto direct = vault.byPath().find(suffix);
                EXPECT_EQ(vault.resolve(suffix, "none/none/none.md"),
                          direct != vault.byPath().end() ? direct->second : vault.byPath().at(*first))
                    << suffix;
            }
        }
        for (const auto& [name, path] : vault.byName()) {
            if (vault.byPath().count(name) == 0) {
                EXPECT_EQ(vault.resolve(name, "none/none.md"), path) << name;
            }
        }
    }
}

TEST(GardenVault, RootMustBeARealFolder) {
    const test::TempDir dir;
    dir.write("file.md", "x");
    std::filesystem::create_directory_symlink(dir.path(), dir.path() + "/../" +
                                                              std::filesystem::path(dir.path()).filename().string() + "-link");
    for (const std::string& root : {dir.path() + "/file.md", dir.path() + "/missing",
                                   dir.path() + "-link"}) {
        try {
            Vault vault{std::filesystem::path(root)};
            ADD_FAILURE() << root;
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::NotFound);
            EXPECT_EQ(e.message(), "볼트 폴더를 열 수 없습니다.");
        }
    }
    std::filesystem::remove(dir.path() + "-link");
}

struct FactNote {
    const char* file;
    const char* text;
};

std::vector<std::string> contradictions(const std::vector<FactNote>& notes) {
    FactIndex index;
    std::vector<std::string> out;
    for (const FactNote& n : notes) {
        const std::string file = n.file;
        const std::string title = file.substr(0, file.rfind('.'));
        for (const GardenFinding& f : index.record(Note(n.text), n.file, title)) {
            EXPECT_EQ(f.kind, "contradiction");
            EXPECT_EQ(f.score, 0.85);
            out.push_back(f.files[0] + " " + f.files[1] + " " + f.detail);
        }
    }
    return out;
}

TEST(GardenFacts, ContradictionsTable) {
    const struct {
        const char* what;
        std::vector<FactNote> notes;
        std::vector<std::string> findings;
    } cases[] = {
        {"equal after normalising",
         {{"a.md", "---\ntitle: Apollo\nstatus: In Progress\n---\n"}, {"b.md", "---\ntitle: Apollo\nstatus: inprogress\n---\n"}},
         {}},
        {"front matter disagrees",
         {{"a.md", "---\ntitle: Apollo\nstatus: active\n---\n"}, {"b.md", "---\ntitle: Apollo\nstatus: done\n---\n"}},
         {"a.md b.md ‘status’ 값이 서로 다름: a는 active, b는 done"}},
        {"different attributes never meet",
         {{"a.md", "---\ntitle: Apollo\nstatus: active\n---\n"}, {"b.md", "---\ntitle: Apollo\n상태: 끝\n---\n"}},
         {}},
        {"body line with subject words",
         {{"a.md", "알파 프로젝트 마감: 5월 3일"}, {"b.md", "# 다른 글\n알파프로젝트 마감: 5월 9일"}},
         {"a.md b.md ‘마감’ 값이 서로 다름: a는 5월 3일, b는 5월 9일"}},
        {"body line of one word takes the heading as subject",
         {{"a.md", "# Apollo\n상태: 진행"}, {"b.md", "---\nproject: apollo\n---\n상태: 완료"}},
         {"a.md b.md ‘상태’ 값이 서로 다름: a는 진행, b는 완료"}},
        {"body words that are not attributes are no facts",
         {{"a.md", "# X\n색깔: 빨강"}, {"b.md", "# X\n색깔: 파랑"}},
         {}},
        {"sentences; each later note against the first",
         {{"a.md", "- 서울은 수도이다."}, {"b.md", "서울은 도시이다"}, {"c.md", "서울는  항구이다."}},
         {"a.md b.md ‘서울’ 값이 서로 다름: a는 수도, b는 도시", "a.md c.md ‘서울’ 값이 서로 다름: a는 수도, c는 항구"}},
        {"ignored and identifier keys, long and bracketed values",
         {{"a.md", "---\ntitle: A\nid: 1\ntags: [x]\nbudget: {a}\nowner: " "0123456789012345678901234567890123456789x\n---\n"},
          {"b.md", "---\ntitle: A\nid: 2\ntags: [y]\nbudget: {b}\nowner: y\n---\n"}},
         {}},
        {"only a note's first statement counts",
         {{"a.md", "---\ntitle: A\nstatus: x\n---\n"}, {"b.md", "---\ntitle: A\nstatus: x\nstatus: y\n---\n"}},
         {}},
        {"a secret value is masked",
         {{"a.md", "---\ntitle: S\napi_key: sk-live-0123456789abcdefXYZ\n---\n"},
          {"b.md", "---\ntitle: S\napi_key: sk-live-9876543210fedcbaQRS\n---\n"}},
         {"a.md b.md ‘api_key’ 값이 서로 다름: a는 [API_KEY], b는 [API_KEY]"}},
    };
    for (const auto& c : cases) EXPECT_EQ(contradictions(c.notes), c.findings) << c.what;
}

TEST(GardenFacts, HostileSentences) {
    std::string text;
    while (text.size() < 56 * 1024) text += "가는 ";
    EXPECT_TRUE(contradictions({{"a.md", text.c_str()}, {"b.md", (text + "이다").c_str()}}).empty());
}

}  // namespace
}  // namespace yelto
