#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

// One photo of a set taken around an object, as its measurer saw it.
struct CapturePhoto {
    std::string path;
    std::optional<double> sharpness = std::nullopt;
    std::optional<double> exposure = std::nullopt;
    std::optional<double> similarityToPrevious = std::nullopt;
    std::optional<double> azimuth = std::nullopt;
    std::optional<std::int64_t> width = std::nullopt;
    std::optional<std::int64_t> height = std::nullopt;
};

struct CaptureCheck {
    bool ready = false;
    std::int64_t score = 0;
    std::vector<std::string> usable;
    std::map<std::string, std::string> rejected;
    std::vector<std::string> problems;
    std::vector<std::string> tips;
    std::string suggestedDetail;

    JSONValue toJSON() const;
};

namespace CapturePlanner {
// Whether the set is good enough for photogrammetry; never fails.
CaptureCheck check(const std::vector<CapturePhoto>& photos);
// [{path, sharpness?, exposure?, similarityToPrevious?, azimuth?, width?, height?}]; a usage
// error for another shape.
std::vector<CapturePhoto> decodePhotos(const JSONValue& value);
}  // namespace CapturePlanner

struct MeshSummary {
    std::int64_t vertices = 0;
    std::int64_t faces = 0;
    std::int64_t triangles = 0;
    bool hasUV = false;
    bool hasNormals = false;
    double sizeX = 0, sizeY = 0, sizeZ = 0;
    double surfaceArea = 0;

    JSONValue toJSON() const;
    friend bool operator==(const MeshSummary&, const MeshSummary&) = default;
};

namespace OBJReader {

// Summarises OBJ text fed in pieces cut anywhere; also checks that the bytes are UTF-8.
class Summarizer {
public:
    void feed(std::string_view bytes);
    MeshSummary finish();
    // False once the bytes fed so far (and, after finish, a cut-off sequence at the end) are
    // not UTF-8.
    bool validUTF8() const { return valid_; }
    // Bytes of the line not yet ended, which a caller reading a file may bound.
    std::size_t pendingLineBytes() const { return line_.size(); }

private:
    // Reads one line, then empties line_ (which may be the line itself).
    void endLine(std::string_view line);
    void vertex(const std::vector<std::string_view>& tokens);
    void face(const std::vector<std::string_view>& tokens);
    void checkUTF8(unsigned char byte);

    std::string line_;
    std::vector<std::string_view> tokens_;
    const double* position(std::int64_t index) const;

    // x, y, z of every vertex so far, in blocks of 2^16 vertices: the store grows without
    // copying itself, so it takes 24 bytes a vertex and no more.
    static constexpr int kBlockBits = 16;
    std::vector<std::unique_ptr<double[]>> blocks_;
    std::vector<std::int64_t> indices_;
    MeshSummary summary_;
    double min_[3]{}, max_[3]{};
    // UTF-8 state: continuation bytes still due and the allowed range of the next one.
    int pending_ = 0;
    unsigned char low_ = 0x80, high_ = 0xBF;
    bool valid_ = true;
};

// The summary of a whole OBJ text; never fails. Sizes and area that would exceed the largest
// double (coordinates near ±1e308) are that largest double, so every number stays finite.
MeshSummary summarize(std::string_view text);

}  // namespace OBJReader

}  // namespace yelto
