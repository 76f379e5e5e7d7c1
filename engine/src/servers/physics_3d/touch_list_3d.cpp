/*
 * Remembers which bodies a monitor touches, by instance id, and turns each new list of touching
 * ids into those that entered and those that left. Entries marked as out of the tree stay in the
 * list but are hidden from contains, count and clear until mark_entered restores them.
 * emit_touch_changes sends a set of changes out as signals.
 */
#include "servers/physics_3d/touch_list_3d.hpp"

#include <godot_cpp/core/object.hpp>
#include <godot_cpp/classes/object.hpp>

#include <algorithm>

namespace godot::internal {

TouchList3D::Changes TouchList3D::update(const std::vector<uint64_t> &p_touching) {
	Changes changes;
	// The same bodies in the same order, as for most monitors most steps:
	// nothing changes.
	if (std::equal(entries_.begin(), entries_.end(), p_touching.begin(), p_touching.end(),
				[](const Entry &p_entry, uint64_t p_id) { return p_entry.id == p_id; })) {
		return changes;
	}
	std::vector<Entry> kept;
	// With 1 and 2 held and 2 and 3 touching, 1 exits, 2 is kept with its in_tree flag as it was,
	// and 3 enters. An entry out of the tree is dropped without being listed as exited.
	for (const Entry &entry : entries_) {
		if (std::find(p_touching.begin(), p_touching.end(), entry.id) != p_touching.end()) {
			kept.push_back(entry);
		} else if (entry.in_tree) {
			changes.exited.push_back(entry.id);
		}
	}
	for (uint64_t id : p_touching) {
		// Searches kept as it grows, so an id given twice enters once.
		const bool known = std::any_of(kept.begin(), kept.end(), [id](const Entry &e) { return e.id == id; });
		if (!known) {
			kept.push_back(Entry{ id, true });
			changes.entered.push_back(id);
		}
	}
	entries_ = std::move(kept);
	return changes;
}

std::vector<uint64_t> TouchList3D::clear() {
	std::vector<uint64_t> ids;
	for (const Entry &entry : entries_) {
		if (entry.in_tree) {
			ids.push_back(entry.id);
		}
	}
	entries_.clear();
	return ids;
}

// True only when the flag changes, so a repeated call for the same body returns false.
bool TouchList3D::mark_exited(uint64_t p_id) {
	for (Entry &entry : entries_) {
		if (entry.id == p_id && entry.in_tree) {
			entry.in_tree = false;
			return true;
		}
	}
	return false;
}

bool TouchList3D::mark_entered(uint64_t p_id) {
	for (Entry &entry : entries_) {
		if (entry.id == p_id && !entry.in_tree) {
			entry.in_tree = true;
			return true;
		}
	}
	return false;
}

bool TouchList3D::contains(uint64_t p_id) const {
	return std::any_of(entries_.begin(), entries_.end(), [p_id](const Entry &e) { return e.id == p_id && e.in_tree; });
}

int32_t TouchList3D::count() const {
	return static_cast<int32_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry &e) { return e.in_tree; }));
}

void emit_touch_changes(Object *p_emitter, const TouchList3D::Changes &p_changes) {
	const uint64_t emitter_id = p_emitter->get_instance_id();
	const auto emit = [emitter_id](const char *p_signal, uint64_t p_body_id) {
		// Looked up again for each signal, since a handler may free the emitter or a body still to
		// be reported.
		Object *emitter = ObjectDB::get_instance(emitter_id);
		Object *body = ObjectDB::get_instance(p_body_id);
		if (emitter != nullptr && body != nullptr) {
			emitter->emit_signal(p_signal, body);
		}
	};
	for (uint64_t id : p_changes.exited) {
		emit("body_exited", id);
	}
	for (uint64_t id : p_changes.entered) {
		emit("body_entered", id);
	}
}

} // namespace godot::internal
