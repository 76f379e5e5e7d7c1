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

struct CellRange {
	int64_t low[3];
	int64_t high[3];
};

// The cells a box about the sphere covers; false when it would not fit.
bool cells_of(const Vector3 &p_center, real_t p_radius, CellRange &r_range) {
	for (int axis = 0; axis < 3; ++axis) {
		const real_t low = p_center[axis] - p_radius;
		const real_t high = p_center[axis] + p_radius;
		if (!(low > -REACH && high < REACH)) {
			return false; // also not finite
		}
		r_range.low[axis] = static_cast<int64_t>(std::floor(low / CELL));
		r_range.high[axis] = static_cast<int64_t>(std::floor(high / CELL));
		if (r_range.high[axis] - r_range.low[axis] >= MOST_CELLS) {
			return false;
		}
	}
	return true;
}

uint64_t key_of(int64_t p_x, int64_t p_y, int64_t p_z) {
	// 21 bits an axis hold every cell within the reach.
	constexpr int64_t OFFSET = int64_t(1) << 20;
	const auto bits = [](int64_t p_value) { return static_cast<uint64_t>(p_value + OFFSET) & ((uint64_t(1) << 21) - 1); };
	return (bits(p_x) << 42) | (bits(p_y) << 21) | bits(p_z);
}

} // namespace

void BroadPhase3D::clear() {
	cells_.clear();
	everywhere_.clear();
	all_.clear();
}

void BroadPhase3D::insert(uint32_t p_index, const Vector3 &p_center, real_t p_bound) {
	all_.push_back(p_index);
	CellRange range;
	if (!cells_of(p_center, p_bound + PAD, range)) {
		everywhere_.push_back(p_index);
		return;
	}
	for (int64_t x = range.low[0]; x <= range.high[0]; ++x) {
		for (int64_t y = range.low[1]; y <= range.high[1]; ++y) {
			for (int64_t z = range.low[2]; z <= range.high[2]; ++z) {
				cells_.emplace_back(key_of(x, y, z), p_index);
			}
		}
	}
}

void BroadPhase3D::build() {
	std::sort(cells_.begin(), cells_.end());
	std::sort(all_.begin(), all_.end());
}

void BroadPhase3D::query(const Vector3 &p_center, real_t p_bound, real_t p_slack, std::vector<uint32_t> &r_indices) const {
	r_indices.clear();
	CellRange range;
	if (!cells_of(p_center, p_bound + p_slack + PAD, range)) {
		r_indices = all_;
		return;
	}
	r_indices = everywhere_;
	for (int64_t x = range.low[0]; x <= range.high[0]; ++x) {
		for (int64_t y = range.low[1]; y <= range.high[1]; ++y) {
			for (int64_t z = range.low[2]; z <= range.high[2]; ++z) {
				const uint64_t key = key_of(x, y, z);
				auto it = std::lower_bound(cells_.begin(), cells_.end(), std::make_pair(key, uint32_t(0)));
				for (; it != cells_.end() && it->first == key; ++it) {
					r_indices.push_back(it->second);
				}
			}
		}
	}
	std::sort(r_indices.begin(), r_indices.end());
	r_indices.erase(std::unique(r_indices.begin(), r_indices.end()), r_indices.end());
}

} // namespace godot::internal
