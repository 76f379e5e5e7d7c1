// The damage number on the project's own scene, under a 3D node as an enemy
// holds it, over real frames of 1/60 s.
#include "support/engine_fixture.hpp"

#include "control/damage_indicator.hpp"

#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/math.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/engine_host.hpp>
#include <standin/resource_dir.hpp>

#include <array>
#include <cmath>
#include <vector>

using namespace godot;

namespace {

constexpr const char *SCENE = "res://nodes/damage_indicator/damage_indicator.tscn";
const Vector2 PLACE(400, 300);
constexpr double STEP = 100.0 / 60.0; // pixels per frame

std::array<int, 4> rgba8(const Color &p_colour) {
	return { static_cast<int>(std::lround(p_colour.r * 255)), static_cast<int>(std::lround(p_colour.g * 255)),
		static_cast<int>(std::lround(p_colour.b * 255)), static_cast<int>(std::lround(p_colour.a * 255)) };
}

class DamageIndicatorTest : public qv_test::EngineTest {
protected:
	Node3D *enemy_ = nullptr;

	static void SetUpTestSuite() { ClassDB::register_class<DamageIndicator>(); }

	void SetUp() override {
		EngineTest::SetUp();
		standin::set_resource_dir(QV_PROJECT_DIR);
		enemy_ = memnew(Node3D);
		root()->add_child(enemy_);
	}

	void TearDown() override {
		standin::EngineHost::set_editor_hint(false);
		EngineTest::TearDown();
	}

	// As the enemy does: instanced, added, placed, then given its damage and
	// direction.
	DamageIndicator *add_indicator(int p_damage, float p_angle) {
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(SCENE);
		EXPECT_TRUE(scene.is_valid());
		if (scene.is_null()) {
			return nullptr;
		}
		auto *indicator = Object::cast_to<DamageIndicator>(scene->instantiate());
		EXPECT_NE(indicator, nullptr);
		if (indicator == nullptr) {
			return nullptr;
		}
		enemy_->add_child(indicator);
		indicator->set_global_position(PLACE);
		indicator->set_damage(p_damage);
		indicator->set_travel_angle(p_angle);
		return indicator;
	}

	static Label *label_of(DamageIndicator *p_indicator) { return p_indicator->get_node<Label>("DamageLabel"); }
};

// A damage of exactly 200 lies between the ranges; it is orange.
TEST_F(DamageIndicatorTest, TheNumberIsColouredBySize) {
	const std::array<int, 4> white{ 255, 255, 255, 255 };
	const std::array<int, 4> orange{ 255, 172, 28, 255 };
	const std::array<int, 4> purple{ 191, 64, 191, 255 };
	struct Case {
		int damage;
		const char *text;
		std::array<int, 4> colour;
	};
	const Case cases[] = {
		{ 0, "0", white },
		{ 100, "100", white },
		{ 101, "101", orange },
		{ 199, "199", orange },
		{ 200, "200", orange },
		{ 201, "201", purple },
		{ 300, "300", purple },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.damage);
		DamageIndicator *indicator = add_indicator(c.damage, 0.0f);
		ASSERT_NE(indicator, nullptr);
		Label *label = label_of(indicator);
		ASSERT_NE(label, nullptr);
		EXPECT_EQ(label->get_text(), String(c.text));
		EXPECT_EQ(rgba8(label->get_theme_color("font_color")), c.colour);
		EXPECT_EQ(label->get_theme_font_size("font_size"), 80);
	}
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

// 100 pixels per second in the travel direction, screen y growing downwards.
TEST_F(DamageIndicatorTest, TheNumberDriftsInItsTravelDirection) {
	struct Case {
		float angle;
		Vector2 direction;
	};
	const Case cases[] = {
		{ 0.0f, Vector2(1, 0) },
		{ static_cast<float>(Math_PI / 2), Vector2(0, 1) }, // straight down
		{ static_cast<float>(Math_PI), Vector2(-1, 0) },
		{ static_cast<float>(Math_PI * 7 / 4), Vector2(static_cast<float>(M_SQRT1_2), static_cast<float>(-M_SQRT1_2)) },
	};
	std::vector<DamageIndicator *> indicators;
	for (const Case &c : cases) {
		indicators.push_back(add_indicator(150, c.angle));
		ASSERT_NE(indicators.back(), nullptr);
	}
	frames(30);
	for (size_t i = 0; i < indicators.size(); ++i) {
		SCOPED_TRACE(cases[i].angle);
		const Vector2 moved = indicators[i]->get_global_position() - PLACE;
		EXPECT_NEAR(moved.x, cases[i].direction.x * 30 * STEP, 1e-3);
		EXPECT_NEAR(moved.y, cases[i].direction.y * 30 * STEP, 1e-3);
		EXPECT_TRUE(label_of(indicators[i])->is_visible());
	}
}

// The label hides on the first frame that starts more than 100 pixels from
// the start, so the number travels a little over 100 pixels; then it stays
// where it is, and the indicator stays with its enemy.
TEST_F(DamageIndicatorTest, TheLabelHidesAfterAHundredPixels) {
	DamageIndicator *indicator = add_indicator(250, static_cast<float>(Math_PI / 2));
	ASSERT_NE(indicator, nullptr);
	Label *label = label_of(indicator);
	std::vector<double> starts; // the distance from the start when each frame began
	while (label->is_visible() && starts.size() < 100) {
		starts.push_back(indicator->get_global_position().distance_to(PLACE));
		frames(1);
	}
	EXPECT_FALSE(label->is_visible());
	ASSERT_GE(starts.size(), 61u);
	EXPECT_LE(starts.size(), 62u);
	EXPECT_GT(starts.back(), 100.0);
	EXPECT_LE(starts.back(), 100.0 + STEP + 1e-3);
	EXPECT_LE(starts[starts.size() - 2], 100.0) << "shown until then";
	const Vector2 final_place = indicator->get_global_position();
	EXPECT_GT(final_place.distance_to(PLACE), 100.0 + STEP - 1e-3);
	frames(10);
	EXPECT_EQ(indicator->get_global_position(), final_place);
	EXPECT_EQ(indicator->get_parent(), enemy_);
}

TEST_F(DamageIndicatorTest, NothingDriftsInTheEditor) {
	standin::EngineHost::set_editor_hint(true);
	DamageIndicator *indicator = add_indicator(50, 0.0f);
	ASSERT_NE(indicator, nullptr);
	EXPECT_FALSE(indicator->is_processing());
	frames(5);
	EXPECT_EQ(indicator->get_global_position(), PLACE);
}

} // namespace
