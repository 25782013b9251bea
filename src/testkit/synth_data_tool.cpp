#include "testkit/synth_data_tool.h"

#include <cmath>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "manifest/tool_manifest.h"
#include "testkit/synth_data.h"

namespace yelto {

namespace {

constexpr std::size_t kMaxSchemaBytes = std::size_t{64} << 20;
const char kSettingsMessage[] = "개수(1~10000), 시드, 생성 방식을 확인하세요.";

const char* const kSources[] = {"schema", "schema_path", "examples"};

JSONValue schemaFile(const std::string& path) {
    try {
        const std::string text = readFileSafely(expandTilde(path), kMaxSchemaBytes);
        if (std::optional<JSONValue> value = parseJSON(text)) return std::move(*value);
    } catch (const FileReadError&) {
    }
    throw YeltoError::usage("스키마 파일을 읽을 수 없습니다.");
}

JSONValue examplesSchema(const JSONValue::Object& arguments) {
    const auto it = arguments.find("examples");
    const JSONValue::Array* examples = it == arguments.end() ? nullptr : it->second.arrayValue();
    if (!examples || examples->empty()) throw YeltoError::usage("예시 배열을 주세요.");
    return SynthData::inferSchema(*examples);
}

}  // namespace

SynthDataTool::SynthDataTool() : definition_(ToolManifest::definition("synth_data")) {}

MCPToolResult SynthDataTool::call(const JSONValue::Object& arguments) const {
    int given = 0;
    for (const char* key : kSources) given += arguments.count(key) ? 1 : 0;
    if (given != 1) throw YeltoError::usage("schema, schema_path, examples 중 하나를 주세요.");
    const Args args(arguments);

    JSONValue schema;
    if (const auto it = arguments.find("schema"); it != arguments.end()) {
        schema = it->second;
    } else if (arguments.count("schema_path") && !arguments.at("schema_path").isNull()) {
        schema = schemaFile(*args.path("schema_path"));
    } else {
        schema = examplesSchema(arguments);
    }

    const double count = args.number("count").value_or(10);
    if (!(count == std::floor(count) && count >= 1 && count <= 10000)) throw YeltoError::usage(kSettingsMessage);
    const double seed = args.number("seed").value_or(1);
    if (!(seed == std::floor(seed) && seed >= 0 && seed < 0x1p64)) throw YeltoError::usage(kSettingsMessage);
    const std::optional<SynthMode> mode = synthModeNamed(args.string("mode").value_or("realistic"));
    if (!mode) throw YeltoError::usage(kSettingsMessage);
    const std::string locale = args.string("locale").value_or("ko");
    if (locale != "ko" && locale != "en") throw YeltoError::usage("언어는 ko 또는 en을 쓰세요.");

    const std::vector<JSONValue> records = SynthData::generate(schema, static_cast<std::int64_t>(count),
                                                               static_cast<std::uint64_t>(seed), *mode, locale);
    const std::string format = args.string("format").value_or("json");
    const std::string table = args.string("table").value_or("data");
    return MCPToolResult::text(SynthData::render(records, format, table));
}

}  // namespace yelto
