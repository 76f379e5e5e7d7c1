/*
 * Gives the calling thread its own network and mount namespaces, binds a UDP socket to the name
 * server's port there and mounts a resolver configuration that points to it. The other methods
 * work on the socket that enter() leaves in fd_, so enter() must have succeeded first. Queries
 * collect in the socket's buffer: wait_query() notices them without taking them, refuse_waiting()
 * takes and answers them.
 */
#include "silent_name_server.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace qv_sync_test {

namespace {

// The resolver's longest wait for an answer, one try.
constexpr const char *RESOLV_CONF = "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";

constexpr std::size_t DNS_HEADER_BYTES = 12;
constexpr std::uint8_t DNS_RESPONSE_FLAG = 0x80;
constexpr std::uint8_t DNS_RCODE_MASK = 0x0f;
constexpr std::uint8_t DNS_RCODE_REFUSED = 5;

// Reads errno, so it must run before another call can overwrite it.
std::string failed(const char *p_what) {
	return std::string(p_what) + ": " + std::strerror(errno);
}

// Loopback starts down in a new network namespace. The flags are read first so that IFF_UP is
// added to those already set.
bool bring_loopback_up(int p_fd) {
	ifreq request{};
	std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
	if (::ioctl(p_fd, SIOCGIFFLAGS, &request) != 0) {
		return false;
	}
	request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
	return ::ioctl(p_fd, SIOCSIFFLAGS, &request) == 0;
}

} // namespace

SilentNameServer::~SilentNameServer() {
	if (mounted_) {
		::umount2("/etc/resolv.conf", MNT_DETACH);
	}
	if (fd_ >= 0) {
		::close(fd_);
	}
}

bool SilentNameServer::enter(std::string &r_reason) {
	// Nothing here moves the thread back: when a later step fails, it stays in the new namespaces.
	if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
		r_reason = failed("no namespaces of our own");
		return false;
	}
	// Nothing mounted here may reach the system's namespace.
	if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
		r_reason = failed("cannot make the mounts private");
		return false;
	}
	// Created after unshare, since a socket belongs to the network namespace it was opened in.
	fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
	if (fd_ < 0 || !bring_loopback_up(fd_)) {
		r_reason = failed("cannot bring loopback up");
		return false;
	}
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(53);
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
		r_reason = failed("cannot bind the name server's port");
		return false;
	}
	const std::string conf = folder_.write("resolv.conf", RESOLV_CONF);
	if (::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
		r_reason = failed("cannot mount the resolver's configuration");
		return false;
	}
	// Set only once the mount has succeeded, so the destructor never unmounts a file this object
	// did not cover.
	mounted_ = true;
	return true;
}

bool SilentNameServer::wait_query(std::chrono::milliseconds p_timeout) const {
	pollfd ready{ fd_, POLLIN, 0 };
	// A time-out (0) and a poll error (-1) both read as no query.
	return ::poll(&ready, 1, static_cast<int>(p_timeout.count())) == 1;
}

void SilentNameServer::refuse_waiting() const {
	std::array<std::uint8_t, 1500> query{};
	sockaddr_in from{};
	socklen_t from_length = sizeof(from);
	// MSG_DONTWAIT ends the loop once the buffer is empty. recvfrom overwrites the address length,
	// so it is reset before each call.
	for (ssize_t size; (size = ::recvfrom(fd_, query.data(), query.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &from_length)) >= 0;
			from_length = sizeof(from)) {
		if (static_cast<std::size_t>(size) < DNS_HEADER_BYTES) {
			continue;
		}
		// The query itself, marked as a response with the code "refused".
		query[2] = static_cast<std::uint8_t>(query[2] | DNS_RESPONSE_FLAG);
		// Replaces only the low four bits, which hold the response code: 0x20 becomes 0x25.
		query[3] = static_cast<std::uint8_t>((query[3] & ~DNS_RCODE_MASK) | DNS_RCODE_REFUSED);
		::sendto(fd_, query.data(), static_cast<std::size_t>(size), 0, reinterpret_cast<sockaddr *>(&from), from_length);
	}
}

} // namespace qv_sync_test
