/*
 * Feeds a parsed remote description to libnice and turns local candidates into text through
 * sdp_text::write_description. Candidates travel in a GSList: set_remote_description builds and
 * frees its own, while local_description only reads the one it is given.
 */
#include "nice_description.hpp"

#include "nice_agent_thread.hpp"

#include <nice/agent.h>

#include <vector>

std::string set_remote_description(NiceAgentThread &p_agent, const sdp_text::Description &p_remote) {
	if (!nice_agent_set_remote_credentials(p_agent.agent, p_agent.stream, p_remote.ufrag.c_str(),
				p_remote.password.c_str())) {
		return "libnice refused the credentials";
	}
	GSList *candidates = nullptr;
	for (const std::string &line : p_remote.candidates) {
		NiceCandidate *candidate = nice_agent_parse_remote_candidate_sdp(p_agent.agent, p_agent.stream, line.c_str());
		if (candidate == nullptr) {
			// One refused line drops the candidates parsed so far, so none of them reaches the
			// agent; the credentials set above stay.
			g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
			return "libnice refused a candidate";
		}
		// Prepending takes constant time where appending walks the list; the reverse below
		// restores the description's order.
		candidates = g_slist_prepend(candidates, candidate);
	}
	if (candidates == nullptr) {
		// The peer's checks still reach this side, which learns its address
		// from them.
		return {};
	}
	candidates = g_slist_reverse(candidates);
	const int added =
			nice_agent_set_remote_candidates(p_agent.agent, p_agent.stream, NiceAgentThread::COMPONENT_ID, candidates);
	// The list and its candidates still belong to this function after the call, so they are freed
	// on success and failure alike.
	g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
	// Only a negative count is a failure; zero added candidates pass.
	return added < 0 ? "libnice refused the candidates" : std::string();
}

std::string local_description(NiceAgentThread &p_agent, GSList *p_candidates) {
	gchar *ufrag = nullptr;
	gchar *password = nullptr;
	if (!nice_agent_get_local_credentials(p_agent.agent, p_agent.stream, &ufrag, &password)) {
		return {};
	}
	std::vector<std::string> lines;
	for (GSList *item = p_candidates; item != nullptr; item = item->next) {
		gchar *line = nice_agent_generate_local_candidate_sdp(p_agent.agent, static_cast<NiceCandidate *>(item->data));
		if (line != nullptr) {
			lines.emplace_back(line);
			g_free(line);
		}
	}
	std::string text = sdp_text::write_description(ufrag, password, lines);
	g_free(ufrag);
	g_free(password);
	return text;
}
