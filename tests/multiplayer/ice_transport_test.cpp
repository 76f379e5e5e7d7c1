// Two or more players' transports in one process, through a real coturn relay
// on loopback that also answers STUN.
#include "ice_test_peer.hpp"

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/turn_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <regex>
#include <thread>

using namespace qv_test;

namespace {

constexpr int64_t A = 11;
constexpr int64_t B = 22;
constexpr int64_t C = 33;
constexpr int64_t D = 44;
constexpr int64_t E = 55;

size_t count_of(const std::string &p_text, const std::string &p_part) {
	size_t count = 0;
	for (size_t at = p_text.find(p_part); at != std::string::npos; at = p_text.find(p_part, at + 1)) {
		++count;
	}
	return count;
}

std::string ice_password(const std::string &p_sdp) {
	std::smatch match;
	return std::regex_search(p_sdp, match, std::regex("a=ice-pwd:([^\r\n]+)")) ? match[1].str() : std::string();
}

// A UDP port on loopback that swallows everything: a STUN server or a relay
// that never answers. Port 0: any free port.
class SilentUdpPort {
	int fd_ = -1;
	uint16_t port_ = 0;
	bool bound_ = false;

public:
	explicit SilentUdpPort(uint16_t p_port = 0) {
		fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		address.sin_port = htons(p_port);
		bound_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
		socklen_t length = sizeof(address);
		::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
		port_ = ntohs(address.sin_port);
	}
	~SilentUdpPort() { ::close(fd_); }
	uint16_t port() const { return port_; }
	bool is_bound() const { return bound_; }
};

class IceTransportTest : public ::testing::Test {
protected:
	TempDir folder_{ "qv-ice" };
	TurnServer turn_{ folder_.path() };
	LogCapture log_;

	void SetUp() override {
		std::string error;
		ASSERT_TRUE(turn_.start(&error)) << error;
	}

	ICEOptions options(int64_t p_local, int64_t p_remote, int64_t p_stream, const std::string &p_password = {}) const {
		return relay_options(turn_, p_local, p_remote, p_stream, p_password);
	}
};

TEST_F(IceTransportTest, PeersConnectThroughStunAndRelayAndCarryDatagramsBothWays) {
	IceTestPeer a(A);
	IceTestPeer b(B);
	ASSERT_TRUE(connect_peers(a, b, options(A, B, 700), options(B, A, 701)));
	EXPECT_EQ(a.manager->get_stream_id(B), 700);
	EXPECT_EQ(a.manager->get_ice_request_id(B), 700);
	EXPECT_EQ(b.manager->get_stream_id(A), 701);

	std::string ping = "ping from a";
	std::string pong = "pong from b";
	ASSERT_TRUE(a.manager->broadcast(ping));
	ASSERT_TRUE(b.manager->broadcast(pong));
	ASSERT_TRUE(b.events.wait_messages(1));
	ASSERT_TRUE(a.events.wait_messages(1));
	const MessageEvent at_b = b.events.messages()[0];
	const MessageEvent at_a = a.events.messages()[0];
	EXPECT_EQ(at_b.bytes, ping);
	EXPECT_EQ(at_b.player_id, A);
	EXPECT_EQ(at_b.stream_id, 701);
	EXPECT_EQ(at_a.bytes, pong);
	EXPECT_EQ(at_a.player_id, B);
	EXPECT_EQ(at_a.stream_id, 700);

	// Gathering went through the relay (a relayed candidate) and the
	// description reports success once, with the stream's ids.
	const std::string sdp_a = a.manager->get_ice_sdp_string(B).value_or("");
	EXPECT_NE(sdp_a.find("typ relay"), std::string::npos) << sdp_a;
	ASSERT_EQ(a.events.gathering().size(), 1u);
	EXPECT_EQ(a.events.gathering()[0].stream_id, 700);
	EXPECT_TRUE(a.events.gathering()[0].ok);
	// The relay writes its log lines a little after the fact.
	EXPECT_TRUE(wait_until([&] { return turn_.allocation_count() >= 2; }, std::chrono::seconds(3)))
			<< turn_.log_text();

	// What the log tells, and what it must never tell: the ICE passwords of
	// both descriptions and the relay's password.
	const std::string text = log_.text();
	EXPECT_TRUE(log_.contains("Juice agent created for communication to player 22"));
	EXPECT_TRUE(log_.contains("Gathering ICE candidates for player 22"));
	EXPECT_TRUE(log_.contains("Juice Agent for player 22 has finished gathering candidates. SDP: a=ice-ufrag:"));
	EXPECT_TRUE(log_.contains("Juice Agent for player 22 and request id 700 discovered a candidate. SDP: a=candidate:"));
	EXPECT_TRUE(log_.contains("Remote SDP set for player 22. SDP: "));
	EXPECT_TRUE(log_.contains("Juice Agent for player 22 changed state to ready (CONNECTED)"));
	EXPECT_TRUE(log_.contains("a=ice-pwd:<redacted>"));
	const std::string password_a = ice_password(sdp_a);
	const std::string password_b = ice_password(b.manager->get_ice_sdp_string(A).value_or(""));
	ASSERT_FALSE(password_a.empty());
	EXPECT_EQ(text.find(password_a), std::string::npos);
	EXPECT_EQ(text.find(password_b), std::string::npos);
	EXPECT_EQ(text.find(turn_.password()), std::string::npos);
}

TEST_F(IceTransportTest, DescriptionIsHandedOutOnlyOnceGatheringHasEnded) {
	// A STUN server that never answers holds gathering back for a while.
	SilentUdpPort silent;
	IceTestPeer a(A);
	ICEOptions slow = options(A, B, 700);
	slow.stun_port = silent.port();
	slow.turn_servers.clear();
	ASSERT_TRUE(a.manager->create_stream(slow));
	EXPECT_EQ(a.manager->get_ice_sdp_string(B), std::nullopt);
	EXPECT_TRUE(log_.contains("ICE candidate gathering is not yet complete for player 22"));
	ASSERT_TRUE(a.events.wait_gathered(B));
	const std::string sdp = a.manager->get_ice_sdp_string(B).value_or("");
	EXPECT_NE(sdp.find("typ host"), std::string::npos) << sdp;
	EXPECT_LE(sdp.size(), 4095u);
}

TEST_F(IceTransportTest, BroadcastSendsToEveryAgentAndReportsThoseThatFail) {
	IceTestPeer a(A);
	IceTestPeer b(B);
	IceTestPeer c(C);
	ASSERT_TRUE(connect_peers(a, b, options(A, B, 700), options(B, A, 700)));
	ASSERT_TRUE(connect_peers(a, c, options(A, C, 700), options(C, A, 700)));

	std::string event(56, 'e');
	ASSERT_TRUE(a.manager->broadcast(event));
	ASSERT_TRUE(b.events.wait_messages(1));
	ASSERT_TRUE(c.events.wait_messages(1));
	EXPECT_EQ(b.events.messages()[0].player_id, A);
	EXPECT_EQ(c.events.messages()[0].player_id, A);
	EXPECT_EQ(c.events.messages()[0].bytes, event);

	// A fourth stream that never connects: its send fails, the others still
	// get the datagram.
	ASSERT_TRUE(a.manager->create_stream(options(A, D, 701)));
	log_.clear();
	EXPECT_FALSE(a.manager->broadcast(event));
	EXPECT_TRUE(log_.contains("Failed to send message of length 56 to player 44. Error: "));
	EXPECT_EQ(log_.count("Failed to send message of length 56"), 1u);
	EXPECT_TRUE(log_.contains("Failed to broadcast a message of length 56 to at least one person"));
	EXPECT_TRUE(b.events.wait_messages(2));
	EXPECT_TRUE(c.events.wait_messages(2));

	// Stopping drops every agent and every request id.
	log_.clear();
	a.manager->stop_ice_manager();
	EXPECT_TRUE(log_.contains("Closing Juice session..."));
	EXPECT_EQ(log_.count("Destroying communication to player"), 3u);
	EXPECT_TRUE(log_.contains("All Juice sessions closed"));
	EXPECT_EQ(a.manager->get_ice_request_id(B), std::numeric_limits<int64_t>::min());
	EXPECT_EQ(a.manager->get_stream_id(C), std::nullopt);
	EXPECT_FALSE(a.manager->is_ice_gathering_state());
	EXPECT_FALSE(a.manager->broadcast(event));
	EXPECT_TRUE(log_.contains("No Juice agents found to broadcast a message of length 56"));
}

TEST_F(IceTransportTest, RelayOnlyPathCarriesDatagramsThroughTheRelay) {
	IceTestPeer a(A, loopback_settings(true));
	IceTestPeer b(B, loopback_settings(true));
	ASSERT_TRUE(connect_peers(a, b, options(A, B, 700), options(B, A, 700)));
	const std::string sdp = a.manager->get_ice_sdp_string(B).value_or("");
	EXPECT_EQ(count_of(sdp, "a=candidate:"), count_of(sdp, "typ relay")) << sdp;

	constexpr size_t COUNT = 40;
	for (size_t i = 0; i < COUNT; ++i) {
		std::string bytes = "datagram " + std::to_string(i);
		ASSERT_TRUE(a.manager->broadcast(bytes));
		ASSERT_TRUE(b.manager->broadcast(bytes));
	}
	ASSERT_TRUE(a.events.wait_messages(COUNT));
	ASSERT_TRUE(b.events.wait_messages(COUNT));
	EXPECT_EQ(b.events.messages().back().bytes, "datagram 39");

	// The relay logs what reached each allocation from its peer when the
	// allocation is released, about a second after the agents close.
	a.manager.reset();
	b.manager.reset();
	uint64_t relayed = 0;
	wait_until([&] {
		relayed = turn_.relayed_packet_count();
		return relayed >= 2 * COUNT;
	}, std::chrono::seconds(5));
	EXPECT_GE(turn_.allocation_count(), 2u);
	EXPECT_GE(relayed, 2 * COUNT) << turn_.log_text();
}

TEST_F(IceTransportTest, WrongTurnPasswordGivesNoRelayCandidate) {
	{
		// With host candidates the stream still gathers and reports success.
		IceTestPeer a(A);
		ASSERT_TRUE(a.manager->create_stream(options(A, B, 700, "not-the-password")));
		EXPECT_TRUE(log_.contains("Gathering ICE candidates for player 22"));
		ASSERT_TRUE(a.events.wait_gathered(B));
		EXPECT_TRUE(a.events.gathering()[0].ok);
		const std::string sdp = a.manager->get_ice_sdp_string(B).value_or("");
		EXPECT_NE(sdp.find("typ host"), std::string::npos) << sdp;
		EXPECT_EQ(sdp.find("typ relay"), std::string::npos) << sdp;
	}
	{
		// Relay only: nothing is gathered, so there is no description and the
		// stream is reported failed rather than left gathering for ever.
		IceTestPeer a(A, loopback_settings(true));
		log_.clear();
		ASSERT_TRUE(a.manager->create_stream(options(A, B, 700, "not-the-password")));
		ASSERT_TRUE(a.events.wait_gathered(B));
		EXPECT_FALSE(a.events.gathering()[0].ok);
		EXPECT_TRUE(log_.contains("Juice Agent for player 22 failed to get the local SDP. Error: "));
		EXPECT_EQ(a.manager->get_ice_sdp_string(B), std::nullopt);
		EXPECT_TRUE(log_.contains("ICE SDP is empty for player 22"));
		EXPECT_TRUE(a.events.wait_state(B, ICEConnectionState::FAILED, std::chrono::seconds(2)));
	}
	EXPECT_EQ(turn_.allocation_count(), 0u);
	EXPECT_EQ(log_.text().find("not-the-password"), std::string::npos);
}

// A player whose peer is gone before answering fails after the shortened
// timers, and the game drops it from inside the state callback, on the
// agent's own thread, as the coordinator does.
TEST_F(IceTransportTest, PeerThatNeverAnswersIsFailedAndDroppedFromTheStateCallback) {
	IceTestPeer a(A, quick_failure_settings());
	std::atomic<int> removed{ -1 };
	std::atomic<int> failed_reports{ 0 };
	a.manager->set_on_candidate_state_changed([&](int64_t p_player, int64_t p_stream, ICEConnectionState p_state) {
		if (p_state == ICEConnectionState::FAILED) {
			const bool destroyed = a.manager->disconnect_player(p_player);
			if (failed_reports.fetch_add(1) == 0) {
				removed.store(destroyed ? 1 : 0);
			}
		}
		a.events.add_state({ p_player, p_stream, p_state });
	});
	std::string sdp_b;
	{
		IceTestPeer b(B);
		ASSERT_TRUE(a.manager->create_stream(options(A, B, 700)));
		ASSERT_TRUE(b.manager->create_stream(options(B, A, 700)));
		a.wait_sdp(B);
		sdp_b = b.wait_sdp(A);
	}
	ASSERT_TRUE(a.manager->connect_ice_player(B, sdp_b.c_str()));
	const auto started = std::chrono::steady_clock::now();
	ASSERT_TRUE(a.events.wait_state(B, ICEConnectionState::FAILED, std::chrono::seconds(10)));
	EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
	ASSERT_TRUE(wait_until([&] { return removed.load() != -1; }));
	EXPECT_EQ(removed.load(), 1);
	EXPECT_TRUE(log_.contains("Destroying Juice agent that handles player id 22"));
	EXPECT_EQ(a.manager->get_ice_request_id(B), std::numeric_limits<int64_t>::min());
	EXPECT_EQ(a.manager->get_stream_id(B), std::nullopt);
	EXPECT_FALSE(a.manager->disconnect_player(B));
	// The manager is still usable afterwards.
	ASSERT_TRUE(a.manager->create_stream(options(A, C, 701)));
	EXPECT_TRUE(a.events.wait_gathered(C));
}

// An agent that cannot gather at all (its only local address is not this
// machine's) reports its gathering as failed and its stream as failed.
TEST_F(IceTransportTest, AStreamThatCannotGatherEndsFailed) {
	JuiceSettings settings = loopback_settings();
	settings.local_addresses = { "192.0.2.1" };
	IceTestPeer a(A, settings);
	ICEOptions stream = options(A, B, 700);
	ASSERT_TRUE(a.manager->create_stream(stream));
	ASSERT_TRUE(a.events.wait_gathered(B, std::chrono::seconds(5)));
	EXPECT_FALSE(a.events.gathering()[0].ok);
	EXPECT_TRUE(a.events.wait_state(B, ICEConnectionState::FAILED, std::chrono::seconds(2)));
	EXPECT_TRUE(log_.contains("Failed to gather ICE candidates for player 22. Error code: -1"));
}

// A player with an old stream and a new one: the old one failing late is
// dropped from the state callback by its stream id, as the coordinator does,
// and the player's new stream and its request id stay.
TEST_F(IceTransportTest, ALateFailureOfAnOldStreamLeavesTheNewOne) {
	IceTestPeer a(A, quick_failure_settings());
	a.manager->set_on_candidate_state_changed([&](int64_t p_player, int64_t p_stream, ICEConnectionState p_state) {
		if (p_state == ICEConnectionState::FAILED) {
			a.manager->disconnect_stream(p_player, p_stream);
		}
		a.events.add_state({ p_player, p_stream, p_state });
	});
	std::string sdp_gone;
	{
		IceTestPeer gone(B);
		ASSERT_TRUE(a.manager->create_stream(options(A, B, 700)));
		ASSERT_TRUE(gone.manager->create_stream(options(B, A, 700)));
		a.wait_sdp(B);
		sdp_gone = gone.wait_sdp(A);
	}
	ASSERT_TRUE(a.manager->connect_ice_player(B, sdp_gone.c_str()));
	ASSERT_TRUE(a.manager->create_stream(options(A, B, 701)));
	ASSERT_FALSE(a.events.has_state(B, ICEConnectionState::FAILED)) << "the old stream failed too early";

	ASSERT_TRUE(a.events.wait_state(B, ICEConnectionState::FAILED, std::chrono::seconds(10)));
	EXPECT_TRUE(log_.contains("Destroying Juice agent that handles player id 22 on stream 700"));
	EXPECT_EQ(a.manager->get_stream_id(B), 701);
	EXPECT_EQ(a.manager->get_ice_request_id(B), 701);
	for (const StateEvent &event : a.events.states()) {
		EXPECT_FALSE(event.stream_id == 701 && event.state == ICEConnectionState::FAILED);
	}
	EXPECT_FALSE(a.manager->disconnect_stream(B, 700));
	EXPECT_TRUE(a.manager->disconnect_stream(B, 701));
	EXPECT_EQ(a.manager->get_stream_id(B), std::nullopt);
}

// Streams whose relay has gone silent after granting their allocations (its
// port swallows what the agents send to release them). The main thread does
// not wait for the relay when it stops them, and the closes run side by side:
// three streams are gone in about the time one takes, not three times that.
TEST_F(IceTransportTest, StoppingWithTheRelayGoneDoesNotWaitForIt) {
	IceTestPeer solo(E, loopback_settings(true));
	IceTestPeer a(A, loopback_settings(true));
	const auto open = [&](IceTestPeer &p_peer, int64_t p_remote) {
		// Host names: the agent's own thread resolves them.
		ICEOptions stream = options(p_peer.player_id, p_remote, 700);
		stream.stun_host = "localhost";
		stream.turn_servers[0].host = "localhost";
		ASSERT_TRUE(p_peer.manager->create_stream(stream));
	};
	open(solo, A);
	for (const int64_t remote : { B, C, D }) {
		open(a, remote);
	}
	ASSERT_TRUE(solo.events.wait_gathered(A));
	for (const int64_t remote : { B, C, D }) {
		ASSERT_TRUE(a.events.wait_gathered(remote));
		EXPECT_NE(a.manager->get_ice_sdp_string(remote).value_or("").find("typ relay"), std::string::npos);
	}
	ASSERT_TRUE(wait_until([&] { return turn_.allocation_count() >= 4; }, std::chrono::seconds(3))) << turn_.log_text();
	turn_.stop();
	SilentUdpPort gone(turn_.port());
	ASSERT_TRUE(gone.is_bound());

	// Stops the peer's streams; the main thread's time in stop_ice_manager,
	// and the time until every agent has ended (the manager's destructor
	// waits for them).
	const auto stop = [](IceTestPeer &p_peer) {
		using std::chrono::microseconds;
		const auto started = std::chrono::steady_clock::now();
		p_peer.manager->stop_ice_manager();
		const auto stopped = std::chrono::steady_clock::now();
		p_peer.manager.reset();
		const auto ended = std::chrono::steady_clock::now();
		return std::make_pair(std::chrono::duration_cast<microseconds>(stopped - started),
				std::chrono::duration_cast<microseconds>(ended - started));
	};
	const auto [solo_stop, solo_closed] = stop(solo);
	log_.clear();
	const auto [three_stop, three_closed] = stop(a);
	std::printf("stop_ice_manager on the main thread: %lld us for one stream, %lld us for three; "
				"all agents ended after %lld us for one, %lld us for three\n",
			static_cast<long long>(solo_stop.count()), static_cast<long long>(three_stop.count()),
			static_cast<long long>(solo_closed.count()), static_cast<long long>(three_closed.count()));
	EXPECT_EQ(log_.count("Destroying communication to player"), 3u);
	// Well under one close time-out (3 s), and under one close.
	EXPECT_LT(three_stop, std::chrono::milliseconds(200));
	EXPECT_LT(three_stop, solo_closed / 2);
	EXPECT_LT(three_closed, solo_closed * 2);
	EXPECT_LT(three_closed, std::chrono::milliseconds(4500));
}

} // namespace
