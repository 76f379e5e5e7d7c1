/*
 * Gives tests loopback TCP endpoints that misbehave on purpose. Both classes hold a bound socket
 * for their whole lifetime, which keeps the port reserved, and ask the kernel for its number when
 * needed.
 */
#include "loopback_ports.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv_sync_test {

namespace {

// The port in the address stays zero, so the kernel picks a free one.
int bound_loopback_socket() {
	const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
		ADD_FAILURE() << "cannot bind a loopback port";
	}
	return fd;
}

std::uint16_t port_of(int p_fd) {
	sockaddr_in address{};
	socklen_t length = sizeof(address);
	::getsockname(p_fd, reinterpret_cast<sockaddr *>(&address), &length);
	return ntohs(address.sin_port);
}

// On a listening socket, readable means that a connection is waiting to be accepted.
bool readable_within(int p_fd, std::chrono::milliseconds p_timeout) {
	pollfd ready{ p_fd, POLLIN, 0 };
	return ::poll(&ready, 1, static_cast<int>(p_timeout.count())) == 1;
}

} // namespace

ClosedPort::ClosedPort() :
		fd_(bound_loopback_socket()) {}

ClosedPort::~ClosedPort() {
	::close(fd_);
}

std::uint16_t ClosedPort::port() const {
	return port_of(fd_);
}

SilentListener::SilentListener() :
		listen_fd_(bound_loopback_socket()) {
	if (::listen(listen_fd_, 1) != 0) {
		ADD_FAILURE() << "cannot listen on a loopback port";
	}
}

SilentListener::~SilentListener() {
	drop_connection();
	::close(listen_fd_);
}

std::uint16_t SilentListener::port() const {
	return port_of(listen_fd_);
}

// The first call accepts the connection and later calls reuse it. Each of the two waits gets the
// full timeout, so 100 ms can become nearly 200.
bool SilentListener::wait_client_bytes(std::chrono::milliseconds p_timeout) {
	if (connection_fd_ < 0) {
		if (!readable_within(listen_fd_, p_timeout)) {
			return false;
		}
		connection_fd_ = ::accept(listen_fd_, nullptr, nullptr);
	}
	return connection_fd_ >= 0 && readable_within(connection_fd_, p_timeout);
}

void SilentListener::drop_connection() {
	if (connection_fd_ >= 0) {
		::close(connection_fd_);
		// Marks the connection as gone, so the destructor does not close it twice.
		connection_fd_ = -1;
	}
}

} // namespace qv_sync_test
