// One client connection of the stand-in service: its TLS handshake, the
// WebSocket upgrade, the messages it reads for the lobby and the writes
// queued to it, and the faults a test asks of it.
#include "sync_session.hpp"

#include "flatsync_generated.h"

#include "beast_warnings/beast_warnings.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <openssl/ssl.h>

#include <chrono>
#include <mutex>
#include <string>
#include <utility>

namespace qv_sync_service {

namespace {

constexpr std::chrono::seconds TLS_HANDSHAKE_LIMIT{ 30 };
// 16 * 1024 * 1024 + 1 = 16777217, one byte past 16 MiB.
constexpr std::size_t OVERSIZED_MESSAGE_BYTES = 16u * 1024u * 1024u + 1u;

} // namespace

Session::Session(SyncService::State &p_service, ConnectionId p_id, tcp::socket &&p_socket, Fault p_fault) :
		service_(p_service), id_(p_id), ws_(std::move(p_socket), p_service.ssl_context), fault_(p_fault) {}

// Separate from the constructor because shared_from_this() needs a shared_ptr that already owns
// the session.
void Session::start() {
	beast::error_code ignored;
	beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
	if (fault_ == Fault::STALL_TLS_HANDSHAKE) {
		return; // held open by the service's table until it stops
	}
	// A client that goes silent fails the handshake after this limit, and on_tls_handshake then
	// ends the session.
	beast::get_lowest_layer(ws_).expires_after(TLS_HANDSHAKE_LIMIT);
	ws_.next_layer().async_handshake(ssl::stream_base::server,
			[self = shared_from_this()](const beast::error_code &p_ec) { self->on_tls_handshake(p_ec); });
}

// A WebSocket stream takes one write at a time. Of three messages queued in a row, the first
// starts the write and the others wait for on_write to send them. Before the upgrade and after the
// end, messages are dropped.
void Session::queue_write(std::vector<std::uint8_t> &&p_bytes, bool p_binary) {
	if (!open_) {
		return;
	}
	queue_.push_back(Outgoing{ std::move(p_bytes), p_binary });
	if (queue_.size() == 1) {
		write_front();
	}
}

void Session::close(std::uint16_t p_code) {
	if (!open_) {
		return;
	}
	// The handler does nothing, as the pending read ends with an error and on_read records the
	// close.
	ws_.async_close(websocket::close_reason(p_code), [self = shared_from_this()](const beast::error_code &) {});
}

// Closes the TCP socket without a WebSocket close frame; pending operations complete with an
// error.
void Session::shut_down() {
	open_ = false;
	beast::get_lowest_layer(ws_).close();
}

void Session::on_tls_handshake(const beast::error_code &p_error) {
	if (service_.stopping) {
		return;
	}
	if (p_error) {
		// No WebSocket was open yet, so there is no close to record.
		service_.session_ended(id_, nullptr);
		return;
	}
	// The TCP stream's deadline must be off before the WebSocket stream applies its own timeouts,
	// set ahead of async_accept.
	beast::get_lowest_layer(ws_).expires_never();
	if (fault_ == Fault::STALL_UPGRADE) {
		return;
	}
	// The request is read here instead of by async_accept, so that its target and headers can be
	// recorded before it is passed on.
	http::async_read(ws_.next_layer(), buffer_, request_,
			[self = shared_from_this()](const beast::error_code &p_ec, std::size_t) { self->on_upgrade_request(p_ec); });
}

void Session::on_upgrade_request(const beast::error_code &p_error) {
	if (service_.stopping) {
		return;
	}
	if (p_error) {
		service_.session_ended(id_, nullptr);
		return;
	}
	UpgradeRequest record;
	record.connection = id_;
	record.target = std::string(request_.target());
	record.host = std::string(request_[http::field::host]);
	record.user_agent = std::string(request_[http::field::user_agent]);
	record.offered_compression = request_.find(http::field::sec_websocket_extensions) != request_.end();
	SSL *ssl_handle = ws_.next_layer().native_handle();
	// Null when the client named no server in its handshake, and a std::string must not be built
	// from null.
	const char *server_name = SSL_get_servername(ssl_handle, TLSEXT_NAMETYPE_host_name);
	record.server_name = server_name != nullptr ? server_name : "";
	record.tls_version = SSL_version(ssl_handle);
	{
		std::lock_guard lock(service_.mutex);
		service_.upgrades.push_back(std::move(record));
	}
	ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
	ws_.async_accept(request_, [self = shared_from_this()](const beast::error_code &p_ec) { self->on_accept(p_ec); });
}

void Session::on_accept(const beast::error_code &p_error) {
	if (service_.stopping) {
		return;
	}
	if (p_error) {
		service_.session_ended(id_, nullptr);
		return;
	}
	// Must precede the switch, since close() and queue_write() do nothing while this is false.
	open_ = true;
	{
		std::lock_guard lock(service_.mutex);
		++service_.upgraded;
	}
	service_.changed.notify_all();
	switch (fault_) {
		case Fault::CLOSE_AFTER_UPGRADE:
			close(static_cast<std::uint16_t>(websocket::close_code::going_away));
			// Reading goes on so that the client's answer to the close is seen and the session
			// ends through on_read.
			read_next();
			return;
		case Fault::INVALID_BUFFER:
			queue_write(std::vector<std::uint8_t>(11, 0xab), true);
			break;
		case Fault::TEXT_FRAME:
			queue_write(std::vector<std::uint8_t>{ 'h', 'e', 'l', 'l', 'o' }, false);
			break;
		case Fault::OVERSIZED_MESSAGE:
			queue_write(std::vector<std::uint8_t>(OVERSIZED_MESSAGE_BYTES, 0), true);
			break;
		default:
			break;
	}
	{
		// The lobby hears of the connection after a fault's message is queued, so that message
		// goes out ahead of the lobby's own.
		std::lock_guard lock(service_.mutex);
		service_.lobby.connected(id_);
	}
	if (fault_ == Fault::RESET_DURING_MESSAGE) {
		reset_on_first_bytes();
		return;
	}
	read_next();
}

void Session::reset_on_first_bytes() {
	// Asks for at most one byte, enough to know that a message has begun.
	ws_.async_read_some(buffer_, 1, [self = shared_from_this()](const beast::error_code &p_ec, std::size_t) {
		if (self->service_.stopping) {
			return;
		}
		if (!p_ec) {
			// Closed with a zero linger time, the socket sends a reset and
			// drops what it has not read.
			beast::error_code ignored;
			beast::get_lowest_layer(self->ws_).socket().set_option(net::socket_base::linger(true, 0), ignored);
			self->shut_down();
		}
		self->service_.session_ended(self->id_, nullptr);
	});
}

void Session::read_next() {
	ws_.async_read(buffer_, [self = shared_from_this()](const beast::error_code &p_ec, std::size_t) {
		self->on_read(p_ec);
	});
}

void Session::on_read(const beast::error_code &p_error) {
	if (service_.stopping) {
		return;
	}
	if (p_error) {
		open_ = false;
		ClosedConnection record;
		record.connection = id_;
		// The peer's close frame is kept even when the teardown after it fails.
		record.close_code = static_cast<std::uint16_t>(ws_.reason().code);
		// A close code counts even under another error: code 1000 with a failed teardown gives
		// true, while code 0 with a plain connection error gives false.
		record.close_frame_received = p_error == websocket::error::closed || record.close_code != 0;
		service_.session_ended(id_, &record);
		return;
	}
	ReceivedMessage message;
	message.connection = id_;
	message.binary = ws_.got_binary();
	const auto data = buffer_.cdata();
	const auto *bytes = static_cast<const std::uint8_t *>(data.data());
	message.bytes.assign(bytes, bytes + data.size());
	// The next read appends to the buffer, so without this the old message would be delivered
	// again in front of the new one.
	buffer_.consume(buffer_.size());
	const flatsync::SyncMessage *root = nullptr;
	if (message.binary) {
		flatbuffers::Verifier verifier(message.bytes.data(), message.bytes.size());
		// Text and malformed messages leave root null: they can be recorded, but do not reach the
		// lobby.
		if (flatsync::VerifySyncMessageBuffer(verifier)) {
			root = flatsync::GetSyncMessage(message.bytes.data());
			message.valid = true;
			message.type = static_cast<std::uint8_t>(root->message_type());
		}
	}
	// The hook is copied under the lock and called without it, so it may use the service's locking
	// functions. Returning true keeps the message from the lobby, though not from the record.
	SyncService::MessageHook hook;
	{
		std::lock_guard lock(service_.mutex);
		message.player_id = service_.lobby.player_of(id_);
		hook = service_.hook;
	}
	const bool consumed = hook && hook(message);
	{
		std::lock_guard lock(service_.mutex);
		if (!consumed && root != nullptr) {
			// root points into message.bytes, so the message is moved into the record after the
			// lobby has read it.
			service_.lobby.received(id_, *root);
		}
		if (service_.options.record_messages) {
			service_.received.push_back(std::move(message));
		}
	}
	service_.changed.notify_all();
	// The next read starts once this message is handled, which keeps a client's messages in order.
	read_next();
}

void Session::write_front() {
	// async_write does not copy the bytes, so the front entry must stay in place until on_write
	// pops it. Appending to a deque leaves references to its elements valid.
	const Outgoing &front = queue_.front();
	ws_.binary(front.binary);
	ws_.async_write(net::buffer(front.bytes), [self = shared_from_this()](const beast::error_code &p_ec, std::size_t) {
		self->on_write(p_ec);
	});
}

void Session::on_write(const beast::error_code &p_error) {
	if (service_.stopping) {
		return;
	}
	if (p_error) {
		queue_.clear(); // the read fails too and ends the session
		return;
	}
	queue_.pop_front();
	if (!queue_.empty()) {
		write_front();
	}
}

} // namespace qv_sync_service
