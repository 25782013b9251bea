#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/output_file.h"

// HTMLRenderer: one HTML text drawn by Debian's Chromium, headless, over the DevTools pipe, in
// the jail (no network, home and data hidden, only a fresh profile writable). The page is
// measured by a script inside it and its visible area saved as a PNG. The body of
// `yelto render-html`; ui_render_check starts that command and reads what it prints.
namespace yelto::HTMLRenderer {

struct Output {
    std::string image;                // the PNG's path
    std::vector<std::string> issues;  // the page check's messages, at most 30

    JSONValue json() const;  // {"image","issues"}
    // Both keys required, any other ignored; nothing when the text is not such a document.
    static std::optional<Output> decode(std::string_view text);
    friend bool operator==(const Output&, const Output&) = default;
};

struct Limits {
    // The longest wait for the page's load.
    std::chrono::milliseconds loadWait{15'000};
    // The whole render, the browser's start included; past it the browser's group is killed.
    std::chrono::milliseconds render{60'000};
    // The browser program, looked up in PATH without a "/".
    std::string browser = "chromium";
    // The jail's bwrap program.
    std::string jail = "bwrap";
    // Hidden from the browser like the home folder.
    std::filesystem::path dataDirectory;
};

inline constexpr std::string_view kNoBrowser = "HTML을 그릴 브라우저가 없습니다. sudo apt-get install chromium";
inline constexpr std::string_view kNoShot = "화면을 찍지 못했습니다.";

// Draws html in a width x height view (CSS pixels, scale 1) with the light or dark colour
// scheme, lengthens every text first when longText is set, checks the page and writes the PNG
// to output (replaced whole). Throws YeltoError: failed kNoBrowser without the browser, the
// jail's usage error without a usable jail, failed kNoShot when no screenshot came in time, and
// Media::writePNG's error when the file cannot be written.
Output render(std::string_view html, std::int64_t width, std::int64_t height, bool dark, bool longText,
              const std::filesystem::path& output, const Limits& limits = {});
// The same into a checked output place: a link there, or a file made meanwhile that the place
// does not allow replacing, is left as it is.
Output render(std::string_view html, std::int64_t width, std::int64_t height, bool dark, bool longText,
              const OutputFile& output, const Limits& limits = {});

// The embedded page scripts.
std::string_view longTextScript();
std::string_view pageCheckScript();

}  // namespace yelto::HTMLRenderer
