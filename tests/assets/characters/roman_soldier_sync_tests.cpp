#include "game_world.hpp"
#include "network_autoloads.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/characters/roman_soldier_manager.hpp"
#include "autoload/game_sync_coordinator.hpp"

#include <flatice_generated.h>

#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <memory>
#include <vector>

using namespace godot;

namespace {

// The sync coordinator with its sending taken over: what the syncable nodes
// hand it is recorded instead. Its worker threads start and idle; everything
// recorded here arrives on the main thread.
class RecordingCoordinator : public GameSyncCoordinator {
	GDCLASS(RecordingCoordinator, GameSyncCoordinator)

protected:
	static void _bind_methods() {}

public:
	std::vector<flatice::GAME_MESSAGE_TYPE> sent;
	void send_nat_message(std::unique_ptr<game_events::GameEvent> p_event) override {
		flatbuffers::FlatBufferBuilder builder;
		const auto [bytes, size] = p_event->serialise(builder);
		sent.push_back(flatice::GetGameMessage(bytes)->message_type());
	}
};

using RomanSoldierSyncTest = qv_test::GameWorldTest;

// Soldiers take part in the sync ticks while they are in the tree, and only
// the local one sends its state.
TEST_F(RomanSoldierSyncTest, OnlyTheLocalSoldierStreamsItsStateWhileInTheTree) {
	ClassDB::register_runtime_class<GameSyncCoordinator>();
	ClassDB::register_class<RecordingCoordinator>();
	RecordingCoordinator *coordinator = nullptr;
	qv_test::add_network_singletons(root(), qv_test::loopback_transport(), [&coordinator]() -> GameSyncCoordinator * {
		coordinator = memnew(RecordingCoordinator);
		return coordinator;
	});
	ASSERT_NE(coordinator, nullptr);

	RomanSoldierManager manager;
	for (const auto &[id, local] : { std::pair{ 1, true }, std::pair{ 2, false } }) {
		root()->add_child(manager.create_roman_soldier(id, local));
	}
	frames(1);
	coordinator->sent.clear();
	coordinator->queue_outgoing_game_events_from_syncable_nodes();
	EXPECT_EQ(coordinator->sent, std::vector{ flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED });

	ASSERT_TRUE(manager.remove_player(1));
	frames(1);
	coordinator->sent.clear();
	coordinator->queue_outgoing_game_events_from_syncable_nodes();
	EXPECT_TRUE(coordinator->sent.empty()) << "a soldier out of the tree is no longer visited";
}

} // namespace
