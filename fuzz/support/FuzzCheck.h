// A property that a fuzz input broke: prints what and where, then aborts so the fuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define ZUB6_FUZZ_CHECK(condition, what)                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "fuzz property broken at %s:%d: %s\n", __FILE__, __LINE__, what); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
