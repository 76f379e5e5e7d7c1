/*
 * A Godot node that adds no state and no methods of its own, only overrides of the callbacks the
 * engine itself calls on nodes.
 */
#pragma once

#include <godot_cpp/classes/node.hpp>

// Registered with the other singletons; carries nothing.
class GameLifeCycleManager : public godot::Node {
	GDCLASS(GameLifeCycleManager, godot::Node)

protected:
	static void _bind_methods();

public:
	GameLifeCycleManager() = default;
	~GameLifeCycleManager() override = default;

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
};
