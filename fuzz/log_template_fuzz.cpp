// The big-log tool's line scanners, checked against the patterns they stand in for.

#include <cstddef>
#include <cstdint>

#include "core/utf8.h"
#include "fuzz_input.h"
#include "power/big_log.h"
#include "text/regex.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line = utf8::sanitize(fuzz::text(data, size));
    static const Regex error(
        "(?i)error|fail|fatal|exception|traceback|panic|assert|undefined|cannot|not found|denied|warn|timeout|오류|실패|경고");
    static const Regex variable(
        R"((?i)\b[0-9a-f]{8}(?:-[0-9a-f]{4}){3}-[0-9a-f]{12}\b|\d{2}:\d{2}:\d{2}(?:[.,]\d+)?|0x[0-9a-f]+|\b[0-9a-f]{8,}\b|\d+)");
    const auto matches = error.contains(line);
    if (matches && *matches != BigData::isErrorLine(line)) fuzz::fail("the error-line scan differs from the pattern");
    const auto replaced = variable.replaceAll(RegexSubject(line), "#");
    if (replaced && *replaced != BigData::logTemplate(line)) fuzz::fail("the template differs from the pattern");
    return 0;
}
