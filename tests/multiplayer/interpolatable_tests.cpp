#include "multiplayer/interpolatable.hpp"

#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>

#include <standin/engine_host.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using godot::Vector3;

namespace {

constexpr float STEP = 0.034906588f; // 2 degrees a step
constexpr double DELTA = 1.0 / 60.0;
// This is 0.05f widened to double, a little above 0.05, so three steps of 1/60 s fall just short
// of it.
constexpr double GLIDE_SECONDS = 0.05000000074505806;

// A remote soldier's body with the player character's speeds.
class RemoteBody : public godot::CharacterBody3D, public Interpolatable {
public:
	RemoteBody() :
			Interpolatable(this) {}
	float get_movement_speed() const override { return 5.0f; }
	float get_rotation_speed() const override { return 2.0f; }

	// What the owner does with one received state.
	void receive(Vector3 p_position, Vector3 p_velocity, float p_rotation) {
		set_remote_position(p_position);
		set_remote_velocity(p_velocity);
		set_remote_rotation(p_rotation);
		set_processed_latest_network_event(false);
	}
};

// A vector (x, y, 0) whose squared length is exactly p_target in single
// precision.
Vector3 with_length_squared(float p_target) {
	// Walks y one representable float at a time towards the target, from a start that is off only
	// by rounding. The 1 and 0 give the direction, so y must lie between them, as it does for 0.9
	// and 0.009.
	const float x = 0.01f;
	float y = std::sqrt(p_target - x * x);
	for (int i = 0; i < 64; ++i) {
		const Vector3 v(x, y, 0);
		if (v.length_squared() == p_target) {
			return v;
		}
		y = std::nextafter(y, v.length_squared() < p_target ? 1.0f : 0.0f);
	}
	ADD_FAILURE() << "no vector with that squared length";
	return Vector3();
}

class InterpolatableTest : public ::testing::Test {
protected:
	std::unique_ptr<standin::EngineHost> host_ = std::make_unique<standin::EngineHost>();
	RemoteBody *body_ = nullptr;

	void SetUp() override {
		body_ = memnew(RemoteBody);
		host_->tree()->get_root()->add_child(body_);
		// A move outside a physics tick goes by the process delta, as in the
		// engine: one frame of one physics step gives the hand-driven steps
		// here that delta.
		host_->run_frames(1);
	}
	void TearDown() override { host_.reset(); }
};

} // namespace

TEST_F(InterpolatableTest, HeadingWrapsTheShortWayRound) {
	// Both results stay within pi (3.035 < 3.142), so the angle reads back without being wrapped
	// itself.
	body_->set_global_rotation(Vector3(0, -3.0f, 0));
	body_->set_remote_rotation(3.0f);
	body_->update_y_rotation_frame();
	// 6.0 - 2 pi is about -0.283: one step further negative.
	EXPECT_NEAR(body_->get_global_rotation().y, -3.0f - STEP, 1e-6);

	body_->set_global_rotation(Vector3(0, 3.0f, 0));
	body_->set_remote_rotation(-3.0f);
	body_->update_y_rotation_frame();
	EXPECT_NEAR(body_->get_global_rotation().y, 3.0f + STEP, 1e-6);
}

TEST_F(InterpolatableTest, HeadingTurnsAStepOrSnapsWhenCloser) {
	body_->set_remote_rotation(1.0f);
	body_->update_y_rotation_frame();
	EXPECT_FLOAT_EQ(body_->get_global_rotation().y, STEP);

	// A difference of exactly one step still turns, and turning about Y keeps
	// the other angles.
	body_->set_global_rotation(Vector3(0.2f, 0, 0));
	body_->set_remote_rotation(STEP);
	body_->update_y_rotation_frame();
	EXPECT_FLOAT_EQ(body_->get_global_rotation().x, 0.2f);
	EXPECT_NEAR(body_->get_global_rotation().y, STEP, 1e-6);

	// Less than a step snaps to the remote heading and zeroes the other
	// angles (read back through the basis, the heading may be an ulp off).
	body_->set_global_rotation(Vector3(0.2f, 0, -0.1f));
	// The largest float below a step, so that the limit between turning and snapping is tested
	// from both sides.
	const float remote = std::nextafter(STEP, 0.0f);
	body_->set_remote_rotation(remote);
	body_->update_y_rotation_frame();
	EXPECT_EQ(body_->get_global_transform().basis, godot::Basis::from_euler(Vector3(0, remote, 0)));
	EXPECT_EQ(body_->get_global_rotation().x, 0.0f);
	EXPECT_EQ(body_->get_global_rotation().z, 0.0f);
	EXPECT_FLOAT_EQ(body_->get_global_rotation().y, remote);
}

TEST_F(InterpolatableTest, PositionDecisions) {
	const Vector3 at_teleport_distance = with_length_squared(0.9f);
	const Vector3 at_glide_distance = with_length_squared(0.009f);
	const Vector3 between(0.2f, 0, 0.2f); // 0.08

	struct Case {
		const char *name;
		Vector3 remote_position;
		Vector3 remote_velocity;
		Vector3 position_after;
		Vector3 velocity_after;
		double duration_after;
	};
	const Vector3 zero;
	const Vector3 moving(1, 0, 0);
	// An exact match, or a squared distance of at least 0.9, takes over the remote position and
	// velocity. Closer than that, a moving player is steered to at speed 5, here 0.2 / 0.283 * 5 =
	// 3.54 along x and z. One at rest is glided to when the squared distance is at most 0.009, and
	// the first step covers (1/60) / 0.05, a third of the way.
	const Case cases[] = {
		{ "already there", zero, moving, zero, moving, 0 },
		{ "exactly at the teleport distance", at_teleport_distance, moving, at_teleport_distance, moving, 0 },
		{ "moving, closer than the teleport distance", between, moving, zero, between / between.length() * 5.0f, 0 },
		{ "at rest, exactly at the glide distance", at_glide_distance, zero,
				zero.slerp(at_glide_distance, static_cast<float>(DELTA / GLIDE_SECONDS)), zero, GLIDE_SECONDS },
		{ "at rest, between the two distances", between, zero, zero, between / between.length() * 5.0f, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		body_->set_position(zero);
		// The odd velocity shows up if a case leaves it untouched. The glide of an earlier case
		// has to be ended as well, or it would run on into the next.
		body_->set_velocity(Vector3(9, 9, 9));
		body_->disable_interpolation();
		body_->receive(c.remote_position, c.remote_velocity, 0);
		body_->interpolatable_physics_process(DELTA);
		EXPECT_EQ(body_->get_position(), c.position_after);
		EXPECT_EQ(body_->get_velocity(), c.velocity_after);
		EXPECT_EQ(body_->get_interpolation_duration(), c.duration_after);
		EXPECT_FALSE(body_->reset_processed_network_message());
	}

	// Just inside the teleport distance with a velocity: driven, not moved.
	const Vector3 inside(at_teleport_distance.x, std::nextafter(at_teleport_distance.y, 0.0f), 0);
	body_->set_position(zero);
	body_->receive(inside, moving, 0);
	body_->interpolatable_physics_process(DELTA);
	EXPECT_EQ(body_->get_position(), zero);
	EXPECT_FLOAT_EQ(body_->get_velocity().length(), 5.0f);
}

TEST_F(InterpolatableTest, GlideAt60HzArrivesOnTheThirdStepAndEndsOnTheFourth) {
	const Vector3 starts[] = { Vector3(), Vector3(1.0f, 0.0f, 2.0f) };
	for (const Vector3 &start : starts) {
		SCOPED_TRACE(start.x);
		// The squared distance is 0.0025 + 0.0025 = 0.005, below 0.009, so the resting target is
		// glided to.
		const Vector3 target = start + Vector3(0.05f, 0.0f, -0.05f);
		body_->set_position(start);
		body_->receive(target, Vector3(), 0);

		body_->interpolatable_physics_process(DELTA);
		EXPECT_EQ(body_->get_interpolation_duration(), GLIDE_SECONDS);
		body_->interpolatable_physics_process(DELTA);
		EXPECT_NE(body_->get_position(), target);
		body_->interpolatable_physics_process(DELTA);
		// t = 0.999999985 is a weight of 1.0f, but the glide is not over.
		EXPECT_NEAR(body_->get_position().distance_to(target), 0.0f, 1e-6f);
		EXPECT_GT(body_->get_interpolation_duration(), 0.0);
		// From the origin slerp falls back to a plain lerp, which gives the target exactly at a
		// weight of 1. From the other start it goes through an angle and may round.
		if (start == Vector3()) {
			EXPECT_EQ(body_->get_position(), target);
		}
		body_->interpolatable_physics_process(DELTA);
		EXPECT_EQ(body_->get_interpolation_duration(), 0.0);
		EXPECT_EQ(body_->get_interpolation_elapsed(), 0.0);
	}
}

TEST_F(InterpolatableTest, WithoutNewStatesOnlyARunningGlideContinues) {
	const Vector3 target(0.05f, 0.0f, 0.05f);
	body_->receive(target, Vector3(), 0);
	body_->interpolatable_physics_process(DELTA);
	const Vector3 first = body_->get_position();

	// This velocity must survive the step: a running glide moves the position and leaves the
	// velocity alone.
	body_->set_velocity(Vector3(3, 0, 0));
	body_->interpolatable_physics_process(DELTA);
	EXPECT_EQ(body_->get_velocity(), Vector3(3, 0, 0));
	EXPECT_GT(body_->get_position().distance_to(first), 0.0f);
	EXPECT_DOUBLE_EQ(body_->get_interpolation_elapsed(), 2 * DELTA);

	// A state with a velocity ends the glide at once.
	body_->receive(target + Vector3(0.1f, 0, 0), Vector3(0, 0, 1), 0);
	body_->interpolatable_physics_process(DELTA);
	EXPECT_EQ(body_->get_interpolation_duration(), 0.0);
	const Vector3 stopped_at = body_->get_position();
	body_->interpolatable_physics_process(DELTA);
	EXPECT_EQ(body_->get_position(), stopped_at);

	// Idle and nothing new: nothing moves.
	body_->set_velocity(Vector3());
	body_->interpolatable_physics_process(DELTA);
	EXPECT_EQ(body_->get_position(), stopped_at);
	EXPECT_EQ(body_->get_velocity(), Vector3());
}

// A player who stopped a little way off, its state repeated 20 times a
// second: the copy comes to rest there instead of swinging round it.
TEST_F(InterpolatableTest, ACopyComesToRestWhereAStoppedPlayerStands) {
	// At speed 5 the body covers 0.083 a step and 0.25 between two states, so a velocity held that
	// long would overshoot the gaps of 0.1 and 0.2. All four gaps lie between the glide distance
	// (0.095) and the teleport distance (0.949).
	for (const float gap : { 0.1f, 0.2f, 0.3f, 0.9f }) {
		SCOPED_TRACE(gap);
		body_->set_position(Vector3());
		body_->set_velocity(Vector3());
		const Vector3 target(gap * 0.6f, 0, gap * 0.8f);
		float farthest_late = 0;
		for (int step = 0; step < 120; ++step) {
			if (step % 3 == 0) {
				body_->receive(target, Vector3(), 0);
			}
			body_->interpolatable_physics_process(DELTA);
			body_->move_and_slide();
			// The first second is allowed for the approach; only the second one is judged, by its
			// worst distance.
			if (step >= 60) {
				farthest_late = std::max(farthest_late, body_->get_position().distance_to(target));
			}
		}
		EXPECT_LT(farthest_late, 1e-3f);
		EXPECT_LT(body_->get_velocity().length(), 1e-3f);
	}
}

TEST_F(InterpolatableTest, ResetReportsAPendingState) {
	// A new body has nothing pending. The call both reports and clears the mark, so repeating it
	// returns false.
	EXPECT_FALSE(body_->reset_processed_network_message());
	body_->set_processed_latest_network_event(false);
	EXPECT_TRUE(body_->reset_processed_network_message());
	EXPECT_FALSE(body_->reset_processed_network_message());
}

TEST_F(InterpolatableTest, ARemoteSoldierMovesByTheChosenVelocityInThePhysicsStep) {
	// The squared distance is 0.36, under 0.9, so the body heads for the position at its own speed
	// instead of taking over the remote velocity along z. One step covers 5 / 60 = 0.083.
	body_->receive(Vector3(0.6f, 0, 0.0f), Vector3(0, 0, 1), 0);
	body_->interpolatable_physics_process(DELTA);
	EXPECT_FALSE(body_->move_and_slide());
	EXPECT_NEAR(body_->get_position().x, 5.0f / 60.0f, 1e-6f);
}
