/*
 * Tests the traversal manager over a mock ICE manager, so no connection is opened. Calls go down
 * through the manager to the mock, where expectations check them; events go up when a test invokes
 * the mock's callback members, as an agent would. In between, the manager keeps the latest request
 * id of a player and the installed functions, and the tests check when these are recorded,
 * replaced and dropped. An expectation has to be set before the call it watches, and is cleared
 * where a later step would break it.
 */
#include "autoload/network_traversal_manager.hpp"

#include "support/log_capture.hpp"
#include "util/enum_util.hpp"

#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>
#include <standin/engine_host.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

using ::testing::_;
using ::testing::Field;
using ::testing::Return;

namespace {

constexpr int64_t NO_REQUEST_ID = std::numeric_limits<int64_t>::min();

class MockICEManager : public ICEManager {
public:
	using ICEManager::ICEManager;
	// Runs as the manager is destroyed, as an agent's late callback would.
	std::function<void()> on_destroy;
	// This body runs before the ICEManager base is destroyed, so the hook can still invoke the
	// base's callback members. The test for an empty hook is needed because calling an empty
	// std::function throws.
	~MockICEManager() override {
		if (on_destroy) {
			on_destroy();
		}
	}

	MOCK_METHOD(bool, static_init, (), (override));
	MOCK_METHOD(bool, create_stream, (const ICEOptions &), (override));
	MOCK_METHOD(void, stop, (), (override));
	MOCK_METHOD(void, static_close, (), (override));
	MOCK_METHOD(std::optional<std::string>, get_ice_sdp_string, (int64_t), (const, override));
	MOCK_METHOD(std::optional<int64_t>, get_stream_id, (int64_t), (const, override));
	MOCK_METHOD(bool, connect_ice_player, (int64_t, const char *), (override));
	MOCK_METHOD(bool, broadcast, (const uint8_t *, uint32_t), (override));
	MOCK_METHOD(bool, disconnect_player, (int64_t), (override));
	MOCK_METHOD(bool, disconnect_stream, (int64_t, int64_t), (override));
};

// A traversal manager over a mock ICE manager, which stays reachable.
struct Fixture {
	MockICEManager *ice = nullptr;
	NetworkTraversalManager *manager = nullptr;

	Fixture() {
		// Tests use ice as soon as the fixture exists, so the manager has to call this factory
		// within its constructor. The unique_ptr goes to the manager, which leaves ice a plain
		// pointer that dangles once the manager is deleted.
		manager = memnew(NetworkTraversalManager(
				[this](const ICEGatheringCallback &p_gathering, const ICEStateCallback &p_state,
						const ICEMessageCallback &p_message) {
					auto made = std::make_unique<::testing::NiceMock<MockICEManager>>(p_gathering, p_state, p_message);
					ice = made.get();
					return made;
				}));
	}
	~Fixture() { godot::memdelete(manager); }
};

ICEOptions stream(int64_t p_player, int64_t p_request_id) {
	ICEOptions options;
	options.player_id = p_player;
	options.stream_id = p_request_id;
	return options;
}

TEST(NetworkTraversalManagerTest, RemembersTheRequestIdOfEachPlayersLatestStream) {
	Fixture f;
	EXPECT_CALL(*f.ice, create_stream(Field(&ICEOptions::stream_id, 1))).WillOnce(Return(true));
	EXPECT_CALL(*f.ice, create_stream(Field(&ICEOptions::stream_id, 2))).WillOnce(Return(false));
	EXPECT_TRUE(f.manager->create_stream(stream(5, 1)));
	// A failed stream still records its id: the lobby compares callbacks
	// against it.
	EXPECT_FALSE(f.manager->create_stream(stream(5, 2)));
	EXPECT_EQ(f.manager->get_ice_request_id(5), 2);
	EXPECT_EQ(f.manager->get_ice_request_id(6), NO_REQUEST_ID);

	// Disconnecting forgets the id whether or not an agent was destroyed.
	EXPECT_CALL(*f.ice, disconnect_player(5)).WillOnce(Return(false));
	EXPECT_FALSE(f.manager->disconnect_player(5));
	EXPECT_EQ(f.manager->get_ice_request_id(5), NO_REQUEST_ID);

	// Dropping one stream forgets the id only when it is that stream's: a late
	// failure of an old stream keeps the newer one's.
	::testing::Mock::VerifyAndClearExpectations(f.ice);
	// The expectations above are used up, and another create_stream() with id 1 or 2 would fail
	// against them; once they are cleared, this default answers instead.
	ON_CALL(*f.ice, create_stream(_)).WillByDefault(Return(true));
	f.manager->create_stream(stream(5, 1));
	f.manager->create_stream(stream(5, 2));
	EXPECT_CALL(*f.ice, disconnect_stream(5, 1)).WillOnce(Return(true));
	EXPECT_TRUE(f.manager->disconnect_stream(5, 1));
	EXPECT_EQ(f.manager->get_ice_request_id(5), 2);
	EXPECT_CALL(*f.ice, disconnect_stream(5, 2)).WillOnce(Return(true));
	EXPECT_TRUE(f.manager->disconnect_stream(5, 2));
	EXPECT_EQ(f.manager->get_ice_request_id(5), NO_REQUEST_ID);

	::testing::Mock::VerifyAndClearExpectations(f.ice);
	ON_CALL(*f.ice, create_stream(_)).WillByDefault(Return(true));
	f.manager->create_stream(stream(7, 3));
	f.manager->create_stream(stream(8, 4));
	EXPECT_TRUE(f.manager->is_ice_gathering_state());
	// Verified and cleared at the end of the test because deleting the manager calls stop() again,
	// which would break Times(1).
	EXPECT_CALL(*f.ice, stop()).Times(1);
	f.manager->stop_ice_manager();
	EXPECT_EQ(f.manager->get_ice_request_id(7), NO_REQUEST_ID);
	EXPECT_EQ(f.manager->get_ice_request_id(8), NO_REQUEST_ID);
	EXPECT_FALSE(f.manager->is_ice_gathering_state());
	::testing::Mock::VerifyAndClearExpectations(f.ice);
}

TEST(NetworkTraversalManagerTest, PassesQueriesAndDatagramsThroughButNotAnEmptyOne) {
	Fixture f;
	// An empty datagram ends in the manager yet reports success: both overloads return true and
	// the mock is not called.
	EXPECT_CALL(*f.ice, broadcast(_, _)).Times(0);
	EXPECT_TRUE(f.manager->broadcast(nullptr, 0));
	std::string nothing;
	EXPECT_TRUE(f.manager->broadcast(nothing));
	::testing::Mock::VerifyAndClearExpectations(f.ice);

	std::string bytes = "abc";
	// The matcher compares addresses, so the string's own buffer has to arrive, not a copy, with
	// length 3 for "abc". The mock's false has to come back unchanged.
	EXPECT_CALL(*f.ice, broadcast(reinterpret_cast<const uint8_t *>(bytes.data()), 3)).WillOnce(Return(false));
	EXPECT_FALSE(f.manager->broadcast(bytes));

	EXPECT_CALL(*f.ice, get_ice_sdp_string(5)).WillOnce(Return(std::optional<std::string>("v=0")));
	EXPECT_EQ(f.manager->get_ice_sdp_string(5), "v=0");
	EXPECT_CALL(*f.ice, get_stream_id(5)).WillOnce(Return(std::optional<int64_t>(9)));
	EXPECT_EQ(f.manager->get_stream_id(5), 9);
	const char *sdp = "v=0";
	EXPECT_CALL(*f.ice, connect_ice_player(5, sdp)).WillOnce(Return(true));
	EXPECT_TRUE(f.manager->connect_ice_player(5, sdp));
	EXPECT_CALL(*f.ice, static_init()).WillOnce(Return(true));
	EXPECT_TRUE(f.manager->initialise_ice_manager());
}

TEST(NetworkTraversalManagerTest, LastInstallerWinsFunctionByFunction) {
	Fixture f;
	std::vector<std::string> calls;
	// The coordinator installs all three, then the lobby its own two.
	f.manager->set_on_candidate_gathering_complete([&](int64_t, int64_t, bool) { calls.push_back("coordinator gathering"); });
	f.manager->set_on_candidate_state_changed([&](int64_t, int64_t, ICEConnectionState) { calls.push_back("coordinator state"); });
	f.manager->set_on_message([&](int64_t p_player, int64_t p_stream, std::span<const uint8_t> p_bytes) {
		calls.push_back("coordinator message " + std::to_string(p_player) + " " + std::to_string(p_stream) + " " +
				std::to_string(p_bytes.size()));
	});
	f.manager->set_on_candidate_gathering_complete([&](int64_t, int64_t, bool p_ok) {
		calls.push_back(std::string("lobby gathering ") + (p_ok ? "ok" : "failed"));
	});
	f.manager->set_on_candidate_state_changed([&](int64_t, int64_t, ICEConnectionState p_state) {
		calls.push_back("lobby state " + EnumUtil::to_string(p_state));
	});

	const uint8_t datagram[2] = { 1, 2 };
	// The lobby replaced the gathering and state functions, while the message function is still
	// the coordinator's. The two-byte array becomes a span of size 2, hence the last number in
	// "coordinator message 5 9 2".
	f.ice->on_candidate_gathering_complete(5, 9, true);
	f.ice->on_candidate_state_changed(5, 9, ICEConnectionState::CONNECTED);
	f.ice->on_message(5, 9, datagram);
	EXPECT_EQ(calls, (std::vector<std::string>{ "lobby gathering ok", "lobby state CONNECTED", "coordinator message 5 9 2" }));

	// Cleared: events are dropped, silently.
	qv_test::LogCapture log;
	calls.clear();
	f.manager->clear_callbacks();
	f.ice->on_candidate_gathering_complete(5, 9, true);
	f.ice->on_candidate_state_changed(5, 9, ICEConnectionState::FAILED);
	f.ice->on_message(5, 9, datagram);
	EXPECT_TRUE(calls.empty());
	EXPECT_EQ(log.text(), "");
}

// A failed player is dropped on an agent thread while the main thread opens
// and queries streams.
TEST(NetworkTraversalManagerTest, RequestIdsMayBeDroppedFromAnotherThread) {
	Fixture f;
	// Set before the thread starts, since gMock does not support changing a mock's behaviour while
	// another thread calls it.
	ON_CALL(*f.ice, create_stream(_)).WillByDefault(Return(true));
	ON_CALL(*f.ice, disconnect_player(_)).WillByDefault(Return(true));
	std::atomic<bool> running{ true };
	std::thread agent([&] {
		for (int i = 0; i < 20000 && running.load(); ++i) {
			f.manager->disconnect_player(i % 16);
		}
	});
	for (int i = 0; i < 20000; ++i) {
		f.manager->create_stream(stream(i % 16, i));
		// The agent may drop the id between the two calls, so both outcomes are right. At i = 18
		// the player is 2: the answer may be 18 or NO_REQUEST_ID, but 2, left from the round at i
		// = 2, would be stale.
		const int64_t id = f.manager->get_ice_request_id(i % 16);
		ASSERT_TRUE(id == i || id == NO_REQUEST_ID) << id;
	}
	running.store(false);
	agent.join();
}

// Agents may call back until the ICE manager is gone: destruction first stops
// every function and every agent, so no late callback reaches the owner or a
// half-destroyed traversal manager.
TEST(NetworkTraversalManagerTest, DestructionSilencesTheFunctionsAndStopsTheAgentsFirst) {
	std::vector<std::string> calls;
	{
		Fixture f;
		f.manager->set_on_candidate_state_changed([&](int64_t p_player, int64_t p_stream, ICEConnectionState) {
			calls.push_back("state");
			f.manager->disconnect_stream(p_player, p_stream);
		});
		f.manager->set_on_message([&](int64_t, int64_t, std::span<const uint8_t>) { calls.push_back("message"); });
		// Raises a state event from inside stop(). As "state" must not be recorded, the manager
		// has to clear its functions before it calls stop().
		EXPECT_CALL(*f.ice, stop()).WillOnce([&] {
			calls.push_back("stop");
			f.ice->on_candidate_state_changed(5, 9, ICEConnectionState::FAILED);
		});
		// Runs from the mock's destructor, the last point at which an agent could call back. The
		// base callbacks can still be invoked there, but neither may reach the functions installed
		// above.
		f.ice->on_destroy = [&] {
			calls.push_back("destroyed");
			const uint8_t datagram[1] = { 1 };
			f.ice->on_message(5, 9, datagram);
			f.ice->on_candidate_state_changed(5, 9, ICEConnectionState::FAILED);
		};
	}
	EXPECT_EQ(calls, (std::vector<std::string>{ "stop", "destroyed" }));
}

TEST(NetworkTraversalManagerTest, SetsTheIceLibraryUpWhileInTheTree) {
	standin::EngineHost host;
	// Another test in the same program may have registered the class already, and ClassDB rejects
	// a second registration.
	if (!godot::ClassDB::class_exists("NetworkTraversalManager")) {
		GDREGISTER_RUNTIME_CLASS(NetworkTraversalManager);
	}
	Fixture f;
	// Set before add_child(), because entering the tree triggers static_init(). The check comes
	// before any frame runs, so the call cannot be put off until processing.
	EXPECT_CALL(*f.ice, static_init()).WillOnce(Return(true));
	f.manager->set_name("GlobalNetworkTraversalManager");
	host.tree()->get_root()->add_child(f.manager);
	::testing::Mock::VerifyAndClearExpectations(f.ice);
	host.run_frames(2);
	EXPECT_EQ(host.tree()->get_root()->get_node<NetworkTraversalManager>("/root/GlobalNetworkTraversalManager"),
			f.manager);
	// Godot turns processing on for a node that overrides _process or _physics_process, so the
	// manager has to turn it off itself.
	EXPECT_FALSE(f.manager->is_processing());
	EXPECT_FALSE(f.manager->is_physics_processing());
	EXPECT_FALSE(f.manager->is_processing_input());

	// Leaving the tree closes the ICE library. remove_child() does not free the node, so the
	// fixture still deletes it afterwards.
	EXPECT_CALL(*f.ice, static_close()).Times(1);
	host.tree()->get_root()->remove_child(f.manager);
}

} // namespace
