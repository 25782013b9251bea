#pragma once

// Value types of the device engines (screen capture, text recognition, screen state) and the
// OCR and screen-state commands over them, shared by the command line and the OCR and screen
// tools.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace yelto {

// A compute unit for recognition; ane and gpu have no engine on Linux and are only recorded.
enum class ComputeChoice { ane, gpu, cpu, automatic, all };

constexpr std::string_view rawValue(ComputeChoice choice) {
    switch (choice) {
        case ComputeChoice::ane:
            return "ane";
        case ComputeChoice::gpu:
            return "gpu";
        case ComputeChoice::cpu:
            return "cpu";
        case ComputeChoice::automatic:
            return "auto";
        case ComputeChoice::all:
            return "all";
    }
    return "ane";
}

// The choice whose raw value equals the text exactly, else none.
constexpr std::optional<ComputeChoice> computeChoiceFromRawValue(std::string_view text) {
    for (ComputeChoice choice : {ComputeChoice::ane, ComputeChoice::gpu, ComputeChoice::cpu,
                                 ComputeChoice::automatic, ComputeChoice::all})
        if (rawValue(choice) == text) return choice;
    return std::nullopt;
}

// A rectangle in points, from the display's top left.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// Names one window: by window number, by text sought in application names and window titles,
// or the frontmost window.
struct WindowQuery {
    struct ID {
        std::uint32_t number = 0;
        friend bool operator==(const ID&, const ID&) = default;
    };
    struct Match {
        std::string text;
        friend bool operator==(const Match&, const Match&) = default;
    };
    struct Front {
        friend bool operator==(const Front&, const Front&) = default;
    };

    std::variant<ID, Match, Front> value = Front{};

    static WindowQuery id(std::uint32_t number) { return {ID{number}}; }
    static WindowQuery match(std::string text) { return {Match{std::move(text)}}; }
    static WindowQuery front() { return {Front{}}; }

    friend bool operator==(const WindowQuery&, const WindowQuery&) = default;
};

// "front", a window number (an unsigned 32-bit decimal, optionally with "+"), or else text
// matched against application names and window titles, unchanged. Never fails.
WindowQuery parseWindow(std::string_view text);

// What a capture covers. Display numbers count from 1; none means the main display.
struct CaptureTarget {
    struct Display {
        std::optional<std::int64_t> number;
        friend bool operator==(const Display&, const Display&) = default;
    };
    struct Region {
        Rect rect;
        std::optional<std::int64_t> display;
        friend bool operator==(const Region&, const Region&) = default;
    };
    struct Window {
        WindowQuery query;
        friend bool operator==(const Window&, const Window&) = default;
    };

    std::variant<Display, Region, Window> value = Display{};

    static CaptureTarget display(std::optional<std::int64_t> number = std::nullopt) {
        return {Display{number}};
    }
    static CaptureTarget region(Rect rect, std::optional<std::int64_t> display = std::nullopt) {
        return {Region{rect, display}};
    }
    static CaptureTarget window(WindowQuery query) { return {Window{std::move(query)}}; }

    friend bool operator==(const CaptureTarget&, const CaptureTarget&) = default;
};

// Recognition settings.
struct OCROptions {
    std::vector<std::string> languages = {"ko-KR", "en-US"};
    bool fast = false;
    double minConfidence = 0;  // 0 to 1; lines below it are dropped
    bool pictureText = false;  // keep the unsure lines read inside photo-like regions
    bool languageCorrection = true;
    ComputeChoice device = ComputeChoice::ane;

    friend bool operator==(const OCROptions&, const OCROptions&) = default;
};

// What `yelto ocr` reads: image files in order, a capture of the screen, or the clipboard image.
struct OCRInput {
    struct Images {
        std::vector<std::string> paths;
        friend bool operator==(const Images&, const Images&) = default;
    };
    struct Screen {
        CaptureTarget target;
        friend bool operator==(const Screen&, const Screen&) = default;
    };
    struct Clipboard {
        friend bool operator==(const Clipboard&, const Clipboard&) = default;
    };

    std::variant<Images, Screen, Clipboard> value;

    static OCRInput images(std::vector<std::string> paths) { return {Images{std::move(paths)}}; }
    static OCRInput screen(CaptureTarget target) { return {Screen{std::move(target)}}; }
    static OCRInput clipboard() { return {Clipboard{}}; }

    friend bool operator==(const OCRInput&, const OCRInput&) = default;
};

struct OCRCommand {
    OCRInput input;
    OCROptions options;
    bool json = false;                    // JSON with per-line confidence and position
    bool copy = false;                    // copy the recognised text to the clipboard
    std::optional<std::string> savePath;  // also save the captured image as PNG

    friend bool operator==(const OCRCommand&, const OCRCommand&) = default;
};

// What `yelto screen-state` reads and how it answers.
struct ScreenStateCommand {
    WindowQuery window = WindowQuery::front();
    std::optional<bool> ocr;  // none: the screen reader chooses
    bool json = false;
    friend bool operator==(const ScreenStateCommand&, const ScreenStateCommand&) = default;
};

}  // namespace yelto
