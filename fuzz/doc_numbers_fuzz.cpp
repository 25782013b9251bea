// Number, unit, date and quantity readers over any phrase: none fails, and what they give is well
// formed (a finite quantity, a date value of five or more characters with month and day in range).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "documents/doc_conflicts.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::text(data, size));
    if (const auto n = DocConflicts::numeral(text)) DocConflicts::normalize(text, *n);
    if (const auto q = DocConflicts::quantity(text))
        if (!std::isfinite(q->value)) fuzz::fail("a quantity that is not finite");
    std::vector<std::string> captures(7);
    std::size_t at = 0;
    for (std::size_t i = 1; i < 7 && at <= text.size(); ++i) {
        const std::size_t cut = std::min(text.find('/', at), text.size());
        captures[i] = text.substr(at, cut - at);
        at = cut + 1;
    }
    if (const auto d = DocConflicts::dateValue(captures)) {
        if (d->size() < 5) fuzz::fail("a short date value");
        const int month = std::stoi(d->substr(d->size() - 5, 2));
        const int day = std::stoi(d->substr(d->size() - 2));
        if (month < 1 || month > 12 || day < 1 || day > 31) fuzz::fail("a date out of range");
    }
    DocConflicts::repairMoney(text);
    return 0;
}
