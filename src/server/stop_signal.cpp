#include "server/stop_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace yelto {

namespace {

std::atomic<int> arrived{0};
std::atomic<int> writeEnd{-1};

void onStop(int signal) {
    const int saved = errno;
    int none = 0;
    arrived.compare_exchange_strong(none, signal);
    // The read end is never drained: one byte keeps it readable for every waiter.
    if (const int fd = writeEnd.load(); fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

namespace StopSignal {

int install() {
    static std::once_flag once;
    static int readEnd = -1;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        readEnd = fds[0];
        writeEnd = fds[1];
        struct sigaction action {};
        action.sa_handler = onStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    });
    return readEnd;
}

int received() { return arrived.load(); }

}  // namespace StopSignal

}  // namespace yelto
