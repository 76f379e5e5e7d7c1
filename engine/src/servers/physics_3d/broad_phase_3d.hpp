#pragma once

#include <godot_cpp/variant/vector3.hpp>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace godot::internal {

// A uniform grid over spheres, each known by a small index: which spheres
// may lie near a given one, without a look at every sphere. A sphere is
// placed, moved and removed one at a time, so the grid can be kept as the
// spheres move or built afresh for one pass. The answer holds every sphere
// within the slack and maybe some more, so the caller still tests each pair;
// spheres too large, too far out or not finite to be placed in cells are in
// every answer.
class BroadPhase3D {
	struct CellRange {
		int64_t low[3] = {};
		int64_t high[3] = {};

		bool operator==(const CellRange &) const = default;
	};
	struct Item {
		bool placed = false;
		// In every answer, not in cells.
		bool everywhere = false;
		CellRange range;
		// Where it stands in all_, and in everywhere_ when it is there.
		uint32_t all_at = 0;
		uint32_t everywhere_at = 0;
	};

	std::unordered_map<uint64_t, std::vector<uint32_t>> cells_;
	std::vector<Item> items_;
	std::vector<uint32_t> everywhere_;
	std::vector<uint32_t> all_;
	// The last query that saw each index, against duplicates.
	mutable std::vector<uint32_t> seen_;
	mutable uint32_t query_ = 0;

	static bool cells_of(const Vector3 &p_center, real_t p_radius, CellRange &r_range);
	static uint64_t key_of(int64_t p_x, int64_t p_y, int64_t p_z);
	void add_to_cells(uint32_t p_index, const CellRange &p_range);
	void remove_from_cells(uint32_t p_index, const CellRange &p_range);

public:
	void clear();
	// Places the sphere, or moves it when it is placed already.
	void place(uint32_t p_index, const Vector3 &p_center, real_t p_bound);
	// Takes the sphere out; nothing when it is not placed.
	void remove(uint32_t p_index);
	bool is_placed(uint32_t p_index) const { return p_index < items_.size() && items_[p_index].placed; }
	// The indices of the spheres that may lie within the slack of this
	// one, each once, in no particular order.
	void query(const Vector3 &p_center, real_t p_bound, real_t p_slack, std::vector<uint32_t> &r_indices) const;
};

} // namespace godot::internal
