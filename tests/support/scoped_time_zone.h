#pragma once

#include <unicode/timezone.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace yelto::test {

// Sets TZ and ICU's default zone for one test, and puts both back afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        apply(zone);
    }
    ~ScopedTimeZone() {
        if (previous_) apply(previous_->c_str());
        else {
            ::unsetenv("TZ");
            icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
        }
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    static void apply(const char* zone) {
        ::setenv("TZ", zone, 1);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    }
    std::optional<std::string> previous_;
};

}  // namespace yelto::test
