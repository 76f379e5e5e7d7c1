#pragma once

#include "multiplayer/network_message_observer.hpp"
#include "multiplayer/network_receivable_node.hpp"
#include "multiplayer/network_syncable_node.hpp"
#include "util/peer_warnings.hpp"

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/ref.hpp>

#include <cstdint>
#include <unordered_set>

namespace godot {
class Timer;
} // namespace godot

class Enemy;
class FallingSpear;
class GameMessageBus;
class GlobalSignalCarrier;

// Drops a spear above the enemy nearest the local soldier at every tick of its
// spear timer and announces it to the peers; mirrors the spears the peers
// announce; lets spears whose enemy died fall straight on. Scene node of the
// game screen, named "FallingSpearsManager". The incoming thread only queues
// messages; everything else runs on the main thread.
class FallingSpearsManager : public godot::Node,
							 public NetworkMessageObserver,
							 private NetworkReceivableNode,
							 public NetworkSyncableNode {
	GDCLASS(FallingSpearsManager, godot::Node)

	godot::Ref<godot::PackedScene> spear_scene_;
	godot::Node *spears_container_ = nullptr;
	godot::Timer *spear_spawn_timer_ = nullptr;
	GameMessageBus *message_bus_ = nullptr;
	GlobalSignalCarrier *signal_carrier_ = nullptr;
	// Whether a spear was skipped at MAX_LIVE_SPEARS in this game.
	bool spear_cap_reported_ = false;
	PeerWarnings peer_warnings_;

	// Whether fewer than MAX_LIVE_SPEARS spears are in the world; says once
	// per game that one was not.
	bool has_room_for_a_spear();
	// A new spear out of the tree that follows the enemy; null when the scene
	// gives no spear or MAX_LIVE_SPEARS spears are in the world already.
	FallingSpear *drop_spear(Enemy *p_enemy);
	// Adds the spear to the container, above the enemy at the drop height.
	void place_spear(FallingSpear *p_spear, const Enemy *p_enemy);
	// Mirrors one received announcement.
	void mirror_spear(const IncomingMessage &p_message);

protected:
	static void _bind_methods();

public:
	static constexpr const char *SPEAR_SCENE_PATH = "res://assets/combat/falling_spear/falling_spear.tscn";
	// Spears start at this absolute height.
	static constexpr double DROP_HEIGHT = 20.0;
	// Spears in the world at once, local and mirrored. Each is a rigid body
	// that reports contacts until it lands and its destroy timer ends, and
	// any peer may announce spears; one beyond this many is not dropped. Each
	// peer drops one spear every few seconds, which live a few seconds each:
	// a game of four holds about eight.
	static constexpr int32_t MAX_LIVE_SPEARS = 32;
	// Announcements applied in one frame at most: no frame can drop more
	// spears than the cap. The rest wait in the bounded queue, whose oldest
	// go first when a peer sends without end.
	static constexpr int32_t MESSAGES_PER_FRAME = MAX_LIVE_SPEARS;

	FallingSpearsManager();
	~FallingSpearsManager() override;

	void set_game_message_bus(GameMessageBus *p_bus);

	// The spear timer's handler: drops and announces one spear.
	void spawn_local_spear();
	// The handler of the carrier's "signal_enemy_died" (connected so that the
	// death position is dropped).
	void on_enemy_died(int64_t p_enemy_id);

	std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override;
	void unsafe_process_network_event(IncomingMessage &&p_message) override;
	void process_network_events(double p_delta) override;
	bool is_serialisation_enabled_for_this_instance() const override;

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
};
