#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/on_device_model.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto::test {

// A LocalServerModel over a scripted backend, with GPU ON mode forced on or off through the
// environment it is given.
struct ScriptedModel {
    explicit ScriptedModel(bool gpuOn = true)
        : backend(std::make_shared<ScriptedGPUBackend>()),
          model(std::make_shared<LocalServerModel>(backend, dir.path(),
                                                   Environment{{"YELTO_GPU", gpuOn ? "1" : "0"}})) {}

    TempDir dir;
    std::shared_ptr<ScriptedGPUBackend> backend;
    std::shared_ptr<LocalServerModel> model;
};

}  // namespace yelto::test
