// Raw request bytes through the mock server's parser and a router: a request either does not
// parse or reaches the router and gives an answer whose wire bytes carry their own length.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "testkit/mock_http_server.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t blank = bytes.find("\r\n\r\n");
    if (blank == std::string_view::npos) return 0;
    const auto request = MockHTTPServer::parse(bytes, blank + 4);
    if (!request) return 0;
    static const MockRouter router(MockRoutes::routes(*parseJSON(R"([
        {"path":"/users/{id}","body":{"id":"{{params.id}}","q":"{{query.q}}","b":"{{body.a.0}}"}},
        {"method":"POST","path":"/files/**","when":{"header.x":"1"},"text":"{{ body.x }}{{method}}"},
        {"method":"*","path":"/*/{x}","text":"{{path.x}}"}])")));
    const MockResponse response = router.respond(*request);
    const std::string wire = MockHTTPServer::wire(response, request->method == "HEAD");
    const std::string length = "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    if (wire.find(length) == std::string::npos) std::abort();
    if (wire.find("\r\n\r\n") + 4 + (request->method == "HEAD" ? 0 : response.body.size()) != wire.size())
        std::abort();
    return 0;
}
