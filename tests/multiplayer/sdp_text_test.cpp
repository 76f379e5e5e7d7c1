// Reading and writing ICE descriptions in the shape libjuice agents speak.
#include "ice_test_peer.hpp"

#include "multiplayer/juice/sdp_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using sdp_text::parse_description;

namespace {

std::string lf_only(std::string p_text) {
	std::erase(p_text, '\r');
	return p_text;
}

TEST(SdpTextTest, ReadsTheDescriptionsOfALibjuiceAgent) {
	const std::string text = qv_test::description_fixture("libjuice.sdp");
	const std::vector<std::string> expected_candidates = {
		"a=candidate:1 1 UDP 2114977791 127.0.0.1 45183 typ host",
		"a=candidate:3 1 UDP 1678769663 127.0.0.1 45183 typ srflx raddr 0.0.0.0 rport 0",
		"a=candidate:4 1 UDP 1047807 127.0.0.1 34799 typ relay raddr 0.0.0.0 rport 0",
	};
	// CRLF as written, and LF only.
	for (const std::string &variant : { text, lf_only(text) }) {
		// Candidate lines come back verbatim and in order, with their "a=" but without the line
		// end.
		const sdp_text::ParseResult result = parse_description(variant);
		ASSERT_TRUE(result.description.has_value()) << result.error;
		EXPECT_EQ(result.description->ufrag, "gmda");
		EXPECT_EQ(result.description->password, "ZG/qSMUUIDvgEkOcJtEZGR");
		EXPECT_EQ(result.description->candidates, expected_candidates);
		EXPECT_EQ(result.ignored_candidates, 0u);
	}

	// Candidates that arrive without "a=end-of-candidates".
	const sdp_text::ParseResult unended =
			parse_description(qv_test::description_fixture("libjuice_without_end_of_candidates.sdp"));
	// The end marker is optional: its absence neither fails the parse nor costs a candidate.
	ASSERT_TRUE(unended.description.has_value()) << unended.error;
	EXPECT_EQ(unended.description->ufrag, "Qh7k");
	EXPECT_EQ(unended.description->candidates.size(), 2u);

	// The older shape with media and connection lines, and a description
	// with no candidate at all (the peer's checks still reach us).
	const sdp_text::ParseResult with_media = parse_description("v=0\nm=application 0 ICE/SDP\nc=IN IP4 0.0.0.0\n"
															   "a=ice-ufrag:Hk3d\na=ice-pwd:s3cr3tS3cr3tS3cr3tS3cr3t\n"
															   "a=candidate:1 1 UDP 2015364095 127.0.0.1 58902 typ host\n");
	// Lines of other kinds (v=, m= and c=) are skipped rather than refused.
	ASSERT_TRUE(with_media.description.has_value()) << with_media.error;
	EXPECT_EQ(with_media.description->candidates.size(), 1u);
	// This text also stops without a line end, so the last line must be taken up to the end of the
	// text.
	const sdp_text::ParseResult bare = parse_description("a=ice-ufrag:Hk3d\r\na=ice-pwd:s3cr3tS3cr3tS3cr3tS3cr3t");
	ASSERT_TRUE(bare.description.has_value()) << bare.error;
	EXPECT_TRUE(bare.description->candidates.empty());
}

TEST(SdpTextTest, WritesWhatALibjuiceAgentReadsAndReadsItBack) {
	const std::vector<std::string> candidates = {
		"a=candidate:1 1 UDP 2015363327 127.0.0.1 40001 typ host",
		"a=candidate:2 1 UDP 8331263 127.0.0.1 50002 typ relay raddr 127.0.0.1 rport 40001",
	};
	// The writer puts the credentials first, then the candidates in the given order, then the end
	// marker, with CRLF after each line. Candidates are passed as whole lines with their "a=", the
	// same form that parsing returns.
	const std::string text = sdp_text::write_description("Zx9q", "o8Yu5nD4Af/Kk+Sl9Fd9Ww", candidates);
	EXPECT_EQ(text, "a=ice-ufrag:Zx9q\r\n"
					"a=ice-pwd:o8Yu5nD4Af/Kk+Sl9Fd9Ww\r\n"
					"a=candidate:1 1 UDP 2015363327 127.0.0.1 40001 typ host\r\n"
					"a=candidate:2 1 UDP 8331263 127.0.0.1 50002 typ relay raddr 127.0.0.1 rport 40001\r\n"
					"a=end-of-candidates\r\n");
	const sdp_text::ParseResult back = parse_description(text);
	ASSERT_TRUE(back.description.has_value()) << back.error;
	EXPECT_EQ(back.description->ufrag, "Zx9q");
	EXPECT_EQ(back.description->password, "o8Yu5nD4Af/Kk+Sl9Fd9Ww");
	EXPECT_EQ(back.description->candidates, candidates);
}

TEST(SdpTextTest, CandidatesAreUsedIgnoredOrRefused) {
	// USED keeps the candidate, IGNORED drops and counts it while the description stands, and
	// REFUSED rejects the whole description. Readable candidates that cannot be used are ignored,
	// such as TCP, component 2, a host name or port 0; malformed ones are refused.
	enum Verdict { USED, IGNORED, REFUSED };
	// The numbers mark the ranges. A priority of 4294967295 (2^32 - 1) is used, while 0 and
	// 4294967296 are refused. Port 65535 passes, 99999 is refused, and so is a related port of
	// 70000. Component 2 is only ignored, but 0 and 257 are refused. The foundation of 33 digits
	// is too long. Extra fields after the type and extra spaces do no harm.
	const struct {
		const char *candidate; // after "a=candidate:"
		Verdict verdict;
	} cases[] = {
		{ "1 1 UDP 2114977791 127.0.0.1 45183 typ host", USED },
		{ "1 1 udp 2114977791 ::1 45183 typ host", USED },
		{ "abc+/ 1 UDP 4294967295 10.0.0.1 65535 typ prflx", USED },
		{ "1 1 UDP 2114977791 127.0.0.1 45183 typ host generation 0 network-id 1", USED },
		{ "1 1 UDP 2114977791 127.0.0.1  45183 typ host ", USED },
		{ "1 2 UDP 2114977791 127.0.0.1 45183 typ host", IGNORED },
		{ "1 1 TCP 2114977791 127.0.0.1 45183 typ host tcptype active", IGNORED },
		{ "1 1 UDP 2114977791 peer.example 45183 typ host", IGNORED },
		{ "1 1 UDP 2114977791 127.0.0.1 45183 typ bogus", IGNORED },
		{ "1 1 UDP 2114977791 127.0.0.1 0 typ host", IGNORED },
		{ "1 1 UDP 2114977791 127.0.0.1 45183", REFUSED },
		{ "1 1 UDP 2114977791 127.0.0.1 45183 type host", REFUSED },
		{ "1 1 UDP 2114977791 127.0.0.1 99999 typ host", REFUSED },
		{ "1 1 UDP 2114977791 127.0.0.1 -1 typ host", REFUSED },
		{ "1 1 UDP 4294967296 127.0.0.1 45183 typ host", REFUSED },
		{ "1 1 UDP x 127.0.0.1 45183 typ host", REFUSED },
		{ "1 1 UDP 0 127.0.0.1 45183 typ host", REFUSED },
		{ "1 0 UDP 2114977791 127.0.0.1 45183 typ host", REFUSED },
		{ "1 257 UDP 2114977791 127.0.0.1 45183 typ host", REFUSED },
		{ "1! 1 UDP 2114977791 127.0.0.1 45183 typ host", REFUSED },
		{ "123456789012345678901234567890123 1 UDP 2114977791 127.0.0.1 45183 typ host", REFUSED },
		{ "1 1 UDP 2114977791 127.0.0.1 45183 typ srflx raddr", REFUSED },
		{ "1 1 UDP 2114977791 127.0.0.1 45183 typ srflx raddr 0.0.0.0 rport 70000", REFUSED },
		{ "\x01\x02\x03\x04\x05\x06\x07\x08", REFUSED },
	};
	for (const auto &c : cases) {
		const std::string line = std::string("a=candidate:") + c.candidate;
		const sdp_text::ParseResult result =
				parse_description("a=ice-ufrag:gmda\r\na=ice-pwd:ZG/qSMUUIDvgEkOcJtEZGR\r\n" + line + "\r\n");
		switch (c.verdict) {
			case USED:
				ASSERT_TRUE(result.description.has_value()) << c.candidate << ": " << result.error;
				// The stored line equals the input, doubled and trailing spaces included, so
				// parsing must not tidy it.
				EXPECT_EQ(result.description->candidates, std::vector<std::string>{ line }) << c.candidate;
				break;
			case IGNORED:
				ASSERT_TRUE(result.description.has_value()) << c.candidate << ": " << result.error;
				EXPECT_TRUE(result.description->candidates.empty()) << c.candidate;
				EXPECT_EQ(result.ignored_candidates, 1u) << c.candidate;
				break;
			case REFUSED:
				EXPECT_FALSE(result.description.has_value()) << c.candidate;
				EXPECT_TRUE(result.error.starts_with("line 3: the candidate")) << c.candidate << ": " << result.error;
				break;
		}
	}
}

TEST(SdpTextTest, RefusesBadDescriptionsWithAReasonThatNeverQuotesThePassword) {
	const std::string password = "ZG/qSMUUIDvgEkOcJtEZGR";
	const std::string credentials = "a=ice-ufrag:gmda\r\na=ice-pwd:" + password + "\r\n";
	const std::string candidate = "a=candidate:1 1 UDP 2114977791 127.0.0.1 45183 typ host\r\n";
	// Builds a valid description of exactly p_length characters. Whole candidates are added while
	// one more and the 4 characters of "a=x:" still fit; the filler takes the rest and stays
	// shorter than a candidate, far below the line limit. For 4095 that is 52 for the credentials,
	// 70 candidates of 57, then 4 + 49.
	const auto padded_to = [&](size_t p_length) {
		std::string text = credentials;
		while (text.size() + candidate.size() + 4 <= p_length) {
			text += candidate;
		}
		return text + "a=x:" + std::string(p_length - text.size() - 4, 'y');
	};
	// The cases sit on the limits. A user name fragment may have 256 characters. A line may have
	// 1024 without its line end: "a=tool:" takes 7, so 1017 more pass and 1018 fail. A repeated
	// field is accepted if its value is the same. A CR alone does not end a line, so it falls into
	// the fragment and makes it malformed.
	const struct {
		std::string text;
		const char *error; // null: accepted
	} cases[] = {
		{ "a=ice-pwd:" + password + "\r\n" + candidate, "the description has no ICE user name fragment" },
		{ "a=ice-ufrag:gmda\r\n" + candidate, "the description has no ICE password" },
		{ "", "the description has no ICE user name fragment" },
		{ "a=ice-ufrag:\r\na=ice-pwd:" + password, "line 1: the ICE user name fragment is malformed" },
		{ "a=ice-ufrag:gm da\r\na=ice-pwd:" + password, "line 1: the ICE user name fragment is malformed" },
		{ "a=ice-ufrag:gmda\ra=ice-pwd:" + password, "line 1: the ICE user name fragment is malformed" },
		{ "a=ice-ufrag:" + std::string(257, 'u') + "\r\na=ice-pwd:" + password,
				"line 1: the ICE user name fragment is malformed" },
		{ "a=ice-ufrag:" + std::string(256, 'u') + "\r\na=ice-pwd:" + password, nullptr },
		{ "a=ice-ufrag:gmda\r\na=ice-pwd:" + password + "!", "line 2: the ICE password is malformed" },
		{ credentials + "a=ice-ufrag:gmdb\r\n", "line 3: a second, different ICE user name fragment" },
		{ credentials + "a=ice-pwd:" + password + "\r\n", nullptr },
		{ credentials + "a=ice-pwd:" + password + "X\r\n", "line 3: a second, different ICE password" },
		{ credentials + "a=candidate:garbage\r\n", "line 3: the candidate has too few fields" },
		{ credentials + "a=tool:" + std::string(1017, 'x') + "\r\n", nullptr },
		{ credentials + "a=tool:" + std::string(1018, 'x') + "\r\n",
				"line 3: the line is longer than 1024 characters" },
		{ credentials + candidate.substr(0, 20) + std::string(1, '\0') + candidate.substr(20),
				"the description holds a NUL byte" },
		{ padded_to(4095), nullptr },
		{ padded_to(4096), "the description is longer than 4095 characters" },
		{ credentials + std::string(100000, '\n'), "the description is longer than 4095 characters" },
	};
	for (const auto &c : cases) {
		const sdp_text::ParseResult result = parse_description(c.text);
		// Cut to 120 characters, or a failure on the 100000 newlines would flood the output.
		const std::string shown = qv_test::escape_line_ends(c.text).substr(0, 120);
		if (c.error == nullptr) {
			EXPECT_TRUE(result.description.has_value()) << shown << ": " << result.error;
			continue;
		}
		EXPECT_FALSE(result.description.has_value()) << shown;
		// Errors are compared as whole strings, which also fixes the order of the checks: an empty
		// text reports the missing user name fragment, not the missing password.
		EXPECT_EQ(result.error, c.error) << shown;
		EXPECT_EQ(result.error.find(password), std::string::npos);
	}
}

TEST(SdpTextTest, RedactsOnlyTheIcePassword) {
	const std::string sdp = "m=application 9 ICE/SDP\r\n"
							"a=ice-ufrag:Hk3d\r\n"
							"a=ice-pwd:s3cr3tS3cr3tS3cr3tS3cr3t\r\n"
							"a=candidate:1 1 UDP 2015364095 127.0.0.1 58902 typ host\n"
							"a=ice-pwd:another";
	// The second password has no line end after it, and the line before it ends in LF only. Both
	// passwords are replaced, while the line ends and the other lines stay as they were.
	const std::string redacted = sdp_text::redact_ice_password(sdp);
	EXPECT_EQ(redacted, "m=application 9 ICE/SDP\r\n"
						"a=ice-ufrag:Hk3d\r\n"
						"a=ice-pwd:<redacted>\r\n"
						"a=candidate:1 1 UDP 2015364095 127.0.0.1 58902 typ host\n"
						"a=ice-pwd:<redacted>");
}

} // namespace
