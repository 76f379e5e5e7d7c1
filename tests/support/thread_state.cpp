#include "support/thread_state.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace qv_test {

pid_t current_thread_id() {
	return static_cast<pid_t>(::syscall(SYS_gettid));
}

bool is_asleep(pid_t p_thread_id) {
	std::ifstream stat("/proc/self/task/" + std::to_string(p_thread_id) + "/stat");
	std::string line;
	if (!std::getline(stat, line)) {
		return false;
	}
	// "tid (name) S ...": the name may hold spaces and parentheses, the state
	// follows the last ')'.
	const std::string::size_type end = line.rfind(')');
	return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

} // namespace qv_test
