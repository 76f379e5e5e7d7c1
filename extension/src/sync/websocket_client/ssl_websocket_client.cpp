#include "sync/websocket_client/ssl_websocket_client.hpp"

#include "util/scalable_memory.hpp"

#include "beast_warnings/beast_warnings.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <new>
#include <thread>
#include <utility>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

constexpr std::chrono::seconds STEP_TIME_LIMIT{ 30 };
constexpr const char *USER_AGENT = "Boost.Beast/356 websocket-client-async-ssl";

constexpr const char *STEP_RESOLVE = "resolve";
constexpr const char *STEP_CONNECT = "connect";
constexpr const char *STEP_SSL_HANDSHAKE = "ssl_handshake";
constexpr const char *STEP_HANDSHAKE = "handshake";
constexpr const char *STEP_READ = "read";
constexpr const char *STEP_WRITE = "write";
constexpr const char *STEP_CLOSE = "close";

struct ScalableFree {
	void operator()(std::uint8_t *p_block) const noexcept { scalable_buffer_free(p_block); }
};

// A private copy of one outgoing message in a block of the scalable allocator.
struct OutgoingMessage {
	std::unique_ptr<std::uint8_t[], ScalableFree> bytes;
	std::size_t size = 0;
};

OutgoingMessage copy_message(const std::string_view &p_bytes) {
	// A block of at least one byte, so that an empty message has a block too.
	void *block = scalable_buffer_allocate(p_bytes.empty() ? 1 : p_bytes.size());
	if (block == nullptr) {
		throw std::bad_alloc();
	}
	if (!p_bytes.empty()) {
		std::memcpy(block, p_bytes.data(), p_bytes.size());
	}
	return OutgoingMessage{ std::unique_ptr<std::uint8_t[], ScalableFree>(static_cast<std::uint8_t *>(block)), p_bytes.size() };
}

beast::error_code last_ssl_error() {
	return beast::error_code(static_cast<int>(::ERR_get_error()), net::error::get_ssl_category());
}

ssl::context make_tls_context() {
	ssl::context context{ ssl::context::tls_client };
	SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
	SSL_CTX_set_max_proto_version(context.native_handle(), TLS1_2_VERSION);
	beast::error_code ec;
	context.set_default_verify_paths(ec);
	if (ec) {
		SPDLOG_ERROR("Failed to load the default trust anchors. Reason: {}", ec.message());
	}
	context.set_verify_mode(ssl::verify_peer);
	return context;
}

} // namespace

// The shared reference that every pending operation's handler holds, counted
// so that blocking_stop() knows when the handlers left in the stopped loop
// have all run.
class SSLWebsocketClient::KeepAlive {
public:
	KeepAlive(std::shared_ptr<SSLWebsocketClient> p_client, std::atomic<int> &p_count) :
			client_(std::move(p_client)), count_(&p_count) {
		++*count_;
	}
	KeepAlive(KeepAlive &&p_other) noexcept :
			client_(std::move(p_other.client_)), count_(std::exchange(p_other.count_, nullptr)) {}
	KeepAlive(const KeepAlive &) = delete;
	KeepAlive &operator=(const KeepAlive &) = delete;
	KeepAlive &operator=(KeepAlive &&) = delete;
	~KeepAlive() {
		if (count_ != nullptr) {
			--*count_;
		}
	}
	State *operator->() const { return client_->state_.get(); }

private:
	std::shared_ptr<SSLWebsocketClient> client_;
	std::atomic<int> *count_;
};

struct SSLWebsocketClient::State {
	SSLWebsocketClient &client;
	ssl::context ssl_context;
	// The loop lives apart from the rest of the state so that the destructor
	// can let it outlive the client (see there).
	std::unique_ptr<net::io_context> loop = std::make_unique<net::io_context>();
	net::io_context &ioc = *loop;
	tcp::resolver resolver;
	websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
	beast::flat_buffer buffer;
	std::unique_ptr<std::thread> io_thread;
	std::deque<OutgoingMessage> write_queue;
	WebsocketClient::Options options;
	bool disconnect_reported = false;
	// Written on the I/O thread, read by is_connected() on the owner's thread.
	std::atomic<bool> open{ false };
	// Set by blocking_stop() on the owner's thread once the I/O thread has been
	// joined, or on the I/O thread when the client is destroyed without it;
	// from then on the handlers left in the loop only release what they hold
	// and report nothing.
	bool silenced = false;
	// Set on the I/O thread when the receiver refused a message: the link is
	// closed and reported, and the handlers it cancels report nothing more.
	bool refused = false;
	// Handlers alive that hold a reference to the client.
	std::atomic<int> pending_handlers{ 0 };
	// The name look-up's handler has run (I/O thread, or the owner's after
	// the join).
	bool lookup_done = false;
	// Set when the client is destroyed on its own I/O thread: the state then
	// belongs to that thread, which frees it once its loop has returned.
	std::unique_ptr<State> orphaned;

	State(SSLWebsocketClient &p_client, const WebsocketClient::Options &p_options) :
			client(p_client),
			ssl_context(make_tls_context()),
			resolver(net::make_strand(ioc)),
			ws(net::make_strand(ioc), ssl_context),
			options(p_options) {
		ws.binary(true);
	}

	KeepAlive keep_alive() { return KeepAlive(client.shared_from_this(), pending_handlers); }

	void report_disconnected() {
		open = false;
		if (!disconnect_reported) {
			disconnect_reported = true;
			options.on_disconnected();
		}
	}

	void fail(const beast::error_code &p_error, const char *p_step) {
		SPDLOG_ERROR("{}: {}", p_step, p_error.message());
		open = false;
		options.on_error(std::string_view(p_step));
		report_disconnected();
	}

	void on_resolve(const beast::error_code &p_error, const tcp::resolver::results_type &p_results) {
		lookup_done = true;
		if (silenced) {
			return;
		}
		if (p_error) {
			fail(p_error, STEP_RESOLVE);
			return;
		}
		beast::get_lowest_layer(ws).expires_after(STEP_TIME_LIMIT);
		beast::get_lowest_layer(ws).async_connect(p_results,
				[self = keep_alive()](const beast::error_code &p_ec, const tcp::endpoint &) {
					self->on_connect(p_ec);
				});
	}

	void on_connect(const beast::error_code &p_error) {
		if (silenced) {
			return;
		}
		if (p_error) {
			fail(p_error, STEP_CONNECT);
			return;
		}
		// Without no-delay a message longer than one TLS record waits for the
		// peer's delayed acknowledgement.
		beast::error_code ignored;
		beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ignored);

		beast::get_lowest_layer(ws).expires_after(STEP_TIME_LIMIT);
		SSL *ssl_handle = ws.next_layer().native_handle();
		if (!SSL_set_tlsext_host_name(ssl_handle, options.host.c_str())) {
			fail(last_ssl_error(), STEP_CONNECT);
			return;
		}
		// The certificate must name the host: an IP address literal is matched
		// against the certificate's IP addresses, any other host as a DNS name.
		beast::error_code not_an_address;
		net::ip::make_address(options.host, not_an_address);
		const int name_set = not_an_address
				? SSL_set1_host(ssl_handle, options.host.c_str())
				: X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_handle), options.host.c_str());
		if (name_set != 1) {
			fail(last_ssl_error(), STEP_CONNECT);
			return;
		}
		ws.next_layer().async_handshake(ssl::stream_base::client,
				[self = keep_alive()](const beast::error_code &p_ec) {
					self->on_ssl_handshake(p_ec);
				});
	}

	void on_ssl_handshake(const beast::error_code &p_error) {
		if (silenced) {
			return;
		}
		if (p_error) {
			// TLS reports every rejected certificate alike; say which check failed.
			const long verify_result = SSL_get_verify_result(ws.next_layer().native_handle());
			if (verify_result != X509_V_OK) {
				SPDLOG_ERROR("The server's certificate was refused. Reason: {}", X509_verify_cert_error_string(verify_result));
			}
			fail(p_error, STEP_SSL_HANDSHAKE);
			return;
		}
		beast::get_lowest_layer(ws).expires_never();
		ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
		ws.set_option(websocket::stream_base::decorator([](websocket::request_type &p_request) {
			p_request.set(http::field::user_agent, USER_AGENT);
		}));
		const std::string target = options.path.empty() ? std::string("/") : options.path;
		ws.async_handshake(options.host, target,
				[self = keep_alive()](const beast::error_code &p_ec) {
					self->on_handshake(p_ec);
				});
	}

	void on_handshake(const beast::error_code &p_error) {
		if (silenced) {
			return;
		}
		if (p_error) {
			fail(p_error, STEP_HANDSHAKE);
			return;
		}
		open = true;
		options.on_connected();
		read_next();
	}

	void read_next() {
		ws.async_read(buffer, [self = keep_alive()](const beast::error_code &p_ec, std::size_t) {
			self->on_read(p_ec);
		});
	}

	void on_read(const beast::error_code &p_error) {
		if (silenced) {
			return;
		}
		if (p_error) {
			SPDLOG_ERROR("Failed to read websocket message. Error code: {}. Reason: {}", p_error.value(), p_error.what());
			fail(p_error, STEP_READ);
			return;
		}
		if (!ws.is_open()) {
			report_disconnected();
			return;
		}
		const auto data = buffer.cdata();
		if (!options.on_message(
					std::span<const std::uint8_t>(static_cast<const std::uint8_t *>(data.data()), data.size()))) {
			SPDLOG_ERROR("Closing the link: the receiver holds too many messages");
			fail(beast::error_code(boost::system::errc::no_buffer_space, boost::system::generic_category()), STEP_READ);
			refused = true;
			beast::get_lowest_layer(ws).close();
			return;
		}
		buffer.consume(buffer.size());
		read_next();
	}

	void queue_write(OutgoingMessage &&p_message) {
		if (silenced) {
			return; // the copy is freed with the message
		}
		write_queue.push_back(std::move(p_message));
		if (write_queue.size() == 1) {
			write_front();
		}
	}

	void write_front() {
		const OutgoingMessage &front = write_queue.front();
		ws.async_write(net::buffer(front.bytes.get(), front.size),
				[self = keep_alive()](const beast::error_code &p_ec, std::size_t) {
					self->on_write(p_ec);
				});
	}

	void on_write(const beast::error_code &p_error) {
		if (silenced || refused) {
			return;
		}
		if (p_error) {
			// The front message stays queued; the destructor frees it.
			fail(p_error, STEP_WRITE);
			return;
		}
		write_queue.pop_front();
		if (!write_queue.empty()) {
			write_front();
		}
	}

	// Posted by blocking_stop(): send the close frame if the socket takes it at
	// once, and stop the loop without waiting for the close handshake.
	void close_and_stop() {
		if (silenced) {
			return;
		}
		open = false;
		ws.async_close(websocket::close_reason(websocket::close_code::normal),
				[self = keep_alive()](const beast::error_code &p_ec) {
					self->on_close(p_ec);
				});
		ioc.stop();
	}

	void on_close(const beast::error_code &p_error) {
		if (silenced || refused) {
			return;
		}
		if (p_error) {
			fail(p_error, STEP_CLOSE);
			return;
		}
		report_disconnected();
	}

	// The I/O thread's body. It refers to the client without owning it: the
	// owner joins this thread before letting go, or the destructor, run on
	// this thread, hands the state over to it.
	void run_ioc() {
		ioc.run();
		if (!silenced) {
			report_disconnected();
		}
	}

	static void run_io_thread(State &p_state) {
		p_state.run_ioc();
		// Null unless the client was destroyed on this thread; then the state
		// goes here, after its loop has returned.
		const std::unique_ptr<State> orphaned = std::move(p_state.orphaned);
	}

	// Runs on the owner's thread after the join: every operation still pending
	// in the stopped loop is cancelled and its handler run, silenced, so that
	// the references they hold to the client are released. Only those are
	// waited for: the WebSocket layer's own timers hold no reference and go
	// with the loop.
	void drain() {
		silenced = true;
		beast::get_lowest_layer(ws).close();
		resolver.cancel();
		ioc.restart();
		while (pending_handlers > 0 && ioc.run_one() > 0) {
		}
	}
};

SSLWebsocketClient::SSLWebsocketClient(const WebsocketClient::Options &p_options) :
		state_(std::make_unique<State>(*this, p_options)) {
	SPDLOG_INFO("Creating a new instance of SSLWebsocketClient");
}

SSLWebsocketClient::~SSLWebsocketClient() {
	SPDLOG_WARN("Destroying SSLWebsocketClient");
	State &state = *state_;
	if (state.io_thread && state.io_thread->joinable()) {
		if (state.io_thread->get_id() == std::this_thread::get_id()) {
			// The last reference went with a handler on the I/O thread, inside
			// the loop: the thread is left to run out of the stopped loop and
			// frees the state afterwards.
			state.silenced = true;
			state.ioc.stop();
			state.io_thread->detach();
			state.orphaned = std::move(state_);
			return;
		}
		// Destroyed without blocking_stop(): the thread has ended by itself, or
		// is told to stop without reporting. Serialised with the handlers by
		// the stream's strand; a loop that has ended never runs the task.
		net::post(state.ws.get_executor(), [&state] {
			state.silenced = true;
			state.ioc.stop();
		});
		state.io_thread->join();
	}
	if (state.io_thread && !state.lookup_done) {
		// A name look-up may still be under way on the network library's
		// resolver thread; destroying the loop would wait for it. Everything
		// else goes now; the loop goes on a thread of its own once the look-up
		// has returned. That thread touches only the loop, so one still
		// waiting when the process exits holds nothing that exit frees.
		std::unique_ptr<net::io_context> loop = std::move(state.loop);
		state_.reset();
		std::thread([loop = std::move(loop)]() mutable { loop.reset(); }).detach();
	}
	// The spans left in the write queue go back to the scalable allocator with
	// the queue.
}

void SSLWebsocketClient::start() {
	SPDLOG_INFO("Starting the websocket client");
	State &state = *state_;
	// The look-up's handler holds no strong reference: a blocking look-up
	// that has not returned must not keep the client, nor blocking_stop(),
	// waiting for it.
	state.resolver.async_resolve(state.options.host, state.options.port,
			[weak = weak_from_this()](const beast::error_code &p_ec, const tcp::resolver::results_type &p_results) {
				if (auto self = weak.lock()) {
					self->state_->on_resolve(p_ec, p_results);
				}
			});
	state.io_thread = std::make_unique<std::thread>([&state] { State::run_io_thread(state); });
}

bool SSLWebsocketClient::is_connected() const {
	return state_->open;
}

void SSLWebsocketClient::send(const std::string_view &p_bytes) {
	// Copied here, on the caller's thread; the posted task owns the copy until
	// it reaches the write queue on the I/O thread, so a task that never runs
	// frees it when the loop is destroyed. The task holds no strong reference:
	// a loop that has ended keeps nothing of the client alive.
	net::post(state_->ws.get_executor(),
			[weak = weak_from_this(), message = copy_message(p_bytes)]() mutable {
				if (auto self = weak.lock()) {
					self->state_->queue_write(std::move(message));
				}
			});
}

void SSLWebsocketClient::blocking_stop() {
	SPDLOG_WARN("Stopping the websocket client");
	// Runs on the I/O thread, serialised with the handlers by the stream's strand.
	net::post(state_->ws.get_executor(), [weak = weak_from_this()] {
		if (auto self = weak.lock()) {
			self->state_->close_and_stop();
		}
	});
	if (state_->io_thread && state_->io_thread->joinable()) {
		SPDLOG_WARN("Joining the websocket client thread...");
		state_->io_thread->join();
		SPDLOG_WARN("Successfully joined the the websocket client thread");
	}
	state_->drain();
}
