#pragma once

#include <map>
#include <string>
#include <vector>

namespace yelto::test {

// A fresh private folder under the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file below the folder (parents created) and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);

struct ProcessOutput {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program with the given standard input; env entries are added to (or, with an empty
// value and unset=true, removed from) the current environment.
ProcessOutput runProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::map<std::string, std::string>& env = {},
                         const std::vector<std::string>& unset = {});

// The yelto program built beside the tests.
std::string yeltoBinary();

// The text of the X clipboard of $DISPLAY once it reads `expected`, else after a few seconds:
// xclip takes the selection in a child it forks, so a copy can return before the text is there.
std::string settledClipboard(const std::string& expected);

}  // namespace yelto::test
