/*
 * Does the steps in a fixed order and stops at the first failure, leaving the resource folder and
 * the input actions added so far in place.
 */
#include "project_in_place.hpp"

#include <standin/input_actions.hpp>
#include <standin/resource_dir.hpp>

namespace qv_test {

bool open_project(const std::string &p_dir, standin::ProjectConfig &r_config, std::string &r_error) {
	standin::set_resource_dir(p_dir);
	if (!standin::read_project(p_dir, r_config)) {
		r_error = "cannot read the project in " + p_dir;
		return false;
	}
	for (const standin::InputActionEntry &action : r_config.input_actions) {
		if (!standin::add_input_action(action.name, action.value, &r_error)) {
			return false;
		}
	}
	return true;
}

} // namespace qv_test
