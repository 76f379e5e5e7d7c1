// Animation players: which animation plays, where it is, and when it ends.

#include "resource_fixture.hpp"

#include <godot_cpp/classes/animation.hpp>
#include <godot_cpp/classes/animation_library.hpp>
#include <godot_cpp/classes/animation_player.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/text.hpp>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

using namespace godot;

namespace {

// Steps a real AnimationPlayer through counted frames and compares its position, current animation
// and finish signals with hand-computed values. The fixture builds one library of four bare
// animations, and a recorder node listens to animation_finished. After a fresh play the first step
// only starts the animation, so n frames advance it by n - 1 times this constant; most frame
// counts here include that extra one. Engine errors pile up until take_engine_errors drains them,
// so a test that expects a number of errors must account for each call made since the last drain.
// The last test reads its players from scene text instead.
constexpr double FRAME = 1.0 / 60.0; // the tests' process frame

// Notes the animations that finish and, when asked, plays another then.
class FinishRecorder : public Node {
	GDCLASS(FinishRecorder, Node)

protected:
	static void _bind_methods() {
		// The signal is connected through a Callable that names the method as a string, so the
		// name bound here must match the one used in SetUp.
		ClassDB::bind_method(D_METHOD("on_finished", "anim_name"), &FinishRecorder::on_finished);
	}

public:
	std::vector<std::string> finished;
	// Must be set before play_next is filled in, because the handler dereferences it without a
	// check.
	AnimationPlayer *player = nullptr;
	// Empty means only record. It is not cleared after use, so every later finish would play it
	// again; a looping animation ends that chain.
	StringName play_next;

	// Runs inside the player's own signal, so a play from here starts the next animation while the
	// old one is still being ended.
	void on_finished(const StringName &p_name) {
		finished.push_back(standin::utf8(p_name));
		if (!play_next.is_empty()) {
			player->play(play_next);
		}
	}
};

// The animation has no tracks: length and loop mode are all that the timing tests need.
Ref<Animation> make_animation(double p_length, Animation::LoopMode p_loop) {
	Ref<Animation> animation;
	animation.instantiate();
	animation->set_length(p_length);
	animation->set_loop_mode(p_loop);
	return animation;
}

class AnimationTest : public qv_test::EngineTest {
protected:
	// The class has to be registered before SetUp creates the first recorder.
	static void SetUpTestSuite() { ClassDB::register_class<FinishRecorder>(); }

	AnimationPlayer *player_ = nullptr;
	FinishRecorder *recorder_ = nullptr;

	void SetUp() override {
		EngineTest::SetUp();
		Ref<AnimationLibrary> library;
		library.instantiate();
		library->add_animation("once", make_animation(1.0, Animation::LOOP_NONE));
		library->add_animation("other", make_animation(2.0, Animation::LOOP_NONE));
		library->add_animation("loop", make_animation(0.5, Animation::LOOP_LINEAR));
		library->add_animation("bounce", make_animation(0.5, Animation::LOOP_PINGPONG));
		player_ = memnew(AnimationPlayer);
		// The empty library name lets the tests play "once" without a prefix.
		ASSERT_EQ(player_->add_animation_library("", library), OK);
		root()->add_child(player_);
		recorder_ = memnew(FinishRecorder);
		recorder_->player = player_;
		root()->add_child(recorder_);
		player_->connect("animation_finished", Callable(recorder_, "on_finished"));
	}

	// On a player halted with stop() this also raises an engine error, which a test that counts
	// errors has to include. After an animation has run to its end it raises none.
	double position() const { return player_->get_current_animation_position(); }
};

TEST_F(AnimationTest, PlayingThePlayingAnimationGoesOnAndAnotherStartsAfresh) {
	EXPECT_FALSE(player_->is_playing());
	EXPECT_EQ(player_->get_current_animation(), String());
	player_->play("once");
	EXPECT_TRUE(player_->is_playing());
	EXPECT_EQ(player_->get_current_animation(), String("once"));
	frames(1);
	EXPECT_DOUBLE_EQ(position(), 0.0) << "the first step only starts it";
	frames(30);
	EXPECT_NEAR(position(), 30 * FRAME, 1e-9);

	// The arguments are the default blend, normal speed and not from the end, which spells out a
	// plain play.
	player_->play("once", -1, 1.0, false);
	EXPECT_NEAR(position(), 30 * FRAME, 1e-9) << "asking again does not restart it";
	frames(1);
	EXPECT_NEAR(position(), 31 * FRAME, 1e-9) << "nor holds it for a step";

	player_->play("other");
	EXPECT_EQ(player_->get_current_animation(), String("other"));
	EXPECT_DOUBLE_EQ(position(), 0.0);
	EXPECT_DOUBLE_EQ(player_->get_current_animation_length(), 2.0);
	// One starting step and ten that move: 10/60 s.
	frames(11);
	EXPECT_NEAR(position(), 10 * FRAME, 1e-9);
	player_->play();
	EXPECT_NEAR(position(), 10 * FRAME, 1e-9) << "no name: the assigned animation goes on";
	EXPECT_TRUE(recorder_->finished.empty());
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(AnimationTest, AOneShotStopsAtItsEndAndSaysSoOnce) {
	player_->play("once");
	// 59 moving steps leave the one-second animation a single step short; the 61st frame reaches
	// 1.0 and ends it.
	frames(60);
	EXPECT_TRUE(player_->is_playing());
	EXPECT_NEAR(position(), 59 * FRAME, 1e-9);
	frames(1);
	EXPECT_FALSE(player_->is_playing());
	EXPECT_EQ(player_->get_current_animation(), String()) << "no current animation once it ended";
	EXPECT_EQ(player_->get_assigned_animation(), String("once"));
	// The position remains readable at the end although the current animation's name is already
	// empty.
	EXPECT_DOUBLE_EQ(position(), 1.0);
	EXPECT_EQ(recorder_->finished, std::vector<std::string>{ "once" });
	frames(5);
	EXPECT_EQ(recorder_->finished.size(), 1u);

	player_->play("once");
	EXPECT_DOUBLE_EQ(position(), 0.0) << "played again after its end, it starts over";
	EXPECT_TRUE(player_->is_playing());
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(AnimationTest, AHandlerOfTheEndMayPlayTheNextAnimation) {
	recorder_->play_next = "loop";
	player_->play("once");
	frames(61);
	EXPECT_EQ(recorder_->finished, std::vector<std::string>{ "once" });
	EXPECT_TRUE(player_->is_playing());
	EXPECT_EQ(player_->get_current_animation(), String("loop"));
	// The play in the handler did not use up the starting step: the first of these frames starts
	// "loop" and the second moves it.
	frames(2);
	EXPECT_NEAR(position(), FRAME, 1e-9);
}

TEST_F(AnimationTest, LoopingAnimationsWrapOrTurnRoundAndNeverFinish) {
	struct Case {
		const char *name;
		int steps; // after the starting step
		double expected;
	};
	const Case cases[] = {
		{ "loop", 45, 0.25 },        // 0.75 s wraps past 0.5
		{ "loop", 140, 1.0 / 3 },    // 2.33 s: four turns and a bit
		{ "bounce", 40, 1.0 / 3 },   // 0.67 s: back from 0.5
		{ "bounce", 75, 0.25 },      // 1.25 s: out again after touching 0
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(c.steps));
		// Without the stop, the second case of the same name would go on from where the first left
		// off, since playing the current animation does not restart it.
		player_->stop();
		player_->play(c.name);
		frames(1 + c.steps);
		EXPECT_TRUE(player_->is_playing());
		EXPECT_NEAR(position(), c.expected, 1e-6);
	}
	EXPECT_TRUE(recorder_->finished.empty());
}

TEST_F(AnimationTest, PauseKeepsThePlaceAndStopGoesBackToTheStart) {
	player_->play("other");
	// 30 moving steps, 0.5 s.
	frames(31);
	player_->pause();
	EXPECT_FALSE(player_->is_playing());
	frames(10);
	EXPECT_NEAR(position(), 0.5, 1e-9);
	player_->play("other");
	// Resuming after a pause takes a starting step again, so two frames move it by one. Repeating
	// play on a running animation costs no such step.
	frames(2);
	EXPECT_NEAR(position(), 0.5 + FRAME, 1e-9) << "a paused animation goes on from where it was";

	player_->stop();
	EXPECT_FALSE(player_->is_playing());
	EXPECT_EQ(player_->get_current_animation(), String());
	EXPECT_DOUBLE_EQ(position(), 0.0);
	// The one error comes from the position read just above.
	EXPECT_EQ(standin::take_engine_errors().size(), 1u) << "a stopped player has no current animation";
	// Stop clears the current animation but keeps the assigned one, so a play without a name finds
	// "other" again.
	player_->play();
	frames(31);
	EXPECT_NEAR(position(), 0.5, 1e-9) << "after a stop it starts over";
	EXPECT_TRUE(recorder_->finished.empty()) << "stopping is not finishing";
}

TEST_F(AnimationTest, SpeedBackwardsAndHandStepping) {
	player_->play("once", -1, 2.0f);
	// 15 moving steps at double speed: 15 * 2/60 = 0.5 s.
	frames(16);
	EXPECT_NEAR(position(), 0.5, 1e-9);

	player_->play("other", -1, -1.0f, true);
	EXPECT_DOUBLE_EQ(position(), 2.0) << "from its end";
	// 119 steps back from 2.0 leave 1/60 s; the next frame reaches 0 and finishes it.
	frames(1 + 119);
	EXPECT_TRUE(player_->is_playing());
	frames(1);
	EXPECT_FALSE(player_->is_playing()) << "backwards it ends at its start";
	// "once" is absent because it was replaced halfway, and being replaced does not count as
	// finishing.
	EXPECT_EQ(recorder_->finished, std::vector<std::string>{ "other" });

	player_->set_callback_mode_process(AnimationMixer::ANIMATION_CALLBACK_MODE_PROCESS_MANUAL);
	player_->play("loop");
	frames(10);
	player_->advance(0.1); // the starting step
	EXPECT_DOUBLE_EQ(position(), 0.0) << "frames leave a hand-stepped player alone";
	player_->advance(0.1);
	EXPECT_NEAR(position(), 0.1, 1e-9);
	player_->set_callback_mode_process(AnimationMixer::ANIMATION_CALLBACK_MODE_PROCESS_PHYSICS);
	// The animation is already started, so all six frames count: 0.1 + 6/60 = 0.2.
	frames(6);
	EXPECT_NEAR(position(), 0.2, 1e-9) << "physics mode steps in the physics frames";
}

TEST_F(AnimationTest, AnimationsAreFoundByLibraryAndName) {
	Ref<AnimationLibrary> extra;
	extra.instantiate();
	const Ref<Animation> wave = make_animation(0.3, Animation::LOOP_NONE);
	EXPECT_EQ(extra->add_animation("wave", wave), OK);
	EXPECT_EQ(player_->add_animation_library("extra", extra), OK);

	EXPECT_TRUE(player_->has_animation("once"));
	EXPECT_TRUE(player_->has_animation("extra/wave"));
	EXPECT_FALSE(player_->has_animation("wave")) << "outside the library named \"\" the library is part of the name";
	EXPECT_EQ(player_->get_animation("extra/wave"), wave);
	EXPECT_DOUBLE_EQ(player_->get_animation("once")->get_length(), 1.0);
	// Drains the list, so that the count after the refusals covers them alone.
	EXPECT_TRUE(standin::take_engine_errors().empty());

	struct Refusal {
		const char *name;
		bool failed;
	};
	// The same library object under a second handle: it is refused because the player already
	// holds it, even though the name "again" is free.
	const Ref<AnimationLibrary> again = extra;
	// The calls run while the array is built, in the order written, and each row keeps only
	// whether the expected refusal came back. A row added here must raise exactly one engine
	// error, or the count below no longer matches.
	const Refusal refusals[] = {
		{ "missing animation", player_->get_animation("nothing").is_null() },
		{ "library name taken", player_->add_animation_library("extra", Ref<AnimationLibrary>(memnew(AnimationLibrary))) == ERR_ALREADY_EXISTS },
		{ "library added twice", player_->add_animation_library("again", again) == ERR_ALREADY_EXISTS },
		{ "library name with a slash", player_->add_animation_library("a/b", Ref<AnimationLibrary>(memnew(AnimationLibrary))) == ERR_INVALID_PARAMETER },
		{ "empty animation name", extra->add_animation("", wave) == ERR_INVALID_PARAMETER },
		{ "animation name with a colon", extra->add_animation("a:b", wave) == ERR_INVALID_PARAMETER },
		{ "null animation", extra->add_animation("none", Ref<Animation>()) == ERR_INVALID_PARAMETER },
	};
	for (const Refusal &r : refusals) {
		EXPECT_TRUE(r.failed) << r.name;
	}
	EXPECT_EQ(standin::take_engine_errors().size(), std::size(refusals)) << "each refusal is an engine error";

	player_->play("nothing");
	EXPECT_FALSE(player_->is_playing());
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);
	EXPECT_FLOAT_EQ(make_animation(0, Animation::LOOP_NONE)->get_length(), 0.001f) << "the shortest length";
}

using AnimationSceneTest = qv_test::ResourceTest;

TEST_F(AnimationSceneTest, PlayersTakeTheirLibrariesFromTheSceneAndAutoplay) {
	// "swing" leaves out loop_mode to check the default, and both players name the same library
	// sub-resource to check sharing.
	write("Model.tscn", R"([gd_scene load_steps=5 format=3]

[sub_resource type="Animation" id="Animation_idle"]
resource_name = "idle"
length = 1.5
loop_mode = 1

[sub_resource type="Animation" id="Animation_swing"]
resource_name = "swing"
length = 0.4

[sub_resource type="AnimationLibrary" id="AnimationLibrary_body"]
_data = {
&"idle": SubResource("Animation_idle"),
&"swing": SubResource("Animation_swing")
}

[node name="Model" type="Node3D"]

[node name="AnimationPlayer" type="AnimationPlayer" parent="."]
libraries = {
&"": SubResource("AnimationLibrary_body")
}
autoplay = "idle"

[node name="Still" type="AnimationPlayer" parent="."]
libraries = {
&"": SubResource("AnimationLibrary_body")
}
)");
	Ref<PackedScene> scene = ResourceLoader::get_singleton()->load("res://Model.tscn");
	ASSERT_TRUE(scene.is_valid());
	Node *model = scene->instantiate();
	ASSERT_NE(model, nullptr);
	// Entering the tree makes the nodes ready, which triggers the autoplay; no frame is run before
	// the checks below.
	root()->add_child(model);

	auto *player = Object::cast_to<AnimationPlayer>(model->get_node_or_null("AnimationPlayer"));
	ASSERT_NE(player, nullptr);
	ASSERT_TRUE(player->has_animation("idle"));
	ASSERT_TRUE(player->has_animation("swing"));
	EXPECT_DOUBLE_EQ(player->get_animation("idle")->get_length(), 1.5);
	EXPECT_EQ(player->get_animation("idle")->get_loop_mode(), Animation::LOOP_LINEAR);
	EXPECT_EQ(player->get_animation("swing")->get_loop_mode(), Animation::LOOP_NONE);
	EXPECT_EQ(player->get_animation("swing")->get_name(), String("swing"));
	EXPECT_EQ(player->get_current_animation(), String("idle")) << "autoplay starts when the node is ready";

	auto *still = Object::cast_to<AnimationPlayer>(model->get_node_or_null("Still"));
	ASSERT_NE(still, nullptr);
	EXPECT_FALSE(still->is_playing());
	// Compares the references, not the contents: both players hold the same Animation object, so a
	// change made through one shows in the other.
	EXPECT_EQ(still->get_animation("swing"), player->get_animation("swing")) << "the scene's animations are shared";
	EXPECT_TRUE(standin::take_engine_errors().empty());
	memdelete(model);
}

} // namespace
