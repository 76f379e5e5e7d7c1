/*
 * Prepares the engine for tests that use the real project: classes once per process, then for each
 * test the input actions and two singletons under the root. Key presses are imitated by feeding
 * action events to the Input singleton, and held actions are let go before the engine is torn
 * down.
 */
#include "game_world.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/enemies/enemy.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/global_signal_carrier.hpp"

#include "project.hpp"

#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/input_actions.hpp>
#include <standin/os_features.hpp>
#include <standin/resource_dir.hpp>

namespace qv_test {

namespace {

void send_action(const char *p_action, bool p_pressed) {
	godot::Ref<godot::InputEventAction> event;
	event.instantiate();
	event->set_action(p_action);
	event->set_pressed(p_pressed);
	godot::Input::get_singleton()->parse_input_event(event);
}

} // namespace

void GameWorldTest::SetUpTestSuite() {
	// Once per process: the bindings keep a class for the program's life.
	static const bool registered = [] {
		godot::ClassDB::register_runtime_class<GlobalSignalCarrier>();
		godot::ClassDB::register_runtime_class<GameSessionData>();
		godot::ClassDB::register_class<RomanSoldier>();
		godot::ClassDB::register_class<Enemy>();
		return true;
	}();
	(void)registered;
}

void GameWorldTest::SetUp() {
	// The base class goes first, since root() and the input actions below need a running engine.
	EngineTest::SetUp();
	standin::set_resource_dir(QV_PROJECT_DIR);
	standin::ProjectConfig config;
	// A failed ASSERT leaves SetUp before the singletons are made; GoogleTest then skips the test
	// body but still calls TearDown.
	ASSERT_TRUE(standin::read_project(QV_PROJECT_DIR, config));
	for (const standin::InputActionEntry &action : config.input_actions) {
		std::string error;
		ASSERT_TRUE(standin::add_input_action(action.name, action.value, &error)) << error;
	}
	carrier_ = memnew(GlobalSignalCarrier);
	carrier_->set_name("SignalCarrier");
	root()->add_child(carrier_);
	session_ = memnew(GameSessionData);
	session_->set_name("GameSessionData");
	root()->add_child(session_);
}

void GameWorldTest::TearDown() {
	// Done while the Input singleton is still there, so that an action held by one test does not
	// reach the next.
	release_all();
	standin::reset_os_features();
	EngineTest::TearDown();
}

void GameWorldTest::press(const char *p_action) {
	send_action(p_action, true);
}

void GameWorldTest::release(const char *p_action) {
	send_action(p_action, false);
}

void GameWorldTest::release_all() {
	// An action that a test presses must be in this list to be let go; those not held get no
	// release event.
	for (const char *action : { "ui_up", "ui_down", "ui_left", "ui_right", "primary_skill", "secondary_skill" }) {
		if (godot::Input::get_singleton()->is_action_pressed(action)) {
			release(action);
		}
	}
}

} // namespace qv_test
