#pragma once

#include "assets/consumables/gold.hpp"
#include "assets/consumables/gold_manager.hpp"

#include <godot_cpp/core/class_db.hpp>

#include <mutex>

namespace qv_test {

// Registers the gold classes once for the whole test program, as the library
// does when it loads.
inline void register_gold_classes() {
	static std::once_flag registered;
	std::call_once(registered, [] {
		godot::ClassDB::register_class<Gold>();
		godot::ClassDB::register_class<GoldManager>();
	});
}

} // namespace qv_test
