#pragma once

// A model that answers the fuzz input's NUL-separated pieces in turn (the last one again when
// they run out), for the reader targets.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "support/scripted_gpu_backend.h"

namespace yelto::fuzz {

inline std::shared_ptr<test::ScriptedGPUBackend> replyingInTurn(std::vector<std::string> replies) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    auto list = std::make_shared<std::vector<std::string>>(std::move(replies));
    if (list->empty()) list->emplace_back();
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    backend->onGenerate([list, next](const test::GenerateRequest&) -> std::optional<std::vector<std::string>> {
        const std::size_t i = next->fetch_add(1);
        return std::vector<std::string>{(*list)[i < list->size() ? i : list->size() - 1]};
    });
    return backend;
}

// The same model answering the vision calls too, generate and see drawing on one list in turn.
inline std::shared_ptr<test::ScriptedGPUBackend> seeingInTurn(std::vector<std::string> replies) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    auto list = std::make_shared<std::vector<std::string>>(std::move(replies));
    if (list->empty()) list->emplace_back();
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    auto take = [list, next] {
        const std::size_t i = next->fetch_add(1);
        return (*list)[i < list->size() ? i : list->size() - 1];
    };
    backend->onGenerate([take](const test::GenerateRequest&) -> std::optional<std::vector<std::string>> {
        return std::vector<std::string>{take()};
    });
    backend->onSee([take](const std::vector<std::filesystem::path>&, std::string_view) { return take(); });
    return backend;
}

}  // namespace yelto::fuzz
