// Model replies through the document extraction (NUL-separated: first and second answer), then
// the CSV of the result. At most two calls; retried exactly when two were made; the CSV starts
// with its header line and then the page's source.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "readers/doc_extract.h"
#include "readers_fuzz_backend.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    const auto split = fuzz::splitAtNUL(input);
    auto backend = fuzz::replyingInTurn({std::string(split.first), std::string(split.second)});
    const DocExtract::PageResult r =
        DocExtract::extract({"문서1", std::nullopt, "글"}, DocExtract::invoiceSchema(), *backend);
    const std::size_t calls = backend->generateLog().size();
    if (calls < 1 || calls > 2) fuzz::fail("one or two model calls");
    if (r.retried != (calls == 2)) fuzz::fail("retried exactly when asked twice");
    const std::string csv = DocExtract::csv({r, r});
    if (csv.rfind("source,doc_type,issuer,receiver,date,total,item,qty,unit_price,amount\n문서1,", 0) != 0)
        fuzz::fail("the header, then the source");
    return 0;
}
