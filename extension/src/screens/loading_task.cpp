/*
 * Pairs a description with a callable: the constructor for non-const arguments moves the caller's
 * objects out, the const one copies and leaves them intact.
 */
#include "screens/loading_task.hpp"

#include <utility>

LoadingTask::LoadingTask(std::string &p_description, std::function<void()> &p_task) :
		description_(std::move(p_description)), task_(std::move(p_task)) {}

LoadingTask::LoadingTask(const std::string &p_description, const std::function<void()> &p_task) :
		description_(p_description), task_(p_task) {}

std::string &LoadingTask::get_description() {
	return description_;
}

std::function<void()> &LoadingTask::get_loading_task() {
	return task_;
}
