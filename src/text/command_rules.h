#pragma once

// The one rule set every gate judges an AI's commands, file writes and fetches by: the hook
// before a tool runs, scope_check, agent_check, the run gate of the command tools and
// perf_compare. It parses a command line and never runs it. Each gate renders the verdict in
// its own terms.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto::CommandRules {

// Ordered: a verdict is its worst finding.
enum class Level {
    allow,
    ask,    // a change the user may want to see first
    block,  // refused unless the user is asked and agrees
    deny,   // refused whatever the user set
};

struct Finding {
    Level level = Level::allow;
    std::string reason;  // a short Korean phrase; never the command itself
    friend bool operator==(const Finding&, const Finding&) = default;
};

struct Verdict {
    Level level = Level::allow;
    std::vector<Finding> findings;  // in the order raised, one per reason (the worst level)
    bool complete = true;           // false: part of the text went unchecked

    void raise(Level level, std::string_view reason);
    void merge(const Verdict& other);
    // The reasons of findings at level or worse, joined with ", ".
    std::string reasons(Level atLeast = Level::ask) const;
    bool refused() const { return level >= Level::block; }
    bool has(std::string_view reason) const;
};

// Where the command runs.
struct Context {
    // The workspace folder, absolute. Empty: a work folder of its own, so relative paths stay
    // inside and every absolute path or home path is outside.
    std::string workspace;
    // The home folder; empty: the user's.
    std::string home;
    // Whether a text holds a secret's value (the secret scanner's test, which this layer cannot
    // reach); unset: a secret in a URL is known by its parameter's name alone.
    std::function<bool(std::string_view)> holdsSecret = {};
};

// A command longer than this is not checked: the verdict is incomplete and blocks.
inline constexpr std::size_t kMaxCommandBytes = 64 * 1024;

inline constexpr std::string_view kUncheckedReason = "검사 한도를 넘어 확인하지 못함";
inline constexpr std::string_view kPrivilegedReason = "관리자 권한 실행";

// A shell command line: what it runs through substitutions, quoting, eval, nested shells,
// pipes into a shell, wrappers (sudo, env, xargs, find -exec …) and interpreters' -c/-e code.
Verdict judgeCommand(std::string_view command, const Context& context);
// A file a tool writes or edits.
Verdict judgeWrite(std::string_view path, const Context& context);
// A URL a tool fetches: a key in its query or user part is a secret sent out, and a cloud
// metadata address (which hands out the machine's credentials) is refused in any spelling.
Verdict judgeURL(std::string_view url);
Verdict judgeURL(std::string_view url, const Context& context);
// Whether a host names a cloud metadata service: 169.254.169.254 in any IPv4 spelling (decimal,
// octal, hexadecimal, short forms), metadata.google.internal, fd00:ec2::254 and the like.
bool isMetadataHost(std::string_view host);
// Whether a URL's host is this machine (localhost, 127.x.x.x, ::1).
bool isLoopbackURL(std::string_view url);
// The home's credential folders and files (keys, cloud, forge and package logins), relative to
// the home: reading one is reading a secret.
const std::vector<std::string_view>& credentialPaths();
// The host of bash's /dev/tcp/HOST/PORT and /dev/udp/HOST/PORT names, which open a connection.
std::optional<std::string> socketHost(std::string_view path);

// Whether the text holds a shell fork bomb (f(){ f|f& }); nothing when a regex limit stopped
// the search.
std::optional<bool> holdsForkBomb(std::string_view text);

// Whether a recursive delete of the resolved path takes the root, the home folder, the
// workspace or a folder that holds it.
bool wipes(std::string_view full, std::string_view workspace, std::string_view home);

// Whether an option is given before any "--": the long form exactly, or a cluster of letters
// (-rf, -Rv) holding one of the letters.
bool hasOption(const std::vector<std::string>& args, std::string_view letters, std::string_view longForm);

// The words from index from on, joined with single spaces.
std::string joinWords(const std::vector<std::string>& words, std::size_t from = 0);

// One simple command of a shell command line.
struct CommandPart {
    std::vector<std::string> words;
    bool piped = false;  // ended with a single "|"
    friend bool operator==(const CommandPart&, const CommandPart&) = default;
};

// Splits a command line into simple commands; commands nested in $(…), backquotes and <(…)
// come before the command that holds them and stand as "$()" in its words. $'…' is decoded;
// ">", ">>" and ">&" naming a file are the word ">", and joins such as 2>&1 go; a here-document
// is the word "<<" and its body, a here-string "<<<" and its text.
std::vector<CommandPart> parse(std::string_view commandLine);

// A path made absolute from base and standardised: "~", "$HOME" and "${HOME}" lead to the home
// folder (the user's when home is empty), "." and ".." components go, no link is followed.
std::string resolve(std::string_view path, std::string_view base, std::string_view home = {});

// An argument vector as one command line: the script of [shell, -c|-lc, script], else every
// element quoted for a POSIX shell.
std::string commandLineOf(const std::vector<std::string>& argv);

// The word as it must be pasted into a POSIX shell: unchanged when it only holds
// [A-Za-z0-9@%+=:,./_-], else in single quotes with each embedded quote written '\''.
std::string shellQuoted(std::string_view word);

}  // namespace yelto::CommandRules
