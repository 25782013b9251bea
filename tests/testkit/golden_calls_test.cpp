#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/stand_in_model_server.h"
#include "support/test_support.h"
#include "testkit/mock_api_tool.h"
#include "testkit/swarm_transport.h"
#include "testkit/synth_data_tool.h"
#include "testkit/user_swarm_tool.h"

namespace yelto {
namespace {

// A users API on 127.0.0.1: POST /users 201 {"id":7}, GET /users/7 200, or 500 "boom".
test::StandInHTTPServer usersAPI(bool failGets) {
    return test::StandInHTTPServer([failGets](const test::StandInRequest& request) {
        if (request.method == "POST" && request.path == "users") return test::StandInReply::raw(201, R"({"id":7})", "application/json");
        if (request.method == "GET" && request.path == "users/7")
            return failGets ? test::StandInReply::raw(500, "boom", "text/plain") : test::StandInReply::raw(200, "{}");
        return test::StandInReply::raw(404, "missing");
    });
}

std::size_t getsOfUser7(const test::StandInHTTPServer& server) {
    std::size_t gets = 0;
    for (const test::StandInRequest& request : server.requests())
        gets += request.method == "GET" && request.target == "/users/7" ? 1 : 0;
    return gets;
}

TEST(TestkitGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("spec.json", R"({"openapi":"3.0.0","paths":{"/pets":{"get":{"responses":{"200":{}}}}}})");
    const test::StandInHTTPServer swarmText = usersAPI(false);
    const test::StandInHTTPServer swarmJSON = usersAPI(false);
    const test::StandInHTTPServer swarmFailing = usersAPI(true);
    test::GoldenCalls::run(test::goldenCallsFile("testkit"),
                           {std::make_shared<MockAPITool>(std::make_shared<MockRegistry>()), std::make_shared<SynthDataTool>(),
                            std::make_shared<UserSwarmTool>(std::make_shared<SwarmURLTransport>())},
                           {{"dir", dir.path()},
                            {"swarm_port", std::to_string(swarmText.port())},
                            {"swarm_json_port", std::to_string(swarmJSON.port())},
                            {"swarm_failing_port", std::to_string(swarmFailing.port())}});
    // Five users, three flow runs each: every run's GET follows the id its POST answered.
    EXPECT_EQ(getsOfUser7(swarmText), 15u);
    EXPECT_EQ(getsOfUser7(swarmFailing), 15u);
}

}  // namespace
}  // namespace yelto
