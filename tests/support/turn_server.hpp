#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv_test {

// A coturn relay on 127.0.0.1 for one test: long-term credentials made for the
// run, loopback peers allowed, UDP only (no TLS, DTLS, TCP or CLI), logging
// verbosely into the given folder. It answers STUN binding requests on the
// same port, so it also serves as the STUN server.
//
// The listening port and the relay port range are picked at random and
// checked free, so that tests running in parallel do not collide.
class TurnServer {
	std::filesystem::path folder_;
	std::string host_ = "127.0.0.1";
	std::string realm_ = "quornvale.test";
	std::string username_;
	std::string password_;
	uint16_t port_ = 0;
	pid_t pid_ = -1;

	bool launch(uint16_t p_port, std::string *r_error);
	bool wait_ready() const;

public:
	// Relay ports per server, above the listening port.
	static constexpr uint16_t RELAY_PORTS = 31;
	// A relay ends by itself after this long, even if nothing stops it.
	static constexpr int MAX_LIFETIME_SECONDS = 600;

	explicit TurnServer(std::filesystem::path p_folder);
	~TurnServer();
	TurnServer(const TurnServer &) = delete;
	TurnServer &operator=(const TurnServer &) = delete;

	// Starts the relay and waits until it answers a STUN binding request
	// (a few seconds at most). False with a reason when it does not.
	bool start(std::string *r_error = nullptr);
	// The same on a listening port of the caller's choice (the relay ports
	// are the ones above it), as in a network namespace of the test's own.
	bool start_on(uint16_t p_port, std::string *r_error = nullptr);
	// SIGTERM, then SIGKILL if it has not ended within two seconds.
	void stop();
	bool is_running() const { return pid_ > 0; }

	const std::string &host() const { return host_; }
	uint16_t port() const { return port_; }
	const std::string &realm() const { return realm_; }
	const std::string &username() const { return username_; }
	const std::string &password() const { return password_; }

	std::filesystem::path log_path() const { return folder_ / "turnserver.log"; }
	std::string log_text() const;
	// How many allocations the relay has granted so far.
	size_t allocation_count() const;
	// Packets that reached the relay's allocations from their peers, summed
	// over the sessions whose usage the relay has logged so far: it logs a
	// session's usage when the session closes, about a second after its
	// client released it.
	uint64_t relayed_packet_count() const;
};

} // namespace qv_test
