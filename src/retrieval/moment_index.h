#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace yelto {

// One timed moment of a source: a screenshot of the screen history or a scene of a video.
struct Moment {
    std::string source;  // "screen", or the video's path
    double time = 0;     // seconds since 1970 for the screen, the position in a video
    std::string label;   // the time as answers cite it
    std::optional<std::string> app;
    std::optional<std::string> window;
    std::string text;  // recognised screen text or the scene's speech
    std::optional<std::string> caption;
    std::optional<std::string> image;  // path of an image of the moment

    // The text that is embedded, reranked and shown to the answering model: "앱: …", "창: …",
    // "장면: …" lines when present (app even when empty; window and caption when not empty),
    // then the text.
    std::string document() const;
    // source + "@" + the time in its shortest form with at least one fractional digit.
    std::string identityKey() const;

    // The stored object: keys in field order, absent optionals left out.
    void appendJSON(std::string& out) const;
    JSONValue json() const;
    // Needs "source", "time", "label" and "text"; a missing or null optional is absent.
    static std::optional<Moment> fromJSON(const JSONValue& value);

    friend bool operator==(const Moment&, const Moment&) = default;
};

// The timed moments of one source in one JSON file with one unit vector per moment: adding,
// captioning and embedding (digest), reranked search, grounded answers. Every operation reads
// the file afresh; writers hold a lock file beside it ("<file>.lock") from their load to their
// save, and no model call is made while it is held.
class MomentIndex {
public:
    // The only embedder whose vectors the file may hold.
    static constexpr std::string_view kEmbedder = "gpu-qwen3-embedding";
    // The caption prompt every caller passes to digest.
    static const std::string captionPrompt;

    // The file's content.
    struct Stored {
        std::string embedder{kEmbedder};
        std::vector<Moment> moments;
        std::vector<std::vector<float>> vectors;  // entry i for moment i; empty or missing: none yet

        // Compact {"embedder","moments","vectors"}, numbers in their shortest forms.
        std::string encode() const;
        // Throws YeltoError::failed when the text is not the stored form.
        static Stored decode(std::string_view text);
    };

    struct Hit {
        Moment moment;
        double score = 0;
        JSONValue json() const;  // {"moment", "score"}
    };

    struct Answer {
        std::string answer;
        std::vector<Hit> hits;
        JSONValue json() const;  // {"answer", "hits"}
    };

    struct DigestCounts {
        std::int64_t captioned = 0;
        std::int64_t embedded = 0;
    };

    MomentIndex(std::shared_ptr<const GPUBackend> backend, std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    // Adds or replaces (same identity key) the moments; no model call. Returns how many were
    // given. Always writes the file.
    std::int64_t add(const std::vector<Moment>& moments) const;
    // Drops whatever the file held (readable or not) and stores only these moments, without
    // vectors; no model call. Returns how many were given.
    std::int64_t replace(const std::vector<Moment>& moments) const;
    // The stored moments; none when the file is absent.
    std::vector<Moment> moments() const;
    // Captions up to captionLimit moments that have an existing image and no caption, then
    // embeds every moment without a vector, 32 at a time. Saves only when every call succeeded.
    DigestCounts digest(std::int64_t captionLimit, std::string_view prompt) const;
    // Digest without captions, then the max(k, candidates) nearest moments reranked; at most k.
    std::vector<Hit> search(std::string_view query, std::int64_t k, std::int64_t candidates) const;
    // A short answer from the hits' documents; reads no file.
    Answer answer(std::string_view question, const std::vector<Hit>& hits) const;
    // search(question, k, 30), then answer.
    Answer ask(std::string_view question, std::int64_t k) const;

    // Whole seconds (halves away from zero, negatives as 0) as "%02d:%02d:%02d", hours unwrapped.
    static std::string clock(double seconds);

private:
    Stored load() const;
    void save(const Stored& stored) const;
    std::filesystem::path lockFile() const;

    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path file_;
};

}  // namespace yelto
