#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace yelto::HostAllowList {

// localhost, 127.0.0.1 or ::1 (bracketed or not), in any case.
bool isLoopback(std::string_view host);

// The hosts a user allowed in a file of the data directory: a JSON array of names, or an object
// whose "domains" member is one; "*.example.com" allows every host under example.com. None when
// the file is missing, unreadable or not of that shape.
std::vector<std::string> entries(const std::filesystem::path& file);

// Whether host (as a parsed URL stores it) equals an entry or lies under a "*." one.
bool allows(const std::vector<std::string>& entries, std::string_view host);

}  // namespace yelto::HostAllowList
