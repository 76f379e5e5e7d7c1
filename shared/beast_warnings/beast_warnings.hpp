#pragma once

// Included by the source files that use Boost.Beast and Boost.Asio, before
// their Boost headers; the warnings stay off for the rest of the file.
//
// At -O2, GCC 12 reports possible null dereferences inside Asio's and the
// standard library's inlined code (strand comparisons, shared pointers); the
// warning is off so that those false alarms do not break the build.
#pragma GCC diagnostic ignored "-Wnull-dereference"
// Under ThreadSanitizer GCC also warns that Asio's reference counts use
// std::atomic_thread_fence, which the sanitizer does not model.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif
