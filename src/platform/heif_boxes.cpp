// The coded sizes inside a HEIF container, read from its boxes with strict bounds before libheif
// decodes anything.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/heif_image.h"
#include "platform/hevc_parameters.h"

namespace yelto::HEIF {
namespace {

struct Box {
    std::string_view type;
    std::string_view payload;  // after the size, type and any 64-bit size
};

// Big-endian fields read in order; reading past the end sets failed and yields zero.
class Fields {
public:
    explicit Fields(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t read(std::size_t length) {
        if (failed_ || length > 8 || bytes_.size() - at_ < length) {
            failed_ = true;
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < length; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[at_ + i]);
        at_ += length;
        return value;
    }
    std::string_view take(std::size_t length) {
        if (failed_ || bytes_.size() - at_ < length) {
            failed_ = true;
            return {};
        }
        const std::string_view out = bytes_.substr(at_, length);
        at_ += length;
        return out;
    }
    std::string_view rest() const { return failed_ ? std::string_view() : bytes_.substr(at_); }
    bool failed() const { return failed_; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// The boxes one after another in bytes; none when a box runs past the end, unless untilBroken,
// which keeps the boxes before it (a file may end in a cut or padded box).
std::optional<std::vector<Box>> boxes(std::string_view bytes, bool untilBroken = false) {
    std::vector<Box> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        Fields head(bytes.substr(at));
        std::uint64_t size = head.read(4);
        const std::string_view type = head.take(4);
        std::size_t header = 8;
        if (size == 1) {
            size = head.read(8);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        if (head.failed() || size < header || size > bytes.size() - at) {
            if (untilBroken) break;
            return std::nullopt;
        }
        out.push_back({type, bytes.substr(at + header, static_cast<std::size_t>(size) - header)});
        at += static_cast<std::size_t>(size);
    }
    return out;
}

std::optional<Box> first(const std::vector<Box>& list, std::string_view type) {
    for (const Box& box : list)
        if (box.type == type) return box;
    return std::nullopt;
}

struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct Location {
    int method = 0;
    std::uint64_t dataReference = 0;
    std::uint64_t base = 0;
    std::vector<Extent> extents;
};

struct Item {
    std::string_view type;
    std::optional<std::pair<std::int64_t, std::int64_t>> ispe;
    std::optional<std::string_view> hvcC;
    std::optional<Location> location;
};

bool readItems(std::string_view iinf, std::map<std::uint32_t, Item>& items) {
    Fields f(iinf);
    const std::uint64_t version = f.read(1);
    f.read(3);
    f.read(version == 0 ? 2 : 4);  // entry count; the boxes that follow are the entries
    const auto entries = boxes(f.rest());
    if (f.failed() || !entries) return false;
    for (const Box& entry : *entries) {
        if (entry.type != "infe") continue;
        Fields e(entry.payload);
        const std::uint64_t v = e.read(1);
        e.read(3);
        if (v < 2) continue;  // no item type: never an image
        const auto id = static_cast<std::uint32_t>(e.read(v == 2 ? 2 : 4));
        e.read(2);  // protection index
        const std::string_view type = e.take(4);
        if (e.failed()) return false;
        items[id].type = type;
    }
    return true;
}

bool readLocations(std::string_view iloc, std::map<std::uint32_t, Item>& items) {
    Fields f(iloc);
    const std::uint64_t version = f.read(1);
    f.read(3);
    const std::uint64_t sizes = f.read(2);
    const auto offsetSize = static_cast<std::size_t>(sizes >> 12), lengthSize = static_cast<std::size_t>((sizes >> 8) & 15),
               baseSize = static_cast<std::size_t>((sizes >> 4) & 15);
    const std::size_t indexSize = version == 1 || version == 2 ? static_cast<std::size_t>(sizes & 15) : 0;
    const std::uint64_t count = f.read(version < 2 ? 2 : 4);
    // Extents whose fields are all zero bytes wide take no room, so their count is bounded here:
    // a real file never lists more extents than the box has bytes.
    std::uint64_t extentsLeft = iloc.size();
    for (std::uint64_t i = 0; i < count && !f.failed(); ++i) {
        const auto id = static_cast<std::uint32_t>(f.read(version < 2 ? 2 : 4));
        Location location;
        if (version == 1 || version == 2) location.method = static_cast<int>(f.read(2) & 15);
        location.dataReference = f.read(2);
        location.base = f.read(baseSize);
        const std::uint64_t extents = f.read(2);
        if (extents > extentsLeft) return false;
        extentsLeft -= extents;
        for (std::uint64_t k = 0; k < extents && !f.failed(); ++k) {
            f.read(indexSize);
            Extent extent;
            extent.offset = f.read(offsetSize);
            extent.length = f.read(lengthSize);
            location.extents.push_back(extent);
        }
        if (f.failed()) return false;
        // Only items 'iinf' lists are ever read: others get no entry, so ids cost nothing.
        const auto it = items.find(id);
        if (it != items.end() && !it->second.location) it->second.location = std::move(location);
    }
    return !f.failed();
}

bool readProperties(std::string_view iprp, std::map<std::uint32_t, Item>& items) {
    const auto children = boxes(iprp);
    if (!children) return false;
    const auto ipco = first(*children, "ipco");
    if (!ipco) return true;
    const auto properties = boxes(ipco->payload);
    if (!properties) return false;
    for (const Box& ipma : *children) {
        if (ipma.type != "ipma") continue;
        Fields f(ipma.payload);
        const std::uint64_t version = f.read(1);
        const std::uint64_t flags = f.read(3);
        const std::uint64_t count = f.read(4);
        for (std::uint64_t i = 0; i < count && !f.failed(); ++i) {
            const auto id = static_cast<std::uint32_t>(f.read(version < 1 ? 2 : 4));
            const std::uint64_t associations = f.read(1);
            for (std::uint64_t a = 0; a < associations && !f.failed(); ++a) {
                const std::uint64_t index = (flags & 1) ? f.read(2) & 0x7FFF : f.read(1) & 0x7F;
                if (index == 0 || index > properties->size()) continue;
                const Box& property = (*properties)[index - 1];
                // An item 'iinf' never listed gets no entry; a short 'ispe' still fails the file.
                const auto it = items.find(id);
                Item* item = it == items.end() ? nullptr : &it->second;
                if (property.type == "hvcC" && item && !item->hvcC) item->hvcC = property.payload;
                if (property.type == "ispe" && !(item && item->ispe)) {
                    Fields p(property.payload);
                    p.read(4);
                    const auto w = static_cast<std::int64_t>(p.read(4)), h = static_cast<std::int64_t>(p.read(4));
                    if (p.failed()) return false;
                    if (item) item->ispe = std::make_pair(w, h);
                }
            }
        }
        if (f.failed()) return false;
    }
    return true;
}

// The item's bytes from the file or the 'idat' box; none for other construction methods,
// external data, an extent out of bounds, or when the items so far would hold more than budget
// bytes (twice the file: extents that repeat one large range would make the check itself slow).
std::optional<std::string> itemData(const Location& location, std::string_view file, std::string_view idat,
                                    std::uint64_t& budget) {
    if (location.dataReference != 0 || location.method > 1) return std::nullopt;
    const std::string_view source = location.method == 0 ? file : idat;
    std::string out;
    for (const Extent& extent : location.extents) {
        const std::uint64_t start = location.base + extent.offset;
        if (location.base > source.size() || extent.offset > source.size() - location.base) return std::nullopt;
        const std::uint64_t length = extent.length == 0 ? source.size() - start : extent.length;
        if (length > source.size() - start || length > budget) return std::nullopt;
        budget -= length;
        out.append(source.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
    }
    return out;
}

bool agrees(std::int64_t coded, std::int64_t declared, std::int64_t padding) {
    return coded >= declared - padding && coded <= declared + padding;
}

bool fits(std::int64_t w, std::int64_t h, std::int64_t maxPixels) {
    return w > 0 && h > 0 && w <= maxPixels / h;
}

// Every sequence parameter set the decoder will be handed for this item: those of its 'hvcC'
// and those inside its own stream.
bool parameterSetsFit(const Item& item, const std::optional<std::string>& data, std::int64_t maxPixels) {
    std::vector<std::string_view> units;
    int lengthSize = 4;
    if (item.hvcC) {
        const auto configuration = HEVC::decoderConfiguration(*item.hvcC);
        if (!configuration) return false;
        units = configuration->units;
        lengthSize = configuration->lengthSize;
    }
    if (data) {
        // libheif hands the stream on with four-byte sizes, whatever 'hvcC' says; both readings
        // are checked so that neither hides a parameter set.
        for (const int size : {4, lengthSize}) {
            if (auto inStream = HEVC::units(*data, size)) units.insert(units.end(), inStream->begin(), inStream->end());
            if (size == lengthSize) break;
        }
    }
    for (const std::string_view unit : units) {
        if (HEVC::nalType(unit) != HEVC::kSequenceParameterSet) continue;
        const auto size = HEVC::pictureSize(unit);
        if (!size || !fits(size->width, size->height, maxPixels)) return false;
        if (item.ispe) {
            const std::int64_t padding = std::max<std::int64_t>(8, size->minCodingBlock);
            if (!agrees(size->width, item.ispe->first, padding) || !agrees(size->height, item.ispe->second, padding))
                return false;
        }
    }
    return true;
}

// A derived image's canvas ('grid' or 'iovl'), from its item data.
bool canvasFits(const Item& item, const std::string& data, std::int64_t maxPixels) {
    Fields f(data);
    f.read(1);  // version
    const std::uint64_t flags = f.read(1);
    if (item.type == "grid") f.read(2);  // rows and columns less one
    else f.read(8);                      // canvas fill value
    const std::size_t field = (flags & 1) ? 4 : 2;
    const auto w = static_cast<std::int64_t>(f.read(field)), h = static_cast<std::int64_t>(f.read(field));
    if (f.failed() || !fits(w, h, maxPixels)) return false;
    return !item.ispe || (agrees(w, item.ispe->first, 8) && agrees(h, item.ispe->second, 8));
}

bool metaFits(std::string_view meta, std::string_view file, std::int64_t maxPixels, bool head) {
    if (meta.size() < 4) return false;
    const auto children = boxes(meta.substr(4));
    if (!children) return false;
    std::map<std::uint32_t, Item> items;
    if (const auto iinf = first(*children, "iinf"); iinf && !readItems(iinf->payload, items)) return false;
    if (const auto iloc = first(*children, "iloc"); iloc && !readLocations(iloc->payload, items)) return false;
    if (const auto iprp = first(*children, "iprp"); iprp && !readProperties(iprp->payload, items)) return false;
    const auto idat = first(*children, "idat");
    std::uint64_t budget = 2 * static_cast<std::uint64_t>(file.size());
    for (const auto& entry : items) {
        const Item& item = entry.second;
        const bool coded = item.type == "hvc1" || item.type == "hev1";
        const bool canvas = item.type == "grid" || item.type == "iovl";
        if (!coded && !canvas) continue;
        std::optional<std::string> data;
        if (item.location) {
            data = itemData(*item.location, file, idat ? idat->payload : std::string_view(), budget);
            if (!data && !head) return false;
        }
        if (coded && !parameterSetsFit(item, data, maxPixels)) return false;
        if (canvas && (data ? !canvasFits(item, *data, maxPixels) : !head)) return false;
    }
    return true;
}

}  // namespace

bool codedSizesFit(std::string_view bytes, std::int64_t maxPixels, bool head) {
    const auto top = boxes(bytes, true);
    if (!top) return false;
    bool found = false;
    for (const Box& box : *top) {
        if (box.type != "meta") continue;
        found = true;
        if (!metaFits(box.payload, bytes, maxPixels, head)) return false;
    }
    return found;
}

}  // namespace yelto::HEIF
