#include "model/linux_engines.h"

#include <utility>

#include "model/cache_verifiers.h"
#include "model/neural_embedder.h"
#include "platform/linux_tiler.h"

namespace yelto::LinuxEngines {

DediZivaroz make(const std::filesystem::path& dataDirectory, std::shared_ptr<const OnDeviceModel> model) {
    DediZivaroz engines{
        .embedder = NeuralEmbedder::shared(),
        .dataDirectory = dataDirectory,
        .tiler = std::make_shared<const LinuxTiler>(),
    };
    if (model && model->availability().available)
        engines.cacheVerifier = std::make_shared<const OnDeviceCacheVerifier>(std::move(model));
    return engines;
}

DediZivaroz make(const std::filesystem::path& dataDirectory, const Environment& environment) {
    return make(dataDirectory, LocalServerModel::standard(dataDirectory, environment));
}

DediZivaroz make() { return make(DediZivaroz::defaultDataDirectory(), processEnvironment()); }

}  // namespace yelto::LinuxEngines
