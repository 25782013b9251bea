#include "evidence/api_facts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "evidence/check_shell.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using APIFacts::Call;
using APIFacts::Fact;
using APIFacts::Import;
using Strings = std::vector<std::string>;

TEST(APIFactsLanguage, Detection) {
    const struct {
        std::string code;
        std::string language;
    } cases[] = {
        {"import os\nconst x = require('a')", "node"},
        {"import React from 'react'", "node"},
        {"import { a } from \"b\"", "node"},
        {"  import numpy as np", "python"},
        {"from a.b import c", "python"},
        {"print(1)", "unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(APIFacts::detectLanguage(c.code), c.language) << c.code;
}

TEST(APIFactsPython, CallsWithResolvedNames) {
    const struct {
        std::string code;
        std::vector<Call> calls;
    } cases[] = {
        {"import numpy as np\nnp.array([1, 2], dtype=float)", {{"numpy.array", {"dtype"}}}},
        {"from requests import get as fetch\nfetch(url, timeout=5)", {{"requests.get", {"timeout"}}}},
        {"from os import *\nlen(x)\ndef f(): pass\nf(x)", {}},
        {"import a\na.f(x=1)\na.f(x=1)\na.f(y=2)", {{"a.f", {"x"}}, {"a.f", {"y"}}}},
        {"from m import f\nf(x == 1)\nf(**opts)\nf(*args, key=1)",
         {{"m.f", {"x"}}, {"m.f", {}}, {"m.f", {"key"}}}},
        {"import requests\nrequests.Session().get(url, timeout=3)",
         {{"requests.Session", {}}, {"requests.Session.get", {"timeout"}}}},
        {"import json\njson.loads(s).get(k)", {{"json.loads", {}}}},
        {"from requests import get", {{"requests.get", {}}}},
        {"import os.path\nos.path.join(a, b)", {{"os.path.join", {}}}},
        // Windows line ends: every import line counts.
        {"import a\r\nimport b\r\na.f(k=1)\r\nb.g()\r\n", {{"a.f", {"k"}}, {"b.g", {}}}},
        {"from x import (p,\n  q)\np()\nq()", {{"x.p", {}}}},
        // Every module of one import line, with or without a local name.
        {"import json, os\nos.getcwdx()\njson.dumps(x)", {{"os.getcwdx", {}}, {"json.dumps", {}}}},
        {"import json as j, os.path  # paths\nj.loads(s)\nos.path.exists(p)",
         {{"json.loads", {}}, {"os.path.exists", {}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(APIFacts::pythonCalls(c.code), c.calls) << c.code;
}

TEST(APIFactsPython, InterpreterOfTheProject) {
    test::TempDir none, both, dotOnly;
    EXPECT_EQ(APIFacts::pythonInterpreter(std::nullopt), "python3");
    EXPECT_EQ(APIFacts::pythonInterpreter(fs::path(none.path())), "python3");
    for (const char* venv : {".venv/bin/python", "venv/bin/python"}) {
        const std::string path = both.write(venv, "#!/bin/sh\n");
        fs::permissions(path, fs::perms::owner_all);
    }
    EXPECT_EQ(APIFacts::pythonInterpreter(fs::path(both.path())), "'" + both.path() + "/venv/bin/python'");
    dotOnly.write(".venv/bin/python", "not executable");
    EXPECT_EQ(APIFacts::pythonInterpreter(fs::path(dotOnly.path())), "python3");
}

class APIFactsProbe : public ::testing::Test {
protected:
    APIFactsProbe() {
        project.write("acme/__init__.py",
                      "__version__ = '1.4.0'\nprint('loading acme')\n"
                      "def fetch(url, timeout=None, retries=3):\n    return url\n"
                      "class Client:\n    def __init__(self, timeout=None, verify=True):\n        pass\n"
                      "def make(factory=None, **options):\n    if factory is None:\n        factory = Client\n"
                      "    return factory(**options)\n");
        project.write("broken/__init__.py", "raise RuntimeError('no')\n");
    }
    test::TempDir project;
};

TEST_F(APIFactsProbe, FactsFromTheProjectModule) {
    const std::vector<Call> calls = {{"acme.fetch", {"timeout", "retry"}},
                                     {"acme.fech", {}},
                                     {"acme.fetch", {"retries"}},
                                     {"acme.make", {"verify"}},
                                     {"acme.make", {"verfy"}},
                                     {"nosuch.thing", {}},
                                     {"broken.x", {}},
                                     {"len", {"anything"}}};
    const std::vector<Fact> facts = APIFacts::checkPython(calls, fs::path(project.path()));
    ASSERT_EQ(facts.size(), calls.size());
    EXPECT_EQ(facts[0], (Fact{"acme.fetch", "bad_keyword", "(url, timeout=None, retries=3)", "1.4.0", "retry",
                              {"retries"}}));
    EXPECT_EQ(facts[1], (Fact{"acme.fech", "missing", std::nullopt, "1.4.0", "fech", {"fetch"}}));
    EXPECT_EQ(facts[2].status, "ok");
    EXPECT_EQ(facts[3].status, "ok");
    EXPECT_EQ(facts[4].status, "bad_keyword");
    EXPECT_EQ(facts[4].suggestions, Strings{"verify"});
    EXPECT_EQ(facts[5], (Fact{"nosuch.thing", "module_missing", std::nullopt, std::nullopt, std::nullopt, {}}));
    EXPECT_EQ(facts[6].status, "module_missing");
    EXPECT_EQ(facts[7].status, "module_missing");
}

TEST_F(APIFactsProbe, RequestsPastOneEnvironmentStringGoInBatches) {
    std::vector<Call> calls;
    for (int i = 0; i < 1500; ++i)
        calls.push_back({i % 2 ? "acme.fetch" : "acme.fech", {"keyword_" + std::to_string(i) + std::string(80, 'k')}});
    const auto batches = APIFacts::requestBatches(calls, 100000);
    ASSERT_GT(batches.size(), 1u);
    std::size_t total = 0;
    for (const std::string& batch : batches) {
        EXPECT_LE(batch.size(), 100000u);
        total += parseJSON(batch)->arrayValue()->size();
    }
    EXPECT_EQ(total, calls.size());

    const std::vector<Fact> facts = APIFacts::checkPython(calls, fs::path(project.path()));
    ASSERT_EQ(facts.size(), calls.size());
    for (std::size_t i = 0; i < facts.size(); ++i) {
        EXPECT_EQ(facts[i].symbol, calls[i].first);
        EXPECT_EQ(facts[i].status, i % 2 ? "bad_keyword" : "missing") << i;
    }
}

TEST_F(APIFactsProbe, AProbeThatCannotRunGivesUnknownFacts) {
    const auto facts = APIFacts::checkPython({{"acme.fetch", {}}}, fs::path(project.path()) / "missing");
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0].status, "unknown");
    EXPECT_TRUE(facts[0].detail->starts_with("python3 확인 실패: ")) << *facts[0].detail;
    EXPECT_TRUE(APIFacts::checkPython({}, std::nullopt).empty());
}

TEST(APIFactsShell, ChildrenGetTheGitRuleAndNoSecrets) {
    ::setenv("YELTO_SECRET_PROBE", "s3cret", 1);
    const ShellResult r = CheckShell::run("echo ${YELTO_SECRET_PROBE-none}; git config core.quotePath; "
                                          "git config core.fsmonitor; echo $GIT_OPTIONAL_LOCKS",
                                          std::nullopt, 10, 1000);
    ::unsetenv("YELTO_SECRET_PROBE");
    EXPECT_EQ(r.stdout, "none\nfalse\nfalse\n0\n");
}

class APIFactsNode : public ::testing::Test {
protected:
    void package(const std::string& name, const std::string& declarations, const std::string& version = "1.0.0") {
        project.write("node_modules/" + name + "/package.json", "{\"name\":\"" + name + "\",\"version\":\"" + version + "\"}");
        if (!declarations.empty()) project.write("node_modules/" + name + "/index.d.ts", declarations);
    }
    std::vector<Fact> check(const std::vector<Import>& imports, const std::string& code = "") {
        return APIFacts::checkNode(imports, project.path(), code);
    }
    test::TempDir project;
};

TEST(APIFactsNodeImports, Extraction) {
    const struct {
        std::string code;
        std::vector<Import> imports;
    } cases[] = {
        {"import { useState, useId as uid } from 'react'", {{"react", {"useState", "useId"}}}},
        {"import { a } from 'react'\nimport React from 'react'\nimport { a } from 'react'",
         {{"react", {"a"}}, {"react", {"a"}}}},
        {"const u = require('./util')\nimport { x } from '../lib'", {}},
        {"import * as fs from 'fs'\nimport 'polyfill'\nimport type { A } from 'x'", {}},
        {"import {\n  one,\n  two\n} from 'lib'\nconst x = require(\"@scope/pkg\")",
         {{"lib", {"one", "two"}}, {"@scope/pkg", {}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(APIFacts::nodeImports(c.code), c.imports) << c.code;
}

TEST_F(APIFactsNode, ExportsSuggestionsAndReturnedObjects) {
    package("somelib",
            "export declare function useId(): string;\n"
            "export declare function createClient(): Client;\n"
            "interface Client { get(): void; }\n"
            "export { useState, useMemo };\n"
            "export const useIf: number;\nexport class usedX {}\nexport function abcdef(): void;\n"
            "export declare function " + std::string(300, 'z') + "(): void;\n");
    package("bare", "");
    const auto facts = check({{"somelib", {"useId", "usId", "useid", "useState", "zzzz", "createClient"}},
                              {"bare", {"x"}}, {"bare", {}}, {"absent", {"x"}}},
                             "const c = createClient(); c.post(); c.get()");
    ASSERT_EQ(facts.size(), 10u);
    EXPECT_EQ(facts[0], (Fact{"somelib.useId", "ok", "export declare function useId(): string;", "1.0.0",
                              std::nullopt, {}}));
    EXPECT_EQ(facts[1].status, "missing");
    EXPECT_EQ(facts[1].suggestions, (Strings{"useId", "useIf", "usedX"}));
    EXPECT_EQ(facts[2].suggestions, (Strings{"useId", "useIf", "usedX"}));
    EXPECT_EQ(facts[3].signature, "export { useState, useMemo };");
    EXPECT_EQ(facts[4].suggestions, Strings{});
    EXPECT_EQ(facts[5], (Fact{"somelib.Client.post", "missing", std::nullopt, "1.0.0", "post", {}}));
    EXPECT_EQ(facts[6].symbol, "somelib.createClient");
    EXPECT_EQ(facts[6].status, "ok");
    EXPECT_EQ(facts[7], (Fact{"bare.x", "unknown", std::nullopt, "1.0.0", "타입 선언 없음", {}}));
    EXPECT_EQ(facts[8], (Fact{"bare", "ok", std::nullopt, "1.0.0", std::nullopt, {}}));
    EXPECT_EQ(facts[9], (Fact{"absent", "module_missing", std::nullopt, std::nullopt, "node_modules에 없음", {}}));

    EXPECT_EQ(APIFacts::editDistance("usId", "useId"), 1);
    EXPECT_EQ(APIFacts::editDistance("useid", "useId"), 0);
    EXPECT_EQ(APIFacts::editDistance("", "한글"), 2);
    EXPECT_EQ(APIFacts::editDistance("kitten", "sitting"), 3);
}

TEST_F(APIFactsNode, LinksOutAndBadNamesGiveNoFact) {
    test::TempDir outside;
    outside.write("evil/package.json", "{\"version\":\"6.6.6\"}");
    fs::create_directories(project.file("node_modules"));
    fs::create_directory_symlink(outside.file("evil"), project.file("node_modules/evil"));
    const auto facts = check({{"evil", {}}, {"../x", {}}, {"/etc", {}}, {"", {}}, {"a/../b", {}}});
    EXPECT_TRUE(facts.empty());
}

TEST_F(APIFactsNode, DeclarationsWalkedInOrderWithinTheirBound) {
    package("big", "");
    // Ten files of 900,000 characters: each adds its first 400,000, and the walk stops after the
    // eighth. The name stands only in the ninth file.
    for (int i = 0; i < 10; ++i) {
        std::string text(900000, 'x');
        if (i == 8) text.replace(10, 30, "\nexport const lateName: 1;\n");
        project.write("node_modules/big/types/f" + std::to_string(i) + ".d.ts", text);
    }
    project.write("node_modules/big/node_modules/inner/index.d.ts", "export const nested: 1;\n");
    project.write("node_modules/big/a.d.ts", "export const early: 1;\n");
    test::TempDir outside;
    outside.write("linked/x.d.ts", "export const linked: 1;\n");
    fs::create_directory_symlink(outside.file("linked"), project.file("node_modules/big/linked"));
    const auto facts = check({{"big", {"early", "lateName", "nested", "linked"}}});
    ASSERT_EQ(facts.size(), 4u);
    EXPECT_EQ(facts[0].status, "ok");
    EXPECT_EQ(facts[1].status, "missing");
    EXPECT_EQ(facts[2].status, "missing");
    EXPECT_EQ(facts[3].status, "missing");
}

TEST(APIFactsCard, EnvironmentAndLockFiles) {
    const APIFacts::Card card = APIFacts::environment();
    EXPECT_FALSE(card.contains("macos"));
    EXPECT_FALSE(card.contains("swift") && card.at("swift").find("not found") != std::string::npos);
    ASSERT_TRUE(card.contains("os"));
    EXPECT_TRUE(card.at("os").starts_with("Linux ")) << card.at("os");
    EXPECT_TRUE(card.at("git").starts_with("git version"));

    test::TempDir project;
    project.write("package-lock.json", "{}");
    fs::create_directory(project.file("yarn.lock"));
    project.write("Package.resolved",
                  R"({"pins":[{"identity":"alpha","state":{"version":"1.2.0"}},
                      {"identity":"beta","state":{"revision":"0123456789abcdef0123456789abcdef01234567"}},
                      {"identity":"gamma","state":{}},{"state":{"version":"9"}}]})");
    EXPECT_EQ(APIFacts::lockfiles(project.path()),
              (APIFacts::Card{{"Package.resolved", "alpha 1.2.0, beta 01234567, gamma ?"},
                              {"package-lock.json", "있음"},
                              {"yarn.lock", "있음"}}));
    project.write("Package.resolved", R"({"object":{"pins":[{"package":"old","state":{"version":"2"}}]}})");
    EXPECT_EQ(APIFacts::lockfiles(project.path()).at("Package.resolved"), "old 2");
    project.write("Package.resolved", "not json");
    EXPECT_EQ(APIFacts::lockfiles(project.path()).at("Package.resolved"), "있음");
}

TEST(APIFactsRun, TextFormAndSymbols) {
    APIFacts::Result result;
    result.language = "python";
    result.facts = {{"requests.get", "ok", "(url, params=None, **kwargs)", "2.31.0", std::nullopt, {}},
                    {"a.b", "missing", std::nullopt, std::nullopt, "b", {"c", "d"}},
                    {"x", "unknown", std::nullopt, std::nullopt, std::nullopt, {}}};
    result.problems = 1;
    EXPECT_EQ(APIFacts::text(result),
              "문제 1개 (python)\n- missing: a.b (b) → 후보: c, d\n- unknown: x\n"
              "- ok: requests.get(url, params=None, **kwargs) v2.31.0\n환경: ");
    result.environment = {{"os", "Linux 6"}, {"git", "git version 2"}};
    EXPECT_TRUE(APIFacts::text(result).ends_with("\n환경: git=git version 2; os=Linux 6"));

    const auto none = APIFacts::run(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(none.language, "python");
    EXPECT_TRUE(none.facts.empty());
    EXPECT_TRUE(none.lockfiles.empty());
    EXPECT_EQ(APIFacts::run(std::nullopt, Strings{"os.path"}, std::nullopt, "Python").facts.size(), 0u);

    test::TempDir project;
    project.write("node_modules/react/package.json", "{\"version\":\"18.0.0\"}");
    const auto node = APIFacts::run(std::nullopt, Strings{"react.useId", "react.useId", "", "...", "react"},
                                    project.path(), "node");
    ASSERT_EQ(node.facts.size(), 3u);
    EXPECT_EQ(node.facts[0].symbol, "react.useId");
    EXPECT_EQ(node.facts[2], (Fact{"react", "ok", std::nullopt, "18.0.0", std::nullopt, {}}));
    EXPECT_TRUE(APIFacts::run(std::nullopt, Strings{"react"}, std::nullopt, "node").facts.empty());

    const auto twice = APIFacts::run(std::nullopt, Strings{"os.getcwd", "os.getcwd"}, std::nullopt, std::nullopt);
    ASSERT_EQ(twice.facts.size(), 1u);
    EXPECT_EQ(twice.facts[0].status, "ok");
}

}  // namespace
}  // namespace yelto
