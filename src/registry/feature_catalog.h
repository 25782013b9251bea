#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "core/environment.h"
#include "core/json.h"
#include "core/tool.h"
#include "registry/tool_table.h"

namespace yelto {

// Tool lists turned into rows for people: localized title, one-line summary, group, measurement.
namespace FeatureCatalog {

// One row; name is the tool's MCP name and the row's identity.
struct Feature {
    std::string name;
    std::string title;
    std::string summary;
    std::string group;  // display name
    std::optional<std::string> score;

    // {"group", "name", "score", "summary", "title"}, score "" when absent.
    JSONValue json() const;

    friend bool operator==(const Feature&, const Feature&) = default;
};

// Tool name to its Korean group name, 172 entries. Titles and summaries are the texts of
// "feature.<name>.title" and ".summary" in the localisation table.
const std::map<std::string_view, std::string_view, std::less<>>& names();

// Korean group name to its key; the display name is the text of "group.<key>".
const std::map<std::string_view, std::string_view, std::less<>>& groupKeys();

// The first sentence of a tool description: "[GPU ON]" removed, a leading sentence that only
// says how the tool is called ("…부른다", "…쓴다") passed over, one final "." dropped, at most
// 90 characters.
std::string summary(std::string_view description);

// The display name of a Korean group name in the current language; the name itself when unknown.
std::string group(std::string_view koreanName);

// One row per tool name, in input order, the first tool of a name winning; a tool without a
// catalogue entry is filed under defaultGroup.
std::vector<Feature> features(const ToolList& tools, std::string_view defaultGroup);

// What the features command prints, each line ended by a line feed: the base and GPU headings
// with their rows as text, or with json the object {"base": […], "gpu": […]}.
std::string commandText(const std::vector<Feature>& base, const std::vector<Feature>& gpu, bool json);
// The same for the sets of this machine.
std::string commandText(bool json);

}  // namespace FeatureCatalog

// The two feature sets of the registry.
namespace YeltoFeatures {

// The tools of GPU ON mode, whether or not it is on: the large-model and judged tools and the
// platform's GPU ON tools (those the catalogue lists), then, filed as experimental, the judged tools
// the quality bar keeps out. Builds no request.
std::vector<FeatureCatalog::Feature> gpu(const ToolTable& table, const DediZivaroz& engines,
                                         const Environment& environment);
std::vector<FeatureCatalog::Feature> gpu();

// Every other tool of the registry that the catalogue lists.
std::vector<FeatureCatalog::Feature> base(const ToolTable& table, const DediZivaroz& engines,
                                          const Environment& environment);
std::vector<FeatureCatalog::Feature> base();

}  // namespace YeltoFeatures

}  // namespace yelto
