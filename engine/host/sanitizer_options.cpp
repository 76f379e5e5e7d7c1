// Under AddressSanitizer the host's leak checker does not track the dynamic
// thread-local blocks of the extension libraries it opens. GCC 12's sanitizer
// records such a block with bounds misread from the thread's block vector
// (a block from 0xe92 spanning 16 GiB) and crashes scanning it at exit,
// depending only on how the library is laid out. Options given in
// ASAN_OPTIONS still win.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options() {
	return "intercept_tls_get_addr=0";
}
#endif
