#pragma once

#include <cstdint>
#include <vector>

namespace godot {
class Object;
}

namespace godot::internal {

// The bodies that an area overlaps or a rigid body touches, by instance id,
// in the order they were met. A body that leaves the tree is reported gone
// at once and stays listed, out of the tree, until the physics step no
// longer finds it; should it come back first, it is reported again.
class TouchList3D {
	struct Entry {
		uint64_t id = 0;
		bool in_tree = true;
	};
	std::vector<Entry> entries_;

public:
	struct Changes {
		std::vector<uint64_t> exited; // were touching, inside the tree
		std::vector<uint64_t> entered;
	};

	// Takes the bodies touching after a step.
	Changes update(const std::vector<uint64_t> &p_touching);
	// Empties the list; the bodies that were inside the tree.
	std::vector<uint64_t> clear();
	// A listed body leaves or re-enters the tree: true when that is news.
	bool mark_exited(uint64_t p_id);
	bool mark_entered(uint64_t p_id);
	bool contains(uint64_t p_id) const;
	int32_t count() const;
};

// Emits "body_exited" for the bodies gone, then "body_entered" for the new
// ones, skipping bodies freed meanwhile; stops when the emitter is freed by
// a handler.
void emit_touch_changes(Object *p_emitter, const TouchList3D::Changes &p_changes);

} // namespace godot::internal
