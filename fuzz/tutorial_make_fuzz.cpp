// The tutorial maker over three keyframes, with the model's drafts and final reply taken in turn
// from the NUL-separated input: two steps whatever the model says, and their Markdown.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "readers/tutorial_maker.h"
#include "readers_fuzz_backend.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    const std::vector<std::string> pieces = fuzz::pieces(input, '\0');
    auto backend = fuzz::seeingInTurn(pieces);
    const std::string screen = pieces.empty() ? std::string() : pieces.front();
    const std::vector<VideoIndex::Keyframe> keyframes{{2, screen, "/f/2.png"}, {0, "저장\n취소"}, {7.5, screen}};
    const auto result = TutorialMaker::make(keyframes, {{0, 1, screen, std::nullopt}}, std::nullopt, *backend);
    if (result.steps.size() != 2) fuzz::fail("one step per pair");
    for (std::size_t i = 0; i < result.steps.size(); ++i)
        if (result.steps[i].index != static_cast<std::int64_t>(i + 1)) fuzz::fail("steps numbered from 1");
    if (result.steps[0].time != "00:00:00" || result.steps[1].time != "00:00:02") fuzz::fail("the keyframes' times");
    if (result.markdown != TutorialMaker::markdown(result.title, result.steps)) fuzz::fail("the Markdown of the steps");
    if (backend->seeLog().size() + backend->generateLog().size() != 3) fuzz::fail("two drafts and one final call");
    return 0;
}
