#pragma once

#include <filesystem>

namespace qv_sync_service {

// Certificates made on the spot for a Sync service on loopback. Every file is
// PEM. Nothing here is trusted by the system: a client trusts the test CA only
// when it is pointed at ca_certificate (for example through SSL_CERT_FILE).
struct TestPki {
	std::filesystem::path ca_certificate;
	// For "localhost" and 127.0.0.1, signed by the test CA.
	std::filesystem::path server_certificate;
	std::filesystem::path server_key;
	// For "other.invalid" only, signed by the test CA.
	std::filesystem::path other_name_certificate;
	std::filesystem::path other_name_key;
	// For "localhost" and 127.0.0.1, signed by a CA that nobody trusts.
	std::filesystem::path untrusted_certificate;
	std::filesystem::path untrusted_key;
};

// Writes a fresh test PKI (P-256 keys, valid from an hour ago for two days)
// into the folder, which must exist. Throws std::runtime_error on failure.
TestPki make_test_pki(const std::filesystem::path &p_folder);

} // namespace qv_sync_service
