#include "ice_test_peer.hpp"

#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "support/turn_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qv_test;

namespace {

class IceTransportTest : public ::testing::Test {
protected:
	TempFolder folder_{ "qv-ice" };
	TurnServer turn_{ folder_.path() };

	void SetUp() override {
		std::string error;
		ASSERT_TRUE(turn_.start(&error)) << error;
	}
};

TEST_F(IceTransportTest, TwoPeersConnectAndExchangeDatagrams) {
	IceTestPeer a(11);
	IceTestPeer b(22);
	const auto started = std::chrono::steady_clock::now();
	ASSERT_TRUE(connect_peers(a, b, relay_options(turn_, 11, 22, 700), relay_options(turn_, 22, 11, 700)));
	std::printf("connected after %lld ms\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
	std::string ping = "ping from a";
	ASSERT_TRUE(a.manager->broadcast(ping));
	std::string pong = "pong from b";
	ASSERT_TRUE(b.manager->broadcast(pong));
	ASSERT_TRUE(b.events.wait_messages(1));
	ASSERT_TRUE(a.events.wait_messages(1));
	EXPECT_EQ(b.events.messages()[0].bytes, ping);
	EXPECT_EQ(b.events.messages()[0].player_id, 11);
	EXPECT_EQ(b.events.messages()[0].stream_id, 700);
	EXPECT_EQ(a.events.messages()[0].bytes, pong);
	EXPECT_EQ(a.events.messages()[0].player_id, 22);

	const auto vanished = std::chrono::steady_clock::now();
	b.manager.reset();
	EXPECT_TRUE(a.events.wait_state(22, ICEConnectionState::FAILED, std::chrono::seconds(40)));
	std::printf("failed after %lld ms\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - vanished).count());
}

} // namespace
namespace {
TEST_F(IceTransportTest, NeverAnswers) {
	IceTestPeer a(11);
	std::string sdp_b;
	{
		IceTestPeer b(22);
		ASSERT_TRUE(a.manager->create_stream(relay_options(turn_, 11, 22, 700)));
		ASSERT_TRUE(b.manager->create_stream(relay_options(turn_, 22, 11, 700)));
		a.wait_sdp(22);
		sdp_b = b.wait_sdp(11);
	}
	const auto started = std::chrono::steady_clock::now();
	ASSERT_TRUE(a.manager->connect_ice_player(22, sdp_b.c_str()));
	EXPECT_TRUE(a.events.wait_state(22, ICEConnectionState::FAILED, std::chrono::seconds(40)));
	std::printf("failed after %lld ms\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
}
}
namespace {
TEST_F(IceTransportTest, RelayProbe) {
	IceTestPeer a(11, loopback_settings(true));
	IceTestPeer b(22, loopback_settings(true));
	ASSERT_TRUE(connect_peers(a, b, relay_options(turn_, 11, 22, 700), relay_options(turn_, 22, 11, 700)));
	for (int i = 0; i < 5; ++i) { std::string m = "x" + std::to_string(i); a.manager->broadcast(m); b.manager->broadcast(m); }
	b.events.wait_messages(5); a.events.wait_messages(5);
	a.manager.reset(); b.manager.reset();
	std::this_thread::sleep_for(std::chrono::milliseconds(1500)); turn_.stop();
	std::printf("LOG\n%s\n", turn_.log_text().c_str());
}
}
