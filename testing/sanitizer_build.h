#pragma once
// QS_UNDER_SANITIZER is defined in AddressSanitizer, ThreadSanitizer and MemorySanitizer builds,
// whose runtimes reserve address space of their own and handle failed allocations themselves
// (tests that cap the address space are skipped there).

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QS_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QS_UNDER_SANITIZER 1
#endif
#endif
