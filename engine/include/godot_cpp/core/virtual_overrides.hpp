#pragma once

#include <cstdint>
#include <type_traits>

namespace godot {

class Node;

namespace internal {

enum VirtualOverride : uint32_t {
	OVERRIDES_PROCESS = 1u << 0,
	OVERRIDES_PHYSICS_PROCESS = 1u << 1,
	OVERRIDES_ENTER_TREE = 1u << 2,
	OVERRIDES_EXIT_TREE = 1u << 3,
	OVERRIDES_READY = 1u << 4,
	OVERRIDES_INPUT = 1u << 5,
};

// Tells which node callbacks a class declares itself, by comparing the type of
// its member pointers with the base's, as the bindings do when they hand the
// engine a class's virtual methods. Each class makes this a friend so that
// callbacks declared protected or private are seen as well.
template <typename T, typename N = Node>
struct VirtualOverrides {
	static constexpr uint32_t value() {
		if constexpr (std::is_base_of_v<N, T>) {
			uint32_t flags = 0;
			if constexpr (!std::is_same_v<decltype(&T::_process), decltype(&N::_process)>) {
				flags |= OVERRIDES_PROCESS;
			}
			if constexpr (!std::is_same_v<decltype(&T::_physics_process), decltype(&N::_physics_process)>) {
				flags |= OVERRIDES_PHYSICS_PROCESS;
			}
			if constexpr (!std::is_same_v<decltype(&T::_enter_tree), decltype(&N::_enter_tree)>) {
				flags |= OVERRIDES_ENTER_TREE;
			}
			if constexpr (!std::is_same_v<decltype(&T::_exit_tree), decltype(&N::_exit_tree)>) {
				flags |= OVERRIDES_EXIT_TREE;
			}
			if constexpr (!std::is_same_v<decltype(&T::_ready), decltype(&N::_ready)>) {
				flags |= OVERRIDES_READY;
			}
			if constexpr (!std::is_same_v<decltype(&T::_input), decltype(&N::_input)>) {
				flags |= OVERRIDES_INPUT;
			}
			return flags;
		} else {
			return 0;
		}
	}
};

} // namespace internal
} // namespace godot
