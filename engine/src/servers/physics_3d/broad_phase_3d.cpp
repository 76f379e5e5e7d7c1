/*
 * Sorts spheres into a hash grid of cubic cells and gathers, for a query sphere, the indices
 * listed in the cells its widened box covers. Placing a sphere lists its index in each cell of its
 * box and keeps that range in its item, so that removal finds the same cells again. Spheres that
 * get no range go on a separate list instead. Each item's stored positions must stay in step with
 * the flat lists.
 */
#include "servers/physics_3d/broad_phase_3d.hpp"

#include <algorithm>
#include <cmath>

namespace godot::internal {

namespace {

constexpr real_t CELL = 4;
// A sphere reaching across more cells than this a side is in every answer.
constexpr int64_t MOST_CELLS = 4;
// Cells are counted within this distance of the origin.
constexpr real_t REACH = 1e6f;
// Against rounding at the cells' edges.
constexpr real_t PAD = 0.01f;

// Fills the gap with the last entry, so order is lost and that entry's position changes. A
// position equal to the size, as from a failed search, does nothing.
void erase_at(std::vector<uint32_t> &r_list, size_t p_at) {
	if (p_at < r_list.size()) {
		r_list[p_at] = r_list.back();
		r_list.pop_back();
	}
}

} // namespace

// The cells a box about the sphere covers; false when it would not fit.
bool BroadPhase3D::cells_of(const Vector3 &p_center, real_t p_radius, CellRange &r_range) {
	for (int axis = 0; axis < 3; ++axis) {
		const real_t low = p_center[axis] - p_radius;
		const real_t high = p_center[axis] + p_radius;
		if (!(low > -REACH && high < REACH)) {
			return false; // also not finite
		}
		// A plain cast would round -0.5 up to 0 and merge the cells on both sides of the origin.
		r_range.low[axis] = static_cast<int64_t>(std::floor(low / CELL));
		r_range.high[axis] = static_cast<int64_t>(std::floor(high / CELL));
		// Low 0 with high 3 is four cells and passes; high 4 is refused. A sphere is thus listed
		// in at most 64 cells.
		if (r_range.high[axis] - r_range.low[axis] >= MOST_CELLS) {
			return false;
		}
	}
	return true;
}

uint64_t BroadPhase3D::key_of(int64_t p_x, int64_t p_y, int64_t p_z) {
	// 21 bits an axis hold every cell within the reach.
	constexpr int64_t OFFSET = int64_t(1) << 20;
	// The offset makes negative cells positive, so cell -1 becomes 1048575 and no two cells within
	// the reach share a key.
	const auto bits = [](int64_t p_value) { return static_cast<uint64_t>(p_value + OFFSET) & ((uint64_t(1) << 21) - 1); };
	return (bits(p_x) << 42) | (bits(p_y) << 21) | bits(p_z);
}

void BroadPhase3D::add_to_cells(uint32_t p_index, const CellRange &p_range) {
	for (int64_t x = p_range.low[0]; x <= p_range.high[0]; ++x) {
		for (int64_t y = p_range.low[1]; y <= p_range.high[1]; ++y) {
			for (int64_t z = p_range.low[2]; z <= p_range.high[2]; ++z) {
				cells_[key_of(x, y, z)].push_back(p_index);
			}
		}
	}
}

void BroadPhase3D::remove_from_cells(uint32_t p_index, const CellRange &p_range) {
	for (int64_t x = p_range.low[0]; x <= p_range.high[0]; ++x) {
		for (int64_t y = p_range.low[1]; y <= p_range.high[1]; ++y) {
			for (int64_t z = p_range.low[2]; z <= p_range.high[2]; ++z) {
				const auto cell = cells_.find(key_of(x, y, z));
				if (cell == cells_.end()) {
					continue;
				}
				std::vector<uint32_t> &list = cell->second;
				erase_at(list, static_cast<size_t>(std::find(list.begin(), list.end(), p_index) - list.begin()));
				if (list.empty()) {
					cells_.erase(cell); // the grid holds no more cells than spheres need
				}
			}
		}
	}
}

void BroadPhase3D::clear() {
	cells_.clear();
	items_.clear();
	everywhere_.clear();
	all_.clear();
}

void BroadPhase3D::place(uint32_t p_index, const Vector3 &p_center, real_t p_bound) {
	if (p_index >= items_.size()) {
		items_.resize(p_index + 1);
	}
	CellRange range;
	const bool everywhere = !cells_of(p_center, p_bound + PAD, range);
	Item &item = items_[p_index];
	if (item.placed) {
		if (item.everywhere == everywhere && (everywhere || item.range == range)) {
			return; // still in the same cells
		}
		// This resets the item but does not resize items_, so the reference above stays valid.
		remove(p_index);
	}
	item.placed = true;
	item.all_at = static_cast<uint32_t>(all_.size());
	all_.push_back(p_index);
	item.everywhere = everywhere;
	if (everywhere) {
		item.everywhere_at = static_cast<uint32_t>(everywhere_.size());
		everywhere_.push_back(p_index);
	} else {
		item.range = range;
		add_to_cells(p_index, range);
	}
}

void BroadPhase3D::remove(uint32_t p_index) {
	if (!is_placed(p_index)) {
		return;
	}
	Item &item = items_[p_index];
	if (item.everywhere) {
		// The last entry is about to move into this gap, so its stored position is updated first.
		// With all_ as 7, 3, 9, removing 7 gives 9 position 0 and leaves 9, 3.
		items_[everywhere_.back()].everywhere_at = item.everywhere_at;
		erase_at(everywhere_, item.everywhere_at);
	} else {
		remove_from_cells(p_index, item.range);
	}
	items_[all_.back()].all_at = item.all_at;
	erase_at(all_, item.all_at);
	item = Item();
}

void BroadPhase3D::query(const Vector3 &p_center, real_t p_bound, real_t p_slack, std::vector<uint32_t> &r_indices) const {
	r_indices.clear();
	CellRange range;
	if (!cells_of(p_center, p_bound + p_slack + PAD, range)) {
		r_indices = all_;
		return;
	}
	if (seen_.size() < items_.size()) {
		seen_.resize(items_.size(), 0);
	}
	// A new number marks all stamps as old without clearing them. When the counter wraps to 0,
	// stale stamps could match again, so they are wiped and 0 stays the mark for unseen.
	if (++query_ == 0) {
		std::fill(seen_.begin(), seen_.end(), 0);
		query_ = 1;
	}
	r_indices = everywhere_;
	for (int64_t x = range.low[0]; x <= range.high[0]; ++x) {
		for (int64_t y = range.low[1]; y <= range.high[1]; ++y) {
			for (int64_t z = range.low[2]; z <= range.high[2]; ++z) {
				const auto cell = cells_.find(key_of(x, y, z));
				if (cell == cells_.end()) {
					continue;
				}
				for (uint32_t index : cell->second) {
					if (seen_[index] != query_) {
						seen_[index] = query_;
						r_indices.push_back(index);
					}
				}
			}
		}
	}
}

} // namespace godot::internal
