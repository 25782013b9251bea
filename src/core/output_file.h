#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

class Args;

// Where a file a tool writes for the user goes, and what it may never replace.
struct OutputRequest {
    // The path the call gave, as written ("~" allowed); absent for the default place.
    std::optional<std::string> given;
    // The files the call read: the output is never one of them (same device and inode).
    std::vector<std::filesystem::path> inputs;
    // The folder a default output goes to and a relative one is resolved against, which the
    // relative one may not leave: the input's folder, or a data-directory folder (outputFolder).
    std::filesystem::path base;
    // The file name used when given is absent.
    std::string defaultName;
    // The format written, for a refusal ("WAV"), and the extensions it takes in lower case with
    // the dot; no extensions: any name.
    std::string format;
    std::vector<std::string> extensions;
    // A tool's own refusal of a name of another format; empty: the helper's.
    std::string extensionRefusal;
    // The call said "overwrite": true; otherwise a file at the path is refused.
    bool overwrite = false;
    // The tool replaces its own earlier output here: a file at the path is kept as NAME.bak and
    // then replaced, whatever overwrite says.
    bool backup = false;
    // 0600 instead of the umask's mode for a new file.
    bool privateFile = false;
    // Missing folders above the file are made (0700); otherwise its folder must exist. The data
    // folder of a tool without input is always made.
    bool createFolders = false;
};

// A checked output place. Nothing is written until write or adopt; both put the file in place
// atomically and never replace a file that appeared meanwhile unless overwrite allowed it.
class OutputFile {
public:
    // Resolves and checks the place: refuses the input itself, a link, a folder, a wrong
    // extension, a place in /dev, /proc or /sys (links followed) and a relative path that climbs
    // out of base (YeltoError::usage), an existing file
    // without overwrite ("PATH: File exists") and a missing folder (YeltoError::failed).
    static OutputFile place(const OutputRequest& request);

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }

    // Writes bytes there; empty bytes write nothing and are refused. Throws YeltoError.
    void write(std::string_view bytes) const;
    // The same for content written to a descriptor; a fill that wrote nothing is refused and
    // leaves no file.
    void write(const std::function<void(int fd)>& fill) const;
    // For writers that take a path (an encoder, another program): fill writes a file at the
    // fresh path it is handed, in the output's folder and with its extension; it is then moved
    // into place. A fill that fails or writes nothing leaves no file.
    void writeVia(const std::function<void(const std::filesystem::path& fresh)>& fill) const;
    // Moves a finished file from the same file system (a temp file beside the place) there.
    void adopt(const std::filesystem::path& finished) const;

private:
    void prepare() const;
    void putInPlace(const std::filesystem::path& finished) const;
    std::filesystem::path path_;
    std::filesystem::path makeFolder_;
    bool overwrite_ = false;
    bool backup_ = false;
    bool privateFile_ = false;
};

// The folder of the input file (absolute), where its outputs go by default.
std::filesystem::path besideInput(const std::filesystem::path& input);
// The data-directory folder a tool without input writes to (for example "sounds"); not made here.
std::filesystem::path outputFolder(std::string_view name);
// A folder argument (an output folder for several files) under place's rules for relative
// paths: resolved against base, never out of it with "..", never in /dev, /proc or /sys;
// absent: fallback. Not made here.
// Throws YeltoError::usage.
std::filesystem::path outputDirectory(const std::optional<std::string>& given, const std::filesystem::path& base,
                                      const std::filesystem::path& fallback);
// "overwrite" of a call; absent gives the tool's own default (its manifest row's).
bool overwriteAllowed(const Args& args, bool byDefault);

// The refusals, for tools that check before they work.
inline constexpr std::string_view kSameAsInput = "출력 경로가 원본과 같습니다.";
inline constexpr std::string_view kFileExists = ": File exists";

}  // namespace yelto
