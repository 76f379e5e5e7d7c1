/*
 * Builds a throwaway set of P-256 keys and certificates with OpenSSL and writes them as PEM files:
 * a CA, two server certificates signed by it, and one signed by a second CA. make_test_pki drives
 * the work and creates each CA before the certificates it signs. make_certificate fills in,
 * extends and signs one certificate, and a failed check throws, at which point the owning pointers
 * free the OpenSSL objects.
 */
#include "sync_service/test_pki.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace qv_sync_service {

namespace {

struct PkeyFree {
	void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct X509Free {
	void operator()(X509 *p) const { X509_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Certificate = std::unique_ptr<X509, X509Free>;

void check(bool p_ok, const char *p_what) {
	if (!p_ok) {
		throw std::runtime_error(std::string("test PKI: ") + p_what);
	}
}

Pkey make_key() {
	Pkey key(EVP_EC_gen("P-256"));
	check(key != nullptr, "key generation failed");
	return key;
}

// The context names the certificates that values are derived from: "hash" uses the subject's
// public key and "keyid:always" the issuer's key identifier, so both must be in place before the
// call.
void add_extension(X509 *p_certificate, X509 *p_issuer, int p_nid, const char *p_value) {
	X509V3_CTX context;
	X509V3_set_ctx_nodb(&context);
	X509V3_set_ctx(&context, p_issuer, p_certificate, nullptr, nullptr, 0);
	X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, p_nid, p_value);
	check(extension != nullptr, "bad extension");
	const int added = X509_add_ext(p_certificate, extension, -1);
	// X509_add_ext stores a copy, so the extension is freed here, before the check that may throw.
	X509_EXTENSION_free(extension);
	check(added == 1, "cannot add extension");
}

// A certificate for the subject's key, signed by the issuer (self-signed when
// p_issuer is null). p_alt_names is a subjectAltName value or null for a CA.
Certificate make_certificate(const char *p_common_name, EVP_PKEY *p_key, X509 *p_issuer, EVP_PKEY *p_issuer_key,
		const char *p_alt_names, long p_serial) {
	Certificate certificate(X509_new());
	check(certificate != nullptr, "X509_new failed");
	X509 *cert = certificate.get();
	// The field counts from zero, so 2 means X.509 v3, which extensions need.
	check(X509_set_version(cert, 2) == 1, "version");
	check(ASN1_INTEGER_set(X509_get_serialNumber(cert), p_serial) == 1, "serial");
	// Valid from one hour ago, so a clock that runs slightly behind still accepts it, until 2 * 24
	// * 3600 = 172,800 seconds from now.
	check(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "not before");
	check(X509_gmtime_adj(X509_getm_notAfter(cert), 2L * 24 * 3600) != nullptr, "not after");
	X509_NAME *name = X509_get_subject_name(cert);
	check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
				  reinterpret_cast<const unsigned char *>("Quornvale tests"), -1, -1, 0) == 1,
			"organisation");
	check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
				  reinterpret_cast<const unsigned char *>(p_common_name), -1, -1, 0) == 1,
			"common name");
	// A self-signed certificate is its own issuer, so its subject name must be filled in before it
	// is copied as the issuer name.
	X509 *issuer = p_issuer != nullptr ? p_issuer : cert;
	check(X509_set_issuer_name(cert, X509_get_subject_name(issuer)) == 1, "issuer");
	check(X509_set_pubkey(cert, p_key) == 1, "public key");
	add_extension(cert, issuer, NID_subject_key_identifier, "hash");
	if (p_alt_names == nullptr) {
		add_extension(cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
		add_extension(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
	} else {
		add_extension(cert, issuer, NID_authority_key_identifier, "keyid:always");
		add_extension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
		add_extension(cert, issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
		add_extension(cert, issuer, NID_ext_key_usage, "serverAuth");
		add_extension(cert, issuer, NID_subject_alt_name, p_alt_names);
	}
	// Signing comes last, because the signature covers the fields and extensions set above.
	// X509_sign returns the signature's length, hence the test for more than 0.
	check(X509_sign(cert, p_issuer_key != nullptr ? p_issuer_key : p_key, EVP_sha256()) > 0, "signing failed");
	return certificate;
}

struct FileClose {
	void operator()(FILE *p) const { std::fclose(p); }
};

// The folder must exist, since fopen does not create it; a file already there is overwritten.
std::unique_ptr<FILE, FileClose> open_for_writing(const std::filesystem::path &p_path) {
	std::unique_ptr<FILE, FileClose> file(std::fopen(p_path.c_str(), "wb"));
	check(file != nullptr, "cannot write a file");
	return file;
}

void write_certificate(const std::filesystem::path &p_path, X509 *p_certificate) {
	auto file = open_for_writing(p_path);
	check(PEM_write_X509(file.get(), p_certificate) == 1, "cannot write a certificate");
}

// No cipher or passphrase is given, so the key is stored unencrypted and loads without a prompt.
void write_key(const std::filesystem::path &p_path, EVP_PKEY *p_key) {
	auto file = open_for_writing(p_path);
	check(PEM_write_PrivateKey(file.get(), p_key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "cannot write a key");
}

} // namespace

TestPki make_test_pki(const std::filesystem::path &p_folder) {
	TestPki pki;
	pki.ca_certificate = p_folder / "ca.pem";
	pki.server_certificate = p_folder / "server.pem";
	pki.server_key = p_folder / "server.key";
	pki.other_name_certificate = p_folder / "other-name.pem";
	pki.other_name_key = p_folder / "other-name.key";
	pki.untrusted_certificate = p_folder / "untrusted.pem";
	pki.untrusted_key = p_folder / "untrusted.key";

	const char *loopback_names = "DNS:localhost,IP:127.0.0.1";

	Pkey ca_key = make_key();
	Certificate ca = make_certificate("Quornvale test CA", ca_key.get(), nullptr, nullptr, nullptr, 1);
	write_certificate(pki.ca_certificate, ca.get());

	Pkey server_key = make_key();
	Certificate server = make_certificate("localhost", server_key.get(), ca.get(), ca_key.get(), loopback_names, 2);
	write_certificate(pki.server_certificate, server.get());
	write_key(pki.server_key, server_key.get());

	// Signed by the same CA as the server certificate but for another name, so a client on
	// localhost that trusts ca.pem rejects it for the name, not the chain.
	Pkey other_key = make_key();
	Certificate other = make_certificate("other.invalid", other_key.get(), ca.get(), ca_key.get(), "DNS:other.invalid", 3);
	write_certificate(pki.other_name_certificate, other.get());
	write_key(pki.other_name_key, other_key.get());

	// The names match the server certificate, but this CA's own certificate is not written out, so
	// a client that trusts only ca.pem rejects the chain, not the name.
	Pkey rogue_ca_key = make_key();
	Certificate rogue_ca = make_certificate("Untrusted test CA", rogue_ca_key.get(), nullptr, nullptr, nullptr, 4);
	Pkey untrusted_key = make_key();
	Certificate untrusted = make_certificate("localhost", untrusted_key.get(), rogue_ca.get(), rogue_ca_key.get(), loopback_names, 5);
	write_certificate(pki.untrusted_certificate, untrusted.get());
	write_key(pki.untrusted_key, untrusted_key.get());
	return pki;
}

} // namespace qv_sync_service
