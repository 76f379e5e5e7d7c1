#pragma once

#include <functional>
#include <string>

// One piece of background work that the loading screen runs on its worker
// thread before it shows the next scene, and the text the player sees while it
// runs.
class LoadingTask {
	std::string description_;
	std::function<void()> task_;

public:
	// Moves both in.
	LoadingTask(std::string &p_description, std::function<void()> &p_task);
	// Copies both.
	LoadingTask(const std::string &p_description, const std::function<void()> &p_task);

	std::string &get_description();
	std::function<void()> &get_loading_task();
};
