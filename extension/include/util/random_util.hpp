#pragma once

#include <boost/random/mersenne_twister.hpp>

#include <cstdint>

// The process-wide random source: one MT19937 generator, seeded once from the
// system clock on first use. Draws are made on the main thread only.
class RandomUtil {
	mutable boost::random::mt19937 generator_;

	RandomUtil();

public:
	RandomUtil(const RandomUtil &) = delete;
	RandomUtil &operator=(const RandomUtil &) = delete;

	static RandomUtil &get_instance();

	// Uniform over [min, max]; min <= max.
	int32_t randi_range(int32_t p_min, int32_t p_max) const;
	uint32_t randui_range(uint32_t p_min, uint32_t p_max) const;
	// Uniform over [min, max); min < max.
	float randf_range(float p_min, float p_max) const;
	double randd_range(double p_min, double p_max) const;
};
