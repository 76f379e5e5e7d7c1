#pragma once

#include <flatice_generated.h>

#include <cstdint>

// Reads every field of a verified message, through the accessors that the
// game's readers use, and folds them into one number so that nothing is
// optimised away.
uint64_t read_every_field(const flatice::GameMessage &p_message);
