#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/json.h"
#include "guard/hook_protocol.h"

namespace yelto {

// What the hook gate remembers of one client session between its short-lived processes, in
// "hook-<id>.json" (0600, in a 0700 folder) in the state folder: the SHA-256 of the last prompt
// handled ("prompt_sha256", enough to know the same prompt again), the request's words with every
// secret masked by the secret scanner ("request", what the relevance check compares a command
// with), the session's workspace (the folder the prompt was given in, "workspace") and the
// recent shell steps, their commands and outputs with every secret masked. The file never holds
// the prompt as given, nor an output as given. Files of earlier versions keep the prompt under
// "prompt": it is still read, and the next write keeps only its masked copy. Changes run under
// an flock on "hook-<id>.json.lock" and re-read the file inside it, since a client may run tool
// calls, and so hook processes, in parallel.
class HookSessionStore {
public:
    HookSessionStore(const std::filesystem::path& stateDirectory, std::string_view sessionID);

    // The identifier as a file-name part: letters, marks, digits and "-" kept, every other
    // scalar "_"; at most 80 characters and 200 UTF-8 bytes, cut on a character boundary.
    static std::string sanitizedID(std::string_view sessionID);
    // "hook-" + the sanitised identifier + ".json" in the folder. Creates nothing.
    static std::filesystem::path stateURL(const std::filesystem::path& stateDirectory, std::string_view sessionID);

    const std::filesystem::path& file() const { return file_; }

    // The stored object; a missing or unreadable file reads as empty, and one that is not a JSON
    // object is moved aside first. Never fails.
    JSONValue::Object read() const;

    // The digest the state keeps of a prompt: SHA-256 of its NFC form, in hexadecimal, so
    // prompts that compare equal under NFC have one digest.
    static std::string promptDigest(std::string_view prompt);
    // Whether the state's last prompt is this one (by digest, or by the text an older file kept).
    static bool samePrompt(const JSONValue::Object& state, std::string_view prompt);
    // The request the state keeps: "request", or the text under "prompt" of an older file masked;
    // empty when there is none.
    static std::string request(const JSONValue::Object& state);
    // The session's workspace: the folder its prompt was given in; empty when none was recorded.
    static std::string workspace(const JSONValue::Object& state);

    // Starts a new turn: the file becomes {"prompt_sha256": digest, "request": the request masked
    // and cut to 4000 characters, "workspace": workspace, "steps": []}; the request defaults to the
    // prompt, a workspace recorded earlier in the session stays, and an empty one is not
    // recorded. Failures are ignored.
    void startTurn(std::string_view prompt, std::string_view workspace = {}, std::string_view request = {}) const;

    // Appends the shell step of a post event (at most 12 kept) and gives the repeated-failure
    // message when one command failed 3 or more times among the last 6 steps. Failures to
    // store are ignored.
    std::optional<std::string> recordStep(const HookInput& event) const;

private:
    // Runs the change under the session's lock; nothing runs when the lock cannot be had.
    void underLock(const std::function<void()>& change) const;
    void save(const JSONValue::Object& state) const;

    std::filesystem::path directory_;
    std::filesystem::path file_;
};

namespace HookTimeoutDetail {
template <class T>
struct Race {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::optional<T> result;
};
}  // namespace HookTimeoutDetail

// Runs the operation on a detached thread and waits at most `seconds` for it (a negative or
// NaN limit counts as 0). Gives its result, or nothing when the limit passed first or it threw;
// exactly one side settles the outcome. The loser is not stopped: a late operation runs on and
// its result is dropped.
template <class T>
std::optional<T> withHookTimeout(double seconds, std::function<T()> operation) {
    using Race = HookTimeoutDetail::Race<T>;
    auto race = std::make_shared<Race>();
    try {
        std::thread([race, op = std::move(operation)]() mutable {
            std::optional<T> value;
            try {
                value.emplace(op());
            } catch (...) {
            }
            const std::lock_guard<std::mutex> guard(race->lock);
            if (race->done) return;
            race->done = true;
            race->result = std::move(value);
            race->finished.notify_all();
        }).detach();
    } catch (...) {
        return std::nullopt;  // no thread to run it on
    }
    // Past a day the limit means "no practical limit"; it must still fit the clock.
    const double limit = std::isnan(seconds) || seconds < 0 ? 0 : std::min(seconds, 86400.0);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(limit));
    std::unique_lock<std::mutex> guard(race->lock);
    race->finished.wait_until(guard, deadline, [&] { return race->done; });
    if (!race->done) {
        race->done = true;
        return std::nullopt;
    }
    return std::move(race->result);
}

}  // namespace yelto
