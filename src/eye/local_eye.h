#pragma once

// The eye's element records and snapshots of one window, and LocalEye's merging, rendering, diff
// and search over them.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engines.h"
#include "core/json.h"

namespace yelto {

// One element of a window: a button, field, text, link … with its frame in screen points.
struct EyeElement {
    std::int64_t id = 0;  // number in its snapshot, 1 first; 0 while not numbered
    std::string role;     // "button", "field", "text" (also every OCR line), …
    std::string text;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string source;           // "ax" or "ocr"
    std::optional<bool> enabled;  // false only when the element reports itself disabled
    std::optional<bool> focused;  // true only when it has keyboard focus

    // The click point; the halves truncate toward zero.
    std::int64_t cx() const { return x + width / 2; }
    std::int64_t cy() const { return y + height / 2; }

    // Keys "id", "role", "text", "x", "y", "width", "height", "source", and "enabled" and
    // "focused" only when present.
    JSONValue toJSON() const;
    // Nothing when a member is missing or of the wrong kind.
    static std::optional<EyeElement> fromJSON(const JSONValue& value);

    friend bool operator==(const EyeElement&, const EyeElement&) = default;
};

// A window's top-left corner in screen points and its size.
struct EyeRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    JSONValue toJSON() const;
    static std::optional<EyeRect> fromJSON(const JSONValue& value);

    friend bool operator==(const EyeRect&, const EyeRect&) = default;
};

// One look at one window.
struct EyeSnapshot {
    std::string app;
    std::string title;
    std::uint32_t windowId = 0;
    EyeRect frame;
    std::vector<EyeElement> elements;  // numbered 1 to n in list order
    bool accessibility = false;        // whether the accessibility tree could be read
    std::int64_t elapsedMs = 0;

    JSONValue toJSON() const;
    static std::optional<EyeSnapshot> fromJSON(const JSONValue& value);

    friend bool operator==(const EyeSnapshot&, const EyeSnapshot&) = default;
};

// What changed between two looks at one window.
struct EyeDiff {
    std::vector<EyeElement> added;    // from the newer look
    std::vector<EyeElement> removed;  // from the older look, by id
    std::vector<EyeElement> changed;  // from the newer look: moved, or enabled/focus changed
    std::int64_t unchanged = 0;
    bool windowChanged = false;

    JSONValue toJSON() const;

    friend bool operator==(const EyeDiff&, const EyeDiff&) = default;
};

// How a platform takes a look at a window. Calls block, may run concurrently, and fail with
// YeltoError.
class EyeSource {
public:
    virtual ~EyeSource() = default;
    // window: none for the front window, else a window number in decimal or part of an
    // application name or window title. ocr: true merges OCR lines in, false forbids OCR, none
    // leaves it to the source. The elements have gone through LocalEye::merge and hold at most
    // maxElements entries (none when it is 0 or below).
    virtual EyeSnapshot snapshot(const std::optional<std::string>& window, std::optional<bool> ocr,
                                 std::int64_t maxElements) const = 0;
};

// Plain value logic over looks: merging, reading order, text forms, comparison and search.
namespace LocalEye {

// Model tokens one screenshot of a window is taken to cost.
inline constexpr std::int64_t screenshotTokens = 1600;

// Intersection over union of the two frames; 0 when the union is empty.
double iou(const EyeElement& a, const EyeElement& b);

// Each element cut to the screen it overlaps most, so that its click point lies on the visible
// part (a window wider than the screen reports controls past its edge); elements on no screen are
// left out. Without screens the elements are kept as they are.
std::vector<EyeElement> onScreen(std::vector<EyeElement> elements, std::span<const EyeRect> screens);

// The accessibility elements, then every OCR line that none of them covers; numbered.
std::vector<EyeElement> merge(std::span<const EyeElement> ax, std::span<const EyeElement> ocr);

// Sorted into reading order (rows top first, each row left to right) and numbered from 1.
std::vector<EyeElement> number(std::vector<EyeElement> elements);

// [3] button "저장" (412,88) and flags. The text is quoted with its quotes, backslashes and
// control characters escaped, so a text can never break out of its line.
std::string line(const EyeElement& element);

// Header line and one line per element up to limit (a negative limit counts as 0).
std::string render(const EyeSnapshot& snapshot, std::int64_t limit);

// older and newer must be looks at the same window, older first.
EyeDiff diff(const EyeSnapshot& older, const EyeSnapshot& newer);

std::string renderDiff(const EyeDiff& diff, const EyeSnapshot& newer);

// Element search by description.

struct RoleWords {
    std::string_view role;
    std::vector<std::string_view> keywords;
};

// The words of a description that name a role, row order first, then keyword order.
std::span<const RoleWords> roleWords();

// One word to its stem: ASCII words longer than 4 characters lose a common English suffix.
std::string stem(std::string_view word);

// The search terms of a text: its words and Korean task terms, less stop words, stemmed.
std::set<std::string, std::less<>> terms(std::string_view text);

struct Match {
    EyeElement element;
    double score = 0;  // rounded to three decimals; NaN when the embedder gave no number

    friend bool operator==(const Match&, const Match&) = default;
};

// The elements ranked against the description, best first, at most limit of them. Calls the
// embedder once (not at all for no elements); its failure passes through, and too few vectors
// fail with YeltoError::failed. A NaN score ranks below every number.
std::vector<Match> find(std::string_view description, std::span<const EyeElement> elements,
                        const Embedder& embedder, std::int64_t limit);

}  // namespace LocalEye

}  // namespace yelto
