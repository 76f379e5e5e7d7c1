#pragma once

#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/wrapped.hpp>

#include <atomic>
#include <cstdint>

namespace godot {

class RefCounted : public Object {
	GDCLASS(RefCounted, Object)

	std::atomic<int64_t> refcount_{ 0 };

protected:
	static void _bind_methods() {}

public:
	RefCounted();
	~RefCounted() override;

	// Takes one reference.
	bool reference();
	// Drops one reference; true when it was the last one.
	bool unreference();
	int64_t get_reference_count() const { return refcount_.load(); }

	// Stand-in detail: takes one reference unless the count has already
	// dropped to zero (the object is being freed); for weak lookups.
	bool _standin_reference_if_alive();
};

} // namespace godot
