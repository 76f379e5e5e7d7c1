#pragma once

#include "support/temp_dir.hpp"

#include <chrono>
#include <string>

namespace qv_sync_test {

// Network and mount namespaces of the calling thread's own (the threads it
// starts inherit them), whose only name server, 127.0.0.1 port 53, takes the
// queries and answers none until told to: a name look-up there hangs for
// the resolver's longest time-out. Loopback is the namespace's only
// interface, so no query leaves it.
class SilentNameServer {
public:
	SilentNameServer() = default;
	~SilentNameServer();
	SilentNameServer(const SilentNameServer &) = delete;
	SilentNameServer &operator=(const SilentNameServer &) = delete;

	// Moves the calling thread into the namespaces. False, with the reason,
	// when that is not permitted (it takes root).
	bool enter(std::string &r_reason);
	// A query is waiting.
	bool wait_query(std::chrono::milliseconds p_timeout) const;
	// Answers the waiting queries with "refused", so that their look-ups end
	// at once.
	void refuse_waiting() const;

private:
	qv_test::TempDir folder_{ "qv-resolv" };
	int fd_ = -1;
	// The configuration is mounted: the destructor takes it down, so that
	// the next test of the process, whose namespaces are copied from these,
	// can mount its own.
	bool mounted_ = false;
};

} // namespace qv_sync_test
