// The Sync client against the stand-in service over real TLS on loopback.
#include "loopback_ports.hpp"
#include "sync_test_support.hpp"

#include "support/log_capture.hpp"
#include "support/wait_until.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>

#include <openssl/ssl.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

using namespace qv_sync_test;
using qv_sync_service::Fault;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

std::string text_of(const Bytes &p_bytes) {
	return std::string(p_bytes.begin(), p_bytes.end());
}

// Stops the client and checks that nothing else holds it: once the owner lets
// go, the client is destroyed.
void stop_and_release(std::shared_ptr<SSLWebsocketClient> &p_client) {
	p_client->blocking_stop();
	std::weak_ptr<SSLWebsocketClient> watch = p_client;
	p_client.reset();
	EXPECT_TRUE(watch.expired()) << "the stopped client is still referenced";
}

class WebsocketClientTest : public testing::Test {
protected:
	// Before any thread starts: the PKI sets SSL_CERT_FILE for the process.
	void SetUp() override { test_pki(); }
	qv_test::LogCapture log_;
};

TEST_F(WebsocketClientTest, ConnectsExchangesMessagesAndStopsWithNormalClosure) {
	auto service = start_service();
	TestClient test("localhost", service->port());
	auto &client = test.client;
	EXPECT_FALSE(client->is_connected());

	client->start();
	ASSERT_TRUE(test.probe->wait_connected());
	EXPECT_TRUE(client->is_connected());
	const auto welcome = test.probe->take(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE);
	ASSERT_TRUE(welcome.has_value());
	EXPECT_EQ(text(body<flatsync::WelcomeResponse>(*welcome).sync_version()), "20240213");

	// The upgrade as the service saw it.
	const auto upgrades = service->upgrade_requests();
	ASSERT_EQ(upgrades.size(), 1u);
	EXPECT_EQ(upgrades[0].target, "/");
	EXPECT_EQ(upgrades[0].host, "localhost");
	EXPECT_EQ(upgrades[0].user_agent, "Boost.Beast/356 websocket-client-async-ssl");
	EXPECT_EQ(upgrades[0].server_name, "localhost");
	EXPECT_EQ(upgrades[0].tls_version, TLS1_2_VERSION);
	EXPECT_FALSE(upgrades[0].offered_compression);

	// Three sends in a row arrive as three binary messages in call order.
	test.send(Bytes{ 'o', 'n', 'e' });
	test.send(Bytes{ 't', 'w', 'o' });
	test.send(Bytes{ 't', 'h', 'r', 'e', 'e' });
	ASSERT_TRUE(service->wait_for_received(3, WAIT));
	const auto received = service->received();
	ASSERT_EQ(received.size(), 3u);
	EXPECT_THAT((std::vector<std::string>{ text_of(received[0].bytes), text_of(received[1].bytes), text_of(received[2].bytes) }),
			ElementsAre("one", "two", "three"));
	for (const auto &message : received) {
		EXPECT_TRUE(message.binary);
	}

	stop_and_release(client);
	EXPECT_EQ(test.probe->disconnected_count(), 1);
	EXPECT_EQ(test.probe->connected_count(), 1);
	EXPECT_TRUE(test.probe->errors().empty());
	ASSERT_TRUE(service->wait_for_closed(1, WAIT));
	EXPECT_TRUE(service->closed()[0].close_frame_received);
	EXPECT_EQ(service->closed()[0].close_code, 1000);

	for (const char *line : { "| info | ssl_websocket_client.cpp:", "Creating a new instance of SSLWebsocketClient",
				 "Starting the websocket client", "| warning | ssl_websocket_client.cpp:", "Stopping the websocket client",
				 "Joining the websocket client thread...", "Successfully joined the the websocket client thread",
				 "Destroying SSLWebsocketClient" }) {
		EXPECT_TRUE(log_.contains(line)) << line;
	}
	EXPECT_FALSE(log_.contains("| error |"));
}

TEST_F(WebsocketClientTest, ConnectsToAnAddressLiteralNamedByTheCertificate) {
	auto service = start_service();
	TestClient test("127.0.0.1", service->port());
	test.client->start();
	EXPECT_TRUE(test.probe->wait_connected());
	stop_and_release(test.client);
	EXPECT_EQ(test.probe->disconnected_count(), 1);
}

TEST_F(WebsocketClientTest, EmptyMessagesTravelBothWays) {
	auto service = start_service();
	TestClient test("localhost", service->port());
	test.client->start();
	ASSERT_TRUE(test.probe->wait_messages(1)); // the welcome

	const auto connection = service->upgrade_requests().at(0).connection;
	service->send(connection, Bytes{});
	service->send(connection, Bytes{ 'a', 'f', 't', 'e', 'r' });
	ASSERT_TRUE(test.probe->wait_messages(3));
	const auto messages = test.probe->messages();
	EXPECT_TRUE(messages[1].empty());
	EXPECT_EQ(text_of(messages[2]), "after");

	test.send(Bytes{});
	ASSERT_TRUE(service->wait_for_received(1, WAIT));
	EXPECT_TRUE(service->received()[0].bytes.empty());
	EXPECT_TRUE(test.client->is_connected());
	stop_and_release(test.client);
}

TEST_F(WebsocketClientTest, ServiceCloseFailsTheReadAndReportsOneDisconnect) {
	auto service = start_service();
	TestClient test("localhost", service->port());
	test.client->start();
	ASSERT_TRUE(test.probe->wait_messages(1));

	service->close(service->upgrade_requests().at(0).connection, 1000);
	ASSERT_TRUE(test.probe->wait_disconnected());
	EXPECT_FALSE(test.client->is_connected());
	EXPECT_THAT(test.probe->errors(), ElementsAre("read"));

	stop_and_release(test.client);
	EXPECT_EQ(test.probe->disconnected_count(), 1);
	EXPECT_TRUE(log_.contains("Failed to read websocket message. Error code: 1. Reason: The WebSocket stream was gracefully closed at both endpoints [boost.beast.websocket:1"));
	EXPECT_TRUE(log_.contains("| error | ssl_websocket_client.cpp:"));
	EXPECT_TRUE(log_.contains("read: The WebSocket stream was gracefully closed at both endpoints"));
}

// The service resets the connection while a long message is on its way: the
// write fails and is reported as the step "write" beside the failed read,
// with one disconnect. Nothing more is written: the message queued behind it
// stays queued until the client goes (LeakSanitizer checks that both copies
// are freed).
TEST_F(WebsocketClientTest, ResetDuringAWriteFailsTheWriteAndWritesNothingMore) {
	auto service = start_service();
	service->set_fault(Fault::RESET_DURING_MESSAGE);
	TestClient test("localhost", service->port());
	test.client->start();
	ASSERT_TRUE(test.probe->wait_messages(1)); // the welcome

	// More than the loopback socket buffers of both sides can hold (32 MiB
	// at most here), so the write cannot have ended when the reset comes.
	test.send(Bytes(64u << 20, 0x5a));
	test.send(Bytes{ 'n', 'e', 'x', 't' });
	ASSERT_TRUE(qv_test::wait_until([&] { return test.probe->errors().size() >= 2; }));
	// Both failures end the loop; once the stop has joined the thread,
	// nothing more can be reported.
	stop_and_release(test.client);
	EXPECT_THAT(test.probe->errors(), UnorderedElementsAre("read", "write"));
	EXPECT_EQ(test.probe->disconnected_count(), 1);
	EXPECT_TRUE(log_.contains("write: ")) << log_.text();
	EXPECT_EQ(service->received().size(), 0u);
}

// Faults of the service that end the link after the upgrade, and messages the
// client hands over as they come.
TEST_F(WebsocketClientTest, HandsOverTextAndInvalidMessagesAsTheyCome) {
	auto service = start_service();
	service->set_fault(Fault::TEXT_FRAME);
	TestClient text("localhost", service->port());
	text.client->start();
	ASSERT_TRUE(text.probe->wait_messages(2));
	EXPECT_EQ(text_of(text.probe->messages()[0]), "hello");
	EXPECT_TRUE(text.probe->take(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE).has_value());

	service->set_fault(Fault::INVALID_BUFFER);
	TestClient invalid("localhost", service->port());
	invalid.client->start();
	ASSERT_TRUE(invalid.probe->wait_messages(2));
	EXPECT_EQ(invalid.probe->messages()[0], Bytes(11, 0xab));
	EXPECT_TRUE(invalid.probe->take(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_WELCOME_MESSAGE).has_value());

	EXPECT_TRUE(text.probe->errors().empty());
	EXPECT_TRUE(invalid.probe->errors().empty());
	stop_and_release(text.client);
	stop_and_release(invalid.client);
}

struct ServiceFaultCase {
	const char *name;
	Fault fault;
	const char *log_text;
};

void PrintTo(const ServiceFaultCase &p_case, std::ostream *p_out) {
	*p_out << p_case.name;
}

class ServiceFaultTest : public WebsocketClientTest, public testing::WithParamInterface<ServiceFaultCase> {};

TEST_P(ServiceFaultTest, FailsTheReadAfterTheUpgrade) {
	auto service = start_service();
	service->set_fault(GetParam().fault);
	TestClient test("localhost", service->port());
	test.client->start();
	ASSERT_TRUE(test.probe->wait_disconnected());
	EXPECT_EQ(test.probe->connected_count(), 1);
	EXPECT_THAT(test.probe->errors(), ElementsAre("read"));
	EXPECT_FALSE(test.client->is_connected());
	stop_and_release(test.client);
	EXPECT_EQ(test.probe->disconnected_count(), 1);
	EXPECT_TRUE(log_.contains(GetParam().log_text)) << log_.text();
}

INSTANTIATE_TEST_SUITE_P(Faults, ServiceFaultTest,
		testing::Values(ServiceFaultCase{ "CloseAfterUpgrade", Fault::CLOSE_AFTER_UPGRADE, "read: The WebSocket stream was gracefully closed" },
				ServiceFaultCase{ "OversizedMessage", Fault::OVERSIZED_MESSAGE, "Failed to read websocket message. Error code: " }),
		[](const auto &p_info) { return std::string(p_info.param.name); });

// Connection steps that fail: each reports its step once, then one disconnect,
// and the I/O thread ends by itself.
struct StepFailureCase {
	const char *name;
	const char *host;
	// Which certificate the service presents: "server", "other" or "untrusted";
	// "none" for a port where nothing listens.
	const char *certificate;
	const char *step;
	const char *log_text;
};

void PrintTo(const StepFailureCase &p_case, std::ostream *p_out) {
	*p_out << p_case.name;
}

class StepFailureTest : public WebsocketClientTest, public testing::WithParamInterface<StepFailureCase> {};

TEST_P(StepFailureTest, ReportsTheStepAndOneDisconnect) {
	const auto &param = GetParam();
	const auto &pki = test_pki();
	std::unique_ptr<qv_sync_service::SyncService> service;
	ClosedPort closed_port;
	std::uint16_t port = closed_port.port();
	if (std::string(param.certificate) == "other") {
		service = start_service(pki.other_name_certificate, pki.other_name_key);
	} else if (std::string(param.certificate) == "untrusted") {
		service = start_service(pki.untrusted_certificate, pki.untrusted_key);
	}
	if (service) {
		port = service->port();
	}

	TestClient test(param.host, port);
	test.client->start();
	ASSERT_TRUE(test.probe->wait_disconnected());
	EXPECT_THAT(test.probe->errors(), ElementsAre(param.step));
	EXPECT_EQ(test.probe->connected_count(), 0);
	EXPECT_FALSE(test.client->is_connected());
	stop_and_release(test.client);
	EXPECT_EQ(test.probe->disconnected_count(), 1);
	EXPECT_TRUE(log_.contains(std::string("| error | ssl_websocket_client.cpp:")));
	EXPECT_TRUE(log_.contains(std::string(param.step) + ": ")) << log_.text();
	EXPECT_TRUE(log_.contains(param.log_text)) << log_.text();
	if (service) {
		EXPECT_EQ(service->upgraded_count(), 0u);
	}
}

INSTANTIATE_TEST_SUITE_P(Steps, StepFailureTest,
		testing::Values(StepFailureCase{ "WrongHostName", "localhost", "other", "ssl_handshake", "Reason: hostname mismatch" },
				StepFailureCase{ "UntrustedAuthority", "localhost", "untrusted", "ssl_handshake", "Reason: unable to get local issuer certificate" },
				StepFailureCase{ "ClosedPort", "127.0.0.1", "none", "connect", "connect: Connection refused" }),
		[](const auto &p_info) { return std::string(p_info.param.name); });

// Counters of the network namespace of the calling thread: whatever it sends
// or tries to send shows here.
long sent_or_tried() {
	std::ifstream snmp("/proc/thread-self/net/snmp");
	std::map<std::string, std::vector<std::string>> heads;
	long total = 0;
	for (std::string line; std::getline(snmp, line);) {
		std::istringstream fields(line);
		std::string protocol;
		fields >> protocol;
		std::vector<std::string> values;
		for (std::string value; fields >> value;) {
			values.push_back(value);
		}
		if (!heads.count(protocol)) {
			heads[protocol] = values;
			continue;
		}
		const auto &names = heads[protocol];
		for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
			if ((protocol == "Ip:" && (names[i] == "OutRequests" || names[i] == "OutNoRoutes")) ||
					(protocol == "Udp:" && names[i] == "OutDatagrams") || (protocol == "Tcp:" && names[i] == "ActiveOpens")) {
				total += std::stol(values[i]);
			}
		}
	}
	return total;
}

// A host whose first label is longer than 63 characters is refused by the
// resolver itself. The client runs on a thread that has a network namespace of
// its own (only a loopback that is down; the client's threads inherit it), so
// nothing could leave even if a query were tried, and the namespace's
// counters show that none was.
TEST_F(WebsocketClientTest, UnresolvableHostFailsAtResolveWithoutTraffic) {
	bool isolated = false;
	long before = 0;
	long after = 0;
	std::shared_ptr<ClientProbe> probe;
	std::thread([&] {
		if (::unshare(CLONE_NEWNET) != 0) {
			return;
		}
		isolated = true;
		before = sent_or_tried();
		TestClient test(std::string(64, 'q') + ".invalid", 443);
		probe = test.probe;
		test.client->start();
		EXPECT_TRUE(test.probe->wait_disconnected());
		stop_and_release(test.client);
		after = sent_or_tried();
	}).join();
	if (!isolated) {
		GTEST_SKIP() << "no permission for a network namespace of our own";
	}
	EXPECT_THAT(probe->errors(), ElementsAre("resolve"));
	EXPECT_EQ(probe->disconnected_count(), 1);
	EXPECT_TRUE(log_.contains("resolve: ")) << log_.text();
	EXPECT_EQ(after, before);
}

// Stopping while the TLS handshake is pending: the owner gets its one
// disconnect, no error, and the handlers left in the loop let the client go.
TEST_F(WebsocketClientTest, StopDuringTheHandshakeReleasesTheClient) {
	auto service = start_service();
	service->set_fault(Fault::STALL_TLS_HANDSHAKE);
	TestClient test("localhost", service->port());
	test.client->start();
	ASSERT_TRUE(qv_test::wait_until([&] { return service->accepted_count() > 0; }));
	stop_and_release(test.client);
	EXPECT_EQ(test.probe->disconnected_count(), 1);
	EXPECT_EQ(test.probe->connected_count(), 0);
	EXPECT_TRUE(test.probe->errors().empty());
}

// Sends after the stop: the copy belongs to a task that never runs, and goes
// with it when the client is destroyed (LeakSanitizer checks the memory).
TEST_F(WebsocketClientTest, SendAfterStopLeaksNothing) {
	auto service = start_service();
	TestClient test("localhost", service->port());
	test.client->start();
	ASSERT_TRUE(test.probe->wait_messages(1));
	test.client->blocking_stop();
	test.send(Bytes(100, 7));
	EXPECT_FALSE(test.client->is_connected());
	std::weak_ptr<SSLWebsocketClient> watch = test.client;
	test.client.reset();
	EXPECT_TRUE(watch.expired());
	EXPECT_EQ(service->received().size(), 0u);
}

TEST_F(WebsocketClientTest, StopBeforeStartAndTwiceIsHarmless) {
	TestClient never_started("localhost", 1);
	never_started.client->blocking_stop();
	stop_and_release(never_started.client);
	EXPECT_EQ(never_started.probe->disconnected_count(), 0);
	EXPECT_FALSE(log_.contains("Joining the websocket client thread..."));
}

} // namespace
