#pragma once

// The host's side of the InputMap: the engine fills it from the project's
// [input] section when a project starts. Library code never includes this.

#include <string>

namespace standin {

// Adds one action from its value in the project file, as the engine writes
// it: { "deadzone": 0.5, "events": [Object(InputEventKey, "physical_keycode": 86, ...), ...] }.
// An event's properties that the headless engine does not keep are skipped,
// and so are events of classes it does not have. False with a reason when the
// text does not parse; nothing is added then.
bool add_input_action(const std::string &p_name, const std::string &p_value, std::string *r_error);

// Forgets every action; a new engine run starts without any.
void clear_input_actions();

} // namespace standin
