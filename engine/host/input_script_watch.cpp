// The input script's watches: the children that come and go under a node, or
// its text once a second, written into the trace when the node leaves the tree.
#include "input_script.hpp"
#include "input_script_detail.hpp"

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/core/object.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>

namespace standin {

namespace {

using input_script_detail::json_string;
using input_script_detail::node_text;
using input_script_detail::text_of;

// How far back the closing line names the children that came or went: a
// mirror of another game is at most this far behind.
constexpr std::chrono::seconds CHANGE_WINDOW{ 1 };

std::string json_names(const std::set<std::string> &p_names) {
	// Appended piece by piece: GCC 12's optimiser takes a literal plus a
	// temporary string for an overlapping copy.
	std::string out = "[";
	for (const std::string &name : p_names) {
		if (out.size() > 1) {
			out += ',';
		}
		out += json_string(name);
	}
	out += ']';
	return out;
}

} // namespace

void InputScriptPlayer::update_watches(bool p_closing) {
	const Clock::time_point now = Clock::now();
	for (auto it = watches_.begin(); it != watches_.end();) {
		Watch &watch = *it;
		godot::Node *node = godot::Object::cast_to<godot::Node>(godot::ObjectDB::get_instance(watch.node_id));
		const bool present = node != nullptr && node->is_inside_tree();
		if (present && !p_closing) {
			if (watch.text) {
				if (now >= watch.next_sample) {
					watch.samples.push_back(node_text(node));
					watch.sample_times.push_back(seconds_since_start());
					watch.next_sample = now + std::chrono::seconds(1);
				}
			} else {
				std::vector<uint64_t> children;
				for (int32_t i = 0; i < node->get_child_count(); ++i) {
					children.push_back(node->get_child(i)->get_instance_id());
				}
				std::sort(children.begin(), children.end());
				std::vector<uint64_t> difference;
				std::set_difference(children.begin(), children.end(), watch.children.begin(), watch.children.end(),
						std::back_inserter(difference));
				watch.appeared += difference.size();
				for (const uint64_t id : difference) {
					const auto *child = godot::Object::cast_to<godot::Node>(godot::ObjectDB::get_instance(id));
					std::string name = child != nullptr ? text_of(child->get_name()) : std::string();
					watch.changes.emplace_back(now, name);
					watch.names[id] = std::move(name);
				}
				difference.clear();
				std::set_difference(watch.children.begin(), watch.children.end(), children.begin(), children.end(),
						std::back_inserter(difference));
				watch.gone += difference.size();
				for (const uint64_t id : difference) {
					// Every child was named when it appeared.
					const auto found = watch.names.find(id);
					if (found != watch.names.end()) {
						watch.changes.emplace_back(now, found->second);
						watch.names.erase(found);
					}
				}
				watch.children = std::move(children);
				while (!watch.changes.empty() && watch.changes.front().first < now - CHANGE_WINDOW) {
					watch.changes.pop_front();
				}
			}
			++it;
			continue;
		}
		std::string fields = "\"name\":" + json_string(watch.name) + ",\"path\":" + json_string(watch.path);
		if (watch.text) {
			fields += ",\"samples\":[";
			for (size_t i = 0; i < watch.samples.size(); ++i) {
				if (i > 0) {
					fields += ',';
				}
				fields += json_string(watch.samples[i]);
			}
			fields += "],\"times\":[";
			for (size_t i = 0; i < watch.sample_times.size(); ++i) {
				char time[32];
				std::snprintf(time, sizeof(time), "%s%.3f", i == 0 ? "" : ",", watch.sample_times[i]);
				fields += time;
			}
			fields += "]";
		} else {
			// The children still there when the watch ends did not go.
			std::set<std::string> left;
			for (const auto &[id, name] : watch.names) {
				left.insert(name);
			}
			std::set<std::string> changed;
			for (const auto &[at, name] : watch.changes) {
				if (at >= now - CHANGE_WINDOW) {
					changed.insert(name);
				}
			}
			fields += ",\"appeared\":" + std::to_string(watch.appeared) + ",\"gone\":" + std::to_string(watch.gone) +
					",\"left\":" + std::to_string(watch.children.size());
			fields += ",\"names_left\":";
			fields += json_names(left);
			fields += ",\"names_changed_in_last_s\":";
			fields += json_names(changed);
		}
		trace("watch", fields);
		it = watches_.erase(it);
	}
}

} // namespace standin
