#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/core/object.hpp>
#include <godot_cpp/variant/variant.hpp>

#include <standin/engine_host.hpp>
#include <standin/text.hpp>

#include <gtest/gtest.h>

using namespace godot;

namespace {

TEST(EngineVariant, StringsRoundTripUtf8AndReplaceInvalidBytes) {
	const std::string text = "Zoë ✓ 🐙";
	const String decoded = String::utf8(text.c_str());
	EXPECT_EQ(decoded.length(), 7);
	EXPECT_EQ(standin::utf8(decoded), text);

	standin::clear_engine_errors();
	const String broken = String::utf8("a\xC3z\xFF", 4);
	EXPECT_EQ(standin::code_points(broken), (std::u32string{ U'a', 0xFFFD, U'z', 0xFFFD }));
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);
	EXPECT_EQ(String::utf8("ab\0cd", 5).length(), 2) << "stops at the first NUL byte";
	EXPECT_EQ(standin::utf8(String("caf\xE9")), "caf\xC3\xA9") << "narrow text is Latin-1";
}

TEST(EngineVariant, ConversionsAndNames) {
	EXPECT_EQ(static_cast<int64_t>(Variant(3.9)), 3);
	EXPECT_DOUBLE_EQ(static_cast<double>(Variant(int64_t(2))), 2.0);
	EXPECT_EQ(String(Variant(StringName("name"))), String("name"));
	EXPECT_EQ(Variant(Vector3(1, 2, 3)).get_type(), Variant::VECTOR3);
	EXPECT_EQ(static_cast<Vector3>(Variant(Vector3(1, 2, 3))), Vector3(1, 2, 3));
	EXPECT_EQ(Variant(Color(255, 0, 0, 1)).get_type(), Variant::COLOR);
	EXPECT_EQ(static_cast<Color>(Variant(Color(255, 0, 0, 1))).r, 255.0f) << "no clamping";
	EXPECT_EQ(StringName("abc"), StringName(String("abc")));
	EXPECT_NE(StringName("abc"), StringName("abd"));
	EXPECT_EQ(Variant::get_type_name(Variant::PACKED_BYTE_ARRAY), String("PackedByteArray"));
	EXPECT_EQ(Variant::VARIANT_MAX, 39);

	PackedByteArray bytes;
	bytes.push_back(1);
	bytes.push_back(255);
	const PackedByteArray copy = Variant(bytes);
	ASSERT_EQ(copy.size(), 2);
	EXPECT_EQ(copy[1], 255);

	Array shared;
	Array alias = shared;
	alias.push_back(1);
	EXPECT_EQ(shared.size(), 1) << "arrays share their elements";
}

TEST(EngineVariant, VariantsKeepReferenceCountedObjectsAlive) {
	auto *object = memnew(RefCounted);
	const uint64_t id = object->get_instance_id();
	{
		Ref<RefCounted> ref(object);
		Variant held = ref;
		ref.unref();
		EXPECT_EQ(ObjectDB::get_instance(id), object);
		EXPECT_EQ(static_cast<Object *>(held), object);
	}
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
}

TEST(EngineVariant, NodePaths) {
	const NodePath absolute("/root/GameSessionData");
	EXPECT_TRUE(absolute.is_absolute());
	ASSERT_EQ(absolute.get_name_count(), 2);
	EXPECT_EQ(absolute.get_name(1), StringName("GameSessionData"));
	EXPECT_EQ(String(absolute), String("/root/GameSessionData"));
	const NodePath relative("../Sibling/Child");
	EXPECT_FALSE(relative.is_absolute());
	EXPECT_EQ(relative.get_name_count(), 3);
}

} // namespace
