#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "testkit/mock_routes.h"

namespace yelto {

// Answers requests from a fixed route list and counts each route's answers. Shared by every
// connection thread of one server.
class MockRouter {
public:
    // With a base ("/api/v3"), every route answers under it as well as at the root.
    explicit MockRouter(std::vector<MockRoute> routes, std::string base = "");

    const std::vector<MockRoute>& routes() const { return routes_; }
    const std::string& base() const { return base_; }
    MockResponse respond(const MockRequest& request) const;
    // Route position to the number of its answers; routes never hit have no entry.
    std::map<std::size_t, std::size_t> hits() const;

    // The captures of a path template, or nothing when the path does not fit.
    static std::optional<MockStringMap> match(std::string_view pattern, std::string_view path);
    static bool conditions(const std::optional<MockStringMap>& when, const MockRequest& request,
                           const MockStringMap& params);
    static std::optional<std::string> lookup(std::string_view keyPath, const MockRequest& request,
                                             const MockStringMap& params, const std::optional<JSONValue>& body);
    static JSONValue fill(const JSONValue& value, const MockRequest& request, const MockStringMap& params);
    static std::string fill(const std::string& text, const MockRequest& request, const MockStringMap& params);

private:
    // A path template split once, so that requests never scan it again.
    struct Pattern {
        std::vector<std::string> segments;
        bool rest = false;  // ends with "**"
    };
    static Pattern split(std::string_view path);
    static std::optional<MockStringMap> match(const Pattern& pattern, const std::vector<std::string_view>& path);
    static std::string fillText(const std::string& text, const MockRequest& request, const MockStringMap& params,
                                std::optional<std::optional<JSONValue>>& body);
    static JSONValue fillValue(const JSONValue& value, const MockRequest& request, const MockStringMap& params,
                               std::optional<std::optional<JSONValue>>& body);

    std::optional<MockResponse> respondAt(const MockRequest& request, const std::vector<std::string_view>& path,
                                          bool& otherMethod) const;

    const std::vector<MockRoute> routes_;
    const std::string base_;
    std::vector<Pattern> patterns_;
    mutable std::mutex lock_;
    mutable std::map<std::size_t, std::size_t> counts_;
};

}  // namespace yelto
