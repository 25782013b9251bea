#include "logic/counter_runner.h"

#include <filesystem>
#include <system_error>

#include "core/error.h"
#include "core/files.h"
#include "tool_kit/jail.h"
#include "tool_kit/shell.h"
#include "logic/logic_support.h"
#include "text/unicode.h"

namespace yelto {

namespace CounterRunner {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kOutputLimit = 400000;

}  // namespace

std::string squeezed(std::string_view text) {
    std::string out;
    std::string piece;
    auto flush = [&] {
        if (piece.empty()) return;
        if (!out.empty()) out += ' ';
        out += piece;
        piece.clear();
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = Unicode::decodeNext(text, pos);
        if (Unicode::isWhitespace(cp))
            flush();
        else
            piece.append(text.substr(start, pos - start));
    }
    flush();
    return out;
}

bool matches(const std::string& output, const JSONValue& expected) {
    if (const std::optional<JSONValue> parsed = parseJSON(Unicode::trimWhitespace(output))) return *parsed == expected;
    const std::string want = expected.isString() ? *expected.stringValue() : encoded(expected);
    return squeezed(output) == squeezed(want);
}

JSONValue run(const std::string& command, const std::vector<JSONValue>& inputs,
              const std::optional<std::vector<JSONValue>>& expected, std::int64_t timeout, bool dryRun,
              const SandboxRun::Containment& containment) {
    SandboxRun::check(command, timeout);
    if (expected && expected->size() != inputs.size()) throw YeltoError::usage("expected 개수 오류");
    if (dryRun)
        return JSONValue::object(
            {{"dryRun", true}, {"command", command}, {"cases", static_cast<unsigned long long>(inputs.size())}});

    const ScratchDir owner = logicTemp();
    const fs::path& scratch = owner.path();
    const fs::path inputsFolder = scratch / "inputs";
    createPrivateDirectories(inputsFolder);
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);

    JSONValue::Array cases;
    long long failures = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const fs::path file = inputsFolder / std::to_string(i);
        writeFileAtomically(file, encoded(inputs[i]) + "\n");
        const std::string inner = "exec /bin/sh -c " + Shell::quote(command) + " < " + Shell::quote(file.native());
        ShellResult result;
        if (containment.settings.jailed) {
            Jail::Options options;
            options.scratch = scratch;
            options.readOnly = {inputsFolder};
            if (!ec) {
                options.readOnly.push_back(cwd);
                options.workingDirectory = cwd;
            }
            options.writable = containment.writable;
            options.writableHome = true;
            options.apply(containment.settings);
            options.dataDirectory = containment.dataDirectory;
            options.program = containment.program;
            result = Jail::run(inner, options, static_cast<double>(timeout), kOutputLimit);
        } else {
            result = Shell::runWithoutSecrets("exec /bin/sh -c " + Shell::quote(inner), std::nullopt,
                                              static_cast<double>(timeout), std::nullopt, kOutputLimit);
        }
        bool failed = !result.ok();
        if (!failed && expected) failed = !matches(result.stdout, (*expected)[i]);
        failures += failed ? 1 : 0;
        cases.push_back(JSONValue::object({{"index", static_cast<unsigned long long>(i)},
                                           {"input", inputs[i]},
                                           {"failed", failed},
                                           {"result", result.toJSON()}}));
    }
    return JSONValue::object({{"failures", failures}, {"cases", JSONValue(std::move(cases))}});
}

}  // namespace CounterRunner

}  // namespace yelto
