#pragma once

#include <oneapi/tbb/cache_aligned_allocator.h>
#include <oneapi/tbb/concurrent_queue.h>
#include <oneapi/tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_THREAD__)
#define QV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_THREAD_SANITIZER 1
#endif
#endif

// Message, voice and write-queue buffers come from oneTBB's scalable
// allocator, and the concurrent queues' pages from its cache-aligned one.
// ThreadSanitizer cannot see those allocators' own synchronisation (they are
// not instrumented), so a block freed on one thread and handed out again on
// another would look like a race; builds for ThreadSanitizer take these blocks
// from the C heap and the standard allocator, which it tracks.
inline void *scalable_buffer_allocate(size_t p_size) {
#if defined(QV_THREAD_SANITIZER)
	return std::malloc(p_size);
#else
	return scalable_malloc(p_size);
#endif
}

inline void scalable_buffer_free(void *p_block) {
#if defined(QV_THREAD_SANITIZER)
	std::free(p_block);
#else
	scalable_free(p_block);
#endif
}

#if defined(QV_THREAD_SANITIZER)
template <typename T>
using QueueAllocator = std::allocator<T>;
#else
template <typename T>
using QueueAllocator = tbb::cache_aligned_allocator<T>;
#endif

// An unbounded lock-free queue (oneTBB's concurrent_queue).
template <typename T>
using ConcurrentQueue = tbb::concurrent_queue<T, QueueAllocator<T>>;
