#pragma once

// The host's side of OS::has_feature: tests make the engine answer as it
// would on another platform. Library code never includes this.

#include <string>

namespace standin {

// Makes has_feature answer p_present for the tag.
void set_os_feature(const std::string &p_tag, bool p_present);
// Back to the headless host's own answers (a new engine run starts with them).
void reset_os_features();

} // namespace standin
