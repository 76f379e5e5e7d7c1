/*
 * Draws random numbers in a given range from a generator seeded with the clock; get_instance()
 * builds one shared instance on first use.
 */
#include "util/random_util.hpp"

#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <chrono>

RandomUtil::RandomUtil() :
		generator_(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count())) {}

RandomUtil &RandomUtil::get_instance() {
	static RandomUtil instance;
	return instance;
}

int32_t RandomUtil::randi_range(int32_t p_min, int32_t p_max) const {
	// Both ends are included: (1, 3) gives 1, 2 or 3. p_min must not exceed p_max.
	return boost::random::uniform_int_distribution<int32_t>(p_min, p_max)(generator_);
}

uint32_t RandomUtil::randui_range(uint32_t p_min, uint32_t p_max) const {
	return boost::random::uniform_int_distribution<uint32_t>(p_min, p_max)(generator_);
}

float RandomUtil::randf_range(float p_min, float p_max) const {
	// Unlike the integer ranges, p_max itself is excluded.
	return boost::random::uniform_real_distribution<float>(p_min, p_max)(generator_);
}

double RandomUtil::randd_range(double p_min, double p_max) const {
	return boost::random::uniform_real_distribution<double>(p_min, p_max)(generator_);
}
