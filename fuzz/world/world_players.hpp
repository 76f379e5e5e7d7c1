#pragma once

#include <cstdint>

// The two players of the fuzzed game: the local one, a guest, and the remote
// one, who owns the lobby (so that the enemy list it streams is applied) and
// sends every datagram of an input.
inline constexpr int64_t FUZZ_LOCAL_PLAYER_ID = 4001;
inline constexpr int64_t FUZZ_REMOTE_PLAYER_ID = 4002;
