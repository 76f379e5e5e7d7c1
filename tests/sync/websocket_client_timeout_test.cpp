// The 30-second time limits of the TLS and WebSocket handshakes, against a
// service that accepts the connection and then stalls.
#include "sync_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace qv_sync_test;
using qv_sync_service::Fault;
using testing::ElementsAre;

struct StallCase {
	const char *name;
	Fault fault;
	// The probe must hold exactly this one error text, so a failure at a different step, or a
	// second error, fails the case.
	const char *step;
};

void PrintTo(const StallCase &p_case, std::ostream *p_out) {
	*p_out << p_case.name;
}

class HandshakeTimeLimit : public testing::TestWithParam<StallCase> {};

TEST_P(HandshakeTimeLimit, FailsTheStepAfterThirtySeconds) {
	// Asks for a lifetime of 90 seconds instead of the default 60, so that it exceeds the
	// 60-second wait below.
	auto service = start_service({}, {}, 90s);
	service->set_fault(GetParam().fault);
	TestClient test("localhost", service->port());
	const auto started = std::chrono::steady_clock::now();
	test.client->start();
	// The default wait of 10 seconds would give up before the 30-second limit is reached.
	ASSERT_TRUE(test.probe->wait_disconnected(60s));
	const auto waited = std::chrono::steady_clock::now() - started;
	// One second of slack under the limit; an immediate failure, such as a refused connection,
	// would fall far below it.
	EXPECT_GE(waited, 29s);
	EXPECT_THAT(test.probe->errors(), ElementsAre(GetParam().step));
	EXPECT_EQ(test.probe->connected_count(), 0);
	// The failed step has already reported the disconnect, so stopping must not add a second one
	// to the count.
	test.client->blocking_stop();
	EXPECT_EQ(test.probe->disconnected_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Stalls, HandshakeTimeLimit,
		testing::Values(StallCase{ "TlsHandshake", Fault::STALL_TLS_HANDSHAKE, "ssl_handshake" },
				StallCase{ "WebsocketUpgrade", Fault::STALL_UPGRADE, "handshake" }),
		[](const auto &p_info) { return std::string(p_info.param.name); });

} // namespace
