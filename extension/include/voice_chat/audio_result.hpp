#pragma once

#include "util/enum_util.hpp"

#include <miniaudio.h>

// miniaudio's result codes are logged by their enumerator names: those from
// MA_CRC_MISMATCH (-100) to MA_SUCCESS (0). Any other code reads as the empty
// text.
template <>
struct EnumRange<ma_result> {
	static constexpr long long min = -100;
	static constexpr long long max = 0;
};
