#pragma once

#include <flatsync_generated.h>

#include <cstdint>

// Reads every field of a verified Sync message, whatever its type, and folds
// them into one number so that nothing is optimised away.
uint64_t read_every_field(const flatsync::SyncMessage &p_message);
