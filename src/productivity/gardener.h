#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "core/iso_time.h"
#include "core/json.h"
#include "productivity/garden_notes.h"

namespace yelto {

// The result of one garden scan.
struct GardenReport {
    std::string root;
    std::int64_t notes = 0;
    std::int64_t links = 0;
    std::vector<GardenFinding> findings;
    ISOTime::Instant generatedAt;
};

// The notes gardener: a read-only health check of a folder of Markdown notes.
namespace Gardener {

// Walks root (after "~" is expanded by the caller; links in it resolved here), reads at most
// maxNotes notes and returns their findings, highest score first. A note that cannot be read
// or is not UTF-8 ends the scan with a failed YeltoError naming it.
GardenReport scan(const std::filesystem::path& root, const Embedder& embedder, ISOTime::Instant now,
                  std::int64_t staleDays, std::int64_t maxNotes);

// Near-duplicate notes by embedding (batches of 64) and word shingles; exact maps a note's
// position to the first earlier note with the same body.
std::vector<GardenFinding> duplicates(const std::vector<std::string>& texts, const std::vector<std::string>& paths,
                                      const std::map<std::size_t, std::size_t>& exact, const Embedder& embedder);
// The same over the texts' vectors, as embedAll gives them.
std::vector<GardenFinding> duplicates(const std::vector<std::string>& texts, const std::vector<std::string>& paths,
                                      const std::map<std::size_t, std::size_t>& exact,
                                      const std::vector<std::vector<float>>& vectors);
// The texts' vectors, embedded in batches of 64 in order; a batch answered with the wrong number
// of vectors fails.
std::vector<std::vector<float>> embedAll(const std::vector<std::string>& texts, const Embedder& embedder);

// |A ∩ B| / |A ∪ B| of the three-word shingles (the words themselves below three words).
double shingleJaccard(std::string_view a, std::string_view b);

// The findings ordered: higher score first, then kind, else as found.
void orderFindings(std::vector<GardenFinding>& findings);

// The text report for people, showing at most limit findings.
std::string morningNote(const GardenReport& report, std::int64_t limit);

// The report as JSON: findings, generated_at (seconds since 2001-01-01 UTC), links, notes, root.
JSONValue toJSON(const GardenReport& report);

}  // namespace Gardener

}  // namespace yelto
