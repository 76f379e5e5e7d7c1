#pragma once

#include <godot_cpp/variant/packed_byte_array.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv_test {

// The bytes as the engine's signals and calls carry them.
godot::PackedByteArray packed(const std::vector<std::uint8_t> &p_bytes);

} // namespace qv_test
