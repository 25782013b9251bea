#pragma once

// The Command values the command line is read into.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "guard/hook_protocol.h"
#include "screen/device_types.h"
#include "text/compressor.h"

namespace yelto {

struct CompressCommand {
    std::optional<std::string> path;  // none: standard input
    CompressOptions options;
    bool summarize = false;
    std::optional<std::string> goal;
    bool json = false;

    friend bool operator==(const CompressCommand&, const CompressCommand&) = default;
};

// The name of a local-model preset of GPU ON mode; the presets themselves live with GPU mode.
enum class GPUPresetName { gemma, zuvazi };

constexpr std::string_view rawValue(GPUPresetName name) {
    return name == GPUPresetName::gemma ? "gemma" : "zuvazi";
}

// The preset whose name equals the text lower-cased, else none.
std::optional<GPUPresetName> gpuPresetNamed(std::string_view name);

// One parsed command line: one case per command word.
struct Command {
    struct OCR {
        OCRCommand command;
        friend bool operator==(const OCR&, const OCR&) = default;
    };
    struct Windows {
        bool json = false;
        friend bool operator==(const Windows&, const Windows&) = default;
    };
    struct Displays {
        bool json = false;
        friend bool operator==(const Displays&, const Displays&) = default;
    };
    struct Compress {
        CompressCommand command;
        friend bool operator==(const Compress&, const Compress&) = default;
    };
    struct Summarize {
        std::optional<std::string> path;  // none: standard input
        std::optional<std::string> goal;
        friend bool operator==(const Summarize&, const Summarize&) = default;
    };
    using ScreenState = ScreenStateCommand;
    struct MCP {
        bool warmUp = true;
        friend bool operator==(const MCP&, const MCP&) = default;
    };
    struct Daemon {
        bool plist = false;
        friend bool operator==(const Daemon&, const Daemon&) = default;
    };
    struct Connect {
        std::string client;  // not validated by the grammar
        bool dryRun = false;
        friend bool operator==(const Connect&, const Connect&) = default;
    };
    struct MockMCP {
        std::string path;
        friend bool operator==(const MockMCP&, const MockMCP&) = default;
    };
    struct GPU {
        std::string action;
        std::int64_t port = 8765;
        std::string preload;
        std::optional<GPUPresetName> model;
        friend bool operator==(const GPU&, const GPU&) = default;
    };
    struct RenderHTML {
        std::string path;
        std::int64_t width = 1280;
        std::int64_t height = 900;
        std::string out;
        bool dark = false;
        bool longText = false;
        bool overwrite = false;  // an existing image at out may be replaced
        friend bool operator==(const RenderHTML&, const RenderHTML&) = default;
    };
    struct TimemachineRecord {
        double every = 30;  // seconds
        friend bool operator==(const TimemachineRecord&, const TimemachineRecord&) = default;
    };
    struct Features {
        bool json = false;
        friend bool operator==(const Features&, const Features&) = default;
    };
    struct Language {
        std::optional<std::string> code;  // none, "system" or an interface-language tag
        friend bool operator==(const Language&, const Language&) = default;
    };
    struct Hook {
        HookStage stage = HookStage::prompt;
        HookClient client = HookClient::claude;
        friend bool operator==(const Hook&, const Hook&) = default;
    };
    struct Help {
        friend bool operator==(const Help&, const Help&) = default;
    };
    struct Version {
        friend bool operator==(const Version&, const Version&) = default;
    };
    struct Languages {
        friend bool operator==(const Languages&, const Languages&) = default;
    };
    struct Devices {
        friend bool operator==(const Devices&, const Devices&) = default;
    };

    using Value = std::variant<OCR, Windows, Displays, Compress, Summarize, ScreenState, MCP, Daemon, Connect,
                               MockMCP, GPU, RenderHTML, TimemachineRecord, Features, Language, Hook, Help,
                               Version, Languages, Devices>;
    Value value;

    template <class Case>
    requires std::is_constructible_v<Value, Case&&> Command(Case&& c) : value(std::forward<Case>(c)) {}

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
    template <class Case>
    const Case* get() const {
        return std::get_if<Case>(&value);
    }

    friend bool operator==(const Command&, const Command&) = default;
};

}  // namespace yelto
