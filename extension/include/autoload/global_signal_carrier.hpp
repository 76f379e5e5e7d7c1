/*
 * Gives those who emit a signal and those who listen one shared node, so neither needs a pointer
 * to the other.
 */
#pragma once

#include <godot_cpp/classes/node.hpp>

// Carries the game-wide signals, at /root/SignalCarrier.
class GlobalSignalCarrier : public godot::Node {
	GDCLASS(GlobalSignalCarrier, godot::Node)

protected:
	static void _bind_methods();

public:
	// Godot looks signals up by name at run time, so a misspelt literal would still compile; emit
	// and connect through these constants.
	static constexpr const char *SIGNAL_ENEMY_DIED = "signal_enemy_died";
	static constexpr const char *SIGNAL_GOLD_COLLECTED = "signal_gold_collected";
	static constexpr const char *SIGNAL_PLAYER_DISCONNECTED = "signal_player_disconnected";

	GlobalSignalCarrier() = default;
	~GlobalSignalCarrier() override = default;

	void _process(double p_delta) override;
	void _physics_process(double p_delta) override;
	void _enter_tree() override;
	void _exit_tree() override;
	void _ready() override;
};
