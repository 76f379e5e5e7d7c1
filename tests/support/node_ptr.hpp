#pragma once

#include <godot_cpp/core/memory.hpp>

#include <memory>

namespace qv_test {

// Owns a node that lives outside the tree and frees it as the engine frees
// nodes, through memdelete.
struct MemDeleter {
	template <typename T>
	void operator()(T *p_object) const {
		godot::memdelete(p_object);
	}
};

template <typename T>
using NodePtr = std::unique_ptr<T, MemDeleter>;

} // namespace qv_test
