/*
 * Implements a counting semaphore with Grand Central Dispatch on Apple platforms and POSIX
 * semaphores elsewhere. wait() blocks until it can take a unit, post() adds one, and the factory
 * builds whichever kind was compiled.
 */
#include "util/semaphore.hpp"

#include <algorithm>
#include <cerrno>

#if defined(__APPLE__)

AppleSemaphore::AppleSemaphore(int p_initial_count) :
		semaphore_(dispatch_semaphore_create(p_initial_count)) {}

AppleSemaphore::~AppleSemaphore() {
	dispatch_release(semaphore_);
}

void AppleSemaphore::wait() {
	dispatch_semaphore_wait(semaphore_, DISPATCH_TIME_FOREVER);
}

void AppleSemaphore::post() {
	dispatch_semaphore_signal(semaphore_);
}

std::unique_ptr<Semaphore> SemaphoreFactory::create_semaphore(int p_initial_count) {
	// Dispatch refuses a negative count and returns null, so -1 becomes 0.
	return std::make_unique<AppleSemaphore>(std::max(p_initial_count, 0));
}

#else

PosixSemaphore::PosixSemaphore(int p_initial_count) {
	// The 0 shares the semaphore between threads of this process only.
	sem_init(&semaphore_, 0, static_cast<unsigned>(p_initial_count));
}

PosixSemaphore::~PosixSemaphore() {
	sem_destroy(&semaphore_);
}

void PosixSemaphore::wait() {
	// A signal handler may interrupt the wait; it is not a unit.
	while (sem_wait(&semaphore_) != 0 && errno == EINTR) {
	}
}

void PosixSemaphore::post() {
	sem_post(&semaphore_);
}

std::unique_ptr<Semaphore> SemaphoreFactory::create_semaphore(int p_initial_count) {
	// Clamped before the constructor's unsigned cast, which would turn -1 into 4294967295.
	return std::make_unique<PosixSemaphore>(std::max(p_initial_count, 0));
}

#endif
