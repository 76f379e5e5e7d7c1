#pragma once

#include "sync/websocket_client/websocket_client.hpp"

#include <memory>

// The TLS WebSocket transport of the Sync link: resolve, connect, TLS 1.2
// handshake (server name indication, chain and host name verified against the
// platform's default trust anchors), WebSocket upgrade, then a read loop and
// a write queue, all on an I/O thread of its own.
//
// Always owned through shared ownership: every pending operation but the
// name look-up holds a reference. The owner calls blocking_stop() before
// letting go. A client destroyed without it reports nothing more: its I/O
// thread is joined, or, when the last reference goes on the I/O thread
// itself, left to end by itself.
//
// Threads: start(), send(), is_connected() and blocking_stop() are called on
// the owner's thread; everything else, the callbacks included, runs on the
// I/O thread. The Beast and Asio state lives in the source file.
class SSLWebsocketClient final : public WebsocketClient, public std::enable_shared_from_this<SSLWebsocketClient> {
public:
	explicit SSLWebsocketClient(const WebsocketClient::Options &p_options);
	~SSLWebsocketClient() override;
	SSLWebsocketClient(const SSLWebsocketClient &) = delete;
	SSLWebsocketClient &operator=(const SSLWebsocketClient &) = delete;

	void start() override;
	bool is_connected() const override;
	void blocking_stop() override;
	void send(const std::string_view &p_bytes) override;

	struct State;
	class KeepAlive;

private:
	std::unique_ptr<State> state_;
};
