#include "sync_service/sync_service.hpp"

#include "flatsync_generated.h"

#include "beast_warnings/beast_warnings.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace qv_sync_service {

namespace {

constexpr std::chrono::seconds TLS_HANDSHAKE_LIMIT{ 30 };
constexpr std::size_t OVERSIZED_MESSAGE_BYTES = 16u * 1024u * 1024u + 1u;

} // namespace

class Session;

// Must stay at one address, because the lobby callback and the handlers capture it. Declaration
// order matters as well: options comes before lobby, whose construction reads it.
struct SyncService::State {
	ServiceOptions options;
	// Declared before the I/O context, so that it outlives the sessions' TLS
	// streams that the context's pending handlers still hold when it goes.
	ssl::context ssl_context{ ssl::context::tls_server };
	net::io_context ioc;
	tcp::acceptor acceptor{ ioc };
	net::steady_timer lifetime_timer{ ioc };
	std::thread thread;
	std::atomic<std::uint16_t> port{ 0 };

	// I/O thread only.
	std::map<ConnectionId, std::shared_ptr<Session>> sessions;
	// Starts at 1, so 0 never names a connection; send_to_player uses 0 for no match.
	ConnectionId next_connection = 1;
	// Set once by shut_down. Completion handlers that still run afterwards see it and return
	// before they touch the table or the lobby.
	bool stopping = false;

	// Shared between the I/O thread and the callers, under the mutex.
	mutable std::mutex mutex;
	mutable std::condition_variable changed;
	Lobby lobby;
	std::vector<ReceivedMessage> received;
	std::vector<ClosedConnection> closed;
	std::vector<UpgradeRequest> upgrades;
	std::size_t accepted = 0;
	std::size_t upgraded = 0;
	Fault fault = Fault::NONE;
	MessageHook hook;
	bool running = false;

	explicit State(ServiceOptions p_options);

	void accept_next();
	void queue_write(ConnectionId p_connection, std::vector<std::uint8_t> &&p_bytes, bool p_binary);
	void shut_down();
	void session_ended(ConnectionId p_connection, const ClosedConnection *p_record);
};

// One client connection, owned by the service's table and by its pending
// operations. Runs on the service's I/O thread only.
class Session : public std::enable_shared_from_this<Session> {
public:
	Session(SyncService::State &p_service, ConnectionId p_id, tcp::socket &&p_socket, Fault p_fault) :
			service_(p_service), id_(p_id), ws_(std::move(p_socket), p_service.ssl_context), fault_(p_fault) {}

	void start() {
		beast::error_code ignored;
		beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
		if (fault_ == Fault::STALL_TLS_HANDSHAKE) {
			return; // held open by the service's table until it stops
		}
		// A client that connects but sends no TLS data fails the handshake after 30 seconds, and
		// on_tls_handshake then drops the session.
		beast::get_lowest_layer(ws_).expires_after(TLS_HANDSHAKE_LIMIT);
		ws_.next_layer().async_handshake(ssl::stream_base::server,
				[self = shared_from_this()](const beast::error_code &p_ec) { self->on_tls_handshake(p_ec); });
	}

	// The stream allows one write at a time, so only the push that makes the size 1 starts a
	// write, and on_write starts the next. With A in flight, pushing B gives size 2, and B waits
	// until A is popped. Bytes for a session that is not open are dropped.
	void queue_write(std::vector<std::uint8_t> &&p_bytes, bool p_binary) {
		if (!open_) {
			return;
		}
		queue_.push_back(Outgoing{ std::move(p_bytes), p_binary });
		if (queue_.size() == 1) {
			write_front();
		}
	}

	// The result is ignored because the session's read fails once the connection closes, and
	// on_read then records the end and removes the session.
	void close(std::uint16_t p_code) {
		if (!open_) {
			return;
		}
		ws_.async_close(websocket::close_reason(p_code), [self = shared_from_this()](const beast::error_code &) {});
	}

	void shut_down() {
		open_ = false;
		beast::get_lowest_layer(ws_).close();
	}

private:
	struct Outgoing {
		std::vector<std::uint8_t> bytes;
		bool binary = true;
	};

	SyncService::State &service_;
	ConnectionId id_;
	websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
	beast::flat_buffer buffer_;
	http::request<http::string_body> request_;
	// The front entry is the one being written and stays here until on_write, because async_write
	// does not copy the bytes.
	std::deque<Outgoing> queue_;
	Fault fault_;
	bool open_ = false;

	void on_tls_handshake(const beast::error_code &p_error) {
		if (service_.stopping) {
			return;
		}
		if (p_error) {
			service_.session_ended(id_, nullptr);
			return;
		}
		// Without this the handshake deadline would run on into the upgrade and the websocket
		// phase, which gets its own timeouts in on_upgrade_request.
		beast::get_lowest_layer(ws_).expires_never();
		if (fault_ == Fault::STALL_UPGRADE) {
			return;
		}
		http::async_read(ws_.next_layer(), buffer_, request_,
				[self = shared_from_this()](const beast::error_code &p_ec, std::size_t) { self->on_upgrade_request(p_ec); });
	}

	// The request is read here, not by the websocket stream, so that it can be recorded first. One
	// that async_accept then refuses still appears in upgrades but is not counted in upgraded.
	void on_upgrade_request(const beast::error_code &p_error) {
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

	void on_accept(const beast::error_code &p_error) {
		if (service_.stopping) {
			return;
		}
		if (p_error) {
			service_.session_ended(id_, nullptr);
			return;
		}
		// Set before the switch, because close() and queue_write() do nothing while it is false.
		open_ = true;
		{
			std::lock_guard lock(service_.mutex);
			++service_.upgraded;
		}
		service_.changed.notify_all();
		// A fault message is queued before the lobby learns of the connection, so it goes out
		// ahead of whatever the lobby sends there.
		switch (fault_) {
			case Fault::CLOSE_AFTER_UPGRADE:
				close(static_cast<std::uint16_t>(websocket::close_code::going_away));
				// The read is still needed, as its failure is what ends the session in on_read.
				// The lobby is not told of this connection.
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
			std::lock_guard lock(service_.mutex);
			service_.lobby.connected(id_);
		}
		if (fault_ == Fault::RESET_DURING_MESSAGE) {
			reset_on_first_bytes();
			return;
		}
		read_next();
	}

	// Completes on the first payload byte instead of a whole message: of 1,000 bytes, 999 are
	// still undelivered when the connection is reset. The end is reported with a null record, so
	// it adds nothing to closed.
	void reset_on_first_bytes() {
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

	void read_next() {
		ws_.async_read(buffer_, [self = shared_from_this()](const beast::error_code &p_ec, std::size_t) {
			self->on_read(p_ec);
		});
	}

	void on_read(const beast::error_code &p_error) {
		if (service_.stopping) {
			return;
		}
		if (p_error) {
			open_ = false;
			ClosedConnection record;
			record.connection = id_;
			// The peer's close frame is kept even when the teardown after it fails.
			record.close_code = static_cast<std::uint16_t>(ws_.reason().code);
			// A client that closes with 1000 gives code 1000 and true; one whose connection drops
			// without a close frame gives 0 and false.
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
		buffer_.consume(buffer_.size());
		const flatsync::SyncMessage *root = nullptr;
		// Text frames and buffers that fail verification leave root null, so they can be recorded
		// but do not reach the lobby.
		if (message.binary) {
			flatbuffers::Verifier verifier(message.bytes.data(), message.bytes.size());
			if (flatsync::VerifySyncMessageBuffer(verifier)) {
				root = flatsync::GetSyncMessage(message.bytes.data());
				message.valid = true;
				message.type = static_cast<std::uint8_t>(root->message_type());
			}
		}
		SyncService::MessageHook hook;
		{
			std::lock_guard lock(service_.mutex);
			message.player_id = service_.lobby.player_of(id_);
			hook = service_.hook;
		}
		// Runs on the I/O thread without the mutex, so the hook may call getters such as
		// received(), but not stop(), which would join the thread to itself. Other connections
		// wait until it returns. True keeps the message from the lobby, not from the record.
		const bool consumed = hook && hook(message);
		{
			std::lock_guard lock(service_.mutex);
			// Lobby update and record share one lock, so a waiter that sees the message also sees
			// its effect on the lobby. root points into message.bytes, hence the move comes last.
			if (!consumed && root != nullptr) {
				service_.lobby.received(id_, *root);
			}
			if (service_.options.record_messages) {
				service_.received.push_back(std::move(message));
			}
		}
		service_.changed.notify_all();
		read_next();
	}

	// The binary flag is a setting of the stream, so it is set again for each entry. push_back on
	// a deque leaves references valid, so messages queued during the write do not disturb its
	// buffer.
	void write_front() {
		const Outgoing &front = queue_.front();
		ws_.binary(front.binary);
		ws_.async_write(net::buffer(front.bytes), [self = shared_from_this()](const beast::error_code &p_ec, std::size_t) {
			self->on_write(p_ec);
		});
	}

	void on_write(const beast::error_code &p_error) {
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
};

SyncService::State::State(ServiceOptions p_options) :
		options(std::move(p_options)),
		lobby(options.sync_version, options.room_capacity,
				[this](ConnectionId p_connection, std::vector<std::uint8_t> &&p_bytes) {
					// Called by the lobby on the I/O thread.
					queue_write(p_connection, std::move(p_bytes), true);
				}) {}

// Each accept handler starts the next accept, so one is pending at a time. The fault is copied at
// that moment, which is why set_fault affects only connections accepted later.
void SyncService::State::accept_next() {
	acceptor.async_accept(net::make_strand(ioc), [this](const beast::error_code &p_ec, tcp::socket p_socket) {
		if (stopping || p_ec) {
			return;
		}
		Fault session_fault;
		{
			std::lock_guard lock(mutex);
			++accepted;
			session_fault = fault;
		}
		changed.notify_all();
		const ConnectionId id = next_connection++;
		auto session = std::make_shared<Session>(*this, id, std::move(p_socket), session_fault);
		sessions.emplace(id, session);
		session->start();
		accept_next();
	});
}

// Must not take the mutex: the lobby calls back into it while session code holds that lock, which
// is not recursive. Bytes for an id without a session are dropped.
void SyncService::State::queue_write(ConnectionId p_connection, std::vector<std::uint8_t> &&p_bytes, bool p_binary) {
	const auto it = sessions.find(p_connection);
	if (it != sessions.end()) {
		it->second->queue_write(std::move(p_bytes), p_binary);
	}
}

// A null record means the end is not listed in closed(), as after a failed handshake. The player
// is looked up before the lobby is told, since the lobby may then forget it. Erasing drops only
// the table's reference; the running handler holds another, so the session outlives this call.
void SyncService::State::session_ended(ConnectionId p_connection, const ClosedConnection *p_record) {
	{
		std::lock_guard lock(mutex);
		if (p_record != nullptr) {
			ClosedConnection record = *p_record;
			record.player_id = lobby.player_of(p_connection);
			closed.push_back(record);
		}
		lobby.disconnected(p_connection);
	}
	changed.notify_all();
	sessions.erase(p_connection);
}

// Runs on the I/O thread: every socket is closed and the loop stops; handlers
// left in it are destroyed with the I/O context.
void SyncService::State::shut_down() {
	// Both the lifetime timer and stop() lead here, so a second call does nothing. Sessions cut
	// off below leave no entry in closed().
	if (stopping) {
		return;
	}
	stopping = true;
	beast::error_code ignored;
	acceptor.close(ignored);
	lifetime_timer.cancel();
	for (auto &entry : sessions) {
		entry.second->shut_down();
	}
	sessions.clear();
	ioc.stop();
}

SyncService::SyncService(ServiceOptions p_options) :
		state_(std::make_shared<State>(std::move(p_options))) {}

SyncService::~SyncService() {
	stop();
}

// Returns false while an earlier thread is still unjoined, even if its loop has ended, and when
// the certificate, key or port cannot be used.
bool SyncService::start() {
	State &state = *state_;
	if (state.thread.joinable()) {
		return false;
	}
	beast::error_code ec;
	SSL_CTX_set_min_proto_version(state.ssl_context.native_handle(), TLS1_2_VERSION);
	state.ssl_context.use_certificate_chain_file(state.options.certificate_chain.string(), ec);
	if (!ec) {
		state.ssl_context.use_private_key_file(state.options.private_key.string(), ssl::context::pem, ec);
	}
	if (ec) {
		return false;
	}
	const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), state.options.port);
	state.acceptor.open(endpoint.protocol(), ec);
	if (!ec) {
		state.acceptor.bind(endpoint, ec);
	}
	if (!ec) {
		state.acceptor.listen(net::socket_base::max_listen_connections, ec);
	}
	if (ec) {
		beast::error_code ignored;
		state.acceptor.close(ignored);
		return false;
	}
	// Read back from the socket, because with a configured port of 0 the system picks one.
	state.port = state.acceptor.local_endpoint().port();
	{
		std::lock_guard lock(state.mutex);
		// Set before the thread exists, so that wait_until_stopped() right after start() does not
		// take the service for a stopped one.
		state.running = true;
	}
	state.lifetime_timer.expires_after(state.options.lifetime);
	state.lifetime_timer.async_wait([&state](const beast::error_code &p_ec) {
		if (!p_ec) {
			state.shut_down();
		}
	});
	// The timer wait and the first accept are queued before run(), which would return at once if
	// it found no work.
	state.accept_next();
	state.thread = std::thread([&state] {
		state.ioc.run();
		{
			std::lock_guard lock(state.mutex);
			state.running = false;
		}
		state.changed.notify_all();
	});
	return true;
}

void SyncService::stop() {
	State &state = *state_;
	if (!state.thread.joinable()) {
		return;
	}
	// If the lifetime timer has already stopped the loop, this call does not run and join() only
	// waits for the thread to finish.
	net::post(state.ioc, [&state] { state.shut_down(); });
	state.thread.join();
}

bool SyncService::is_running() const {
	std::lock_guard lock(state_->mutex);
	return state_->running;
}

bool SyncService::wait_until_stopped(std::chrono::milliseconds p_timeout) const {
	std::unique_lock lock(state_->mutex);
	return state_->changed.wait_for(lock, p_timeout, [this] { return !state_->running; });
}

std::uint16_t SyncService::port() const {
	return state_->port;
}

void SyncService::set_fault(Fault p_fault) {
	std::lock_guard lock(state_->mutex);
	state_->fault = p_fault;
}

void SyncService::set_message_hook(MessageHook p_hook) {
	std::lock_guard lock(state_->mutex);
	state_->hook = std::move(p_hook);
}

// Posted because sessions belong to the I/O thread, so it returns before anything is written and
// reports no failure: an unknown or not yet upgraded connection loses the bytes.
void SyncService::send(ConnectionId p_connection, std::vector<std::uint8_t> p_bytes, bool p_binary) {
	net::post(state_->ioc, [state = state_.get(), p_connection, bytes = std::move(p_bytes), p_binary]() mutable {
		state->queue_write(p_connection, std::move(bytes), p_binary);
	});
}

void SyncService::send_to_player(std::int64_t p_player_id, std::vector<std::uint8_t> p_bytes) {
	net::post(state_->ioc, [state = state_.get(), p_player_id, bytes = std::move(p_bytes)]() mutable {
		ConnectionId connection = 0;
		{
			std::lock_guard lock(state->mutex);
			// The map is ordered by id, so if connections 3 and 7 have the same player, 3 gets the
			// message.
			for (const auto &entry : state->sessions) {
				if (state->lobby.player_of(entry.first) == p_player_id) {
					connection = entry.first;
					break;
				}
			}
		}
		state->queue_write(connection, std::move(bytes), true);
	});
}

void SyncService::close(ConnectionId p_connection, std::uint16_t p_code) {
	net::post(state_->ioc, [state = state_.get(), p_connection, p_code] {
		const auto it = state->sessions.find(p_connection);
		if (it != state->sessions.end()) {
			it->second->close(p_code);
		}
	});
}

std::vector<ReceivedMessage> SyncService::received() const {
	std::lock_guard lock(state_->mutex);
	return state_->received;
}

std::vector<ReceivedMessage> SyncService::received_from(std::int64_t p_player_id) const {
	std::lock_guard lock(state_->mutex);
	std::vector<ReceivedMessage> out;
	for (const auto &message : state_->received) {
		if (message.player_id == p_player_id) {
			out.push_back(message);
		}
	}
	return out;
}

std::vector<ClosedConnection> SyncService::closed() const {
	std::lock_guard lock(state_->mutex);
	return state_->closed;
}

// Counts TCP accepts, before TLS: a client that fails the handshake adds 1 here and 0 to
// upgraded_count().
std::size_t SyncService::accepted_count() const {
	std::lock_guard lock(state_->mutex);
	return state_->accepted;
}

std::vector<UpgradeRequest> SyncService::upgrade_requests() const {
	std::lock_guard lock(state_->mutex);
	return state_->upgrades;
}

std::size_t SyncService::upgraded_count() const {
	std::lock_guard lock(state_->mutex);
	return state_->upgraded;
}

// The predicate runs with the mutex held, so it must work from its arguments; calling received()
// or another locking method from it would deadlock. It is checked once before waiting, and on
// timeout its last value is returned.
bool SyncService::wait_for(
		const std::function<bool(const std::vector<ReceivedMessage> &, const std::vector<ClosedConnection> &)> &p_predicate,
		std::chrono::milliseconds p_timeout) const {
	std::unique_lock lock(state_->mutex);
	return state_->changed.wait_for(lock, p_timeout, [&] { return p_predicate(state_->received, state_->closed); });
}

// With record_messages off the list stays empty, so a count above 0 runs into the timeout.
bool SyncService::wait_for_received(std::size_t p_count, std::chrono::milliseconds p_timeout) const {
	return wait_for([p_count](const auto &p_received, const auto &) { return p_received.size() >= p_count; }, p_timeout);
}

bool SyncService::wait_for_closed(std::size_t p_count, std::chrono::milliseconds p_timeout) const {
	return wait_for([p_count](const auto &, const auto &p_closed) { return p_closed.size() >= p_count; }, p_timeout);
}

std::optional<PlayerInfo> SyncService::player(std::int64_t p_player_id) const {
	std::lock_guard lock(state_->mutex);
	return state_->lobby.player(p_player_id);
}

std::optional<RoomInfo> SyncService::room(const std::string &p_key) const {
	std::lock_guard lock(state_->mutex);
	return state_->lobby.room(p_key);
}

std::optional<RoomInfo> SyncService::room_of_player(std::int64_t p_player_id) const {
	std::lock_guard lock(state_->mutex);
	return state_->lobby.room_of_player(p_player_id);
}

} // namespace qv_sync_service
