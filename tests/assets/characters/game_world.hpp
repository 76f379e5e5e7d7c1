#pragma once

#include "support/engine_fixture.hpp"

#include <cstdint>
#include <string>

class GameSessionData;
class GlobalSignalCarrier;

namespace qv_test {

// The game's own scenes, read in place from the project folder, with the
// project's input map and the gameplay classes registered.
class GameWorldTest : public EngineTest {
protected:
	// The singletons the gameplay classes look up, under the root as the
	// project's autoload list places them; the sync coordinator is left to the
	// tests that need one.
	GlobalSignalCarrier *carrier_ = nullptr;
	GameSessionData *session_ = nullptr;

	static void SetUpTestSuite();
	void SetUp() override;
	void TearDown() override;

	// Holds or lets go of an input action, as a key of the input map would.
	static void press(const char *p_action);
	static void release(const char *p_action);
	// Lets go of every action the game reads.
	static void release_all();
};

} // namespace qv_test
