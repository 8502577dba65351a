// bench-rusage REPORT PROGRAM [ARGS...]: runs the program and writes "<wall ms> <peak RSS KiB>" to
// REPORT; exits with the program's exit status.
//
// The kernel counts into a child's peak resident set the memory of the process it was started
// from, up to the exec. This launcher is kept small (no Qt, no sanitizers) so that the figure is
// the program's own; a large parent would otherwise lend it tens of MiB.

#include <cstdio>
#include <ctime>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench-rusage REPORT PROGRAM [ARGS...]\n");
        return 2;
    }
    timespec start = {}, end = {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::perror("bench-rusage: spawn");
        return 2;
    }
    int status = 0;
    rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("bench-rusage: wait");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double ms = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
    std::FILE *report = std::fopen(argv[1], "w");
    if (!report)
        return 2;
    std::fprintf(report, "%.3f %ld\n", ms, usage.ru_maxrss);
    std::fclose(report);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
