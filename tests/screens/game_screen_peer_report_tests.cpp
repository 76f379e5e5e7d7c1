// A running game screen on the project's scenes and autoloads, with three
// players and a transport that has a stream to each: what one peer says about
// another's loss ends nothing unless this peer has lost them too.
#include "fake_ice_manager.hpp"
#include "project_screen_fixture.hpp"
#include "project_autoloads.hpp"
#include "support/wait_until.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "multiplayer/game_events.hpp"
#include "network_event_monitors/heartbeat_manager.hpp"
#include "screens/game_screen.hpp"
#include "multiplayer/opus_data.hpp"

#include <godot_cpp/classes/timer.hpp>

#include <flatbuffers/flatbuffers.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

using namespace godot;

namespace {

constexpr int64_t LOCAL_ID = 1;
constexpr int64_t OWNER_ID = 2;
constexpr int64_t FORGER_ID = 3;

std::string datagram_of(game_events::GameEvent &&p_event) {
	flatbuffers::FlatBufferBuilder builder;
	const auto [bytes, size] = p_event.serialise(builder);
	return std::string(reinterpret_cast<const char *>(bytes), size);
}

class GamePeerReportTest : public qv_test::GameScreenFixture {
protected:
	qv_test::FakeICEManager *ice_ = nullptr;
	HeartbeatManager *heartbeats_ = nullptr;
	int64_t next_stranger_ = 500;

	GamePeerReportTest() : GameScreenFixture("qv-game-peer-report") {}

	void add_autoloads(const standin::ProjectConfig &p_config) override {
		qv_test::add_project_autoloads(tree(), p_config.autoloads,
				[this](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
						const ICEMessageCallback &p_message) {
					auto manager = std::make_unique<qv_test::FakeICEManager>(p_gathering, p_state, p_message);
					ice_ = manager.get();
					return manager;
				});
	}

	void SetUp() override {
		ASSERT_NO_FATAL_FAILURE(GameScreenFixture::SetUp());
		ASSERT_NE(ice_, nullptr);
		int32_t spawn = 0;
		for (const int64_t id : { LOCAL_ID, OWNER_ID, FORGER_ID }) {
			GamePlayer player(id, "player " + std::to_string(id), 1, id == OWNER_ID, 0, spawn++);
			session_->add_player(player);
			if (id != LOCAL_ID) {
				ice_->add_stream(id, id + 1000);
			}
		}
		session_->set_local_player_id(LOCAL_ID);
		session_->set_is_lobby_owner(false);
		ASSERT_NO_FATAL_FAILURE(start_game());
		// The test ticks the heartbeat monitor itself.
		heartbeats_ = screen_->get_node<HeartbeatManager>("HeartbeatManager");
		heartbeats_->get_node<Timer>(HeartbeatManager::HEARTBEAT_TIMER_NAME)->stop();
		screen_->get_node<Timer>("GameOverTimer")->stop();
	}

	// One datagram from the player's stream, handed over on an agent's thread
	// of its own, as libnice hands it over.
	void deliver(int64_t p_sender_id, game_events::GameEvent &&p_event) {
		const std::string datagram = datagram_of(std::move(p_event));
		std::thread agent([&] {
			ice_->on_message(p_sender_id, p_sender_id + 1000,
					std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(datagram.data()), datagram.size()));
		});
		agent.join();
	}

	// Each remote player echoes our heartbeat, except the ones left out.
	void echo_all_but(std::vector<int64_t> p_silent) {
		for (const int64_t id : { OWNER_ID, FORGER_ID }) {
			if (std::find(p_silent.begin(), p_silent.end(), id) == p_silent.end()) {
				deliver(id, game_events::HeartbeatEvent(LOCAL_ID, HeartbeatManager::get_current_timestamp()));
			}
		}
	}

	// A tick of the heartbeat monitor once the echoes have been handled, and
	// the frame that runs what it deferred.
	void tick_after_echoes(std::vector<int64_t> p_silent) {
		echo_all_but(std::move(p_silent));
		wait_for_incoming();
		heartbeats_->on_heartbeat_timer_timeout();
		frames(1);
	}

	// Returns once the coordinator's incoming thread has handled everything
	// delivered so far. Its queue is first in, first out with one consumer,
	// so a sentinel sent last is handled last: a voice packet from a stranger
	// of its own, whose drop is logged (the first warning about a sender is
	// always logged).
	void wait_for_incoming() {
		const int64_t stranger = next_stranger_++;
		const std::string line =
				"Dropped a voice message from player " + std::to_string(stranger) + ", who is not in the session";
		OpusData packet;
		packet.set_size(3);
		std::memset(packet.get_data(), 0x5e, 3);
		deliver(stranger, game_events::VoiceMessageEvent(std::move(packet)));
		ASSERT_TRUE(qv_test::wait_until([&] { return log_.contains(line); })) << "the incoming sentinel arrived";
	}

	// The screen may be gone already: only the session and the log are read.
	void expect_ended_by_the_owners_loss() {
		EXPECT_EQ(log_.count("Lobby owner disconnected. Stopping the game"), 1u) << log_.text();
		EXPECT_EQ(session_->get_reason_for_game_finishing(), GameSessionData::REASON_HOST_DISCONNECTED);
		screen_ = nullptr;
	}

	bool owner_soldier_present() { return screen_->get_soldier_manager().get_player_from_id(OWNER_ID).has_value(); }
};

// The forger says the owner has gone while this peer still hears the owner:
// the report is logged once and ignored, and the game goes on with every
// soldier. Once this peer has missed the owner at two checks in a row as
// well, the same report is believed and the game ends as for a lost owner.
TEST_F(GamePeerReportTest, AForgedLossOfTheOwnerEndsNothingUntilThisPeerMissesTheOwnerToo) {
	tick_after_echoes({});
	for (int i = 0; i < 3; ++i) {
		deliver(FORGER_ID, game_events::HeartbeatPlayerDisconnected(OWNER_ID));
	}
	tick_after_echoes({});
	frames(5);
	EXPECT_FALSE(screen_->is_game_ending());
	EXPECT_TRUE(owner_soldier_present());
	EXPECT_EQ(tree()->get_current_scene(), screen_);
	EXPECT_EQ(log_.count("Ignoring the report of player 3 that player 2 has disconnected: this peer still hears them"),
			1u)
			<< log_.text();
	EXPECT_EQ(log_.count("Lobby owner disconnected"), 0u);

	// The owner falls silent: one check without its echo is not enough to
	// believe the report, two in a row are.
	tick_after_echoes({ OWNER_ID });
	deliver(FORGER_ID, game_events::HeartbeatPlayerDisconnected(OWNER_ID));
	wait_for_incoming();
	frames(5);
	EXPECT_FALSE(screen_->is_game_ending()) << "one missed check ends nothing";
	EXPECT_TRUE(owner_soldier_present());
	tick_after_echoes({ OWNER_ID });
	EXPECT_FALSE(screen_->is_game_ending()) << "two missed checks alone end nothing";
	deliver(FORGER_ID, game_events::HeartbeatPlayerDisconnected(OWNER_ID));
	wait_for_incoming();
	frames(1);
	EXPECT_EQ(log_.count("Player 2 has disconnected (identified by another player)"), 1u) << log_.text();
	expect_ended_by_the_owners_loss();
}

// A peer with no stream to the reported player has no way to hear them: the
// report is taken at once.
TEST_F(GamePeerReportTest, AReportOnAPlayerThisPeerHasNoStreamToIsBelieved) {
	tick_after_echoes({});
	ice_->disconnect_player(OWNER_ID);
	deliver(FORGER_ID, game_events::HeartbeatPlayerDisconnected(OWNER_ID));
	wait_for_incoming();
	frames(1);
	expect_ended_by_the_owners_loss();
}

} // namespace
