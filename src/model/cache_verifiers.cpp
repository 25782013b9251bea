#include "model/cache_verifiers.h"

#include <utility>

#include "text/unicode.h"

namespace yelto {

namespace {

}  // namespace

GPUCacheVerifier::GPUCacheVerifier(std::shared_ptr<const GPUBackend> backend)
    : backend_(std::move(backend)) {}

const std::string& GPUCacheVerifier::system() {
    static const std::string text =
        "너는 캐시 관리자다. 저장된 질문의 답을 새 질문에 그대로 써도 되는지 판정한다.\n"
        "먼저 두 질문에서 숫자·날짜·기간·단위·이름(사람·부서·회사·제품)·부정·비교 방향·대상을 하나씩 맞춰 "
        "본다. 하나라도 다르면 '다름'이다.\n"
        "그것들이 모두 같으면 '같음'이다. 존댓말과 반말, 어순, 동의어(영수증=증빙, 재택=원격근무=WFH), 영어 "
        "섞기, 띄어쓰기·맞춤법 실수, 군더더기 말은 차이로 치지 않는다.\n"
        "한 단어로만 답한다: 같음 또는 다름";
    return text;
}

std::string GPUCacheVerifier::question(std::string_view stored, std::string_view newQuestion) {
    return "저장된 질문: " + std::string(stored) + "\n새 질문: " + std::string(newQuestion);
}

bool GPUCacheVerifier::saysSame(std::string_view reply) {
    // Only the start matters, so trimming the front is enough; the first character compares
    // under NFC, so a decomposed syllable counts too.
    return Unicode::nfcEqual(Unicode::graphemePrefix(Unicode::trimWhitespace(reply), 1), "같");
}

std::string GPUCacheVerifier::id() const { return "gpu-judge"; }

bool GPUCacheVerifier::same(std::string_view stored, std::string_view newQuestion) const {
    const std::vector<ChatMessage> messages{ChatMessage::system(system()),
                                            ChatMessage::user(question(stored, newQuestion))};
    const GenerateOptions options("big", 4, 0, 1, false, "cache-judge");
    const std::vector<std::string> replies = backend_->generate(messages, options);
    return !replies.empty() && saysSame(replies.front());
}

OnDeviceCacheVerifier::OnDeviceCacheVerifier(std::shared_ptr<const OnDeviceModel> model)
    : model_(std::move(model)) {}

std::string OnDeviceCacheVerifier::id() const { return "local-judge"; }

bool OnDeviceCacheVerifier::same(std::string_view stored, std::string_view newQuestion) const {
    return GPUCacheVerifier::saysSame(
        model_->respond(GPUCacheVerifier::system(), GPUCacheVerifier::question(stored, newQuestion)));
}

}  // namespace yelto
