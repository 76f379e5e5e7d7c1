/*
 * Runs a TLS WebSocket server on the loopback address in one background thread and lets callers on
 * other threads steer and observe it. Starting loads the certificate, binds the port and launches
 * the thread, which accepts clients, keeps a session for each in a table and hands the lobby's
 * output to the session's write queue. Calls that touch sessions are posted to the I/O context,
 * while the lobby, the records and the fault are reached under one mutex, whose condition variable
 * wakes the waiting calls. Stopping posts the shutdown and joins the thread; a lifetime timer can
 * end the loop earlier.
 */
#include "sync_service/sync_service.hpp"

#include "sync_session.hpp"

#include "flatsync_generated.h"

#include "beast_warnings/beast_warnings.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace qv_sync_service {

// The lobby reads the options member, not the parameter, which has been moved from by then;
// options is declared before lobby and so is initialised first.
SyncService::State::State(ServiceOptions p_options) :
		options(std::move(p_options)),
		lobby(options.sync_version, options.room_capacity,
				[this](ConnectionId p_connection, std::vector<std::uint8_t> &&p_bytes) {
					// Called by the lobby on the I/O thread.
					queue_write(p_connection, std::move(p_bytes), true);
				}) {}

// Keeps one accept pending: the handler starts the next after setting up its session. An error or
// a shutdown ends the chain.
void SyncService::State::accept_next() {
	acceptor.async_accept(net::make_strand(ioc), [this](const beast::error_code &p_ec, tcp::socket p_socket) {
		if (stopping || p_ec) {
			return;
		}
		// The fault is copied at accept time, so set_fault acts on later connections and leaves
		// existing sessions as they are.
		Fault session_fault;
		{
			std::lock_guard lock(mutex);
			++accepted;
			session_fault = fault;
		}
		changed.notify_all();
		const ConnectionId id = next_connection++;
		auto session = std::make_shared<Session>(*this, id, std::move(p_socket), session_fault);
		// The table entry comes before start(), because a session told to stall its handshake
		// starts no operation and lives by this reference alone.
		sessions.emplace(id, session);
		session->start();
		accept_next();
	});
}

// Takes no lock, and must not: the lobby calls it through its send callback while the I/O thread
// already holds the mutex. An id without a session is dropped, 0 included, since ids start at 1.
void SyncService::State::queue_write(ConnectionId p_connection, std::vector<std::uint8_t> &&p_bytes, bool p_binary) {
	const auto it = sessions.find(p_connection);
	if (it != sessions.end()) {
		it->second->queue_write(std::move(p_bytes), p_binary);
	}
}

// A null record means the session ends without an entry in closed. The player's id is looked up
// before the lobby hears of the disconnect. The final erase drops the table's reference, while the
// calling handler keeps the session alive through its own.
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
	// Both the lifetime timer and stop() lead here, so a second call has to do nothing.
	if (stopping) {
		return;
	}
	// Set before the sockets close, so that a handler that still runs returns early and leaves the
	// emptied table alone.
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

// The thread must be joined before the state goes: destroying a joinable std::thread terminates
// the program.
SyncService::~SyncService() {
	stop();
}

bool SyncService::start() {
	State &state = *state_;
	// A thread that ended by its lifetime stays joinable until stop(), so start() returns false
	// then too.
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
	// With port 0 in the options the system picks a free port; reading it back from the acceptor
	// gives port() the real number.
	state.port = state.acceptor.local_endpoint().port();
	{
		// Set before the thread exists, so that wait_until_stopped() right after start() does not
		// take the service for stopped, and the thread's own false cannot be overwritten.
		std::lock_guard lock(state.mutex);
		state.running = true;
	}
	state.lifetime_timer.expires_after(state.options.lifetime);
	// Cancelling the timer completes this wait with an error, which must not trigger a shutdown.
	state.lifetime_timer.async_wait([&state](const beast::error_code &p_ec) {
		if (!p_ec) {
			state.shut_down();
		}
	});
	// The timer wait and the first accept are pending before the thread calls run(), which returns
	// at once when it has no work.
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
	// Posted because the sessions and the stopping flag belong to the I/O thread. If the lifetime
	// has already ended the loop, this handler does not run and the join returns straight away.
	net::post(state.ioc, [&state] { state.shut_down(); });
	state.thread.join();
}

bool SyncService::is_running() const {
	std::lock_guard lock(state_->mutex);
	return state_->running;
}

// Returns false if the service still runs at the timeout, and true at once if it was never
// started.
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

void SyncService::send(ConnectionId p_connection, std::vector<std::uint8_t> p_bytes, bool p_binary) {
	net::post(state_->ioc, [state = state_.get(), p_connection, bytes = std::move(p_bytes), p_binary]() mutable {
		state->queue_write(p_connection, std::move(bytes), p_binary);
	});
}

void SyncService::send_to_player(std::int64_t p_player_id, std::vector<std::uint8_t> p_bytes) {
	net::post(state_->ioc, [state = state_.get(), p_player_id, bytes = std::move(p_bytes)]() mutable {
		// Stays 0 when no session belongs to the player, and queue_write then drops the bytes.
		ConnectionId connection = 0;
		{
			std::lock_guard lock(state->mutex);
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

// Returns a copy made under the lock, so the caller can go through it while the I/O thread
// appends.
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

// The predicate runs with the mutex held, so it must not call functions of this service that lock
// it, such as received(). It is tested at once and after each wake-up; false means it still failed
// at the timeout.
bool SyncService::wait_for(
		const std::function<bool(const std::vector<ReceivedMessage> &, const std::vector<ClosedConnection> &)> &p_predicate,
		std::chrono::milliseconds p_timeout) const {
	std::unique_lock lock(state_->mutex);
	return state_->changed.wait_for(lock, p_timeout, [&] { return p_predicate(state_->received, state_->closed); });
}

// Counts all messages recorded so far, not new ones: with 3 already there, waiting for 3 returns
// at once. It depends on record_messages, without which nothing is added.
bool SyncService::wait_for_received(std::size_t p_count, std::chrono::milliseconds p_timeout) const {
	return wait_for([p_count](const auto &p_received, const auto &) { return p_received.size() >= p_count; }, p_timeout);
}

bool SyncService::wait_for_closed(std::size_t p_count, std::chrono::milliseconds p_timeout) const {
	return wait_for([p_count](const auto &, const auto &p_closed) { return p_closed.size() >= p_count; }, p_timeout);
}

// The I/O thread changes the lobby under this same mutex, so this and the two room queries take it
// and return values instead of references.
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
