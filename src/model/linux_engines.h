#pragma once

#include <filesystem>
#include <memory>

#include "core/engines.h"
#include "core/environment.h"
#include "model/on_device_model.h"

namespace yelto::LinuxEngines {

// The engines bundle of this machine: NeuralEmbedder::shared() (hashing alone here, id
// "hash-ngram-256"), no name detector, the data directory, no large-model backend, the image
// tiler (LinuxTiler), and a cache verifier on the on-device model exactly when that model is
// available (GPU ON mode).
// Built anew on every call; reads settings.json once and makes no request.
DediZivaroz make(const std::filesystem::path& dataDirectory, const Environment& environment);
// The same for the default data directory and this process's environment.
DediZivaroz make();
// The same with a given on-device model, read for its availability once.
DediZivaroz make(const std::filesystem::path& dataDirectory, std::shared_ptr<const OnDeviceModel> model);

}  // namespace yelto::LinuxEngines
