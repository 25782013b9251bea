#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/shared_memory.h"
#include "text/unicode.h"

namespace yelto {
namespace {

// The decomposed (NFD) form, in which some file systems and editors hand Hangul over.
std::string decomposed(const std::string& text) { return Unicode::nfd(text); }

TEST(MemorySentences, EndAtATerminatorBeforeASpaceOrTheEnd) {
    struct Case {
        std::string text;
        std::vector<std::string> sentences;
    };
    const std::vector<Case> cases = {
        {"Use pnpm. Then run it!", {"Use pnpm.", "Then run it!"}},
        {"We ship 1.2 from build.gradle now", {"We ship 1.2 from build.gradle now"}},
        {"Wait... ok?", {"Wait...", "ok?"}},
        {"끝났다。 다음 것", {"끝났다。", "다음 것"}},
        {"Hi!\tThere", {"Hi!\tThere"}},  // only a space after the mark ends a sentence
        {"one.\ntwo", {"one.\ntwo"}},
        {"  padded .  next  ", {"padded .", "next"}},
        {"a?b", {"a?b"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SharedMemory::sentences(c.text), c.sentences) << c.text;
}

TEST(MemoryExtract, CandidatesByLabelSentenceAndPattern) {
    using C = std::vector<MemoryCandidate>;
    const std::string longSentence = "We will use npm " + std::string(290, 'x') + ".";
    struct Case {
        const char* label;
        std::string text;
        C candidates;
    };
    const std::vector<Case> cases = {
        {"a user's preference",
         "user: 앞으로는 항상 pnpm을 쓰자.",
         {{"preference", "앞으로는 항상 pnpm을 쓰자."}}},
        {"an assistant gives only what was decided",
         "Claude: We decided to use pnpm. Let's use npm. Always use tabs.",
         {{"decision", "We decided to use pnpm."}}},
        {"a bracketed assistant label, no length test", "[gemini]: 결정했다.", {{"decision", "결정했다."}}},
        {"\"bot\" inside a label", "chatbot: We agreed on tabs.", {{"decision", "We agreed on tabs."}}},
        // From songys/Chatbot_data: the bot's advice is not the user's preference.
        {"\"봇\" inside a label", "챗봇: 너무 걱정하지 마세요.", {}},
        {"the user of that log", "사용자: 간접흡연 싫어", {{"preference", "간접흡연 싫어"}}},
        {"\"ai\" inside a label",
         "Mainframe: Let's use npm. We decided on tabs.",
         {{"decision", "We decided on tabs."}}},
        {"another speaker is classified", "Susan: let's use tabs", {{"decision", "let's use tabs"}}},
        {"a label of more than 20 characters is no label",
         "this line is far too long for a label: we will use npm.",
         {{"decision", "this line is far too long for a label: we will use npm."}}},
        {"the first colon ends the label",
         "dev: note: we will use npm.",
         {{"decision", "note: we will use npm."}}},
        {"a full-width colon", "민수：앞으로는 탭을 쓰자.", {{"preference", "앞으로는 탭을 쓰자."}}},
        {"questions are skipped",
         "Should we switch to npm? Switch to npm. npm으로 바꿀까？",
         {{"decision", "Switch to npm."}}},
        {"too short", "쓰자. Go with npm.", {{"decision", "Go with npm."}}},
        {"too long", longSentence, {}},
        {"deferral and action make a todo before preference",
         "Later we should add tests and always use npm.",
         {{"todo", "Later we should add tests and always use npm."}}},
        {"preference before decision",
         "Always use npm, we decided.",
         {{"preference", "Always use npm, we decided."}}},
        {"decision before todo",
         "We decided to follow up with the vendor.",
         {{"decision", "We decided to follow up with the vendor."}}},
        {"a plain todo", "* follow up with the vendor", {{"todo", "follow up with the vendor"}}},
        {"markers and spaces trimmed at both ends",
         "\t• - We will use npm. •\u3000",
         {{"decision", "We will use npm."}}},
        {"case-insensitive on the sentence, kept as written",
         "> WE WILL USE NPM.",
         {{"decision", "WE WILL USE NPM."}}},
        {"one candidate per normalised sentence",
         "We will use npm. we will use NPM\r\nuser: We will use npm!",
         {{"decision", "We will use npm."}}},
        {"a number's full stop does not split",
         "We will use node 18.2 for builds.",
         {{"decision", "We will use node 18.2 for builds."}}},
        {"nothing to remember", "Hello there, friend. 좋은 아침입니다.", {}},
        {"an empty text", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SharedMemory::extractCandidates(c.text), c.candidates) << c.label;
}

TEST(MemoryExtract, HangulWrittenAsJamoMeetsThePatterns) {
    // The candidate keeps the form it was written in, and the composed copy of it is the same
    // candidate.
    const std::string decided = "우리는 배포에 도커를 쓰기로 결정했다.";
    const std::string transcript = decomposed("사용자: " + decided + "\n어시스턴트: 그렇게 결정했습니다.");
    ASSERT_NE(transcript, Unicode::nfc(transcript));
    const std::vector<MemoryCandidate> found = SharedMemory::extractCandidates(transcript + "\n" + decided);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].kind, "decision");
    EXPECT_EQ(found[0].text, decomposed(decided));
    EXPECT_EQ(found[1].kind, "decision");
    EXPECT_EQ(found[1].text, decomposed("그렇게 결정했습니다."));
}

}  // namespace
}  // namespace yelto
