// select_tools over tools described in Korean, asked the same things in English and in Korean:
// the Korean question must rank the right tool in the top three nearly as often as the English
// one. The counts are printed for bench/code/korean_search.sh.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "context/token_diet.h"
#include "core/json.h"
#include "manifest/tool_manifest.h"
#include "text/text_features.h"

namespace yelto {
namespace {

struct Pair {
    std::string tool, english, korean;
};

const std::vector<std::pair<std::string, std::string>> kTools = {
    {"scam_check", "문자·메신저·이메일의 피싱·스미싱 위험을 오프라인으로 검사해 점수와 등급을 준다."},
    {"ocr_image", "이미지 파일의 글자를 이 컴퓨터 안에서 읽는다."},
    {"injection_scan", "웹 페이지·메일 같은 외부 글을 읽기 전에 숨은 지시(지시 무시, 역할 사칭)를 찾는다."},
    {"log_digest", "긴 로그를 로컬에서 읽어 반복 줄을 형태로 묶고 오류 지문·이상 줄만 짧게 준다."},
    {"commit_draft", "diff를 로컬에서 읽어 커밋 메시지와 PR 본문 초안을 만든다."},
    {"repair_json", "깨진 JSON·도구 인자를 고치고 스키마에 맞춘다."},
    {"slim_prompt", "클라우드 AI에 보낼 프롬프트에서 중복 줄과 긴 base64를 줄인다."},
    {"code_outline", "파일 하나의 함수·타입 목록(줄 번호)을 준다."},
    {"ko_proofread", "한국어 맞춤법·띄어쓰기를 고치고 번역투를 찾는다."},
    {"subtitle_from_audio", "음성·영상 파일로 자막(SRT·VTT)을 만든다."},
    {"forecast", "CSV 수요를 기간별로 합산하고 예측한다."},
    {"memory_forget", "공유 기억에서 한 항목을 지운다."},
    {"pseudonymize", "클라우드 AI로 보내기 전에 글의 API 키·비밀번호·전화번호를 가명으로 바꾼다."},
    {"audio_clean", "음성의 잡음을 줄이고 음량을 조정한다."},
    {"list_windows", "화면에 보이는 창 목록을 준다."},
};

const std::vector<Pair> kPairs = {
    {"scam_check", "is this text message a smishing scam", "스마트폰 문자가 스미싱인지 봐줘"},
    {"ocr_image", "read the text in this picture", "이미지에 있는 글자를 읽어줘"},
    {"injection_scan", "check the web page for hidden instructions", "웹 페이지에 숨은 지시가 있는지 확인해줘"},
    {"log_digest", "summarize the errors in this long log", "긴 로그에서 오류만 추려줘"},
    {"commit_draft", "write a commit message for my diff", "이 diff로 커밋 메시지를 써줘"},
    {"repair_json", "fix this broken json", "깨진 JSON을 고쳐줘"},
    {"slim_prompt", "make my prompt shorter before sending it", "프롬프트의 중복을 줄여줘"},
    {"code_outline", "list the functions in this file", "이 파일의 함수 목록을 보여줘"},
    {"ko_proofread", "check Korean spelling and spacing", "맞춤법과 띄어쓰기를 고쳐줘"},
    {"subtitle_from_audio", "make subtitles from this video", "영상으로 자막을 만들어줘"},
    {"forecast", "predict next month's demand", "다음 달 수요를 예측해줘"},
    {"memory_forget", "forget what I told you", "기억에서 그 항목을 지워줘"},
    {"pseudonymize", "hide my passwords before sending to the cloud", "비밀번호를 가명으로 바꿔서 보내줘"},
    {"audio_clean", "remove the noise from this recording", "녹음의 잡음을 줄여줘"},
};

bool inTopThree(const ToolSelection& selection, const std::string& tool) {
    std::vector<std::pair<double, std::string>> ranked;
    for (const auto& [name, score] : selection.scores) ranked.emplace_back(-score, name);
    std::stable_sort(ranked.begin(), ranked.end());
    for (std::size_t i = 0; i < ranked.size() && i < 3; ++i)
        if (ranked[i].second == tool && ranked[i].first < 0) return true;
    return false;
}

TEST(ToolChoicePairs, KoreanFindsTheToolNearlyAsOftenAsEnglish) {
    std::vector<ToolSpec> tools;
    for (const auto& [name, description] : kTools) tools.push_back(ToolSpec::make(name, description));
    const HashEmbedder embedder(256);
    int english = 0;
    int korean = 0;
    for (const Pair& pair : kPairs) {
        const bool en = inTopThree(ToolSelector::select(pair.english, tools, embedder, 8, {}), pair.tool);
        const bool ko = inTopThree(ToolSelector::select(pair.korean, tools, embedder, 8, {}), pair.tool);
        english += en;
        korean += ko;
        if (!en) std::cout << "English miss: " << pair.english << " -> " << pair.tool << "\n";
        if (!ko) std::cout << "Korean miss: " << pair.korean << " -> " << pair.tool << "\n";
    }
    std::cout << "select_tools top 3: English " << english << "/" << kPairs.size() << ", Korean " << korean << "/"
              << kPairs.size() << "\n";
    EXPECT_GE(korean, english - 2);
}

// Over the whole tool list a Korean request reaches its tool by the meaning of its words, not by
// the names ("report", "check") that many tools share.
TEST(ToolChoicePairs, KoreanRequestsOverEveryTool) {
    std::vector<ToolSpec> tools;
    for (const ToolManifest::Row& row : ToolManifest::rows()) {
        if (row.definition.empty()) continue;
        if (std::any_of(tools.begin(), tools.end(), [&](const ToolSpec& t) { return t.name == row.name; })) continue;
        const std::optional<JSONValue> definition = parseJSON(row.definition);
        ASSERT_TRUE(definition && definition->get("description")) << row.name;
        tools.push_back(ToolSpec::make(std::string(row.name), *definition->get("description")->stringValue()));
    }
    ASSERT_GT(tools.size(), 100u);
    const HashEmbedder embedder(256);
    const std::pair<std::string, std::string> cases[] = {
        {"보고서 맞춤법을 고쳐 줘", "ko_proofread"},
        {"이 문서 맞춤법 검사해 줘", "ko_proofread"},
    };
    for (const auto& [task, tool] : cases)
        EXPECT_TRUE(inTopThree(ToolSelector::select(task, tools, embedder, 8, {}), tool)) << task;
}

}  // namespace
}  // namespace yelto
