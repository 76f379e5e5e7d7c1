#pragma once

#include "multiplayer/game_events.hpp"
#include "multiplayer/incoming_message.hpp"
#include "multiplayer/interpolatable.hpp"
#include "multiplayer/network_receivable_node.hpp"
#include "multiplayer/network_syncable_node.hpp"
#include "util/peer_warnings.hpp"

#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/ref.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace godot {
class AnimationPlayer;
class Camera3D;
class Label3D;
class Node3D;
} // namespace godot
class GameSyncCoordinator;
class GlobalSignalCarrier;
class TouchScreenInterface;

// The player character. The local player's soldier is driven by the keyboard
// or, on touch devices, by the on-screen controls, and streams its state to
// the peers; every other soldier replays the states its owner's peer sends
// and glides there. Both kinds kill enemies with their attack areas, are
// attacked by enemies they touch and collect gold they touch.
// Only unsafe_process_network_event runs off the main thread (the sync
// coordinator's incoming thread); it drops states outside the world and
// queues the rest. The warnings table is safe from any thread.
class RomanSoldier : public godot::CharacterBody3D,
					 public NetworkSyncableNode,
					 private NetworkReceivableNode,
					 public Interpolatable {
	GDCLASS(RomanSoldier, godot::CharacterBody3D)

	GameSyncCoordinator *coordinator_ = nullptr;
	GlobalSignalCarrier *signal_carrier_ = nullptr;
	godot::AnimationPlayer *animation_player_ = nullptr;
	godot::AnimationPlayer *light_animation_player_ = nullptr;
	godot::Camera3D *camera_ = nullptr;
	godot::Label3D *name_label_ = nullptr;
	int64_t player_id_ = 0;
	std::string player_name_;
	bool local_authority_ = true;
	bool using_primary_skill_ = false;
	bool using_secondary_skill_ = false;
	float rest_camera_pitch_ = 0;
	PeerWarnings peer_warnings_;
	godot::Ref<godot::PackedScene> touch_interface_scene_;
	std::optional<TouchScreenInterface *> touch_interface_;

	// Instantiates the touch controls on devices that have them.
	void create_touch_interface();
	void choose_animation();
	void keyboard_movement();
	// False when there are no touch controls, so the keyboard is read.
	bool touch_movement();
	// Attacks living enemies and collects gold the last slide touched.
	void check_slide_collisions();
	void apply_player_actioned(const IncomingMessage &p_message);

protected:
	static void _bind_methods();

public:
	static constexpr const char *TOUCH_INTERFACE_SCENE = "res://nodes/touch_screen_interface/touch_screen_interface.tscn";
	static constexpr float MOVEMENT_SPEED = 5.0f;
	static constexpr float ROTATION_SPEED = 2.0f;

	RomanSoldier();
	~RomanSoldier() override;

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;

	float get_movement_speed() const override { return MOVEMENT_SPEED; }
	float get_rotation_speed() const override { return ROTATION_SPEED; }
	std::unique_ptr<game_events::GameEvent> serialise_state() const override;
	bool is_serialisation_enabled_for_this_instance() const override { return local_authority_; }
	void process_network_events(double p_delta) override;

	// Handlers, bound under their resolver names.
	void touch_simple_attack();
	void touch_spin_attack();
	void enemy_enter_attack_range(godot::Node3D *p_body);
	void enemy_exit_attack_range(godot::Node3D *p_body);

	// Also stored as the node's metadata "player_id".
	void set_player_id(int64_t p_player_id);
	int64_t get_player_id() const { return player_id_; }
	// Shown on the name label.
	void set_player_name(const std::string &p_player_name);
	const std::string &get_player_name() const { return player_name_; }
	// Set before the soldier enters the tree.
	void set_is_local_authority(bool p_local_authority) { local_authority_ = p_local_authority; }
	bool is_local_authority() const { return local_authority_; }
	void set_camera_current(bool p_current);

	bool is_using_primary_skill() const { return using_primary_skill_; }
	void set_is_using_primary_skill(bool p_using) { using_primary_skill_ = p_using; }
	bool is_using_secondary_skill() const { return using_secondary_skill_; }
	void set_is_using_secondary_skill(bool p_using) { using_secondary_skill_ = p_using; }

	// The touch controls, present only on touch devices.
	std::optional<TouchScreenInterface *> get_touch_interface() const { return touch_interface_; }

	// The coordinator's incoming thread: queues the message for this frame.
	void unsafe_process_network_event(IncomingMessage &&p_message);
};
