#pragma once

#include <godot_cpp/variant/vector3.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace godot::internal {

// A uniform grid over spheres, rebuilt for each pass that needs it: which
// spheres may lie near a given one, without a look at every sphere. The
// answer holds every sphere within the slack and maybe some more, so the
// caller still tests each pair; spheres too large, too far out or not
// finite to be placed in cells are in every answer.
class BroadPhase3D {
	// (cell key, index), sorted by key.
	std::vector<std::pair<uint64_t, uint32_t>> cells_;
	std::vector<uint32_t> everywhere_;
	std::vector<uint32_t> all_;

public:
	void clear();
	void insert(uint32_t p_index, const Vector3 &p_center, real_t p_bound);
	// Done inserting: the grid is made ready for queries.
	void build();
	// The indices of the spheres that may lie within the slack of this
	// one, ascending, each once.
	void query(const Vector3 &p_center, real_t p_bound, real_t p_slack, std::vector<uint32_t> &r_indices) const;
};

} // namespace godot::internal
