/*
 * Copies a byte vector into the engine's packed array, sized once and then filled by index.
 */
#include "support/packed_bytes.hpp"

namespace qv_test {

godot::PackedByteArray packed(const std::vector<std::uint8_t> &p_bytes) {
	godot::PackedByteArray array;
	array.resize(static_cast<int64_t>(p_bytes.size()));
	for (std::size_t i = 0; i < p_bytes.size(); ++i) {
		array.set(static_cast<int64_t>(i), p_bytes[i]);
	}
	return array;
}

} // namespace qv_test
