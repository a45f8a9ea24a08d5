// Hand-offs that ThreadSanitizer cannot see by itself: GLib's mutexes, its atomic reference
// counts and its main-loop queue are built outside the sanitizer's view. In a sanitizer build
// these macros tell it about the ordering those primitives give; elsewhere they vanish.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define TOLVEK_SYNC_ACQUIRE(p) __tsan_acquire(const_cast<void*>(static_cast<const void*>(p)))
#define TOLVEK_SYNC_RELEASE(p) __tsan_release(const_cast<void*>(static_cast<const void*>(p)))
#else
#define TOLVEK_SYNC_ACQUIRE(p) ((void)0)
#define TOLVEK_SYNC_RELEASE(p) ((void)0)
#endif
