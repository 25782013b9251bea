#include "l10n/l10n.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "core/error.h"
#include "core/files.h"
#include "core/settings.h"
#include "l10n/placeholders.h"
#include "l10n/table.h"

namespace yelto {

namespace fs = std::filesystem;

std::string FormatArgument::rendered() const {
    if (const auto* text = std::get_if<std::string>(&value_)) return *text;
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, std::get<std::int64_t>(value_));
    return std::string(digits, result.ptr);
}

namespace L10n {

namespace {

constexpr int kNone = -1;
std::atomic<int> forcedLanguage{kNone};

std::mutex cacheLock;
std::optional<YeltoLanguage> cachedLanguage;  // guarded by cacheLock

std::atomic<const L10nTable*> installedTable{nullptr};

const char* environment(const char* name) { return std::getenv(name); }

}  // namespace

void setForced(std::optional<YeltoLanguage> language) {
    forcedLanguage.store(language ? static_cast<int>(language->index()) : kNone);
}

YeltoLanguage current() {
    if (const int forced = forcedLanguage.load(); forced != kNone)
        return YeltoLanguage(static_cast<YeltoLanguage::Case>(forced));

    std::lock_guard lock(cacheLock);
    if (cachedLanguage) return *cachedLanguage;

    std::optional<std::string> candidate;
    if (const char* override = environment("YELTO_LANG")) {
        candidate = override;
    } else if (const auto stored = preference()) {
        candidate = std::string(stored->rawValue());
    }
    const std::optional<YeltoLanguage> chosen = candidate ? YeltoLanguage::fromTag(*candidate) : std::nullopt;
    cachedLanguage = chosen ? *chosen : systemLanguage();
    return *cachedLanguage;
}

fs::path preferenceDirectory() {
    if (const char* config = environment("XDG_CONFIG_HOME"); config && *config == '/')
        return fs::path(config) / "yelto";
    return homeDirectory() / ".config" / "yelto";
}

std::optional<YeltoLanguage> preference() {
    try {
        const JSONValue::Object preferences = YeltoSettings::read(preferenceDirectory());
        const auto it = preferences.find(defaultsKey);
        if (it == preferences.end()) return std::nullopt;
        const std::string* tag = it->second.stringValue();
        return tag ? YeltoLanguage::fromRawValue(*tag) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // no home folder: no preference
    }
}

void setPreference(std::optional<YeltoLanguage> language) {
    struct ClearCache {
        ~ClearCache() { reset(); }
    } clearCache;
    YeltoSettings::update(preferenceDirectory(), [&](JSONValue::Object& preferences) {
        if (language) {
            preferences[std::string(defaultsKey)] = std::string(language->rawValue());
        } else {
            preferences.erase(std::string(defaultsKey));
        }
    });
}

std::optional<std::string> localeLanguageTag(std::string_view locale) {
    locale = locale.substr(0, locale.find('@'));
    locale = locale.substr(0, locale.find('.'));
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    return std::string(locale);
}

std::vector<std::string> preferredLanguages() {
    std::optional<std::string_view> messagesLocale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = environment(name); value && *value) {
            messagesLocale = value;
            break;
        }
    }
    // As gettext does: the C locale means untranslated text, whatever LANGUAGE says.
    std::optional<std::string> messagesTag;
    if (messagesLocale) {
        messagesTag = localeLanguageTag(*messagesLocale);
        if (!messagesTag) return {};
    }

    std::vector<std::string> languages;
    if (const char* list = environment("LANGUAGE")) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            if (auto tag = localeLanguageTag(rest.substr(0, colon))) languages.push_back(std::move(*tag));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (messagesTag) languages.push_back(std::move(*messagesTag));
    return languages;
}

YeltoLanguage systemLanguage() {
    const std::vector<std::string> preferred = preferredLanguages();
    return resolve(std::nullopt, preferred);
}

YeltoLanguage resolve(std::optional<std::string_view> override, std::span<const std::string> preferred) {
    if (override) {
        if (const auto language = YeltoLanguage::fromTag(*override)) return *language;
    }
    for (const std::string& tag : preferred) {
        if (const auto language = YeltoLanguage::fromTag(tag)) return *language;
    }
    return YeltoLanguage::en;
}

void reset() {
    std::lock_guard lock(cacheLock);
    cachedLanguage.reset();
}

const L10nTable& table() {
    const L10nTable* installed = installedTable.load(std::memory_order_acquire);
    return installed ? *installed : L10nTable::builtIn();
}

void useTable(const L10nTable* replacement) { installedTable.store(replacement, std::memory_order_release); }

std::optional<std::string_view> string(std::string_view key, YeltoLanguage language) {
    const L10nTable& texts = table();
    if (auto text = texts.text(key, language)) return text;
    return texts.text(key, YeltoLanguage::en);
}

std::string format(std::string_view key, std::span<const FormatArgument> arguments, YeltoLanguage language) {
    const std::string_view templateText = string(key, language).value_or(key);
    if (arguments.empty()) return std::string(templateText);

    std::string out;
    out.reserve(templateText.size() + 16 * arguments.size());
    std::size_t copied = 0;
    std::size_t nextSequential = 0;
    auto copyUpTo = [&](std::size_t end) {
        // "%%" outside placeholders becomes one "%".
        while (copied < end) {
            const std::size_t percent = templateText.find("%%", copied);
            if (percent == std::string_view::npos || percent + 2 > end) break;
            out.append(templateText.substr(copied, percent + 1 - copied));
            copied = percent + 2;
        }
        out.append(templateText.substr(copied, end - copied));
        copied = end;
    };
    for (const Placeholder& placeholder : scanPlaceholders(templateText)) {
        copyUpTo(placeholder.offset);
        const std::size_t argument = placeholder.position ? placeholder.position - 1 : nextSequential++;
        if (argument < arguments.size()) {
            out += arguments[argument].rendered();
        } else {
            out.append(placeholder.spelling(templateText));
        }
        copied = placeholder.offset + placeholder.length;
    }
    copyUpTo(templateText.size());
    return out;
}

std::string format(std::string_view key, std::initializer_list<FormatArgument> arguments,
                   YeltoLanguage language) {
    return format(key, std::span<const FormatArgument>(arguments.begin(), arguments.size()), language);
}

std::string t(std::string_view key, std::string_view defaultText) {
    return std::string(string(key, current()).value_or(defaultText));
}

std::string t(std::string_view key, std::initializer_list<FormatArgument> arguments,
              std::optional<YeltoLanguage> language) {
    return format(key, arguments, language.value_or(current()));
}

bool has(std::string_view key) { return table().contains(key); }

}  // namespace L10n

}  // namespace yelto
