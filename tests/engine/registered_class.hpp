#pragma once

#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/variant/string.hpp>

#include <gtest/gtest.h>

#include <string>

namespace qv_test {

// The class made by its registered name, as a scene file makes it, is that
// class and, as a C++ object, each of the bases the engine gives it, each of
// which the registration names as a parent: the registration and the C++
// classes agree.
template <typename... Bases>
void expect_registered_as(const char *p_name) {
	SCOPED_TRACE(p_name);
	godot::Object *object = godot::ClassDB::instantiate(p_name);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(godot::String(object->get_class()), godot::String(p_name));
	const auto expect_base = [&]<typename Base>() {
		const std::string base = godot::String(Base::get_class_static()).utf8().get_data();
		EXPECT_NE(godot::Object::cast_to<Base>(object), nullptr) << base;
		EXPECT_TRUE(godot::ClassDB::is_parent_class(p_name, Base::get_class_static())) << base;
	};
	(expect_base.template operator()<Bases>(), ...);
	memdelete(object);
}

} // namespace qv_test
