/*
 * Answers frame and tick questions from the running SceneTree, keeps the atomic count behind
 * RefCounted, and sends printed text to stdout and errors and warnings to the engine log. The
 * frame and tick getters look the tree up on each call and give a fixed answer while there is
 * none.
 */
#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/variant/utility_functions.hpp>

#include "core/io/engine_log.hpp"

#include <cstdio>

namespace godot {

Engine::~Engine() = default;

Engine *Engine::get_singleton() {
	static Engine *engine = new Engine(); // lives until the process ends
	return engine;
}

int32_t Engine::get_physics_ticks_per_second() const {
	SceneTree *tree = SceneTree::get_singleton();
	// Adding 0.5 before the cast rounds to the nearest rate: an inverse of 59.999 still gives 60,
	// not 59.
	return tree != nullptr ? static_cast<int32_t>(1.0 / tree->get_physics_step() + 0.5) : 60;
}

uint64_t Engine::get_process_frames() const {
	SceneTree *tree = SceneTree::get_singleton();
	return tree != nullptr ? static_cast<uint64_t>(tree->get_frame()) : 0;
}

MainLoop *Engine::get_main_loop() const {
	return SceneTree::get_singleton();
}

uint64_t Engine::get_physics_frames() const {
	SceneTree *tree = SceneTree::get_singleton();
	return tree != nullptr ? tree->get_physics_frame() : 0;
}

bool Engine::is_in_physics_frame() const {
	SceneTree *tree = SceneTree::get_singleton();
	return tree != nullptr && tree->in_physics_;
}

RefCounted::RefCounted() = default;
RefCounted::~RefCounted() = default;

// The count starts at zero here, so the first reference is an ordinary one.
bool RefCounted::init_ref() {
	return reference();
}

bool RefCounted::reference() {
	refcount_.fetch_add(1);
	return true;
}

bool RefCounted::_standin_reference_if_alive() {
	int64_t count = refcount_.load();
	// A failed exchange reloads count, so the loop retries with the fresh value and gives up at
	// zero; a plain reference() could revive an object already being freed.
	while (count > 0) {
		if (refcount_.compare_exchange_weak(count, count + 1)) {
			return true;
		}
	}
	return false;
}

bool RefCounted::unreference() {
	// fetch_sub returns the count before the subtraction, so only the caller that drops the last
	// reference gets true.
	return refcount_.fetch_sub(1) == 1;
}

void UtilityFunctions::print_text(const String &p_text) {
	std::printf("%s\n", p_text.utf8().get_data());
	std::fflush(stdout);
}

void UtilityFunctions::push_error_text(const String &p_text) {
	standin::log_engine_error(standin::utf8(p_text));
}

void UtilityFunctions::push_warning_text(const String &p_text) {
	standin::log_engine_warning(standin::utf8(p_text));
}

} // namespace godot
