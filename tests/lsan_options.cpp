// Compiled into every test executable: it runs with the suite's
// LeakSanitizer suppressions whether ctest starts it or a developer does, and
// so do the programs it starts (the host, the peer processes), which inherit
// the environment.

#include <cstdlib>

extern "C" const char *__lsan_default_options();

extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_options() {
	return "suppressions=" QV_LSAN_SUPPRESSIONS;
}

namespace {

// Before main, so before any test starts a program; an LSAN_OPTIONS of the
// caller's own wins.
const bool children_suppress = [] { return ::setenv("LSAN_OPTIONS", "suppressions=" QV_LSAN_SUPPRESSIONS, 0) == 0; }();

} // namespace
