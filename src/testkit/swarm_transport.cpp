#include "testkit/swarm_transport.h"

#include "gpu/http_exchange.h"

namespace yelto {

namespace {

class URLSession final : public SwarmSession {
public:
    explicit URLSession(std::size_t users) : exchange_(users) {}

    void start(std::size_t user, const SwarmRequest& request) override {
        HTTPExchange::SlotRequest slot;
        slot.method = request.method;
        slot.url = request.url;
        slot.jsonBody = request.body;
        slot.limit = std::chrono::seconds(60);
        slot.keepBytes = SwarmURLTransport::kKeptAnswerBytes;
        exchange_.start(user, std::move(slot));
    }

    void wait(std::chrono::milliseconds limit, std::vector<SwarmCompletion>& done) override {
        replies_.clear();
        exchange_.wait(limit, replies_);
        for (HTTPExchange::SlotReply& reply : replies_) {
            SwarmCompletion completion;
            completion.user = reply.slot;
            completion.failed = !reply.completed;
            completion.failure = std::move(reply.failure);
            completion.answer.status = reply.status;
            completion.answer.body = std::move(reply.body);
            completion.answer.truncated = reply.truncated;
            completion.answer.latencyMs =
                std::chrono::duration<double, std::milli>(reply.ended - reply.started).count();
            done.push_back(std::move(completion));
        }
    }

private:
    HTTPExchange::MultiExchange exchange_;
    std::vector<HTTPExchange::SlotReply> replies_;
};

}  // namespace

std::unique_ptr<SwarmSession> SwarmURLTransport::open(std::size_t users) const {
    return std::make_unique<URLSession>(users);
}

}  // namespace yelto
