#include "core/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace yelto {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FileDescriptor, ClosesOnceOnEveryWayOut) {
    int raw = -1;
    {
        const FileDescriptor fd(openNull());
        raw = fd.get();
        ASSERT_TRUE(fd.valid());
        EXPECT_TRUE(isOpen(raw));
    }
    EXPECT_FALSE(isOpen(raw));

    // A move hands the descriptor on; the one moved from closes nothing.
    FileDescriptor first(openNull());
    raw = first.get();
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    FileDescriptor third;
    third = std::move(second);
    EXPECT_TRUE(isOpen(raw));
    third.reset();
    EXPECT_FALSE(isOpen(raw));
}

TEST(FileDescriptor, ReleaseHandsOverAndCloseReportsTheError) {
    FileDescriptor held(openNull());
    const int raw = held.release();
    EXPECT_FALSE(held.valid());
    EXPECT_TRUE(isOpen(raw));
    ::close(raw);

    FileDescriptor closing(openNull());
    EXPECT_EQ(closing.close(), 0);
    EXPECT_FALSE(closing.valid());
    EXPECT_EQ(FileDescriptor().close(), EBADF);  // nothing held: close says so, closes nothing
}

}  // namespace
}  // namespace yelto
