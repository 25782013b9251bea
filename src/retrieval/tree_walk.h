#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace yelto::TreeWalk {

// One entry met by the walk: its path relative to the root ("/"-separated, no "./"), its name,
// and its own attributes (links not followed).
struct Entry {
    const std::string& relative;
    std::string_view name;
    const struct stat& attributes;
};

// What the walk does when a folder below the root cannot be opened or an entry's attributes
// cannot be read.
enum class OnError { skip, raise };

// Visits every entry below root, depth first, never following a symbolic link. visit returns
// whether to enter a folder (its answer for other entries is ignored). The root itself must
// be a folder: fails with the system's errno as a std::system_error naming the path otherwise;
// with OnError::raise any later failure is a std::system_error naming the entry's path.
void walk(const std::filesystem::path& root, OnError onError, const std::function<bool(const Entry&)>& visit);

}  // namespace yelto::TreeWalk
