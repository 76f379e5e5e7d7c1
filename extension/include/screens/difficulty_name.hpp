#pragma once

#include <cstdint>

// The name of a room's difficulty in logs and chat lines: 0 "easy",
// 1 "medium", any other value "hard".
inline const char *difficulty_name(int32_t p_difficulty) {
	switch (p_difficulty) {
		case 0:
			return "easy";
		case 1:
			return "medium";
		default:
			return "hard";
	}
}
