#pragma once

#include "multiplayer/juice/sdp_text.hpp"

#include <glib.h>

#include <string>

class NiceAgentThread;

// Descriptions between their text and a libnice agent. Both run on the
// agent's own thread.

// Hands the remote credentials and candidates to libnice. An empty text when
// it took them, otherwise why not.
std::string set_remote_description(NiceAgentThread &p_agent, const sdp_text::Description &p_remote);

// The local description of the agent's stream with the given candidates, in
// the shape a libjuice agent reads; empty when libnice has no credentials for
// the stream.
std::string local_description(NiceAgentThread &p_agent, GSList *p_candidates);
