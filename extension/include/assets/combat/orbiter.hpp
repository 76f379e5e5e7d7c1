#pragma once

#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/resource.hpp>

#include <cstdint>
#include <vector>

// Copies of a scene that circle the orbiter's parent and kill the living
// enemies they touch. Configured by its five editor properties; main thread
// only.
class Orbiter : public godot::Node3D {
	GDCLASS(Orbiter, godot::Node3D)

	godot::Node3D *parent_ = nullptr;
	bool parent_has_current_camera_ = false;
	int32_t instance_count_ = 1;
	double orbit_speed_ = 1.0;
	double orbit_radius_ = 1.0;
	bool enabled_ = true;
	godot::Ref<godot::Resource> orbit_resource_;
	godot::Ref<godot::PackedScene> orbit_scene_;
	std::vector<godot::Node3D *> orbiters_;
	double elapsed_ = 0.0;

protected:
	static void _bind_methods();

public:
	// The enemy's mask layer that a kill switches off.
	static constexpr int32_t ENEMY_MASK_LAYER_OFF_ON_KILL = 5;

	Orbiter();
	~Orbiter() override = default;

	void set_instance_count(int32_t p_count);
	int32_t get_instance_count() const;
	void set_orbit_speed(double p_speed);
	double get_orbit_speed() const;
	void set_orbit_radius(double p_radius);
	double get_orbit_radius() const;
	void set_orbit_resource(const godot::Ref<godot::Resource> &p_resource);
	godot::Ref<godot::Resource> get_orbit_resource() const;
	void set_is_enabled(bool p_enabled);
	bool is_enabled() const;

	void load_resource_if_not_exists();
	void update_orbiters();
	void clear_orbiters();
	// The handler of each copy's "body_entered".
	void on_collision(godot::Node3D *p_body);

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
};
