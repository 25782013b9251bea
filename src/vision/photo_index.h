#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

// One classification label of a photo: lower-case English, words joined by "_".
struct PhotoLabel {
    std::string label;
    double confidence = 0;
    friend bool operator==(const PhotoLabel&, const PhotoLabel&) = default;
};

// One indexed photo.
struct PhotoEntry {
    std::string id;
    std::optional<std::string> path;
    std::optional<std::string> date;  // local time, "yyyy-MM-dd'T'HH:mm:ss" as the indexer writes it
    std::optional<std::string> place;
    std::vector<PhotoLabel> labels;
    std::string text;  // recognised text, empty when none
    std::int64_t faces = 0;
    std::optional<std::vector<float>> vector;  // carried, never read by the search
    friend bool operator==(const PhotoEntry&, const PhotoEntry&) = default;
};

// One search result.
struct PhotoHit {
    std::string id;
    std::optional<std::string> path;
    double score = 0;  // rounded to three decimals
    std::string why;
    friend bool operator==(const PhotoHit&, const PhotoHit&) = default;
};

// The JSON forms of the three records: compact, keys in field order, optional keys only when present.
namespace PhotoJSON {

void appendEntry(std::string& out, const PhotoEntry& entry);
std::string entries(const std::vector<PhotoEntry>& list);
JSONValue hit(const PhotoHit& hit);

// Decoding fails with a usage YeltoError naming the element and key that do not fit.
PhotoEntry entry(const JSONValue& value);
std::vector<PhotoEntry> entries(const JSONValue& value);
PhotoHit hitFrom(const JSONValue& value);

}  // namespace PhotoJSON

// The index file "photo-index.json" directly in a folder: a compact JSON array of entries.
namespace PhotoIndexStore {

std::filesystem::path url(const std::filesystem::path& folder);
// The whole index, or an empty list when the file is missing, unreadable or does not decode as a
// whole. Never fails, never writes.
std::vector<PhotoEntry> load(const std::filesystem::path& folder);
// Makes the folder and its parents, then replaces the file atomically. Throws YeltoError::failed.
void save(const std::vector<PhotoEntry>& entries, const std::filesystem::path& folder);

}  // namespace PhotoIndexStore

}  // namespace yelto
