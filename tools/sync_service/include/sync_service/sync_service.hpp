#pragma once

#include "sync_service/sync_lobby.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv_sync_service {

// Faults a new connection can be given instead of the normal service.
enum class Fault {
	NONE,
	// Accept TCP, never start the TLS handshake.
	STALL_TLS_HANDSHAKE,
	// Finish TLS, never answer the WebSocket upgrade.
	STALL_UPGRADE,
	// Close the WebSocket (code 1001, going away) right after the upgrade.
	CLOSE_AFTER_UPGRADE,
	// Before the welcome: an 11-byte binary message that is no Sync message.
	INVALID_BUFFER,
	// Before the welcome: a text message.
	TEXT_FRAME,
	// Before the welcome: a binary message of 16 MiB and one byte.
	OVERSIZED_MESSAGE,
	// Reset the TCP connection as soon as the client's first message begins
	// to arrive: a long message is still on its way.
	RESET_DURING_MESSAGE,
};

struct ServiceOptions {
	std::filesystem::path certificate_chain;
	std::filesystem::path private_key;
	// The port on 127.0.0.1; 0 lets the system choose one.
	std::uint16_t port = 0;
	// The version text of the welcome message.
	std::string sync_version = "20240213";
	std::size_t room_capacity = 4;
	// The service stops by itself this long after start().
	std::chrono::milliseconds lifetime{ 60000 };
	// Keep a copy of every received message (the benchmark turns this off).
	bool record_messages = true;
};

// One message as the service received it.
struct ReceivedMessage {
	ConnectionId connection = 0;
	// The sender's player id when the message arrived, 0 before authentication.
	std::int64_t player_id = 0;
	bool binary = true;
	// Verified as a flatsync::SyncMessage.
	bool valid = false;
	// Its message type, 0 when not valid.
	std::uint8_t type = 0;
	std::vector<std::uint8_t> bytes;
};

// How a connection ended, as the service saw it.
struct ClosedConnection {
	ConnectionId connection = 0;
	std::int64_t player_id = 0;
	// The peer's close frame: its code, 0 when none came.
	std::uint16_t close_code = 0;
	bool close_frame_received = false;
};

// The WebSocket upgrade request of one connection, with what TLS negotiated.
struct UpgradeRequest {
	ConnectionId connection = 0;
	std::string target;
	std::string host;
	std::string user_agent;
	// The server name the client indicated, empty when none.
	std::string server_name;
	// OpenSSL's protocol version number (TLS1_2_VERSION is 0x0303).
	int tls_version = 0;
	bool offered_compression = false;
};

// A stand-in Sync service: a TLS WebSocket server on 127.0.0.1 (port chosen by
// the system) speaking flatsync, with the rooms of Lobby. One I/O thread runs
// every connection and the lobby; the rest of the interface may be called from
// any thread. It stops by itself after ServiceOptions::lifetime.
class SyncService {
public:
	// Runs on the service's thread for every received message, before the
	// lobby sees it. Returning true keeps the lobby from handling it.
	using MessageHook = std::function<bool(const ReceivedMessage &)>;

	explicit SyncService(ServiceOptions p_options);
	~SyncService();
	SyncService(const SyncService &) = delete;
	SyncService &operator=(const SyncService &) = delete;

	// Listens and starts the I/O thread. False (and nothing running) when the
	// certificates cannot be loaded or the socket cannot listen.
	bool start();
	// Closes every connection and joins the I/O thread. Idempotent.
	void stop();
	bool is_running() const;
	// Blocks until the service has stopped or the time is up.
	bool wait_until_stopped(std::chrono::milliseconds p_timeout) const;
	std::uint16_t port() const;

	// Applies to the connections accepted from now on.
	void set_fault(Fault p_fault);
	void set_message_hook(MessageHook p_hook);

	// Scripted traffic, carried out on the service's thread.
	void send(ConnectionId p_connection, std::vector<std::uint8_t> p_bytes, bool p_binary = true);
	void send_to_player(std::int64_t p_player_id, std::vector<std::uint8_t> p_bytes);
	void close(ConnectionId p_connection, std::uint16_t p_code);

	// What happened so far.
	std::vector<ReceivedMessage> received() const;
	std::vector<ReceivedMessage> received_from(std::int64_t p_player_id) const;
	std::vector<ClosedConnection> closed() const;
	std::size_t accepted_count() const;
	// Connections whose WebSocket upgrade succeeded.
	std::size_t upgraded_count() const;
	std::vector<UpgradeRequest> upgrade_requests() const;
	// Blocks until the predicate holds or the time is up; the predicate is
	// checked under the service's lock each time something happens, so it
	// must only read through the arguments it is given.
	bool wait_for(const std::function<bool(const std::vector<ReceivedMessage> &, const std::vector<ClosedConnection> &)> &p_predicate,
			std::chrono::milliseconds p_timeout) const;
	bool wait_for_received(std::size_t p_count, std::chrono::milliseconds p_timeout) const;
	bool wait_for_closed(std::size_t p_count, std::chrono::milliseconds p_timeout) const;

	// The lobby's state.
	std::optional<PlayerInfo> player(std::int64_t p_player_id) const;
	std::optional<RoomInfo> room(const std::string &p_key) const;
	std::optional<RoomInfo> room_of_player(std::int64_t p_player_id) const;

	struct State;

private:
	std::shared_ptr<State> state_;
};

} // namespace qv_sync_service
