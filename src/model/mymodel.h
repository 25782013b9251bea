#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// One named personal model: its folder under "mymodel" in the data directory, its approved
// examples and the training files the model server reads.
class MyModel {
public:
    struct Example {
        std::string input;
        std::string output;
        friend bool operator==(const Example&, const Example&) = default;
    };

    struct Split {
        std::size_t train = 0;
        std::size_t valid = 0;
        friend bool operator==(const Split&, const Split&) = default;
    };

    // A name of ASCII letters, digits, "-" and "_", else a usage error. Creates nothing.
    MyModel(std::string name, const std::filesystem::path& dataDirectory);

    const std::string& name() const { return name_; }
    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path trainDirectory() const { return directory_ / "data"; }
    std::filesystem::path examplesFile() const { return directory_ / "examples.jsonl"; }

    // The decodable examples in file order; a missing file has none, undecodable lines are
    // skipped. A file that exists but cannot be read is YeltoError::failed.
    std::vector<Example> examples() const;

    // Merges the examples into the file (blank inputs or outputs skipped, an equal input replaced
    // in place, others appended) and returns how many the file holds. Adds to one model run one
    // at a time, across threads and processes. When the file holds undecodable lines it is kept
    // aside as "examples.jsonl.bad-<time>" before being replaced; when it cannot be read, nothing
    // is written and the add fails.
    std::size_t add(const std::vector<Example>& newExamples) const;

    // 60 below 120 examples, else half of them, at most 600.
    static std::int64_t defaultIterations(std::size_t examples);

    // Writes train.jsonl and valid.jsonl in trainDirectory(): every tenth example validates, the
    // rest train; with no tenth example the last training example validates too. Fewer than 8
    // examples is a usage error and nothing is written.
    Split prepare() const;

private:
    std::string name_;
    std::filesystem::path directory_;
};

// mymodel: collects approved answers, trains an adapter on the model server and asks it.
class MyModelTool final : public MCPTool {
public:
    MyModelTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    // A missing action or name has one message for both; the action decides what follows; examples
    // are taken as given, anything but a list counting as empty.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path dataDirectory_;
};

}  // namespace yelto
