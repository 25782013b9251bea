#include "text/log_levels.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace yelto {
namespace {

TEST(LogLevels, LogcatPriorityInEachFormat) {
    const std::vector<std::pair<std::string, std::optional<char>>> cases = {
        // threadtime, as `adb logcat -v threadtime` and the public Android samples write it
        {"03-17 16:13:38.811  1702  2395 D WindowManager: printFreezingDisplayLogsopening app", 'D'},
        {"03-17 16:13:47.518  1702  1721 E ActivityManager: ANR in com.tencent.qt.qtl", 'E'},
        {"2017-03-17 16:13:47.518  1702  1721 F libc    : Fatal signal 11 (SIGSEGV)", 'F'},
        // time and brief
        {"03-17 16:13:38.811 W/ActivityManager( 1702): Unable to start service", 'W'},
        {"E/AndroidRuntime(  815): FATAL EXCEPTION: main", 'E'},
        {"A/DEBUG( 123): assertion failed", 'A'},
        // not logcat: a letter that is not a priority, prose, other stamps
        {"03-17 16:13:38.811  1702  2395 X Tag: text", std::nullopt},
        {"A/B testing (100): results", std::nullopt},
        {"E is a letter: yes", std::nullopt},
        {"2024-05-01 12:00:00 [ERROR] db down", std::nullopt},
        {"03-17 16:13:38.811  1702  2395 E", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, priority] : cases) EXPECT_EQ(LogLevels::logcatPriority(line), priority) << line;
}

}  // namespace
}  // namespace yelto
