#pragma once

#include <oneapi/tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
#define QV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_THREAD_SANITIZER 1
#endif
#endif

// Message, voice and write-queue buffers come from oneTBB's scalable
// allocator. ThreadSanitizer cannot see that allocator's own synchronisation
// (it is not instrumented), so a block freed on one thread and handed out
// again on another would look like a race; builds for ThreadSanitizer take
// these buffers from the C heap, which it tracks.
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
