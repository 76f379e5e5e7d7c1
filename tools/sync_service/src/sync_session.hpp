/*
 * Declares the object that carries one client from the TLS handshake through the WebSocket upgrade
 * to the exchange of messages, each completion handler starting the next step. Reads and writes
 * run side by side once the upgrade is done.
 */
#pragma once

#include "sync_service_state.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace qv_sync_service {

// One client connection, owned by the service's table and by its pending
// operations. Runs on the service's I/O thread only.
class Session : public std::enable_shared_from_this<Session> {
public:
	Session(SyncService::State &p_service, ConnectionId p_id, tcp::socket &&p_socket, Fault p_fault);
	void start();
	void queue_write(std::vector<std::uint8_t> &&p_bytes, bool p_binary);
	void close(std::uint16_t p_code);
	void shut_down();

private:
	struct Outgoing {
		std::vector<std::uint8_t> bytes;
		bool binary = true;
	};

	SyncService::State &service_;
	ConnectionId id_;
	// TCP inside TLS inside WebSocket: next_layer() gives the TLS stream, get_lowest_layer() the
	// TCP one.
	websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
	beast::flat_buffer buffer_;
	http::request<http::string_body> request_;
	// The front entry is the one being written.
	std::deque<Outgoing> queue_;
	Fault fault_;
	bool open_ = false;

	void on_tls_handshake(const beast::error_code &p_error);
	void on_upgrade_request(const beast::error_code &p_error);
	void on_accept(const beast::error_code &p_error);
	void reset_on_first_bytes();
	void read_next();
	void on_read(const beast::error_code &p_error);
	void write_front();
	void on_write(const beast::error_code &p_error);
};

} // namespace qv_sync_service
