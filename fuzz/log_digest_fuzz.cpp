// The line masker and the log engine. The first byte picks the template cap; the rest is the log.
// The log read from a file in pieces must digest as its text does.

#include <cstddef>
#include <cstdint>

#include "core/files.h"
#include "core/output.h"
#include "core/utf8.h"
#include "fuzz_input.h"
#include "guard/line_mask.h"
#include "guard/log_analysis.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::int64_t maxTemplates = static_cast<std::int8_t>(data[0]);
    const std::string_view log = fuzz::text(data + 1, size - 1);

    Masker masker;
    const std::string_view templ = masker.scan(log.substr(0, log.find('\n')));
    if (!utf8::isValid(templ)) fuzz::fail("a template that is not UTF-8");
    for (const NumberCapture& n : masker.numbers())
        if (templ.compare(n.position, 3, "<n>") != 0) fuzz::fail("a capture that does not point at <n>");
    (void)Header::classify(templ);

    const LogDigest digest = LogSense::analyze(log, maxTemplates, {});
    if (static_cast<std::int64_t>(digest.templates.size()) > std::max<std::int64_t>(maxTemplates, 0))
        fuzz::fail("more templates than asked for");
    if (digest.newErrors.size() != digest.errors.size()) fuzz::fail("an error missing from the new list");
    for (const LogAnomaly& a : digest.anomalies)
        if (a.line < 1 || a.line > digest.lines) fuzz::fail("an anomaly outside the log");
    for (const ErrorFingerprint& e : digest.errors)
        if (e.frames.size() > 3 || e.firstLine < 1 || e.firstLine > digest.lines)
            fuzz::fail("a malformed fingerprint");
    if (!utf8::isValid(LogSense::render(digest, 20))) fuzz::fail("a rendering that is not UTF-8");
    fuzz::allowingYeltoError([&] { (void)Output::json(digest.toJSON()); });

    StreamedFile file(fuzz::inputFile(log));
    const LogDigest streamed = LogSense::analyzeFile(file, maxTemplates, {});
    const std::string valid = utf8::isValid(log) ? std::string(log) : utf8::sanitize(log);
    if (writeJSON(streamed.toJSON()) != writeJSON(LogSense::analyze(valid, maxTemplates, {}).toJSON()))
        fuzz::fail("a file read in pieces digests unlike its text");
    return 0;
}
