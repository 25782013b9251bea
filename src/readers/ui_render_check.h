#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"

// UIRenderCheck: renderings of one web page judged for broken layout. The browser's measured
// issues decide which kinds of problem are findings; the vision model, shown each picture,
// confirms them with its own line.
namespace yelto::UIRenderCheck {

struct Render {
    std::string condition;
    std::int64_t width = 0;
    std::string image;
    std::vector<std::string> domIssues;

    JSONValue json() const;  // {"condition","width","image","domIssues"}
};

struct Finding {
    std::string condition;
    std::string kind;    // "overflow", "contrast", "truncation" or "overlap"
    std::string detail;  // the model's line when confirmed, else the measured issue
    std::string source;  // "both" or "dom"

    JSONValue json() const;
    friend bool operator==(const Finding&, const Finding&) = default;
};

struct Report {
    std::vector<Finding> findings;
    std::int64_t renders = 0;
    bool ok = true;

    JSONValue json() const;  // {"findings","renders","ok"}
};

// The kind a text names: the first of the four whose keywords occur anywhere in its lower case.
std::optional<std::string> kind(std::string_view text);

// One vision call per rendering, in order; at most one finding per kind per rendering, and only
// for kinds its measurements name. The backend's error ends the review.
Report review(const std::vector<Render>& renders, const GPUBackend& backend);

}  // namespace yelto::UIRenderCheck
