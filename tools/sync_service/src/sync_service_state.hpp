#pragma once

// What the service's own files share: Boost's names and the service's state.
#include "sync_service/sync_service.hpp"

#include "beast_warnings/beast_warnings.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv_sync_service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

class Session;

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
	ConnectionId next_connection = 1;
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

} // namespace qv_sync_service
