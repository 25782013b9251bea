#include "media/html_renderer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/error.h"
#include "core/files.h"
#include "core/process.h"
#include "tool_kit/jail.h"
#include "media/render_session.h"

namespace yelto::HTMLRenderer {

namespace fs = std::filesystem;

JSONValue Output::json() const {
    JSONValue::Array list(issues.begin(), issues.end());
    return JSONValue::object({{"image", image}, {"issues", JSONValue(std::move(list))}});
}

std::optional<Output> Output::decode(std::string_view text) {
    const std::optional<JSONValue> value = parseJSON(text);
    if (!value || !value->isObject()) return std::nullopt;
    const JSONValue* image = value->get("image");
    const JSONValue* issues = value->get("issues");
    if (!image || !image->isString() || !issues || !issues->isArray()) return std::nullopt;
    Output out;
    out.image = *image->stringValue();
    for (const JSONValue& issue : *issues->arrayValue()) {
        if (!issue.isString()) return std::nullopt;
        out.issues.push_back(*issue.stringValue());
    }
    return out;
}

Output render(std::string_view html, std::int64_t width, std::int64_t height, bool dark, bool longText,
              const fs::path& output, const Limits& limits) {
    // Replaced whole, never through a link.
    OutputRequest place;
    const fs::path absolute = fs::absolute(output);
    place.given = absolute.string();
    place.base = absolute.parent_path();
    place.overwrite = true;
    return render(html, width, height, dark, longText, OutputFile::place(place), limits);
}

Output render(std::string_view html, std::int64_t width, std::int64_t height, bool dark, bool longText,
              const OutputFile& output, const Limits& limits) {
    if (!Process::available(limits.browser)) throw YeltoError::failed(std::string(kNoBrowser));

    // A fresh profile per render, the only folder the browser may write.
    const ScratchDir scratch = makeScratchDir();
    const fs::path profile = scratch.path() / "profile";
    if (::mkdir(profile.c_str(), 0700) != 0) throw YeltoError::failed("임시 폴더를 만들 수 없습니다: " + profile.native());

    Jail::Options jail;
    jail.scratch = scratch.path();
    jail.writable = {profile};
    jail.dataDirectory = limits.dataDirectory;
    jail.program = limits.jail;
    std::vector<std::string> browser = {limits.browser, "--headless", "--remote-debugging-pipe",
                                        "--user-data-dir=" + profile.native(), "--disable-gpu",
                                        "--disable-dev-shm-usage", "--no-first-run", "--no-default-browser-check",
                                        "--disable-extensions", "--disable-background-networking", "--disable-sync",
                                        "--disable-component-update", "--hide-scrollbars", "--mute-audio"};
    // Chromium's own sandbox refuses to start as root.
    if (::geteuid() == 0) browser.push_back("--no-sandbox");
    browser.push_back("about:blank");
    const std::vector<std::string> argv = Jail::prepare(browser, jail);

    RenderSession session({.html = std::string(html),
                           .width = width,
                           .height = height,
                           .dark = dark,
                           .longText = longText,
                           .loadWait = limits.loadWait});
    ProcessOptions run;
    run.timeout = limits.render;
    // The browser's own chatter is read and dropped.
    run.outputCap = 64u << 10;
    run.dropPastCap = true;
    run.conversation = ProcessConversation{
        .step = [&session](std::string_view received, std::string& send) {
            return session.step(received, RenderSession::Clock::now(), send);
        },
    };
    Process::run(argv, run);
    if (!session.finished()) throw YeltoError::failed(std::string(kNoShot));

    try {
        output.write(session.png());
    } catch (const YeltoError& e) {
        if (e.kind() == YeltoError::Kind::Usage) throw;
        throw YeltoError::failed("PNG를 쓸 수 없습니다: " + output.string());
    }
    return {output.string(), session.issues()};
}

}  // namespace yelto::HTMLRenderer
