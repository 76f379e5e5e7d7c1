#pragma once

#include "multiplayer/incoming_message.hpp"
#include "multiplayer/network_message_observer.hpp"
#include "multiplayer/network_receivable_node.hpp"
#include "multiplayer/network_syncable_node.hpp"
#include "util/peer_warnings.hpp"

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include <flatice_generated.h>

#include <cstdint>
#include <optional>
#include <unordered_set>

namespace godot {
class Label;
} // namespace godot

class GameMessageBus;
class GameSessionData;
class Gold;
class GlobalSignalCarrier;

// The game screen's child "GoldManager": drops a gold piece for every enemy
// death, counts every collection once into the score shared by all players,
// and keeps drops, collections and the score consistent between peers. The
// pieces are children of "GoldContainer", named by their id; the score shows
// in "GoldLabel" and is stored in the session. Received messages are queued
// on the sync coordinator's incoming thread and applied on the main thread,
// at most MESSAGES_PER_FRAME a frame.
class GoldManager : public godot::Node,
					public NetworkSyncableNode,
					public NetworkMessageObserver,
					private NetworkReceivableNode {
	GDCLASS(GoldManager, godot::Node)

	// Ids counted on this peer; only grows.
	std::unordered_set<int64_t> collected_ids_;
	int32_t score_ = 0;
	godot::Ref<godot::PackedScene> gold_scene_;
	godot::Label *gold_label_ = nullptr;
	godot::Node *gold_container_ = nullptr;
	GameSessionData *game_state_ = nullptr;
	GameMessageBus *message_bus_ = nullptr; // stored only
	GlobalSignalCarrier *signal_carrier_ = nullptr;
	// Whether a drop was skipped at MAX_LIVE_GOLD in this game.
	bool gold_cap_reported_ = false;
	PeerWarnings peer_warnings_;

	// Drops the piece unless it is here, was collected or MAX_LIVE_GOLD
	// pieces lie here already; the dropped piece, or null.
	Gold *drop_gold(int64_t p_gold_id, const godot::Vector3 &p_position);

protected:
	static void _bind_methods();

public:
	static constexpr const char *GOLD_SCENE_PATH = "res://assets/consumables/jewel/jewel.tscn";
	static constexpr const char *GOLD_LABEL_NAME = "GoldLabel";
	static constexpr const char *GOLD_CONTAINER_NAME = "GoldContainer";
	// The height at which every piece is dropped.
	static constexpr float DROP_HEIGHT = 20.0f;
	static constexpr int MESSAGES_PER_FRAME = 5;
	// Gold pieces that lie in the world at once. Every piece is a rigid body
	// that lives until collected and costs every physics step, and any peer
	// may announce drops; a drop beyond this many, local or received, is
	// skipped until pieces are collected. Players pick gold up as they go, so
	// a game seldom leaves more than a few dozen lying.
	static constexpr int32_t MAX_LIVE_GOLD = 100;

	GoldManager();
	~GoldManager() override;

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	// The handler of "signal_enemy_died": drops and announces the enemy's gold.
	void on_enemy_died(int64_t p_enemy_id, const godot::Vector3 &p_position);
	// A drop announced by a peer: dropped here too, not announced again.
	void create_gold(int64_t p_gold_id, const godot::Vector3 &p_position);
	// The handler of "signal_gold_collected", and of received collections.
	void on_gold_collected(int64_t p_gold_id);
	std::optional<Gold *> find_gold(int64_t p_gold_id) const;
	void update_game_score(int32_t p_score);

	void process_gold_spawned_event(int64_t p_sender_id, const flatice::GoldSpawned *p_event);
	void process_gold_collected_event(const flatice::GoldCollected *p_event);
	void process_game_score_updated_event(const flatice::GameScoreUpdated *p_event);

	void set_game_message_bus(GameMessageBus *p_message_bus) { message_bus_ = p_message_bus; }

	// NetworkSyncableNode: the manager sends only through broadcast_event.
	bool is_serialisation_enabled_for_this_instance() const override { return false; }

	// NetworkMessageObserver, on the incoming thread.
	std::unordered_set<flatice::GAME_MESSAGE_TYPE> get_observed_events() const override;
	void unsafe_process_network_event(IncomingMessage &&p_message) override;

	// NetworkReceivableNode, on the main thread.
	void process_network_events(double p_delta) override;
};
