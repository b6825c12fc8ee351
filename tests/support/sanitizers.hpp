// Which sanitizer this build runs under: LUMEK_TEST_ASAN (AddressSanitizer),
// LUMEK_TEST_TSAN (ThreadSanitizer), and LUMEK_TEST_SANITIZED for either.
// Their shadow memory lies far beyond any address-space limit a test sets,
// and their checks make CPU-bound work several times slower.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define LUMEK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMEK_TEST_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define LUMEK_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMEK_TEST_TSAN 1
#endif
#endif

#if defined(LUMEK_TEST_ASAN) || defined(LUMEK_TEST_TSAN)
#define LUMEK_TEST_SANITIZED 1
#endif
