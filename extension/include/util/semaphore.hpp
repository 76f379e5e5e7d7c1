#pragma once

#include <memory>

#if defined(__APPLE__)
#include <dispatch/dispatch.h>
#else
#include <semaphore.h>
#endif

// A counting semaphore: wait and post may be called from any threads at once.
class Semaphore {
public:
	virtual ~Semaphore() = default;
	// Blocks until a unit is available, then takes it; no time-out.
	virtual void wait() = 0;
	// Makes one unit available, waking one waiting thread if there is one.
	virtual void post() = 0;
};

#if defined(__APPLE__)
class AppleSemaphore : public Semaphore {
	dispatch_semaphore_t semaphore_;

public:
	explicit AppleSemaphore(int p_initial_count);
	~AppleSemaphore() override;
	AppleSemaphore(const AppleSemaphore &) = delete;
	AppleSemaphore &operator=(const AppleSemaphore &) = delete;

	void wait() override;
	void post() override;
};
#else
// Over the POSIX unnamed semaphore.
class PosixSemaphore : public Semaphore {
	sem_t semaphore_;

public:
	explicit PosixSemaphore(int p_initial_count);
	~PosixSemaphore() override;
	PosixSemaphore(const PosixSemaphore &) = delete;
	PosixSemaphore &operator=(const PosixSemaphore &) = delete;

	void wait() override;
	void post() override;
};
#endif

class SemaphoreFactory {
public:
	// A negative count is taken as 0.
	static std::unique_ptr<Semaphore> create_semaphore(int p_initial_count);
};
