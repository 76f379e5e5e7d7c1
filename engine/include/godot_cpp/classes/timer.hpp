/*
 * A node that counts down a stored time and derives its stopped state from what is left, not from
 * a separate flag. The callback setting chooses between physics and idle processing, while pausing
 * is a state of its own beside stopping.
 */
#pragma once

#include <godot_cpp/classes/node.hpp>

namespace godot {

class Timer : public Node {
	GDCLASS(Timer, Node)

public:
	enum TimerProcessCallback {
		TIMER_PROCESS_PHYSICS = 0,
		TIMER_PROCESS_IDLE = 1,
	};

private:
	double wait_time_ = 1.0;
	// Zero or less means stopped: the initial -1.0 reads as 0 from get_time_left and makes
	// is_stopped true, while 0.25 reads as 0.25 and counts as running.
	double time_left_ = -1.0;
	bool one_shot_ = false;
	bool autostart_ = false;
	bool processing_ = false;
	bool paused_ = false;
	TimerProcessCallback process_callback_ = TIMER_PROCESS_IDLE;

	void set_timer_processing(bool p_process);
	void tick(double p_delta);

protected:
	static void _bind_methods();
	void _notification(int p_what);

public:
	~Timer() override;

	void set_wait_time(double p_time);
	double get_wait_time() const { return wait_time_; }
	void set_one_shot(bool p_one_shot) { one_shot_ = p_one_shot; }
	bool is_one_shot() const { return one_shot_; }
	void set_autostart(bool p_autostart) { autostart_ = p_autostart; }
	bool has_autostart() const { return autostart_; }
	void set_paused(bool p_paused);
	bool is_paused() const { return paused_; }
	void set_timer_process_callback(TimerProcessCallback p_callback);
	TimerProcessCallback get_timer_process_callback() const { return process_callback_; }

	void start(double p_time_sec = -1);
	void stop();
	bool is_stopped() const { return get_time_left() <= 0; }
	double get_time_left() const { return time_left_ > 0 ? time_left_ : 0; }
};

} // namespace godot
