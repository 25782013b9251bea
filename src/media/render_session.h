#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

// The browser's side of one render over the DevTools pipe: NUL-framed JSON messages, commands
// with ids, replies and events. It opens a page target, sets the view's size and colour scheme,
// serves the page from Fetch interception at http://page.invalid/ (every other request fails),
// waits for the load, runs the page scripts and takes the screenshot. It keeps no clock: every
// step is given the time.
class RenderSession {
public:
    struct Page {
        std::string html;
        std::int64_t width = 1280;
        std::int64_t height = 900;
        bool dark = false;
        bool longText = false;
        // The longest wait for the load, counted from the navigation.
        std::chrono::milliseconds loadWait{15'000};
    };

    using Clock = std::chrono::steady_clock;

    // The address the page is served at.
    static constexpr std::string_view kPageURL = "http://page.invalid/";
    // A message from the browser longer than this fails the render.
    static constexpr std::size_t kMaxFrame = std::size_t{512} << 20;

    explicit RenderSession(Page page);

    // Takes what the browser wrote (possibly nothing, possibly part of a message), appends the
    // commands to write to `send`, and returns whether the session goes on. Once it returns
    // false the render is over: finished() or failed().
    bool step(std::string_view received, Clock::time_point now, std::string& send);

    bool finished() const { return phase_ == Phase::done; }
    bool failed() const { return phase_ == Phase::failed; }
    // The screenshot's PNG bytes, once finished.
    const std::string& png() const { return png_; }
    // What the page check script found (empty when it gave nothing readable).
    const std::vector<std::string>& issues() const { return issues_; }

    // The issues in the page check script's answer: the text of a JSON array of strings, else none.
    static std::vector<std::string> readIssues(const JSONValue& value);

private:
    enum class Phase { start, target, attach, navigate, loading, settling, longText, afterLongText, check, shot,
                       done, failed };

    void handle(const JSONValue& message, Clock::time_point now, std::string& send);
    void advance(Clock::time_point now, std::string& send);
    std::int64_t command(std::string_view method, JSONValue params, std::string& send, bool onPage = true);

    Page page_;
    Phase phase_ = Phase::start;
    std::string buffer_;
    std::int64_t nextId_ = 1;
    std::int64_t waitingFor_ = 0;  // the id whose reply moves the phase on
    std::string session_;
    bool loaded_ = false;
    Clock::time_point loadStart_{};
    Clock::time_point until_{};
    std::string png_;
    std::vector<std::string> issues_;
};

}  // namespace yelto
