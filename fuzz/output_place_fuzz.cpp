// The output helper's placing of a relative output against its invariants: the place is inside
// the base folder or the call is refused, it is never the input, and placing writes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/error.h"
#include "core/output_file.h"
#include "fuzz_input.h"

using namespace yelto;
namespace fs = std::filesystem;

namespace {

// A folder made once per run (libFuzzer ends with _Exit, so it stays in the temporary folder):
// the input, a link to it, a hard link and a subfolder.
const fs::path& base() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "yelto-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        const fs::path made = pattern;
        std::ofstream(made / "in.wav") << "RIFF";
        fs::create_symlink("in.wav", made / "alias.wav");
        fs::create_hard_link(made / "in.wav", made / "hard.wav");
        fs::create_directory(made / "sub");
        return made;
    }();
    return folder;
}

std::size_t entries(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(folder)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string given(fuzz::text(data, size));
    if (given.find('\0') != std::string::npos || given.starts_with('/') || given.starts_with('~')) return 0;
    const std::size_t before = entries(base());
    OutputRequest request;
    request.given = given;
    request.inputs = {base() / "in.wav"};
    request.base = base();
    request.overwrite = true;
    try {
        const OutputFile placed = OutputFile::place(request);
        const std::string path = placed.string();
        if (!path.starts_with(base().string() + "/")) fuzz::fail("a relative output left its base: " + path);
        std::error_code error;
        if (fs::equivalent(path, base() / "in.wav", error)) fuzz::fail("the input was placed as the output");
    } catch (const YeltoError&) {
    }
    if (entries(base()) != before) fuzz::fail("placing wrote a file");
    return 0;
}
