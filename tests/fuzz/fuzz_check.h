// What a fuzz target does when a property it checks does not hold: say which, then stop the
// run so that libFuzzer (or the corpus replay) keeps the input that broke it.
#ifndef WATCHDOG_FUZZ_CHECK_H
#define WATCHDOG_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                               \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            abort();                                                                        \
        }                                                                                   \
    } while (0)

#endif
