// What every program does first: files of its user alone, and no core dump in a release build.
#include "platform/ProcessPrivacy.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Runs Apply(release) in a child; its exit status packs the umask and whether cores are off.
int applyInChild(bool release) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const struct rlimit some = {1 << 20, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &some);
        ::umask(022);
        ProcessPrivacy::Apply(release);
        struct rlimit now {};
        ::getrlimit(RLIMIT_CORE, &now);
        const mode_t mask = ::umask(0);
        ::_exit((mask == 077 ? 1 : 0) | (now.rlim_cur == 0 && now.rlim_max == 0 ? 2 : 0));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(ProcessPrivacy, PrivateFilesAlwaysNoCoreDumpsInReleases) {
    EXPECT_EQ(applyInChild(true), 1 | 2);
    EXPECT_EQ(applyInChild(false), 1);
}
