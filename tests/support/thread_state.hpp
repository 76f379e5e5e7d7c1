#pragma once

#include <sys/types.h>

namespace qv_test {

// The calling thread's kernel id, for is_asleep.
pid_t current_thread_id();

// The thread of this process with that id sleeps in the kernel (state S in
// /proc): it is blocked in a wait, not running toward one. False for a
// thread that has ended.
bool is_asleep(pid_t p_thread_id);

} // namespace qv_test
