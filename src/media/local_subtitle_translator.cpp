#include "media/local_subtitle_translator.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>

#include "core/strings.h"

namespace yelto {
namespace {

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string LocalSubtitleTranslator::instructions(std::string_view language) {
    std::string text = "너는 자막 번역기다. 번호 붙은 줄을 ";
    text += language;
    text += "로 번역한다. 줄 수와 번호를 그대로 지킨다.\n각 줄은 \"번호. 번역\" 꼴로만 쓴다. 설명을 덧붙이지 않는다.";
    return text;
}

std::string LocalSubtitleTranslator::prompt(const std::vector<std::string>& texts) {
    std::string text;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) text += '\n';
        text += std::to_string(i + 1);
        text += ". ";
        text += texts[i];
    }
    return text;
}

std::map<std::int64_t, std::string> LocalSubtitleTranslator::readReply(std::string_view reply) {
    std::map<std::int64_t, std::string> numbered;
    std::size_t start = 0;
    while (start <= reply.size()) {
        const std::size_t end = std::min(reply.find('\n', start), reply.size());
        const std::string_view piece = trimSpacesAndTabs(reply.substr(start, end - start));
        start = end + 1;
        if (piece.empty()) continue;
        const std::size_t separator = piece.find_first_of(".)");
        if (separator == std::string_view::npos) continue;
        const std::optional<std::int64_t> number = Strings::parseInteger(piece.substr(0, separator));
        if (!number) continue;
        numbered[*number] = std::string(trimSpacesAndTabs(piece.substr(separator + 1)));
    }
    return numbered;
}

std::vector<std::string> LocalSubtitleTranslator::assemble(const std::map<std::int64_t, std::string>& numbered,
                                                           std::size_t count) {
    std::vector<std::string> out;
    for (auto it = numbered.lower_bound(1); it != numbered.end(); ++it) {
        if (static_cast<std::uint64_t>(it->first) > count) break;
        out.push_back(it->second);
    }
    return out;
}

std::vector<std::string> LocalSubtitleTranslator::translate(const std::vector<std::string>& texts,
                                                            std::string_view language) const {
    const std::string reply = model_->respond(instructions(language), prompt(texts));
    return assemble(readReply(reply), texts.size());
}

}  // namespace yelto
