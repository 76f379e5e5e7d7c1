// Small binary messages echoed by the stand-in Sync service on loopback:
// round-trip time and messages per second through SSLWebsocketClient (the
// write queue, the I/O thread, the callbacks) and through a bare synchronous
// Beast client on the benchmark's thread, with the same TLS 1.2 set-up.
#include "sync/websocket_client/ssl_websocket_client.hpp"
#include "sync_service/sync_service.hpp"
#include "sync_service/test_pki.hpp"

#include "beast_warnings/beast_warnings.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// Payload size of each message sent, in bytes. Both clients use it, so their figures compare like
// with like.
constexpr std::size_t MESSAGE_BYTES = 64;
// Messages sent back to back before the burst benchmarks wait for echoes. Each iteration therefore
// counts as 256 items, and 10 iterations report 2560.
constexpr int BURST = 256;

// One echoing service and its certificates for the whole run.
struct Echo {
	std::filesystem::path folder;
	std::unique_ptr<qv_sync_service::SyncService> service;

	Echo() {
		// mkdtemp overwrites the trailing X characters in place, so it needs a writable buffer.
		// After the call the string holds the name of the created folder.
		std::string pattern = (std::filesystem::temp_directory_path() / "qv-sync-bench-XXXXXX").string();
		if (mkdtemp(pattern.data()) == nullptr) {
			throw std::runtime_error("no temporary folder");
		}
		folder = pattern;
		const auto pki = qv_sync_service::make_test_pki(folder);
		// OpenSSL takes its default CA file from SSL_CERT_FILE, so a context that loads the
		// default verify paths after this can check the service's certificate against the test CA.
		setenv("SSL_CERT_FILE", pki.ca_certificate.c_str(), 1);
		qv_sync_service::ServiceOptions options;
		options.certificate_chain = pki.server_certificate;
		options.private_key = pki.server_key;
		options.lifetime = std::chrono::minutes(10);
		options.record_messages = false;
		service = std::make_unique<qv_sync_service::SyncService>(options);
		// The hook keeps a plain pointer because the service it points to also holds the hook. It
		// is installed before start, so the first message already finds it.
		auto *raw = service.get();
		// Runs on the service's thread: every message goes straight back.
		service->set_message_hook([raw](const qv_sync_service::ReceivedMessage &p_message) {
			raw->send(p_message.connection, p_message.bytes, true);
			return true;
		});
		if (!service->start()) {
			throw std::runtime_error("the service did not start");
		}
	}
	// The service stops before its certificate folder goes. Removal reports through an error code,
	// since a destructor must not throw.
	~Echo() {
		service->stop();
		std::error_code ignored;
		std::filesystem::remove_all(folder, ignored);
	}
};

// Built on the first call and shared by the benchmarks after that, so start-up and certificate
// creation are paid for once.
Echo &echo() {
	static Echo instance;
	return instance;
}

// The acquire load pairs with the release increment in on_message. Yielding instead of sleeping
// keeps a timer's wake-up delay out of the measured time.
void spin_until(const std::atomic<long> &p_counter, long p_value) {
	while (p_counter.load(std::memory_order_acquire) < p_value) {
		std::this_thread::yield();
	}
}

// The message callback captures this, so the object must stay at one address while the client
// runs. The counter is declared before the client and thus outlives it.
struct ClientUnderTest {
	std::atomic<long> received{ 0 };
	std::shared_ptr<SSLWebsocketClient> client;

	ClientUnderTest() {
		WebsocketClient::Options options;
		options.host = "localhost";
		options.port = std::to_string(echo().service->port());
		options.path = std::string(1, '/');
		// Called on the client's I/O thread.
		options.on_connected = [] {};
		options.on_message = [this](std::span<const std::uint8_t>) {
			received.fetch_add(1, std::memory_order_release);
			return true;
		};
		options.on_error = [](const std::string_view &) {};
		options.on_disconnected = [] {};
		client = std::make_shared<SSLWebsocketClient>(options);
		client->start();
		spin_until(received, 1); // the welcome
	}
	// Blocks so that the I/O thread is done with the callbacks before the counter they increment
	// is destroyed.
	~ClientUnderTest() { client->blocking_stop(); }
};

void BM_SyncClientRoundTrip(benchmark::State &p_state) {
	ClientUnderTest test;
	const std::string message(MESSAGE_BYTES, 'x');
	long expected = test.received;
	for (auto _ : p_state) {
		// One message is in flight at a time. With the welcome counted, expected starts at 1, so
		// the first iteration waits for 2 and the second for 3.
		test.client->send(message);
		spin_until(test.received, ++expected);
	}
	p_state.SetItemsProcessed(p_state.iterations());
}
// Much of the work happens on other threads, so wall time is measured; this thread's CPU time
// would miss it.
BENCHMARK(BM_SyncClientRoundTrip)->UseRealTime();

void BM_SyncClientBurst(benchmark::State &p_state) {
	ClientUnderTest test;
	const std::string message(MESSAGE_BYTES, 'x');
	long expected = test.received;
	for (auto _ : p_state) {
		for (int i = 0; i < BURST; ++i) {
			test.client->send(message);
		}
		// From a count of 1 after the welcome, the first burst waits for 257 and the next for 513.
		expected += BURST;
		spin_until(test.received, expected);
	}
	p_state.SetItemsProcessed(p_state.iterations() * BURST);
}
BENCHMARK(BM_SyncClientBurst)->UseRealTime();

// A synchronous Beast client with the same TLS settings as the Sync client.
struct BareClient {
	// The stream is built from the io_context and the TLS context, so both are declared before it
	// and destroyed after it.
	net::io_context ioc;
	ssl::context context{ ssl::context::tls_client };
	websocket::stream<beast::ssl_stream<tcp::socket>> ws{ ioc, context };
	beast::flat_buffer buffer;

	BareClient() {
		SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
		SSL_CTX_set_max_proto_version(context.native_handle(), TLS1_2_VERSION);
		context.set_default_verify_paths();
		context.set_verify_mode(ssl::verify_peer);
		tcp::resolver resolver(ioc);
		net::connect(beast::get_lowest_layer(ws), resolver.resolve("localhost", std::to_string(echo().service->port())));
		beast::get_lowest_layer(ws).set_option(tcp::no_delay(true));
		// The first call sends the server name in the TLS greeting; the second makes verification
		// compare that name with the certificate. Both must precede the handshake.
		SSL_set_tlsext_host_name(ws.next_layer().native_handle(), "localhost");
		SSL_set1_host(ws.next_layer().native_handle(), "localhost");
		ws.next_layer().handshake(ssl::stream_base::client);
		ws.handshake("localhost", "/");
		ws.binary(true);
		// Reading the welcome here means the first read_one gets an echo and not the greeting.
		ws.read(buffer); // the welcome
		buffer.consume(buffer.size());
	}
	~BareClient() {
		beast::error_code ignored;
		beast::get_lowest_layer(ws).close(ignored);
	}
	void read_one() {
		ws.read(buffer);
		// A Beast read appends to the buffer, so without this the messages would pile up in it.
		buffer.consume(buffer.size());
	}
};

void BM_BareBeastRoundTrip(benchmark::State &p_state) {
	BareClient bare;
	const std::string message(MESSAGE_BYTES, 'x');
	for (auto _ : p_state) {
		bare.ws.write(net::buffer(message));
		bare.read_one();
	}
	p_state.SetItemsProcessed(p_state.iterations());
}
BENCHMARK(BM_BareBeastRoundTrip)->UseRealTime();

void BM_BareBeastBurst(benchmark::State &p_state) {
	BareClient bare;
	const std::string message(MESSAGE_BYTES, 'x');
	for (auto _ : p_state) {
		for (int i = 0; i < BURST; ++i) {
			bare.ws.write(net::buffer(message));
		}
		// Reading starts after all 256 writes, so up to 256 * 64 = 16384 payload bytes of echoes
		// wait in transit meanwhile.
		for (int i = 0; i < BURST; ++i) {
			bare.read_one();
		}
	}
	p_state.SetItemsProcessed(p_state.iterations() * BURST);
}
BENCHMARK(BM_BareBeastBurst)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
