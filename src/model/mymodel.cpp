#include "model/mymodel.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/utf8.h"
#include "gpu/http_gpu_backend.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"

namespace yelto {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxExamplesBytes = std::size_t{512} << 20;

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Tab and the space separators (general category Zs): white space that is not a line break.
bool isInlineSpace(char32_t cp) {
    return cp == U'\t' || cp == U' ' || cp == 0x00A0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool isBlank(std::string_view text) {
    bool blank = true;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (!isInlineSpace(cp)) blank = false;
    });
    return blank;
}

bool isEmptyLine(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

std::optional<MyModel::Example> decodeExample(std::string_view line) {
    if (!utf8::isValid(line)) return std::nullopt;
    const std::optional<JSONValue> value = parseJSON(line);
    if (!value) return std::nullopt;
    const JSONValue* input = value->get("input");
    const JSONValue* output = value->get("output");
    if (!input || !output || !input->isString() || !output->isString()) return std::nullopt;
    return MyModel::Example{*input->stringValue(), *output->stringValue()};
}

struct ReadExamples {
    std::vector<MyModel::Example> examples;
    std::string bytes;
    bool hasUndecodable = false;
};

// The JSON writer escapes every control character, so a line feed never occurs inside a
// written value: splitting at line feeds alone gives back exactly the lines that were written.
ReadExamples readExamples(const fs::path& file) {
    ReadExamples out;
    try {
        out.bytes = readFileSafely(file, kMaxExamplesBytes);
    } catch (const FileReadError& error) {
        if (error.reason() == FileReadError::Reason::NotFound) return out;
        throw YeltoError::failed(error.what());
    }
    std::string_view rest = out.bytes;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (isEmptyLine(line)) continue;
        if (auto example = decodeExample(line))
            out.examples.push_back(std::move(*example));
        else
            out.hasUndecodable = true;
    }
    return out;
}

std::string line(const JSONValue& value, bool escapeSlash) {
    std::string out = writeJSON(value, JSONWriteOptions{.pretty = false, .escapeSlash = escapeSlash}).value();
    out += '\n';
    return out;
}

std::string examplesText(const std::vector<MyModel::Example>& examples) {
    std::string out;
    for (const auto& example : examples)
        out += line(JSONValue::object({{"input", example.input}, {"output", example.output}}), false);
    return out;
}

std::string trainingText(const std::vector<const MyModel::Example*>& examples) {
    std::string out;
    for (const auto* example : examples) {
        const JSONValue messages = JSONValue::array({
            JSONValue::object({{"role", "user"}, {"content", example->input}}),
            JSONValue::object({{"role", "assistant"}, {"content", example->output}}),
        });
        out += line(JSONValue::object({{"messages", messages}}), true);
    }
    return out;
}

// Keeps a copy of a file holding lines that could not be decoded before it is replaced.
void keepAside(const fs::path& file, std::string_view bytes) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string base = file.string() + ".bad-" + std::to_string(now);
    fs::path aside = base;
    for (int n = 1; fs::exists(aside); ++n) aside = base + "-" + std::to_string(n);
    writeFileAtomically(aside, bytes);
}

// The in-process lock of one model folder; never freed, one per model name used.
std::mutex& folderLock(const fs::path& directory) {
    static std::mutex tableLock;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard guard(tableLock);
    auto& slot = locks[directory.lexically_normal().string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

}  // namespace

MyModel::MyModel(std::string name, const fs::path& dataDirectory) : name_(std::move(name)) {
    bool valid = !name_.empty();
    for (char c : name_) valid = valid && isNameCharacter(c);
    if (!valid) throw YeltoError::usage("이름은 영문·숫자·-·_만 씁니다.");
    directory_ = dataDirectory / "mymodel" / name_;
}

std::vector<MyModel::Example> MyModel::examples() const { return readExamples(examplesFile()).examples; }

std::size_t MyModel::add(const std::vector<Example>& newExamples) const {
    createPrivateDirectories(directory_);
    std::lock_guard threadGuard(folderLock(directory_));
    // An exclusive flock on the model's lock file, so adds from other processes wait too.
    const FileLock processGuard(directory_ / "examples.jsonl.lock", "예시 파일을 잠글 수 없습니다: ");

    // Read inside the lock, so an add that waited sees what the one before it wrote.
    ReadExamples existing = readExamples(examplesFile());
    std::vector<Example>& merged = existing.examples;
    for (const Example& example : newExamples) {
        if (isBlank(example.input) || isBlank(example.output)) continue;
        auto same = std::find_if(merged.begin(), merged.end(),
                                 [&](const Example& e) { return Unicode::nfcEqual(e.input, example.input); });
        if (same != merged.end())
            *same = example;
        else
            merged.push_back(example);
    }
    if (existing.hasUndecodable) keepAside(examplesFile(), existing.bytes);
    writeFileAtomically(examplesFile(), examplesText(merged));
    return merged.size();
}

std::int64_t MyModel::defaultIterations(std::size_t examples) {
    if (examples < 120) return 60;
    return std::min<std::int64_t>(static_cast<std::int64_t>(examples / 2), 600);
}

MyModel::Split MyModel::prepare() const {
    const std::vector<Example> all = examples();
    if (all.size() < 8)
        throw YeltoError::usage("예시가 " + std::to_string(all.size()) +
                                "개입니다. 8개 이상 모은 뒤 학습하세요.");

    std::vector<const Example*> train;
    std::vector<const Example*> valid;
    for (std::size_t p = 0; p < all.size(); ++p) (p % 10 == 9 ? valid : train).push_back(&all[p]);
    if (valid.empty()) valid.push_back(train.back());

    createPrivateDirectories(trainDirectory());
    writeFileAtomically(trainDirectory() / "train.jsonl", trainingText(train));
    writeFileAtomically(trainDirectory() / "valid.jsonl", trainingText(valid));
    return Split{train.size(), valid.size()};
}

MyModelTool::MyModelTool(std::shared_ptr<const GPUBackend> backend, fs::path dataDirectory)
    : definition_(ToolManifest::definition("mymodel")),
      backend_(std::move(backend)),
      dataDirectory_(std::move(dataDirectory)) {}

MCPToolResult MyModelTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> action = args.string("action");
    const std::optional<std::string> name = args.string("name");
    if (!action || !name) throw YeltoError::usage("action과 name이 필요합니다.");
    const MyModel model(*name, dataDirectory_);
    const std::string base = args.string("base").value_or(std::string(ToolDefaults::mymodel::kBase));

    auto trainer = [&]() -> const GPUTrainer& {
        const auto* server = dynamic_cast<const GPUTrainer*>(backend_.get());
        if (!server) throw YeltoError::failed("이 GPU 엔진은 학습을 지원하지 않습니다.");
        return *server;
    };

    if (*action == "add") {
        std::vector<MyModel::Example> items;
        if (const auto it = arguments.find("examples"); it != arguments.end()) {
            if (const JSONValue::Array* list = it->second.arrayValue()) {
                for (const JSONValue& element : *list) {
                    const JSONValue* input = element.get("input");
                    const JSONValue* output = element.get("output");
                    if (input && output && input->isString() && output->isString())
                        items.push_back({*input->stringValue(), *output->stringValue()});
                }
            }
        }
        if (items.empty()) throw YeltoError::usage("examples에 {input, output}을 넣으세요.");
        const std::size_t total = model.add(items);
        return MCPToolResult::text(std::to_string(items.size()) + "개를 더했습니다. 모두 " +
                                   std::to_string(total) + "개.");
    }
    if (*action == "list")
        return MCPToolResult::text("예시 " + std::to_string(model.examples().size()) + "개");
    if (*action == "train") {
        const GPUTrainer& server = trainer();
        // Checked before any file is written: the server cannot train for fewer than one step.
        const std::optional<std::int64_t> iters = args.integer("iters");
        if (iters && *iters < 1) throw YeltoError::usage("iters는 1 이상이어야 합니다.");
        const MyModel::Split split = model.prepare();
        const std::int64_t iterations = iters.value_or(MyModel::defaultIterations(split.train));
        JSONValue reply = server.train(model.name(), model.trainDirectory(), base, iterations);
        return MCPToolResult::json("학습을 시작했습니다(학습 " + std::to_string(split.train) + "개, 검증 " +
                                       std::to_string(split.valid) + "개). mymodel status로 확인하세요.",
                                   std::move(reply));
    }
    if (*action == "status") {
        JSONValue value = trainer().trainStatus(model.name());
        std::string text = Output::json(value);
        return MCPToolResult::json(std::move(text), std::move(value));
    }
    if (*action != "ask") throw YeltoError::usage("action은 add, train, status, ask, list 중 하나입니다.");
    const std::optional<std::string> input = args.string("input");
    if (!input) throw YeltoError::usage("ask에는 input이 필요합니다.");
    const GenerateOptions options(base, 800, 0, 1, false, std::nullopt, model.name());
    return MCPToolResult::text(backend_->complete({ChatMessage::user(*input)}, options));
}

}  // namespace yelto
