#pragma once

#include <chrono>
#include <cstdint>

namespace qv_sync_test {

// A port bound on loopback but not listening: a connection there is refused.
class ClosedPort {
	int fd_ = -1;

public:
	ClosedPort();
	~ClosedPort();
	ClosedPort(const ClosedPort &) = delete;
	ClosedPort &operator=(const ClosedPort &) = delete;
	std::uint16_t port() const;
};

// A port on loopback that accepts one connection and never answers it: a
// client's TLS handshake waits until the connection is dropped.
class SilentListener {
	int listen_fd_ = -1;
	int connection_fd_ = -1;

public:
	SilentListener();
	~SilentListener();
	SilentListener(const SilentListener &) = delete;
	SilentListener &operator=(const SilentListener &) = delete;
	std::uint16_t port() const;
	// Accepts the connection and waits until its first bytes (the client's
	// first handshake message) have arrived; false when they did not in time.
	bool wait_client_bytes(std::chrono::milliseconds p_timeout);
	// Closes the accepted connection.
	void drop_connection();
};

} // namespace qv_sync_test
