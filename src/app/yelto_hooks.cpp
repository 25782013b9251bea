#include "app/yelto_hooks.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/engines.h"
#include "core/settings.h"
#include "guard/hook_state.h"
#include "registry/yelto_tools.h"

namespace yelto::YeltoHooks {

namespace {

// An event larger than this is drained and read as not JSON, so one event cannot take the
// memory of the machine.
constexpr std::size_t kMaxEventBytes = std::size_t{32} << 20;
// The watchdog waits this much past the stage limit before it ends the process.
constexpr double kWatchdogGrace = 1.0;

constexpr std::string_view kUnreadableEvent = "도구 호출 정보를 읽지 못해 검사하지 못함";

bool environmentIs(const char* name, std::string_view value) {
    const char* set = std::getenv(name);
    return set && std::string_view(set) == value;
}

// Standard input to its end; nothing when it was larger than the cap.
std::string readEvent() {
    std::string bytes;
    bool tooLarge = false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        if (tooLarge) continue;
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxEventBytes) {
            tooLarge = true;
            std::string().swap(bytes);
            continue;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return tooLarge ? std::string() : bytes;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Whoever settles first, the reply or the watchdog, owns the end of the process.
std::atomic<bool> settled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the watchdog settles from a signal handler");

void watchdogFired(int) {
    if (settled.exchange(true)) return;  // the reply is being written; it ends the process
    std::_Exit(0);
}

// A timer signal rather than a thread: a thread costs a stack mapping to start, and the kernel
// must wake it to end the process. Children do not inherit the timer. Call before any thread
// starts, so that every thread takes the signal unblocked, whatever mask the client gave.
void startWatchdog(double seconds) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    struct sigaction action {};
    action.sa_handler = watchdogFired;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &action, nullptr);
    const auto whole = static_cast<time_t>(seconds);
    itimerval timer{};
    timer.it_value.tv_sec = whole;
    timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(whole)) * 1e6);
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

// Brings the watchdog forward to `seconds` from now, unless it fires sooner already.
void shortenWatchdog(double seconds) {
    itimerval left{};
    if (::getitimer(ITIMER_REAL, &left) != 0) return;
    const double remaining =
        static_cast<double>(left.it_value.tv_sec) + static_cast<double>(left.it_value.tv_usec) / 1e6;
    if (remaining > 0 && remaining <= seconds) return;
    const auto whole = static_cast<time_t>(seconds);
    itimerval timer{};
    timer.it_value.tv_sec = whole;
    timer.it_value.tv_usec =
        std::max<suseconds_t>(1, static_cast<suseconds_t>((seconds - static_cast<double>(whole)) * 1e6));
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

double stageLimit(HookStage stage) {
    switch (stage) {
        case HookStage::prompt:
            return 6.0;
        case HookStage::pre:
            return 3.0;
        case HookStage::post:
            return 4.0;
        case HookStage::stop:
            return 10.0;
    }
    return 3.0;
}

namespace {

using ToolFinder = std::function<std::shared_ptr<const MCPTool>(std::string_view name)>;

// The gate's caller: the tool `find` gives for a name, run within the limit; none gives nothing.
HookToolCall callerFinding(ToolFinder find) {
    return [find = std::move(find)](std::string_view name, const JSONValue::Object& arguments,
                                    double limit) -> std::optional<MCPToolResult> {
        const std::shared_ptr<const MCPTool> tool = find(name);
        if (!tool) return std::nullopt;
        return withHookTimeout<MCPToolResult>(limit, [tool, arguments] { return tool->call(arguments); });
    };
}

}  // namespace

HookToolCall callerOver(const ToolList& tools) {
    auto table = std::make_shared<std::map<std::string, std::shared_ptr<const MCPTool>, std::less<>>>();
    for (const auto& tool : tools) table->emplace(tool->definition().name, tool);  // the first one stays
    return callerFinding([table](std::string_view name) -> std::shared_ptr<const MCPTool> {
        const auto found = table->find(name);
        return found == table->end() ? nullptr : found->second;
    });
}

namespace {

// The gate's caller that builds a tool at its first call, and only the row that yields it: most
// events call one tool or none, and building the whole list took most of a hook run.
HookToolCall lazyCaller() {
    struct Built {
        std::mutex lock;
        std::map<std::string, std::shared_ptr<const MCPTool>, std::less<>> tools;
    };
    auto built = std::make_shared<Built>();
    return callerFinding([built](std::string_view name) {
        const std::lock_guard guard(built->lock);
        auto found = built->tools.find(name);
        if (found == built->tools.end()) {
            const ToolList tools = YeltoTools::named({std::string(name)});
            found = built->tools.emplace(std::string(name), tools.empty() ? nullptr : tools.front()).first;
        }
        return found->second;
    });
}

// How the gate's run is held to the stage limit: the result, or nothing when the limit passed
// first or the gate threw.
using GateBound = std::optional<HookVerdict> (*)(double limit, std::function<HookVerdict()> gate);

std::optional<HookVerdict> onItsOwnThread(double limit, std::function<HookVerdict()> gate) {
    return withHookTimeout<HookVerdict>(limit, std::move(gate));
}

// In `yelto hook` the gate runs on the calling thread and the watchdog keeps its limit: a late
// gate ends the process with no reply, which is what a late result on its own thread gives, and
// no thread has to start and hand back.
std::optional<HookVerdict> underTheWatchdog(double limit, std::function<HookVerdict()> gate) {
    shortenWatchdog(limit);
    try {
        return gate();
    } catch (...) {
        return std::nullopt;
    }
}

std::string runGate(HookStage stage, HookClient client, std::string_view input,
                    const std::function<HookToolCall()>& caller, GateBound bound) {
    const bool ask = environmentIs("YELTO_HOOK_ASK", "1");
    // Before a tool runs, an event the gate cannot read is refused: a cut or garbled event may
    // hide any command. The other stages stay quiet on failure.
    auto unreadable = [&] {
        if (stage != HookStage::pre) return std::string();
        return HookGate::refusal(kUnreadableEvent, ask).render(stage, client);
    };
    try {
        if (environmentIs("YELTO_HOOK", "off")) return {};
        const std::filesystem::path dataDirectory = DediZivaroz::defaultDataDirectory();
        if (!YeltoSwitch::isEnabled(dataDirectory)) return {};
        if (!HookInput::isEvent(input)) return unreadable();
        auto event = std::make_shared<const HookInput>(HookInput::fromJSON(input));
        auto gate = std::make_shared<const HookGate>(dataDirectory / "hooks", ask, caller());
        const std::optional<HookVerdict> verdict =
            bound(stageLimit(stage), [gate, event, stage] { return gate->run(stage, *event); });
        return verdict ? verdict->render(stage, client) : std::string();
    } catch (...) {
        return unreadable();
    }
}

}  // namespace

std::string run(HookStage stage, HookClient client, std::string_view input,
                const std::function<ToolList()>& buildTools) {
    return runGate(
        stage, client, input, [&] { return callerOver(buildTools()); }, onItsOwnThread);
}

std::string run(HookStage stage, HookClient client, std::string_view input) {
    return runGate(stage, client, input, lazyCaller, onItsOwnThread);
}

void command(HookStage stage, HookClient client) {
    // The hook's threads mostly wait on each other: one heap spares each of them a heap of its own
    // (a 64 MiB reservation, trimmed and faulted in) in a process that lives for milliseconds.
    ::mallopt(M_ARENA_MAX, 1);
    startWatchdog(stageLimit(stage) + kWatchdogGrace);
    // Nothing a tool or a library might say reaches the client's hook log.
    if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    const std::string input = readEvent();
    std::string reply = runGate(stage, client, input, lazyCaller, underTheWatchdog);
    if (!settled.exchange(true)) {
        if (!reply.empty()) {
            reply += '\n';
            writeAll(STDOUT_FILENO, reply);
        }
        std::fflush(stdout);
        std::_Exit(0);
    }
    // The watchdog is ending the process.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace yelto::YeltoHooks
