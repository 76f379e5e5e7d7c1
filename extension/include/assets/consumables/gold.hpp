#pragma once

#include <godot_cpp/classes/rigid_body3d.hpp>

#include <cstdint>

namespace godot {
class AnimationPlayer;
class MeshInstance3D;
} // namespace godot

// A collectable gold piece, dropped where an enemy died. It falls and slides
// under physics but is kept upright: only its yaw survives. Its id is the id
// of the enemy that dropped it, and its node name is that id in decimal.
class Gold : public godot::RigidBody3D {
	GDCLASS(Gold, godot::RigidBody3D)

	godot::AnimationPlayer *animation_player_ = nullptr;
	godot::MeshInstance3D *mesh_ = nullptr;
	int64_t id_ = 0;
	int32_t gold_value_ = 0;

protected:
	static void _bind_methods();

public:
	static constexpr const char *ANIMATION_PLAYER_NAME = "AnimationPlayer";
	static constexpr const char *MESH_NAME = "MeshInstance3D";

	Gold() = default;
	~Gold() override = default;

	void _ready() override;
	void _physics_process(double p_delta) override;

	int64_t get_id() const { return id_; }
	void set_id(int64_t p_id) { id_ = p_id; }
	int32_t get_gold_value() const { return gold_value_; }
	void set_gold_value(int32_t p_gold_value) { gold_value_ = p_gold_value; }

	// Drops every rotation but the yaw, of the body and then of its mesh; the
	// scale and the origin stay.
	void ensure_is_upright();
};
