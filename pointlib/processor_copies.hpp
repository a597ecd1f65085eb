#ifndef POINTLIB_PROCESSOR_COPIES_HPP
#define POINTLIB_PROCESSOR_COPIES_HPP

// Before a hot function: the compiler makes one copy of it for x86-64 processors with AVX2 and a
// plain one, and a resolver picks the copy for the processor at load time. Other processors have no
// such copies and get the plain function alone. So does the thread-sanitized build, whose runtime is
// not ready yet when the resolver runs.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define AVX2_AND_PLAIN_COPIES __attribute__((target_clones("avx2", "default")))
#else
#define AVX2_AND_PLAIN_COPIES
#endif

#endif
