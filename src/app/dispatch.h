#pragma once

// Dispatch: carries out one command line and prints its results and errors.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto::Dispatch {

// Carries out one command line (the arguments after the program name) and returns the exit
// status: 0, the exit code of a YeltoError, or 4 for any other error. Never throws: every
// error is printed by err.
int run(const std::vector<std::string>& arguments);

// The text and a line feed on standard output, in one write.
void out(std::string_view text);
// "yelto: ", the text and a line feed on standard error, in one write.
void err(std::string_view text);

// The named file ("~" expanded), or standard input when there is no path or it is "-", read
// by the text decoder, whose note (such as "CP949로 읽음") goes to standard error. A file that
// cannot be read is YeltoError::notFound "cli.fileNotFound" with the path as given.
std::string readInput(const std::optional<std::string>& path);
// The same bytes as they are, for callers that take any bytes.
std::string readInputBytes(const std::optional<std::string>& path);

// The absolute path of the running program, from /proc/self/exe.
std::string selfPath();

// `yelto connect CLIENT [--dry-run]`.
void connect(std::string_view client, bool dryRun);

}  // namespace yelto::Dispatch
