/*
 * Checks the engine's value types: text and number conversion, variants, arrays, dictionaries,
 * counted references and node paths. Each test builds its own values, and the engine error list is
 * the one piece of state they share, so a test that counts errors clears it first. Several tests
 * change one copy and read through another, which tells shared storage from separate storage.
 */
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/core/object.hpp>
#include <godot_cpp/variant/dictionary.hpp>
#include <godot_cpp/variant/variant.hpp>

#include <standin/engine_host.hpp>
#include <standin/text.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

using namespace godot;

namespace {

TEST(EngineVariant, StringsRoundTripUtf8AndReplaceInvalidBytes) {
	const std::string text = "Zoë ✓ 🐙";
	const String decoded = String::utf8(text.c_str());
	// Length counts code points, not bytes: the seven characters here take 13 bytes in UTF-8.
	EXPECT_EQ(decoded.length(), 7);
	EXPECT_EQ(standin::utf8(decoded), text);

	standin::clear_engine_errors();
	// C3 opens a two-byte sequence, but z cannot continue it, so C3 alone is replaced and z is
	// kept. FF is not valid anywhere in UTF-8. Two bad bytes in one call still give a single
	// error.
	const String broken = String::utf8("a\xC3z\xFF", 4);
	EXPECT_EQ(standin::code_points(broken), (std::u32string{ U'a', 0xFFFD, U'z', 0xFFFD }));
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);
	EXPECT_EQ(String::utf8("ab\0cd", 5).length(), 2) << "stops at the first NUL byte";
	// Byte E9 is read as code point U+00E9, which UTF-8 writes as the two bytes C3 A9.
	EXPECT_EQ(standin::utf8(String("caf\xE9")), "caf\xC3\xA9") << "narrow text is Latin-1";
}

TEST(EngineVariant, NumbersInEveryBase) {
	struct Case {
		String text;
		const char *expected;
	};
	// Includes the edges of the ranges: 35 is the highest digit in base 36, zero still prints one
	// digit, and INT64_MIN has a magnitude that does not fit a positive int64_t. The third
	// argument selects capital digits, and num pads 2.5 to the two decimals asked for.
	const Case cases[] = {
		{ String::num_int64(255), "255" },
		{ String::num_int64(-255, 16), "-ff" },
		{ String::num_int64(255, 16, true), "FF" },
		{ String::num_int64(5, 2), "101" },
		{ String::num_int64(35, 36), "z" },
		{ String::num_int64(0, 8), "0" },
		{ String::num_int64(INT64_MIN), "-9223372036854775808" },
		{ String::num_uint64(UINT64_MAX, 16), "ffffffffffffffff" },
		{ String::num(2.5, 2), "2.50" },
		{ String::chr(0x1F419), "\xF0\x9F\x90\x99" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(standin::utf8(c.text), c.expected);
	}

	standin::clear_engine_errors();
	// 1 and 37 lie just outside the accepted bases. Each call returns an empty text and adds one
	// error.
	EXPECT_TRUE(String::num_int64(7, 1).is_empty());
	EXPECT_TRUE(String::num_uint64(7, 37).is_empty());
	EXPECT_EQ(standin::take_engine_errors().size(), 2u) << "a base outside 2 to 36 is an engine error";
}

TEST(EngineVariant, ConversionsAndNames) {
	// The conversion cuts the fraction off; rounding would give 4.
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
	// The enum's end marker equals the number of variant types, so this value changes when a type
	// is added.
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

	// The size includes the terminator when there is one: "ab" gives 2 + 1 = 3, but an empty text
	// gives 0. Taking size() - 1 as the length therefore fails for empty text.
	EXPECT_EQ(String().utf8().size(), 0) << "an empty text's buffer has no terminator";
	EXPECT_EQ(String("ab").utf8().size(), 3);
}

TEST(EngineVariant, ShallowDuplicatesShareNestedArraysDeepOnesDoNot) {
	Array inner;
	inner.push_back(1);
	Array outer;
	outer.push_back(inner);

	Array shallow = outer.duplicate();
	Array deep = outer.duplicate(true);
	// The changes come after both copies are made. inner grows to two elements, seen through the
	// shallow copy but not the deep one, and the 3 lands in the shallow copy's own list, so outer
	// keeps one element.
	inner.push_back(2);
	shallow.push_back(3);

	EXPECT_EQ(outer.size(), 1) << "the copy has elements of its own";
	EXPECT_EQ(static_cast<Array>(shallow[0]).size(), 2) << "a shallow copy shares the nested array";
	EXPECT_EQ(static_cast<Array>(deep[0]).size(), 1) << "a deep copy duplicates it";
}

TEST(EngineVariant, DictionariesKeepInsertionOrderAndShareTheirEntries) {
	Dictionary table;
	table["b"] = 2;
	table[StringName("a")] = 1;
	table[int64_t(3)] = "three";
	table["b"] = 20; // replaces, keeps its place

	ASSERT_EQ(table.size(), 3);
	const Array keys = table.keys();
	EXPECT_EQ(keys[0], Variant("b"));
	EXPECT_EQ(keys[1], Variant(StringName("a")));
	EXPECT_EQ(keys[2], Variant(int64_t(3)));
	EXPECT_EQ(table.values()[0], Variant(20));
	EXPECT_FALSE(table.has("a")) << "a String key is not the StringName key";
	EXPECT_EQ(table.get("missing", -1), Variant(-1));
	// The const reference selects the const operator[], which cannot insert an entry for a missing
	// key.
	const Dictionary &read_only = table;
	EXPECT_EQ(read_only["missing"].get_type(), Variant::NIL);
	EXPECT_EQ(table.size(), 3) << "reading a missing key adds nothing";

	Dictionary alias = table;
	Dictionary through_variant = Variant(table);
	// erase reports whether the key was there, so the second call returns false. The count drops
	// from 3 to 2 in the original and in the copy that went through a Variant.
	EXPECT_TRUE(alias.erase("b"));
	EXPECT_FALSE(alias.erase("b"));
	EXPECT_EQ(table.size(), 2) << "copies share the entries";
	EXPECT_EQ(through_variant.size(), 2);

	Dictionary reordered;
	reordered[int64_t(3)] = "three";
	reordered[StringName("a")] = 1;
	// By now table holds "a" and then 3, the opposite order to reordered, and they still compare
	// equal. Changing a single value afterwards makes them differ.
	EXPECT_EQ(Variant(reordered), Variant(table)) << "equal entries in any order";
	reordered[StringName("a")] = 2;
	EXPECT_NE(reordered, table);
}

TEST(EngineVariant, DeepDuplicatesOfDictionariesCopyWhatTheyHold) {
	Dictionary inner;
	Array list;
	Dictionary outer;
	outer["inner"] = inner;
	outer["list"] = list;

	Dictionary shallow = outer.duplicate();
	Dictionary deep = outer.duplicate(true);
	// The nested containers are filled after duplicating, so a copy shows the new entries just
	// where it shares them.
	inner["x"] = 1;
	list.push_back(1);
	shallow["extra"] = true;

	EXPECT_EQ(outer.size(), 2) << "the copy has entries of its own";
	EXPECT_EQ(static_cast<Dictionary>(shallow["inner"]).size(), 1);
	EXPECT_EQ(static_cast<Array>(shallow["list"]).size(), 1);
	EXPECT_TRUE(static_cast<Dictionary>(deep["inner"]).is_empty());
	EXPECT_TRUE(static_cast<Array>(deep["list"]).is_empty());
}

TEST(EngineVariant, CopyingAReferenceFromATemporaryKeepsTheSourceAndCountsOnce) {
	Ref<RefCounted> first(memnew(RefCounted));
	// The count goes from 1 to 2 here, since the source keeps its reference, and back to 1 when
	// first lets go.
	Ref<RefCounted> second = std::move(first);
	EXPECT_TRUE(first.is_valid()) << "references are copied, never moved";
	EXPECT_EQ(*first, *second);
	EXPECT_EQ(second->get_reference_count(), 2);
	first.unref();
	EXPECT_EQ(second->get_reference_count(), 1);
}

TEST(EngineVariant, VariantsKeepReferenceCountedObjectsAlive) {
	auto *object = memnew(RefCounted);
	const uint64_t id = object->get_instance_id();
	{
		// The Ref takes over the new object, so there is no memdelete. After unref the variant is
		// the last holder, and the object is freed when the block ends. That is why the id was
		// saved beforehand.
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
	// The leading slash marks the path as absolute and is not counted as a name. In the relative
	// path below, ".." does count, which makes three.
	ASSERT_EQ(absolute.get_name_count(), 2);
	EXPECT_EQ(absolute.get_name(1), StringName("GameSessionData"));
	EXPECT_EQ(String(absolute), String("/root/GameSessionData"));
	const NodePath relative("../Sibling/Child");
	EXPECT_FALSE(relative.is_absolute());
	EXPECT_EQ(relative.get_name_count(), 3);
}

} // namespace
