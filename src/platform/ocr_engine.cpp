#include "platform/ocr_engine.h"

#include <dirent.h>
#include <dlfcn.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/ascii.h"
#include "core/error.h"
#include "core/parallel.h"
#include "ocr/reading_order.h"
#include "ocr/recognition_languages.h"
#include "platform/compute_devices.h"
#include "platform/leptonica.h"
#include "platform/ocr_cleanup.h"
#include "text/unicode.h"

namespace yelto::OCREngine {
namespace {

constexpr std::string_view kFailed = "글자 인식에 실패했습니다: ";

// Text lines whose median height is below this many pixels are scaled up in accurate mode:
// Tesseract's models read text of 20 to 40 pixels best.
constexpr double kSmallTextHeight = 20;
// Lines taller than this (a page enlarged without smoothing, a poster) are scaled down to the
// target first: their blocky glyphs read as marks and pictures at full size.
constexpr double kLargeTextHeight = 64;
constexpr double kLargeTextTarget = 32;
constexpr double kMaxUpscale = 3;
constexpr double kMaxScaledPixels = 40e6;

// The height small text is scaled to, by the page's median line height. Measured on browser-
// rendered pages (prose, grids, code, a terminal, an order page; light and dark) for targets of
// 20 to 32 pixels: the fewest errors without a fragment came at 28 for lines up to 13 pixels,
// 24 for 14 and 15, and 26 above. Readings swing by a character or two between neighbouring
// targets, so the steps are coarse.
double targetTextHeight(double lineHeight) {
    if (lineHeight < 13.5) return 28;
    if (lineHeight < 15.5) return 24;
    return 26;
}

// A gap between two words of one Tesseract line that is wider than this many word heights
// separates two texts (two columns, a label and its value): each becomes its own line.
constexpr double kColumnGap = 1.5;

// Lines read inside a photo-like region below this confidence are its grain, not text.
constexpr double kPictureConfidence = 0.8;
// A line of a photograph read as one block is taken beside its layout's from this confidence;
// the block reading reads the photograph reduced to this many pixels at most.
constexpr double kClearLineConfidence = 0.8;
constexpr double kPhotoBlockPixels = 3e6;

using API = tesseract::TessBaseAPI;

std::atomic<std::size_t> skippedLegacyTables{0};

struct EngineKey {
    std::string languages;
    bool correction;
    auto operator<=>(const EngineKey&) const = default;
};

// Initialised engines, kept per language set: starting one reads its models from disk.
class EnginePool {
public:
    // Never destroyed: the engines hold word lists from Tesseract's own static cache, which is
    // built after the pool and so destroyed before it at exit; ending an engine after that
    // works on a destroyed cache and leaks the lists.
    static EnginePool& shared() {
        static EnginePool* const pool = new EnginePool;
        return *pool;
    }

    class Lease {
    public:
        Lease(EnginePool& pool, EngineKey key, std::unique_ptr<API> api, bool lent)
            : pool_(pool), key_(std::move(key)), api_(std::move(api)), lent_(lent) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool_.giveBack(std::move(key_), std::move(api_), lent_); }
        API& operator*() const { return *api_; }
        API* operator->() const { return api_.get(); }

    private:
        EnginePool& pool_;
        EngineKey key_;
        std::unique_ptr<API> api_;
        bool lent_;
    };

    // The engine a recognition reads its page with.
    Lease take(const EngineKey& key) { return idleOrNew(key, false); }

    // An engine for a later pass of a recognition (the vote, the re-reads), which holds it
    // briefly and takes no other one meanwhile. With none idle, and as many lent to later passes
    // as there is one for every kRecognitionsPerLentEngine recognitions running, it waits for one
    // of those instead of starting another: a start costs as much CPU as reading a small page, and
    // pages read side by side would otherwise each start their own. Only lent engines are waited
    // for, never one a recognition reads its page with (with English alone those are of one kind).
    Lease lend(const EngineKey& key) {
        busy_.fetch_add(1);
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                auto& idle = idle_[key];
                if (!idle.empty()) {
                    std::unique_ptr<API> api = std::move(idle.back());
                    idle.pop_back();
                    ++lent_[key];
                    return Lease(*this, key, std::move(api), true);
                }
                const std::size_t limit = std::max<std::size_t>(
                    1, (recognitions_ + kRecognitionsPerLentEngine - 1) / kRecognitionsPerLentEngine);
                if (lent_[key] < limit) break;
                returned_.wait(lock);
            }
            ++lent_[key];
        }
        return Lease(*this, key, startOrUndo(key, true), true);
    }

    // An engine for a thread that helps a pass while cores are free: an idle one, else a new one,
    // never waiting for one (a helper that waited would only add a thread). Counted as lent.
    Lease help(const EngineKey& key) { return idleOrNew(key, true); }

    // Recognitions and the passes' engines in use right now, this one included.
    int busy() const { return busy_.load(); }

    // Starts an idle engine for each key not idle yet (a key twice: two), so that a recognition's
    // later passes find theirs ready. Failures are left to take(), which reports them.
    void warm(const std::vector<EngineKey>& keys) {
        std::map<EngineKey, std::size_t> wanted;
        for (const auto& key : keys) ++wanted[key];
        for (const auto& [key, count] : wanted) {
            for (;;) {
                {
                    std::lock_guard lock(mutex_);
                    if (idle_[key].size() >= std::min(count, maxIdle_)) break;
                }
                std::unique_ptr<API> api;
                try {
                    api = start(key);
                } catch (const YeltoError&) {
                    break;
                }
                std::lock_guard lock(mutex_);
                idle_[key].push_back(std::move(api));
            }
        }
    }

private:
    EnginePool() {
        // Tesseract's own messages (resolution guesses, warnings) go nowhere; failures are
        // reported through the API's results.
        API quiet;
        quiet.SetVariable("debug_file", "/dev/null");
        Leptonica::silence();
    }

    static std::unique_ptr<API> start(const EngineKey& key) {
        auto api = std::make_unique<API>();
        std::vector<std::string> names, values;
        if (!key.correction) {
            // The word lists are what corrects the recogniser's guesses towards real words.
            names = {"load_system_dawg", "load_freq_dawg"};
            values = {"0", "0"};
        }
        const std::string data = dataDirectory();
        if (api->Init(data.c_str(), key.languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                      false) != 0)
            throw YeltoError::failed(std::string(kFailed) + "Tesseract를 언어 " + key.languages +
                                     "(으)로 시작하지 못했습니다 (" + data + ")");
        return api;
    }

    // An idle engine, else a new one, counted as a recognition's or as lent.
    Lease idleOrNew(const EngineKey& key, bool lent) {
        busy_.fetch_add(1);
        {
            std::lock_guard lock(mutex_);
            if (lent)
                ++lent_[key];
            else
                ++recognitions_;
            auto& idle = idle_[key];
            if (!idle.empty()) {
                std::unique_ptr<API> api = std::move(idle.back());
                idle.pop_back();
                return Lease(*this, key, std::move(api), lent);
            }
        }
        return Lease(*this, key, startOrUndo(key, lent), lent);
    }

    // Starts an engine for a lease counted already; a failure takes the count back.
    std::unique_ptr<API> startOrUndo(const EngineKey& key, bool lent) {
        try {
            return start(key);
        } catch (...) {
            release(key, lent);
            throw;
        }
    }

    void giveBack(const EngineKey& key, std::unique_ptr<API> api, bool lent) {
        if (api) {
            api->Clear();
            std::lock_guard lock(mutex_);
            auto& idle = idle_[key];
            if (idle.size() < maxIdle_) idle.push_back(std::move(api));
        }
        release(key, lent);
    }

    void release(const EngineKey& key, bool lent) {
        {
            std::lock_guard lock(mutex_);
            if (lent)
                --lent_[key];
            else
                --recognitions_;
        }
        returned_.notify_all();
        busy_.fetch_sub(1);
    }

    static constexpr std::size_t kRecognitionsPerLentEngine = 4;

    std::mutex mutex_;
    std::condition_variable returned_;
    std::map<EngineKey, std::vector<std::unique_ptr<API>>> idle_;
    std::map<EngineKey, std::size_t> lent_;
    std::size_t recognitions_ = 0;
    std::atomic<int> busy_{0};
    const std::size_t maxIdle_ = std::max<std::size_t>(2, usableCores());
};

// Runs Tesseract's OpenMP loops on the calling thread. Its LSTM opens a parallel region for
// every network time step, too little work for a team: on pages read alone on an idle 15-core
// machine, teams of four took 2.6 to 3.3 times the CPU of one thread and from 13 % less to 22 %
// more time. With other processes busy a full team spins waiting for its threads (one page took
// minutes), and teams sized to the load asked the kernel for the affinity mask and the load at
// every region. Pages read side by side use the cores instead. Even a team of one costs a team's
// start and end at every region (some 8 % of a page's CPU), so the regions Tesseract opens are run
// as plain calls (the GOMP_ functions below); any other region keeps to one thread through the
// nesting limit. Both settings belong to the calling thread only.
thread_local bool regionsInline = false;
thread_local std::size_t inlineRegions = 0;

class SingleThreadedLoops {
public:
    SingleThreadedLoops() : previousLevels_(omp_get_max_active_levels()), previousInline_(regionsInline) {
        omp_set_max_active_levels(0);
        regionsInline = true;
    }
    ~SingleThreadedLoops() {
        regionsInline = previousInline_;
        omp_set_max_active_levels(previousLevels_);
    }
    SingleThreadedLoops(const SingleThreadedLoops&) = delete;
    SingleThreadedLoops& operator=(const SingleThreadedLoops&) = delete;

private:
    int previousLevels_;
    bool previousInline_;
};

std::vector<std::string> installedDataNames() {
    std::vector<std::string> out;
    const std::string dir = dataDirectory();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    constexpr std::string_view suffix = ".traineddata";
    while (dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
            out.emplace_back(name.substr(0, name.size() - suffix.size()));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// "kor+eng" for ["ko-KR", "en-US"]: each identifier's data name once, in order, when installed.
std::string tesseractLanguages(const std::vector<std::string>& identifiers) {
    if (identifiers.empty()) return "eng";
    const std::vector<std::string> installed = installedDataNames();
    std::vector<std::string> names;
    for (const auto& id : identifiers) {
        const auto name = RecognitionLanguages::dataName(id);
        if (!name || std::find(installed.begin(), installed.end(), *name) == installed.end()) continue;
        if (std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
    }
    if (names.empty()) {
        std::string asked;
        for (const auto& id : identifiers) asked += (asked.empty() ? "" : ", ") + id;
        throw YeltoError::failed(std::string(kFailed) + "설치된 인식 언어가 아닙니다: " + asked);
    }
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : "+") + n;
    return out;
}

// Whether a "+"-joined language list names the data name.
bool hasLanguage(std::string_view languages, std::string_view name) {
    std::size_t from = 0;
    while (from <= languages.size()) {
        const std::size_t end = std::min(languages.find('+', from), languages.size());
        if (languages.substr(from, end - from) == name) return true;
        from = end + 1;
    }
    return false;
}

struct Word {
    std::string text;
    float confidence;  // 0 to 100
    int left, top, right, bottom;
    bool spaceBefore;  // Tesseract splits Korean words into syllables without blanks between
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The text line heights of the page as Tesseract's layout analysis finds them.
double medianLineHeight(API& api) {
    std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
    std::vector<double> heights;
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            int l, t, r, b;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) heights.push_back(b - t);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    return median(std::move(heights));
}

using WordLines = std::vector<std::vector<Word>>;

// The words of each of Tesseract's text lines, in its order.
WordLines readWords(API& api) {
    WordLines lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_WORD)) {
        do {
            if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) lines.emplace_back();
            std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_WORD));
            if (!raw) continue;
            std::string text(ASCII::trim(raw.get(), " \t\r\n"));
            Word w{std::move(text), it->Confidence(tesseract::RIL_WORD), 0, 0, 0, 0, it->BlanksBeforeWord() > 0};
            if (w.text.empty() || !it->BoundingBox(tesseract::RIL_WORD, &w.left, &w.top, &w.right, &w.bottom))
                continue;
            lines.back().push_back(std::move(w));
        } while (it->Next(tesseract::RIL_WORD));
    }
    return lines;
}

// The words of a reading of one line or crop, whatever lines Tesseract split it into.
std::vector<Word> readLineWords(API& api) {
    std::vector<Word> out;
    for (auto& line : readWords(api))
        for (auto& w : line) out.push_back(std::move(w));
    return out;
}

bool hasHangul(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size())
        if (Unicode::isHangulSyllable(Unicode::decodeNext(text, pos))) return true;
    return false;
}

// Whether a line holds a word with Hangul.
bool hasHangulWord(const std::vector<Word>& words) {
    return std::any_of(words.begin(), words.end(), [](const Word& w) { return hasHangul(w.text); });
}

bool isLatinLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Only ASCII and no digit: a Latin word or a lone mark ("=" for "늦"), which the Korean model
// may read better; digits read the same in both models.
bool isLatinOrMarkWord(std::string_view text) {
    return !text.empty() && isASCII(text) && std::none_of(text.begin(), text.end(), ASCII::isDigit);
}

float meanConfidence(const std::vector<Word>& words, std::size_t from, std::size_t to) {
    float sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += words[i].confidence;
    return to > from ? sum / static_cast<float>(to - from) : 0;
}

// Code points the Korean model answers where it outbid the Latin one on Latin text: lone jamo,
// CJK punctuation and full-width forms ("1018ㄴ 0「166(" for "total_price(").
bool isForeignToLatin(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3130 && cp <= 0x318F) ||
           (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xFF00 && cp <= 0xFFEF);
}

bool hasForeignToLatin(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size())
        if (isForeignToLatin(Unicode::decodeNext(text, pos))) return true;
    return false;
}

// Words read with less confidence than this are doubtful: the vote reads them again, and so do
// the re-reads that take only runs holding one. Chosen with the vote's scales (below).
constexpr float kDoubtfulWord = 90;

bool isDoubtful(const Word& w) { return w.confidence < kDoubtfulWord; }

// Which runs of words a second engine reads again, and which of its readings replace them.
struct Reread {
    std::string languages;
    bool (*lineQualifies)(const std::vector<Word>&);
    bool (*suspect)(const std::vector<Word>& line, std::size_t word);
    bool (*accepts)(const std::vector<Word>& reading);
    // A replacement for a lone word that need not pass the confidence test; may be null.
    bool (*symbolFor)(const std::vector<Word>& line, std::size_t word, const std::vector<Word>& reading);
    // The whole line is read again when any of its words is suspect: misread neighbours ("1018"
    // of "total_") look sound on their own.
    bool wholeLine;
    // A run of one word this many code points long or shorter is cropped with more room.
    std::size_t roomyGlyphs = 1;
    // Only runs holding a doubtful word are read again.
    bool doubtfulOnly = false;
    // Words the run's box reaches over are the same ink read twice: those without Hangul join
    // the run, and the crop ends where a Hangul word inside it starts ("-5131" over "에서" of
    // "--stat에서").
    bool overlapped = false;
};

// Whether word `next` starts inside the box of the run's last word `last`, far enough in to be
// ink read twice rather than a touching neighbour.
bool startsInside(const Word& last, const Word& next) {
    return next.left > last.left && next.left < last.right - (last.right - last.left) / 4;
}

// A word whose bottom is above the baseline of the rest of its line by a quarter of its height
// or more: no letter floats like that, but symbols centred on the line ("×", "·") do.
bool isRaised(const std::vector<Word>& line, std::size_t i) {
    std::vector<double> bottoms;
    for (std::size_t j = 0; j < line.size(); ++j)
        if (j != i) bottoms.push_back(line[j].bottom);
    if (bottoms.empty()) return false;
    const Word& w = line[i];
    return median(std::move(bottoms)) - w.bottom >= 0.25 * (w.bottom - w.top);
}

// A lone symbol read by the Korean model in place of a raised letter is kept from this
// confidence on, even below the letter's: single glyphs read with little confidence either way.
constexpr float kLoneSymbolConfidence = 50;

// A single code point outside ASCII that is a mark or symbol ("×", "※", "→").
bool isLoneSymbol(std::string_view text) {
    std::size_t pos = 0;
    const char32_t cp = Unicode::decodeNext(text, pos);
    return pos == text.size() && cp >= 0x80 && Unicode::isPunctuationOrSymbol(cp);
}

// With Korean and another language, Tesseract sometimes takes the other model's reading of a
// Korean word ("SAS" for "영업일", "=" for "늦"): each run of Latin words or marks in a line that
// also holds Hangul is read again by the Korean model alone, whose reading replaces the run when
// it is Hangul without Latin letters and at least as confident. A lone Latin letter or mark may
// also become a lone symbol the Latin model lacks: a close button's "×" reads as "x".
const Reread kKoreanInLatin{
    "kor",
    hasHangulWord,
    [](const std::vector<Word>& line, std::size_t i) { return isLatinOrMarkWord(line[i].text); },
    [](const std::vector<Word>& reading) {
        return std::all_of(reading.begin(), reading.end(), [](const Word& w) {
            return hasHangul(w.text) && std::none_of(w.text.begin(), w.text.end(), isLatinLetter);
        });
    },
    [](const std::vector<Word>& line, std::size_t i, const std::vector<Word>& reading) {
        return line[i].text.size() == 1 && isRaised(line, i) && reading.size() == 1 &&
               isLoneSymbol(reading[0].text) && reading[0].confidence >= kLoneSymbolConfidence;
    },
    false,
};

// The other way round: a line without Hangul that holds a word with jamo or CJK marks is
// read again by the Latin model alone, whose reading replaces the line when it is plain ASCII and
// at least as confident as the suspect words were.
const Reread kLatinInKorean{
    "eng",
    [](const std::vector<Word>& words) { return !hasHangulWord(words); },
    [](const std::vector<Word>& line, std::size_t i) { return hasForeignToLatin(line[i].text); },
    [](const std::vector<Word>& reading) {
        return std::all_of(reading.begin(), reading.end(), [](const Word& w) { return isASCII(w.text); });
    },
    nullptr,
    true,
};

// Paths, options and commands inside a Korean line ("/dev/hda", "--sparse=auto", "rm") are
// misread by the mixed models ("/060/103", "07"): each run of words that look Latin (ASCII
// letters, digits and marks) in a line that also holds Hangul is read again by the Latin model
// alone, whose reading replaces the run when it is ASCII and scores at least as well.
const Reread kLatinInKoreanLine{
    "eng",
    hasHangulWord,
    [](const std::vector<Word>& line, std::size_t i) {
        const std::string& text = line[i].text;
        return isASCII(text) && std::any_of(text.begin(), text.end(),
                                            [](char c) { return isLatinLetter(c) || ASCII::isDigit(c); });
    },
    [](const std::vector<Word>& reading) {
        return std::all_of(reading.begin(), reading.end(), [](const Word& w) { return isASCII(w.text); });
    },
    nullptr,
    false,
    // A two-letter command read alone in a tight crop scores low ("rm" at 23 against "07" at 74).
    2,
    // Runs of confident words came back unchanged on every page measured.
    true,
    true,
};

// The mean confidence of the run's suspect words, which a second reading must reach.
float suspectConfidence(const std::vector<Word>& words, std::size_t from, std::size_t to, const Reread& how) {
    float sum = 0;
    int count = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (!how.suspect(words, i)) continue;
        sum += words[i].confidence;
        ++count;
    }
    return count ? sum / static_cast<float>(count) : 0;
}

// Whether a second reading of a run beats the first: at least as confident on average as its
// suspect words, or, for a run that reaches over ink read twice, surer of its least sure word
// (a run's confident words, read again a little less sure, outweigh one word read far better).
bool scoresBetter(const std::vector<Word>& again, const std::vector<Word>& words, std::size_t from, std::size_t to,
                  const Reread& how, bool reachedOver) {
    // A Hangul word taken into the run stays unless the reading is surer than the run with it.
    const bool tookHangul = std::any_of(words.begin() + static_cast<std::ptrdiff_t>(from),
                                        words.begin() + static_cast<std::ptrdiff_t>(to),
                                        [](const Word& w) { return hasHangul(w.text); });
    if (tookHangul && meanConfidence(again, 0, again.size()) < meanConfidence(words, from, to)) return false;
    if (meanConfidence(again, 0, again.size()) >= suspectConfidence(words, from, to, how)) return true;
    if (!reachedOver) return false;
    float least = 100, leastAgain = 100;
    for (std::size_t i = from; i < to; ++i) least = std::min(least, words[i].confidence);
    for (const Word& w : again) leastAgain = std::min(leastAgain, w.confidence);
    return leastAgain > least;
}

// Holds an engine's inverted second try off while it reads: the page and the crops of the later
// passes have their dark regions lightened already, so a low-confidence line would be read a
// second time inverted (some 5 % of a page, much of a doubtful window's cost) for a reading that
// does not win.
class NoInvertedTry {
public:
    explicit NoInvertedTry(API* engine) : engine_(engine) {
        if (engine_ && engine_->GetDoubleVariable("invert_threshold", &previous_))
            engine_->SetVariable("invert_threshold", "0");
        else
            engine_ = nullptr;
    }
    NoInvertedTry(const NoInvertedTry&) = delete;
    NoInvertedTry& operator=(const NoInvertedTry&) = delete;
    ~NoInvertedTry() {
        if (engine_) engine_->SetVariable("invert_threshold", std::to_string(previous_).c_str());
    }

private:
    API* engine_;
    double previous_ = 0;
};

// Points the engine at the box of words [from, to) of a line grown by pad (at least 2) pixels,
// but never into the neighbouring words, whose ink would be read with them.
void setCrop(API& engine, Pix* image, const std::vector<Word>& words, std::size_t from, std::size_t to,
             OCRCleanup::PixelBox box, int pad) {
    pad = std::max(2, pad);
    int x0 = std::max(0, box.left - pad), y0 = std::max(0, box.top - pad);
    int x1 = std::min(pixGetWidth(image), box.right + pad), y1 = std::min(pixGetHeight(image), box.bottom + pad);
    if (from > 0) x0 = std::max(x0, std::min(box.left, words[from - 1].right + 1));
    if (to < words.size()) x1 = std::min(x1, std::max(box.right, words[to].left - 1));
    engine.SetRectangle(x0, y0, x1 - x0, y1 - y0);
}

void rereadRuns(WordLines& lines, Pix* image, const EngineKey& key, const Reread& how) {
    // (line, first word, end) of every run, found before a second engine is taken; hangul: the
    // first doubtful Hangul word that joined the run as ink read twice, `to` with none.
    struct Run {
        std::size_t line, from, to, hangul;
    };
    std::vector<Run> runs;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto& words = lines[n];
        if (!how.lineQualifies(words)) continue;
        if (how.wholeLine) {
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (!how.suspect(words, i)) continue;
                runs.push_back({n, 0, words.size(), words.size()});
                break;
            }
            continue;
        }
        for (std::size_t from = 0; from < words.size();) {
            if (!how.suspect(words, from)) {
                ++from;
                continue;
            }
            std::size_t to = from + 1, hangul = 0;
            bool joinedHangul = false;
            for (; to < words.size(); ++to) {
                if (how.suspect(words, to)) continue;
                if (!how.overlapped || !startsInside(words[to - 1], words[to])) break;
                if (hasHangul(words[to].text)) {
                    // A doubtful syllable wholly inside a Latin word's box ("다" inside "-68" of
                    // "--cached") may be a piece of it; one reaching out of it is the particle.
                    if (!isDoubtful(words[to]) || words[to].right > words[to - 1].right) break;
                    if (!joinedHangul) hangul = to;
                    joinedHangul = true;
                }
            }
            if (!joinedHangul) hangul = to;
            if (!how.doubtfulOnly || std::any_of(words.begin() + static_cast<std::ptrdiff_t>(from),
                                                 words.begin() + static_cast<std::ptrdiff_t>(to), isDoubtful))
                runs.push_back({n, from, to, hangul});
            from = to;
        }
    }
    if (runs.empty()) return;

    auto second = EnginePool::shared().lend({how.languages, key.correction});
    const NoInvertedTry upright(&*second);
    second->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    second->SetImage(image);
    // Reads words [from, to) of a line again and replaces them when the reading wins.
    const auto attempt = [&](std::vector<Word>& words, std::size_t from, std::size_t to) {
        int l = words[from].left, t = words[from].top, r = words[from].right, b = words[from].bottom;
        for (std::size_t i = from; i < to; ++i) {
            l = std::min(l, words[i].left);
            t = std::min(t, words[i].top);
            r = std::max(r, words[i].right);
            b = std::max(b, words[i].bottom);
        }
        const bool reachedOver = how.overlapped && to < words.size() && startsInside(words[to - 1], words[to]);
        if (reachedOver) r = std::max(l + 1, words[to].left - 1);
        // A lone glyph (or a word as short as roomyGlyphs) gets more room: its crop's edges
        // otherwise read as marks of their own.
        const bool lone = to == from + 1 && Unicode::codePoints(words[from].text).size() <= how.roomyGlyphs;
        setCrop(*second, image, words, from, to, {l, t, r, b}, (b - t) * (lone ? 3 : 1) / 4);
        if (second->Recognize(nullptr) != 0) return false;
        std::vector<Word> again = readLineWords(*second);
        const bool symbol = how.symbolFor && to == from + 1 && how.symbolFor(words, from, again);
        if (!symbol && (again.empty() || !how.accepts(again) || !scoresBetter(again, words, from, to, how, reachedOver)))
            return false;
        again.front().spaceBefore = words[from].spaceBefore;
        const auto at = words.erase(words.begin() + static_cast<std::ptrdiff_t>(from),
                                    words.begin() + static_cast<std::ptrdiff_t>(to));
        words.insert(at, std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
        return true;
    };
    // Last run first, so replacing one leaves the word positions of the earlier ones alone. A
    // run that took in Hangul is read without it when read whole it does not win.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        auto& words = lines[run->line];
        if (!attempt(words, run->from, run->to) && run->hangul < run->to && run->hangul > run->from)
            attempt(words, run->from, run->hangul);
    }
}

// Doubtful words are read again, with their neighbours, at these scales of the first reading's.
// Chosen on the browser-rendered pages: doubt below 85 to 94 and scales from 0.8 to 1.2, in
// pairs and fours, were tried; doubt below 90 and this pair gave the fewest errors.
constexpr double kOtherScales[] = {0.9, 1.1};
// The words on each side of a doubtful word read with it: enough for the reading to see the
// line's letter sizes, which whole lines do no better (measured) at more cost.
constexpr std::size_t kContextWords = 3;

// The share of the narrower of two spans that they have in common.
double sharedSpan(int a0, int a1, int b0, int b1) {
    const int shared = std::min(a1, b1) - std::max(a0, b0);
    const int narrower = std::min(a1 - a0, b1 - b0);
    return shared > 0 && narrower > 0 ? static_cast<double>(shared) / narrower : 0;
}

// A stretch of a line read again: its doubtful words first to last, and the crop of the page
// (page pixels) they are read from with their neighbours.
struct VoteWindow {
    std::size_t line, first, last;
    int x0, y0, x1, y1;
    bool latin;  // the line holds no Hangul
};

std::vector<VoteWindow> voteWindows(const WordLines& lines, Pix* page, double factor) {
    std::vector<VoteWindow> out;
    const int pw = pixGetWidth(page), ph = pixGetHeight(page);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto& words = lines[n];
        if (std::none_of(words.begin(), words.end(), isDoubtful)) continue;
        int t = words.front().top, b = words.front().bottom;
        for (const auto& w : words) {
            t = std::min(t, w.top);
            b = std::max(b, w.bottom);
        }
        const bool latin = !hasHangulWord(words);
        const double pad = (b - t) / 4.0;
        const int y0 = std::max(0, static_cast<int>(std::floor((t - pad) / factor)));
        const int y1 = std::min(ph, static_cast<int>(std::ceil((b + pad) / factor)));
        const std::size_t count = words.size();
        for (std::size_t first = 0; first < count;) {
            if (!isDoubtful(words[first])) {
                ++first;
                continue;
            }
            // The doubtful word and its neighbours, joined with the next doubtful word's window
            // when the two overlap.
            std::size_t last = first;
            for (std::size_t next = last + 1; next < count && next - last <= 2 * kContextWords; ++next)
                if (isDoubtful(words[next])) last = next;
            const std::size_t from = first >= kContextWords ? first - kContextWords : 0;
            const std::size_t to = std::min(count - 1, last + kContextWords);
            int l = words[from].left, r = words[from].right;
            for (std::size_t i = from; i <= to; ++i) {
                l = std::min(l, words[i].left);
                r = std::max(r, words[i].right);
            }
            const int x0 = std::max(0, static_cast<int>(std::floor((l - pad) / factor)));
            const int x1 = std::min(pw, static_cast<int>(std::ceil((r + pad) / factor)));
            if (x1 - x0 >= 2 && y1 - y0 >= 2) out.push_back({n, first, last, x0, y0, x1, y1, latin});
            first = last + 1;
        }
    }
    return out;
}

// The engines the vote reads with: windows of lines without Hangul go to the Latin model alone
// when there is one (latin), where the mixed engine would read them with the Korean model first
// and then again with the Latin one.
struct VoteEngines {
    API& mixed;
    API* latin;
    EngineKey key;  // the mixed engine's languages, for the engines of helper threads
    API& of(const VoteWindow& v) const { return v.latin && latin ? *latin : mixed; }
};

// The words of one window read at one scale of the first reading's, in its pixels.
std::vector<Word> readWindow(const VoteWindow& v, Pix* page, double factor, double scale, const VoteEngines& engines) {
    const double s = factor * scale;
    API& engine = engines.of(v);
    engine.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    Leptonica::BoxPtr box(boxCreate(v.x0, v.y0, v.x1 - v.x0, v.y1 - v.y0));
    Leptonica::PixPtr crop(box ? pixClipRectangle(page, box.get(), nullptr) : nullptr);
    if (!crop) return {};
    Leptonica::PixPtr scaled(pixScale(crop.get(), static_cast<float>(s), static_cast<float>(s)));
    if (!scaled) return {};
    engine.SetImage(scaled.get());
    if (engine.Recognize(nullptr) != 0) return {};
    const auto back = [&](int value, int origin) { return static_cast<int>(std::lround((value / s + origin) * factor)); };
    std::vector<Word> words = readLineWords(engine);
    for (auto& w : words) {
        w.left = back(w.left, v.x0);
        w.right = back(w.right, v.x0);
        w.top = back(w.top, v.y0);
        w.bottom = back(w.bottom, v.y0);
    }
    return words;
}

// A helper thread for every this many windows, up to kMaxVoteHelpers and the cores no
// recognition or pass uses: a window is a Recognize of its own, and a helper that has to start
// its engines costs about as much CPU as reading three windows.
constexpr std::size_t kWindowsPerHelper = 4;
constexpr std::size_t kMaxVoteHelpers = 3;

// The words of each window read at one scale of the first reading's, in its pixels. Windows are
// read one by one on the recognition's engines and, where cores are free, on helper threads with
// engines of the same languages, each taking the next window not yet read: a window's reading
// does not depend on which engine of its languages reads it (Tesseract starts every Recognize
// from its first language).
std::vector<std::vector<Word>> readWindows(const std::vector<VoteWindow>& windows, Pix* page, double factor,
                                           double scale, const VoteEngines& engines) {
    std::vector<std::vector<Word>> out(windows.size());
    std::atomic<std::size_t> next{0};
    const auto readWith = [&](const VoteEngines& with) {
        for (std::size_t k; (k = next.fetch_add(1)) < windows.size();)
            out[k] = readWindow(windows[k], page, factor, scale, with);
    };
    const int free = static_cast<int>(usableCores()) - EnginePool::shared().busy();
    const std::size_t helpers =
        free > 0 ? std::min({static_cast<std::size_t>(free), kMaxVoteHelpers, windows.size() / kWindowsPerHelper}) : 0;
    std::vector<std::future<void>> helping;
    const auto help = [&] {
        try {
            const SingleThreadedLoops singleThreaded;
            auto mixed = EnginePool::shared().help(engines.key);
            const NoInvertedTry mixedUpright(&*mixed);
            if (!engines.latin) {
                readWith({*mixed, nullptr, engines.key});
                return;
            }
            auto latin = EnginePool::shared().help({"eng", engines.key.correction});
            const NoInvertedTry latinUpright(&*latin);
            readWith({*mixed, &*latin, engines.key});
        } catch (const YeltoError&) {
            // An engine that would not start: the other threads read the windows.
        }
    };
    try {
        for (std::size_t h = 0; h < helpers; ++h) helping.push_back(std::async(std::launch::async, help));
    } catch (const std::system_error&) {
        // No thread to be had: the windows are read by the threads there are.
    }
    readWith(engines);
    for (auto& helper : helping) helper.get();
    return out;
}

// The readings of a doubtful word so far: its text in each, with the confidences summed and the
// readings counted, its own reading included.
using Votes = std::map<std::string, std::pair<float, int>>;

// Adds one reading of a window to the votes for word w of its line: the words of the reading over
// w, none of them over another word (one word, or the pieces the reading split it into: "48,200"
// "원"), when they cover w.
void addVote(Votes& votes, const std::vector<Word>& words, const Word& w, const std::vector<Word>& reading) {
    std::string text;
    float sum = 0;
    int count = 0, left = w.right, right = w.left;
    bool clean = true;
    for (const auto& o : reading) {
        if (sharedSpan(w.left, w.right, o.left, o.right) < 0.5) continue;
        clean = clean && std::none_of(words.begin(), words.end(), [&](const Word& other) {
                    return &other != &w && sharedSpan(other.left, other.right, o.left, o.right) >= 0.5;
                });
        if (count > 0 && o.spaceBefore) text.push_back(' ');
        text += o.text;
        sum += o.confidence;
        ++count;
        left = std::min(left, o.left);
        right = std::max(right, o.right);
    }
    if (!clean || count == 0) return;
    const double cover = static_cast<double>(std::min(w.right, right) - std::max(w.left, left)) /
                         std::max(w.right - w.left, right - left);
    if (cover < 0.7) return;
    auto& vote = votes[text];
    vote.first += sum / static_cast<float>(count);
    ++vote.second;
}

Votes firstVotes(const Word& w) { return {{w.text, {w.confidence, 1}}}; }

// A reading adds at most this to one text's votes: Tesseract's word confidences end at 100.
constexpr float kMaxVote = 100;

// Whether one more reading can no longer change the text the votes choose: the leader is ahead
// of every other text, and of one not read yet, by more than a reading adds.
bool decided(const Votes& votes) {
    float best = 0, next = 0;
    for (const auto& [text, vote] : votes) {
        if (vote.first > best) {
            next = best;
            best = vote.first;
        } else {
            next = std::max(next, vote.first);
        }
    }
    return best - next > kMaxVote;
}

// Each doubtful word is read again with its neighbours, as one line cut from the unscaled page,
// at the other scales; it becomes the text the readings of it agree on most (their confidences
// summed, its own reading included). Tesseract's readings of small type swing between
// neighbouring scales ("ALL" and "All", "48,2002" and "48,200원"), mostly on words it is unsure
// of. The smaller scale, the cheaper, is read first; a window is read at the larger one only
// where the smaller one reads a doubtful word as other text and the vote is still open. Where
// the smaller scale agrees, or reads the word's stretch in other pieces, the word keeps its
// reading: the larger scale would be the one opinion against it, which measured no better.
void vote(WordLines& lines, const std::vector<VoteWindow>& windows, Pix* page, double factor,
          const VoteEngines& engines) {
    const NoInvertedTry mixedUpright(&engines.mixed), latinUpright(engines.latin);
    static_assert(std::size(kOtherScales) == 2 && kOtherScales[0] < kOtherScales[1]);
    const std::vector<std::vector<Word>> first = readWindows(windows, page, factor, kOtherScales[0], engines);

    std::vector<VoteWindow> open;
    std::vector<std::size_t> openIndex;
    for (std::size_t k = 0; k < windows.size(); ++k) {
        const VoteWindow& v = windows[k];
        const auto& words = lines[v.line];
        for (std::size_t i = v.first; i <= v.last; ++i) {
            const Word& w = words[i];
            if (!isDoubtful(w)) continue;
            Votes votes = firstVotes(w);
            addVote(votes, words, w, first[k]);
            if (votes.size() == 1 || decided(votes)) continue;
            open.push_back(v);
            openIndex.push_back(k);
            break;
        }
    }
    const std::vector<std::vector<Word>> opened = readWindows(open, page, factor, kOtherScales[1], engines);
    std::vector<const std::vector<Word>*> second(windows.size(), nullptr);
    for (std::size_t j = 0; j < open.size(); ++j) second[openIndex[j]] = &opened[j];

    for (std::size_t k = 0; k < windows.size(); ++k) {
        const VoteWindow& v = windows[k];
        auto& words = lines[v.line];
        for (std::size_t i = v.first; i <= v.last; ++i) {
            Word& w = words[i];
            if (!isDoubtful(w)) continue;
            Votes votes = firstVotes(w);
            addVote(votes, words, w, first[k]);
            if (second[k]) addVote(votes, words, w, *second[k]);
            const auto best = std::max_element(votes.begin(), votes.end(), [](const auto& x, const auto& y) {
                return x.second.first < y.second.first;
            });
            if (best->first == w.text) continue;
            w.text = best->first;
            w.confidence = best->second.first / static_cast<float>(best->second.second);
        }
    }
}

void revote(WordLines& lines, Pix* page, double factor, API& engine, const EngineKey& key) {
    const std::vector<VoteWindow> windows = voteWindows(lines, page, factor);
    if (windows.empty()) return;
    const bool mixed = hasLanguage(key.languages, "kor") && hasLanguage(key.languages, "eng");
    if (mixed && std::any_of(windows.begin(), windows.end(), [](const VoteWindow& v) { return v.latin; })) {
        auto latin = EnginePool::shared().lend({"eng", key.correction});
        vote(lines, windows, page, factor, {engine, &*latin, key});
    } else {
        vote(lines, windows, page, factor, {engine, nullptr, key});
    }
}

// A word of digits only this much as tall as the line's other words with digits, on their
// baseline, is as tall as its lowercase letters: no lining digit is.
constexpr double kLowercaseHeight = 0.85;

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), ASCII::isDigit);
}

// Korean particles written straight after a Latin word ("Request를", "Minsu가", "CSV로").
bool isParticle(std::string_view text) {
    static constexpr std::string_view kParticles[] = {"이", "가", "을", "를", "은", "는", "에", "의", "로", "와", "과", "도",
                                                       "만", "에서", "으로", "에게", "까지", "부터", "처럼", "보다", "이나", "한테"};
    return std::find(std::begin(kParticles), std::end(kParticles), text) != std::end(kParticles);
}

// How much of a Latin word stays when its end looks like a Hangul syllable the Latin model read:
// one capital after a lowercase letter ("RequestS" for "Request를"), or one or two closing
// brackets and bars after a letter ("Linux}" for "Linux와"), two after a digit after a letter
// ("release0||" for "release에"). Zero for any other word. A digit and one bracket is no such
// end: the Korean model also reads the "8]" of "utf8]" as a particle.
std::size_t latinBeforeParticle(std::string_view text) {
    const std::size_t n = text.size();
    if (n < 3 || !isASCII(text) || std::count_if(text.begin(), text.end(), isLatinLetter) < 2) return 0;
    if (text[n - 1] >= 'A' && text[n - 1] <= 'Z' && text[n - 2] >= 'a' && text[n - 2] <= 'z') return n - 1;
    constexpr std::string_view kBrackets = "}|])";
    // "에" read as a round letter, a bar and a bracket ("--statol]", "--stat0l|").
    if (n >= 4 && kBrackets.find(text[n - 1]) != std::string_view::npos) {
        std::size_t tail = n - 1;
        if (std::string_view("lI1").find(text[tail - 1]) != std::string_view::npos) --tail;
        if (tail >= 2 && std::string_view("Oo0").find(text[tail - 1]) != std::string_view::npos &&
            isLatinLetter(text[tail - 2]) &&
            std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(tail - 1), isLatinLetter) >= 2)
            return tail - 1;
    }
    std::size_t keep = n;
    while (keep > 0 && n - keep < 2 && kBrackets.find(text[keep - 1]) != std::string_view::npos) --keep;
    if (n - keep == 2 && keep > 1 && ASCII::isDigit(text[keep - 1])) --keep;
    return keep < n && keep > 0 && isLatinLetter(text[keep - 1]) ? keep : 0;
}

// A word the mixed models read from a Latin word glued to the particle after it: no Hangul, no
// clean Latin word ("69\\" of "CSV로", "0)165【" of "pytest를"), followed without a blank by
// a particle that ends the word.
bool isMisreadBeforeParticle(const std::vector<Word>& line, std::size_t i) {
    if (i + 1 >= line.size() || line[i + 1].spaceBefore || !isParticle(line[i + 1].text)) return false;
    // The particle ends its word: the first syllable of "이미지로" is none.
    if (i + 2 < line.size() && !line[i + 2].spaceBefore) return false;
    const std::string& text = line[i].text;
    return !hasHangul(text) && !(isASCII(text) && std::all_of(text.begin(), text.end(), isLatinLetter));
}

// The glyphs of a reading, left to right as Tesseract gives them.
struct Glyph {
    std::string text;
    float confidence;
    int left, right;
};

std::vector<Glyph> readGlyphs(API& api) {
    std::vector<Glyph> out;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_SYMBOL)) return out;
    do {
        std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        int l = 0, t = 0, r = 0, b = 0;
        if (raw && it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b))
            out.push_back({raw.get(), it->Confidence(tesseract::RIL_SYMBOL), l, r});
    } while (it->Next(tesseract::RIL_SYMBOL));
    return out;
}

// Whether two readings of a Latin word agree from their first letter or digit on: an option's
// dashes are read one or two ("-stat" and "--stat") by either model.
bool sameLetters(std::string_view a, std::string_view b) {
    const auto body = [](std::string_view t) {
        const std::size_t at = t.find_first_not_of("-");
        return at == std::string_view::npos ? std::string_view() : t.substr(at);
    };
    return !body(a).empty() && body(a) == body(b);
}

// A particle needs this confidence from the Korean model, and the Latin word before it this
// much from the Latin one.
constexpr float kParticleConfidence = 80;
constexpr float kLatinPartConfidence = 45;
// ... and this much where nothing of the Latin word was read before.
constexpr float kMisreadLatinConfidence = 75;

// A Latin word followed by a particle without a blank is one word to Tesseract, which the mixed
// models read as Latin to its end ("RequestS") or as Hangul from its start: in a line with
// Hangul, a Latin word whose end looks like a misread syllable is read again by the Korean model
// alone; where that reading ends in a particle, the crop left of the particle is read by the
// Latin model, and the word becomes that reading and the particle when the Latin one is the
// word's start as it was read, up to the misread end ("utfs]" of "utf8]" stays: the Latin
// model reads "utf" left of the "이" the Korean one finds).
void rereadParticles(WordLines& lines, Pix* image, const EngineKey& key) {
    // keep: the length of the word's Latin start a reading must match; 0 for a misread word
    // before a particle, which the Latin model alone reads again.
    struct Spot {
        std::size_t line, word, keep;
    };
    std::vector<Spot> spots;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto& words = lines[n];
        if (!hasHangulWord(words)) continue;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (const std::size_t keep = latinBeforeParticle(words[i].text))
                spots.push_back({n, i, keep});
            else if (isMisreadBeforeParticle(words, i))
                spots.push_back({n, i, 0});
        }
    }
    if (spots.empty()) return;
    auto latin = EnginePool::shared().lend({"eng", key.correction});
    const NoInvertedTry latinUpright(&*latin);
    latin->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    latin->SetImage(image);
    auto padOf = [](const Word& w) { return (w.bottom - w.top) / 4; };
    for (const Spot& spot : spots) {
        if (spot.keep != 0) continue;
        auto& words = lines[spot.line];
        Word& w = words[spot.word];
        setCrop(*latin, image, words, spot.word, spot.word + 1, {w.left, w.top, w.right, w.bottom}, padOf(w));
        if (latin->Recognize(nullptr) != 0) continue;
        const std::vector<Word> again = readLineWords(*latin);
        if (again.size() != 1 || again.front().confidence < kMisreadLatinConfidence || !isASCII(again.front().text) ||
            std::count_if(again.front().text.begin(), again.front().text.end(), isLatinLetter) < 2)
            continue;
        w.text = again.front().text;
        w.confidence = again.front().confidence;
    }
    // The Korean engine only for words whose end may be a misread particle.
    if (std::none_of(spots.begin(), spots.end(), [](const Spot& s) { return s.keep != 0; })) return;
    auto korean = EnginePool::shared().lend({"kor", key.correction});
    const NoInvertedTry koreanUpright(&*korean);
    korean->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    korean->SetImage(image);
    for (const Spot& spot : spots) {
        if (spot.keep == 0) continue;
        auto& words = lines[spot.line];
        Word& w = words[spot.word];
        const int pad = padOf(w);
        setCrop(*korean, image, words, spot.word, spot.word + 1, {w.left, w.top, w.right, w.bottom}, pad);
        if (korean->Recognize(nullptr) != 0) continue;
        const std::vector<Glyph> glyphs = readGlyphs(*korean);
        // The longest particle the reading ends in, one or two syllables.
        std::size_t from = glyphs.size();
        for (std::size_t take = 1; take <= 2 && take <= glyphs.size(); ++take) {
            std::string text;
            for (std::size_t g = glyphs.size() - take; g < glyphs.size(); ++g) text += glyphs[g].text;
            if (isParticle(text)) from = glyphs.size() - take;
        }
        if (from == glyphs.size() || from == 0) continue;
        std::string particle;
        float particleConfidence = 100;
        for (std::size_t g = from; g < glyphs.size(); ++g) {
            particle += glyphs[g].text;
            particleConfidence = std::min(particleConfidence, glyphs[g].confidence);
        }
        const int split = glyphs[from].left;
        if (particleConfidence < kParticleConfidence || split <= w.left) continue;
        // Cut at the particle's left edge exactly, without the room on the right a crop gets.
        const int x0 = std::max(0, w.left - pad), y0 = std::max(0, w.top - pad);
        latin->SetRectangle(x0, y0, split - x0, std::min(pixGetHeight(image), w.bottom + pad) - y0);
        if (latin->Recognize(nullptr) != 0) continue;
        const std::vector<Word> part = readLineWords(*latin);
        if (part.size() != 1) continue;
        // The crop's right edge, cut next to the particle, reads as a mark now and then ("pytest!").
        const std::string head(ASCII::trim(part.front().text, "!|:;"));
        if (part.front().confidence < kLatinPartConfidence || !sameLetters(head, std::string_view(w.text).substr(0, spot.keep)))
            continue;
        w.text = head + particle;
        w.confidence = std::min(part.front().confidence, particleConfidence);
    }
}

// Digits as short as lowercase letters ("5" for the "s" of "3.1 s") are read again with digits
// and capitals ruled out; the reading replaces them when it is lowercase letters.
void rereadShortDigits(WordLines& lines, Pix* image, const EngineKey& key) {
    struct Target {
        std::size_t line, word;
    };
    std::vector<Target> targets;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto& words = lines[n];
        for (std::size_t i = 0; i < words.size(); ++i) {
            const Word& w = words[i];
            if (!isDigits(w.text)) continue;
            std::vector<double> heights, bottoms;
            for (std::size_t j = 0; j < words.size(); ++j) {
                const Word& o = words[j];
                if (j == i || std::none_of(o.text.begin(), o.text.end(), ASCII::isDigit)) continue;
                heights.push_back(o.bottom - o.top);
                bottoms.push_back(o.bottom);
            }
            if (heights.empty()) continue;
            const double height = median(heights), h = w.bottom - w.top;
            if (h >= kLowercaseHeight * height || std::abs(median(bottoms) - w.bottom) > 0.15 * height) continue;
            targets.push_back({n, i});
        }
    }
    if (targets.empty()) return;
    // The Latin model alone: with Korean beside it, the ruled-out characters often leave nothing.
    auto lease = EnginePool::shared().lend({"eng", key.correction});
    API& engine = *lease;
    const NoInvertedTry upright(&engine);
    struct Allowed {
        API& engine;
        ~Allowed() { engine.SetVariable("tessedit_char_blacklist", ""); }
    } const allowed{engine};
    engine.SetVariable("tessedit_char_blacklist", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    engine.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    engine.SetImage(image);
    for (const auto& [n, i] : targets) {
        Word& w = lines[n][i];
        setCrop(engine, image, lines[n], i, i + 1, {w.left, w.top, w.right, w.bottom}, (w.bottom - w.top) * 2 / 5);
        if (engine.Recognize(nullptr) != 0) continue;
        std::vector<Word> again = readLineWords(engine);
        if (again.size() != 1 ||
            !std::all_of(again[0].text.begin(), again[0].text.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            continue;
        w.text = std::move(again[0].text);
        w.confidence = again[0].confidence;
    }
}


// Character cells of a text in monospaced type: Hangul, CJK and full-width forms take two.
double cellCount(std::string_view text) {
    double cells = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        cells += Unicode::isWide(Unicode::decodeNext(text, pos)) ? 2 : 1;
    }
    return cells;
}

// The width of one character cell if the line were set in monospaced type: the median of its
// words' ink widths per cell (the ink of n cells is about n - 1/4 cells wide); 0 with no word
// of two cells or more.
double cellWidth(const std::vector<Word>& words) {
    std::vector<double> widths;
    for (const Word& w : words) {
        const double cells = cellCount(w.text);
        if (cells >= 2 && w.right > w.left) widths.push_back((w.right - w.left) / (cells - 0.25));
    }
    return median(std::move(widths));
}

// A blank between two words in monospaced type is a whole empty cell, so its ink gap is a cell
// wide or more; in proportional type a blank is a quarter to a third of an em. Measured over the
// pages of the accuracy benchmark: a median of 1.16 to 1.25 cells on monospaced ones (code,
// terminals), 0.64 to 0.94 on proportional ones (prose, grids, an order page).
constexpr double kMonospacedBlank = 1.05;
// In monospaced type every ASCII word of three cells or more is as wide per cell as the next
// (within 0 % to 3 % measured, the ink's side bearings aside); proportional letters vary by
// 8 % or more. Set as the median deviation from the median, as a share of it.
constexpr double kMonospacedSpread = 0.05;

// The ink gaps of the line's ordinary blanks (narrower than a column gap), in cells of the two
// words beside each: a line may mix scripts or sizes.
std::vector<double> blankRatios(const std::vector<Word>& words, double columnGap) {
    std::vector<double> out;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const double gap = words[i].left - words[i - 1].right;
        if (!words[i].spaceBefore || gap <= 0 || gap > columnGap) continue;
        const double cell = cellWidth({words[i - 1], words[i]});
        if (cell > 0) out.push_back(gap / cell);
    }
    return out;
}

double columnGapOf(const std::vector<Word>& words) {
    std::vector<double> heights;
    for (const auto& w : words) heights.push_back(w.bottom - w.top);
    return kColumnGap * median(std::move(heights));
}

// Whether the page is set in monospaced type: its blanks are whole cells and its ASCII words
// keep one width per cell. Decided for the page, not per line: a line's few blanks and words
// tell too little, and a two-column page's rows mix its columns' scripts.
bool monospacedPage(const WordLines& lines) {
    std::vector<double> blanks, widths;
    for (const auto& words : lines) {
        const std::vector<double> ratios = blankRatios(words, columnGapOf(words));
        blanks.insert(blanks.end(), ratios.begin(), ratios.end());
        for (const Word& w : words) {
            const double cells = cellCount(w.text);
            if (cells >= 3 && isASCII(w.text) && w.right > w.left) widths.push_back((w.right - w.left) / (cells - 0.25));
        }
    }
    if (blanks.size() < 3 || widths.size() < 3 || median(blanks) < kMonospacedBlank) return false;
    const double typical = median(widths);
    std::vector<double> deviations;
    for (double w : widths) deviations.push_back(std::abs(w - typical));
    return typical > 0 && median(std::move(deviations)) <= kMonospacedSpread * typical;
}

// One line per run of words without a wide gap, from Tesseract's text lines. On a page in
// monospaced type (a receipt, a terminal) wide gaps are alignment within a row, not columns:
// its lines stay whole, each wide gap kept as the blanks it is wide.
std::vector<OCRLine> splitLines(const WordLines& lines, double width, double height) {
    const bool monospaced = monospacedPage(lines);
    std::vector<OCRLine> out;
    auto emit = [&](const std::vector<Word>& words, std::size_t from, std::size_t to, double cell) {
        if (from >= to) return;
        OCRLine line;
        std::vector<OCRCleanup::PixelBox> boxes;
        float sum = 0;
        const double columnGap = columnGapOf(words);
        for (std::size_t i = from; i < to; ++i) {
            const Word& w = words[i];
            const double gap = i > from ? w.left - words[i - 1].right : 0;
            if (i > from && cell > 0 && gap > columnGap) {
                line.text.append(static_cast<std::size_t>(std::clamp(std::lround(gap / cell), 2L, 200L)), ' ');
            } else if (i > from && w.spaceBefore) {
                line.text.push_back(' ');
            }
            const std::size_t start = line.text.size();
            line.text += w.text;
            line.words.push_back({start, line.text.size(),
                                  {w.left / width, w.top / height, (w.right - w.left) / width, (w.bottom - w.top) / height}});
            sum += w.confidence;
            boxes.push_back({w.left, w.top, w.right, w.bottom});
        }
        const auto [l, t, r, b] = OCRCleanup::lineBox(boxes);
        const float confidence = std::clamp(sum / static_cast<float>(to - from) / 100.0f, 0.0f, 1.0f);
        line.confidence = static_cast<double>(confidence);
        line.box = {l / width, t / height, (r - l) / width, (b - t) / height};
        out.push_back(std::move(line));
    };
    for (const auto& words : lines) {
        const double gap = columnGapOf(words);
        const double cell = monospaced ? cellWidth(words) : 0;
        if (cell > 0) {
            emit(words, 0, words.size(), cell);
            continue;
        }
        std::size_t start = 0;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i].left - words[i - 1].right > gap) {
                emit(words, start, i, 0);
                start = i;
            }
        }
        emit(words, start, words.size(), 0);
    }
    return out;
}

// The page scaled so its median line is kLargeTextTarget pixels high, when its lines are taller
// than kLargeTextHeight; none otherwise. Smoothed, so an enlarged bitmap's steps melt back into
// strokes.
Leptonica::PixPtr largeTextReduced(API& engine, Pix* page) {
    engine.SetPageSegMode(tesseract::PSM_AUTO);
    engine.SetImage(page);
    const double lineHeight = medianLineHeight(engine);
    if (!(lineHeight > kLargeTextHeight)) return nullptr;
    const auto factor = static_cast<float>(kLargeTextTarget / lineHeight);
    Leptonica::PixPtr reduced(pixScaleSmooth(page, factor, factor));
    if (!reduced || pixGetWidth(reduced.get()) < 16 || pixGetHeight(reduced.get()) < 16) return nullptr;
    return reduced;
}

// A line standing alone of one or two marks or syllables, no letter or digit among them, whose
// box is about square and taller than the page's text, read unsure: a small picture beside the
// text (an icon, a symbol), whose outline Tesseract reads as "[의" or "©".
constexpr double kIconConfidence = 0.95;
constexpr double kIconHeight = 1.15;

std::vector<OCRLine> withoutIcons(std::vector<OCRLine> lines, int width, int height) {
    const auto glyphs = [](const OCRLine& line) {
        std::string text = line.text;
        std::erase(text, ' ');
        return Unicode::codePoints(text).size();
    };
    // The text's height from its words of three glyphs or more: a line's box holds its icon too.
    std::vector<double> heights;
    for (const OCRLine& line : lines)
        for (const OCRWord& word : line.words)
            if (word.end > word.start && Unicode::codePoints(std::string_view(line.text).substr(word.start, word.end - word.start)).size() >= 3)
                heights.push_back(word.box.height * height);
    if (heights.empty()) return lines;
    const double text = median(std::move(heights));
    std::erase_if(lines, [&](const OCRLine& line) {
        if (line.confidence >= kIconConfidence || glyphs(line) == 0 || glyphs(line) > 2) return false;
        if (std::any_of(line.text.begin(), line.text.end(), [](char c) { return ASCII::isDigit(c) || isLatinLetter(c); }))
            return false;
        const double w = line.box.width * width, h = line.box.height * height;
        return h >= kIconHeight * text && w >= 0.75 * h && w <= 1.33 * h;
    });
    return lines;
}

// The lines' mean confidence, 0 for none.
double meanConfidence(const std::vector<OCRLine>& lines) {
    if (lines.empty()) return 0;
    double sum = 0;
    for (const OCRLine& line : lines) sum += line.confidence;
    return sum / static_cast<double>(lines.size());
}

// The characters the lines hold, spaces left out.
std::size_t characters(const std::vector<OCRLine>& lines) {
    std::size_t n = 0;
    for (const OCRLine& line : lines)
        n += static_cast<std::size_t>(std::count_if(line.text.begin(), line.text.end(), [](char c) {
            return c != ' ' && (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    return n;
}

// A reading that says little: no line, lines mostly unsure, or mostly scraps of one to three
// characters (a sideways line of print reads as a column of them).
bool poorReading(const std::vector<OCRLine>& lines) {
    if (lines.empty() || meanConfidence(lines) < 0.6) return true;
    const auto scraps = std::count_if(lines.begin(), lines.end(), [](const OCRLine& line) {
        return std::count_if(line.text.begin(), line.text.end(), [](char c) {
                   return c != ' ' && (static_cast<unsigned char>(c) & 0xC0) != 0x80;
               }) <= 3;
    });
    const auto count = static_cast<std::size_t>(scraps);
    return count == lines.size() || (lines.size() >= 4 && 2 * count > lines.size());
}

// Clockwise quarter turns that set the page upright by Tesseract's orientation and script
// detection (osd.traineddata), 0 when it is upright, the data is missing or the detection fails.
int uprightTurns(Pix* page) {
    thread_local std::unique_ptr<API> osd;
    thread_local bool tried = false;
    if (!tried) {
        tried = true;
        auto engine = std::make_unique<API>();
        if (engine->Init(dataDirectory().c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) == 0) osd = std::move(engine);
    }
    if (!osd) return 0;
    osd->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    osd->SetImage(page);
    // Pictures carry no resolution; the detection's size limits assume a scan's.
    osd->SetSourceResolution(300);
    int degrees = 0;
    float confidence = 0, scriptConfidence = 0;
    const char* script = nullptr;
    const bool found = osd->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    osd->Clear();
    if (!found || degrees % 90 != 0) return 0;
    // The detected clockwise rotation of the page; turning it the rest of the way sets it upright.
    return ((360 - degrees) % 360) / 90;
}

// A box on the page turned `turns` quarters clockwise, as a box on the page before the turn.
NormalizedBox turnedBack(const NormalizedBox& b, int turns) {
    switch (turns) {
        case 1: return {b.y, 1 - (b.x + b.width), b.height, b.width};
        case 2: return {1 - (b.x + b.width), 1 - (b.y + b.height), b.width, b.height};
        case 3: return {1 - (b.y + b.height), b.x, b.height, b.width};
        default: return b;
    }
}

// One reading of a page on a recognition's engine: Tesseract's words, read again where the
// passes find them doubtful, as lines with boxes as fractions of the picture.
struct Reading {
    API& engine;
    const EngineKey& key;
    const OCROptions& options;
    int width, height;          // the picture's
    std::future<void>& warming;  // the passes' engines starting, waited for before they read

    // invertedTry: whether Tesseract may read a doubtful line a second time inverted (the page
    // given has no dark region lightened); upscale: whether small text is scaled up first.
    std::vector<OCRLine> read(Pix* page, tesseract::PageSegMode mode, bool invertedTry, bool upscale = true) const {
        engine.SetPageSegMode(mode);
        const NoInvertedTry upright(invertedTry ? nullptr : &engine);
        engine.SetImage(page);
        double scaledWidth = width, scaledHeight = height;
        Leptonica::PixPtr scaled;
        if (!options.fast && upscale) {
            const double lineHeight = medianLineHeight(engine);
            if (lineHeight > 0 && lineHeight < kSmallTextHeight) {
                const double pixels = static_cast<double>(width) * height;
                const double factor = std::min({targetTextHeight(lineHeight) / lineHeight, kMaxUpscale,
                                                std::sqrt(kMaxScaledPixels / pixels)});
                if (factor > 1.2) {
                    scaled.reset(pixScale(page, static_cast<float>(factor), static_cast<float>(factor)));
                    if (scaled) {
                        engine.SetImage(scaled.get());
                        scaledWidth = pixGetWidth(scaled.get());
                        scaledHeight = pixGetHeight(scaled.get());
                    }
                }
            }
        }
        if (engine.Recognize(nullptr) != 0)
            throw YeltoError::failed(std::string(kFailed) + "Tesseract가 그림을 읽지 못했습니다");
        WordLines words = readWords(engine);
        Pix* const read = scaled ? scaled.get() : page;
        if (warming.valid()) warming.wait();
        if (!options.fast) revote(words, page, scaledWidth / width, engine, key);
        if (hasLanguage(key.languages, "eng")) rereadShortDigits(words, read, key);
        if (hasLanguage(key.languages, "kor") && hasLanguage(key.languages, "eng")) {
            rereadRuns(words, read, key, kKoreanInLatin);
            rereadRuns(words, read, key, kLatinInKorean);
            rereadRuns(words, read, key, kLatinInKoreanLine);
            rereadParticles(words, read, key);
        }
        return withoutIcons(OCRCleanup::dropPhantoms(splitLines(words, scaledWidth, scaledHeight)), width, height);
    }
};

}  // namespace

std::string dataDirectory() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
    return "/usr/share/tesseract-ocr/5/tessdata";
}

OCRResult recognize(const Picture& picture, std::string_view source, const OCROptions& options) {
    const auto start = std::chrono::steady_clock::now();

    OCRResult result;
    result.source = std::string(source);
    result.languages = options.languages;
    result.width = picture.width;
    result.height = picture.height;
    result.device = "auto";
    if (options.device == ComputeChoice::ane || options.device == ComputeChoice::gpu ||
        options.device == ComputeChoice::cpu) {
        if (const auto unit = ComputeDevices::device(options.device)) result.device = std::string(rawValue(*unit));
    }

    const EngineKey key{tesseractLanguages(options.languages), options.languageCorrection};
    std::vector<OCRLine> lines;
    bool sorted = false;  // already in reading order (a turned page's, sorted as it reads)
    if (!picture.empty()) {
        Leptonica::silence();
        Leptonica::PixPtr pix = Leptonica::toPix(picture);
        if (!pix) throw YeltoError::failed(std::string(kFailed) + "그림을 변환하지 못했습니다");
        auto engine = EnginePool::shared().take(key);
        // Boxes are fractions of the page, so a page read smaller answers for the picture as given.
        if (!options.fast)
            if (Leptonica::PixPtr smaller = largeTextReduced(*engine, pix.get())) pix = std::move(smaller);

        const bool alone = EnginePool::shared().busy() == 1;
        const SingleThreadedLoops singleThreaded;
        // The single-language readers of the mixed-language passes start while this one reads.
        // Not beside other recognitions (a batch of pages): each would start its own, where a
        // pass taking its engine when it needs one mostly finds one another page gave back.
        std::future<void> warming;
        if (!options.fast && alone) {
            std::vector<EngineKey> spares;
            if (hasLanguage(key.languages, "kor") && hasLanguage(key.languages, "eng"))
                spares.push_back({"kor", key.correction});
            if (hasLanguage(key.languages, "eng")) spares.push_back({"eng", key.correction});
            warming = std::async(std::launch::async, [spares] { EnginePool::shared().warm(spares); });
        }

        // One page as it lies: a screen or a printed page read as one block, a photograph by
        // Tesseract's layout beside a block reading.
        const auto readPage = [&](Pix* page) {
            std::vector<OCRLine> found;
            const bool photo = OCRCleanup::isPhoto(page);
            const Reading reading{*engine, key, options, pixGetWidth(page), pixGetHeight(page), warming};
            if (!photo) {
                // Light text on a dark background (a dark theme, a terminal, a dark sidebar) is given
                // to Tesseract inverted, which reads dark on light far better. One uniform block:
                // Tesseract's automatic page layout drops whole Korean lines and sparse text, while
                // wide gaps inside a line are split apart below.
                const Leptonica::PixPtr light = OCRCleanup::lightenDarkRegions(page);
                found = reading.read(light ? light.get() : page, tesseract::PSM_SINGLE_BLOCK, false);
            } else {
                // A photograph read as one block of text gives its whole scene as marks, and text in
                // it (a receipt, a page, a sign) with the scene's marks glued on. Tesseract's own
                // layout finds the text among the scene; only flat dark shapes (a sign, a caption
                // strip) are inverted for it, and its inverted try reads light text elsewhere. Its
                // small "lines" are mostly the scene's, so nothing is scaled up for them (a phone's
                // photograph would grow to tens of megapixels).
                const Leptonica::PixPtr flat = OCRCleanup::lightenDarkRegions(page, false);
                std::vector<OCRLine> layout =
                    reading.read(flat ? flat.get() : page, tesseract::PSM_AUTO, true, false);
                // The block reading adds captions set over the scene that the layout passes by; they
                // are large, so it reads the photograph at no more than kPhotoBlockPixels. The fast
                // mode does without it.
                std::vector<OCRLine> block;
                if (!options.fast) {
                    const double pixels = static_cast<double>(pixGetWidth(page)) * pixGetHeight(page);
                    const float factor = static_cast<float>(std::min(1.0, std::sqrt(kPhotoBlockPixels / pixels)));
                    const Leptonica::PixPtr reduced(factor < 1 ? pixScale(page, factor, factor) : pixClone(page));
                    if (!reduced) throw YeltoError::failed(std::string(kFailed) + "그림을 변환하지 못했습니다");
                    const Leptonica::PixPtr light = OCRCleanup::lightenDarkRegions(reduced.get());
                    const Reading small{*engine, key, options, pixGetWidth(reduced.get()), pixGetHeight(reduced.get()), warming};
                    block = small.read(light ? light.get() : reduced.get(), tesseract::PSM_SINGLE_BLOCK, false, false);
                }
                found = OCRCleanup::photoLines(std::move(layout), std::move(block), kClearLineConfidence);
            }
            if (!options.pictureText)
                found = OCRCleanup::dropPictureText(std::move(found), OCRCleanup::PictureMask(page), kPictureConfidence);
            return found;
        };
        lines = readPage(pix.get());
        // A page scanned or photographed a quarter or half turn round reads as marks; Tesseract's
        // orientation data says which way it lies, and the turned reading is kept when it is no
        // poor reading and says more. Its boxes are turned back onto the picture as given.
        if (!options.fast && poorReading(lines))
            if (const int turns = uprightTurns(pix.get()); turns != 0) {
                const Leptonica::PixPtr upright(pixRotateOrth(pix.get(), turns));
                if (upright) {
                    std::vector<OCRLine> turnedLines = readPage(upright.get());
                    if (!poorReading(turnedLines) && characters(turnedLines) > characters(lines)) {
                        turnedLines = ReadingOrder::sort(std::move(turnedLines));
                        for (OCRLine& line : turnedLines) {
                            line.box = turnedBack(line.box, turns);
                            for (OCRWord& word : line.words) word.box = turnedBack(word.box, turns);
                        }
                        lines = std::move(turnedLines);
                        sorted = true;
                    }
                }
            }
    }

    std::erase_if(lines, [&](const OCRLine& line) { return line.confidence < options.minConfidence; });
    result.elapsedMs = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    result.lines = sorted ? std::move(lines) : ReadingOrder::sort(std::move(lines));
    return result;
}

std::size_t legacyTablesSkipped() { return skippedLegacyTables.load(); }

std::size_t regionsRunInlineOnThisThread() { return inlineRegions; }

std::vector<std::string> supportedLanguages() {
    std::vector<std::string> out;
    for (const auto& name : installedDataNames()) {
        const auto id = RecognitionLanguages::maximalIdentifier(name);
        if (id && std::find(out.begin(), out.end(), *id) == out.end()) out.push_back(*id);
    }
    return out;
}

// Tesseract fills, at every engine start, its legacy classifier's table of look-alike characters
// from a long built-in list (UnicharAmbigs::LoadUniversal): some 60 % of the CPU of starting a
// Korean and English engine, paid again by every worker of a batch and every pass that lends one.
// The LSTM recognizer these engines run never reads the table. The library calls the method
// through its procedure linkage table, so this function, exported under the method's name (see
// src/platform/CMakeLists.txt), is called in its place and leaves the table empty; a library built
// otherwise never calls it. The arguments are the method's: the table, the recognizer's character
// set, the engine's character set.
[[gnu::visibility("default")]] void skipUniversalAmbiguities(void* table, const void* encoderSet, void* unicharset)
    __asm__("_ZN9tesseract13UnicharAmbigs13LoadUniversalERKNS_10UNICHARSETEPS1_");
void skipUniversalAmbiguities(void*, const void*, void*) { skippedLegacyTables.fetch_add(1); }

}  // namespace yelto::OCREngine

// OpenMP's entry points for the regions Tesseract opens, exported in place of libgomp's (see
// src/platform/CMakeLists.txt). On a thread whose loops are held to it, a region runs as a call of
// its body, and a combined parallel-sections region hands its sections out one after another, as
// a team of one does; elsewhere each goes to libgomp's own.
namespace {

using RegionBody = void (*)(void*);

template <typename Function>
Function libgompFunction(const char* name, const char* version) {
    void* const library = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
    return library ? reinterpret_cast<Function>(::dlvsym(library, name, version)) : nullptr;
}

// The combined parallel-sections region this thread runs inline: its next section and its count.
struct InlineSections {
    bool active = false;
    unsigned next = 0;
    unsigned count = 0;
};
thread_local InlineSections inlineSections;

// A region run inline; a sections region hands out its own sections, any other none (a
// sections construct inside it is libgomp's).
class InlineRegion {
public:
    InlineRegion(bool sections, unsigned count) : saved_(inlineSections) {
        inlineSections = {sections, 1, count};
        ++yelto::OCREngine::inlineRegions;
    }
    ~InlineRegion() { inlineSections = saved_; }
    InlineRegion(const InlineRegion&) = delete;
    InlineRegion& operator=(const InlineRegion&) = delete;

private:
    InlineSections saved_;
};

}  // namespace

extern "C" {

[[gnu::visibility("default")]] void GOMP_parallel(RegionBody body, void* data, unsigned threads, unsigned flags) {
    static const auto own = libgompFunction<void (*)(RegionBody, void*, unsigned, unsigned)>("GOMP_parallel", "GOMP_4.0");
    if (yelto::OCREngine::regionsInline || !own) {
        const InlineRegion region(false, 0);
        body(data);
        return;
    }
    own(body, data, threads, flags);
}

[[gnu::visibility("default")]] void GOMP_parallel_sections(RegionBody body, void* data, unsigned threads,
                                                           unsigned count, unsigned flags) {
    static const auto own = libgompFunction<void (*)(RegionBody, void*, unsigned, unsigned, unsigned)>(
        "GOMP_parallel_sections", "GOMP_4.0");
    if (yelto::OCREngine::regionsInline || !own) {
        const InlineRegion region(true, count);
        body(data);
        return;
    }
    own(body, data, threads, count, flags);
}

// The next section of the region (numbered from 1), 0 when all are handed out.
[[gnu::visibility("default")]] unsigned GOMP_sections_next() {
    static const auto own = libgompFunction<unsigned (*)()>("GOMP_sections_next", "GOMP_1.0");
    if (inlineSections.active) return inlineSections.next <= inlineSections.count ? inlineSections.next++ : 0;
    return own ? own() : 0;
}

[[gnu::visibility("default")]] void GOMP_sections_end_nowait() {
    static const auto own = libgompFunction<void (*)()>("GOMP_sections_end_nowait", "GOMP_1.0");
    if (inlineSections.active) return;
    if (own) own();
}

}  // extern "C"
