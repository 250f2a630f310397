/* A stand-in test program for the suite's verdicts: prints what a GoogleTest program prints and ends
   the way its argument says ("pass", "exit3", "silent", "fail", "skip", "none", "crash", "childfail",
   "childonly", "uneven"). The "child" modes print, inside their own run, what a test program they
   started printed into the same output. */
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "pass";
    if (strcmp(mode, "silent") == 0)
        return 0;
    if (strcmp(mode, "none") == 0) {
        printf("[==========] 0 tests from 0 test suites ran. (0 ms total)\n[  PASSED  ] 0 tests.\n");
        return 0;
    }
    if (strcmp(mode, "childfail") == 0 || strcmp(mode, "childonly") == 0) {
        printf("[==========] Running 2 tests from 1 test suite.\n[ RUN      ] Probe.RunsChild\n");
        printf("[==========] Running 1 test from 1 test suite.\n[ RUN      ] Probe.Child\n");
        printf("[==========] 1 test from 1 test suite ran. (0 ms total)\n");
        if (strcmp(mode, "childonly") == 0) {
            /* The child passed; the program itself ends without a summary of its own. */
            printf("[  PASSED  ] 1 test.\n");
            return 0;
        }
        printf("[  PASSED  ] 0 tests.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] Probe.Child\n");
        printf("[       OK ] Probe.RunsChild (0 ms)\n[ RUN      ] Probe.Other\n[       OK ] Probe.Other (0 ms)\n");
        printf("[==========] 2 tests from 1 test suite ran. (0 ms total)\n[  PASSED  ] 2 tests.\n");
        return 0;
    }
    if (strcmp(mode, "uneven") == 0) {
        printf("[==========] 3 tests from 1 test suite ran. (0 ms total)\n[  PASSED  ] 1 test.\n");
        return 0;
    }
    printf("[==========] 1 test from 1 test suite ran. (0 ms total)\n");
    if (strcmp(mode, "fail") == 0) {
        printf("[  PASSED  ] 0 tests.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] Probe.Fails\n");
        return 1;
    }
    printf(strcmp(mode, "skip") == 0 ? "[  PASSED  ] 0 tests.\n" : "[  PASSED  ] 1 test.\n");
    if (strcmp(mode, "skip") == 0)
        printf("[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] Probe.Skips\n");
    fflush(stdout);
    if (strcmp(mode, "crash") == 0)
        *(volatile int*)0 = 1;
    return strcmp(mode, "exit3") == 0 ? 3 : 0;
}
