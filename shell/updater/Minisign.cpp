/*
 * Reads minisign public keys and signature files and checks a package's hash against them with
 * libsodium. A key setting and a signature text are first parsed into fixed-size arrays; a
 * PackageHasher turns the package into a digest; verifyPackage() then brings key, signature and
 * digest together and hands out the trusted comment only when both signatures hold. Sizes and
 * algorithm marks are checked before any bytes are copied, as copyOut() does no bounds check of
 * its own.
 */
#include "updater/Minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace quillory::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix: what follows it must be exactly the comment text that
// was signed.
constexpr std::string_view kTrusted = "trusted comment: ";

void ensureSodium() {
  // A function-local static is initialised once even when threads race here. sodium_init() answers
  // 1 when the library was already initialised, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium failed to initialise");
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Splits at "\n" and drops one "\r" before it; "a\r\n\nb\n" gives "a", "" and "b", with no extra
// line for the final newline. The views point into `text`, which must outlive them.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The caller must have checked that `bytes` holds at least offset + N bytes.
template <std::size_t N>
void copyOut(std::array<std::uint8_t, N>& target, const std::string& bytes, std::size_t offset) {
  std::memcpy(target.data(), bytes.data() + offset, N);
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  ensureSodium();
  // The length macro counts a terminating NUL: 3 bytes need 4 characters, so 5 are reserved and
  // the last is cut off below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Expected<std::string> decodeBase64(std::string_view text) {
  ensureSodium();
  text = trim(text);
  // Room for the largest possible result, rounded up: 56 characters give 56 / 4 * 3 + 3 = 45
  // bytes, enough for the 42 of a public key.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // With no characters to ignore and no end pointer, any stray character makes the decoding fail,
  // including whitespace inside the text. That is why the ends are trimmed first.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return fail("not valid Base64");
  }
  out.resize(length);
  return out;
}

Expected<PublicKey> parsePublicKeySetting(std::string_view base64KeyFile) {
  auto file = decodeBase64(base64KeyFile);
  if (!file) return fail("the update public key is not Base64");
  for (const std::string_view line : lines(*file)) {
    // The first line that is neither a comment nor blank has to be the key; if it does not fit,
    // later lines are not tried.
    if (line.starts_with(kUntrusted) || trim(line).empty()) continue;
    auto raw = decodeBase64(line);
    // 42 bytes are the 2-byte algorithm mark, the 8-byte key id at offset 2 and the 32-byte key at
    // offset 10.
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) break;
    PublicKey key;
    copyOut(key.keyId, *raw, 2);
    copyOut(key.key, *raw, 10);
    return key;
  }
  return fail("the update public key is not a minisign public key");
}

Expected<SignatureFile> parseSignatureFile(std::string_view text) {
  const auto all = lines(text);
  // The layout is fixed by position: untrusted comment, signature, trusted comment, signature of
  // that comment. Lines after the fourth are ignored.
  if (all.size() < 4 || !all[0].starts_with(kUntrusted) || !all[2].starts_with(kTrusted)) {
    return fail("the signature is not a minisign signature file");
  }
  auto raw = decodeBase64(all[1]);
  // 74 bytes: 2 of algorithm mark, 8 of key id and 64 of signature.
  if (!raw || raw->size() != 74) return fail("the signature is not a minisign signature file");
  // "ED" marks the pre-hashed form. A signature marked "Ed" covers the package itself, not its
  // hash, and could not be checked against a PackageDigest.
  if (raw->compare(0, 2, "ED") != 0) {
    return fail("the signature does not use the pre-hashed algorithm");
  }
  auto commentSignature = decodeBase64(all[3]);
  if (!commentSignature || commentSignature->size() != 64) {
    return fail("the signature's trusted comment is not signed");
  }
  SignatureFile out;
  copyOut(out.keyId, *raw, 2);
  copyOut(out.signature, *raw, 10);
  out.trustedComment = std::string(all[2].substr(kTrusted.size()));
  copyOut(out.commentSignature, *commentSignature, 0);
  return out;
}

Expected<std::string> verifyPackage(const PublicKey& key, const SignatureFile& signature,
                                    const PackageDigest& digest) {
  ensureSodium();
  // The id only picks out a mismatched key early, with a clearer message; the proof is in the two
  // signature checks below.
  if (signature.keyId != key.keyId) return fail("the package was signed with another key");
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                  key.key.data()) != 0) {
    return fail("the package signature does not match its contents");
  }
  // The second signature covers the 64 signature bytes followed by the comment. This ties the
  // comment to this package's signature, so one taken from another signature file does not pass.
  std::string signedComment(reinterpret_cast<const char*>(signature.signature.data()),
                            signature.signature.size());
  signedComment += signature.trustedComment;
  if (crypto_sign_verify_detached(signature.commentSignature.data(),
                                  reinterpret_cast<const unsigned char*>(signedComment.data()),
                                  signedComment.size(), key.key.data()) != 0) {
    return fail("the signature's trusted comment was altered");
  }
  return signature.trustedComment;
}

PackageHasher::PackageHasher() {
  // The header keeps the state as plain bytes and so needs no libsodium include; this stops the
  // build if the library's state outgrows them.
  static_assert(sizeof(crypto_generichash_state) <= sizeof(state_));
  ensureSodium();
  // The output length given here must equal the one passed to finish(): 64 bytes, the size of
  // PackageDigest.
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0,
                          crypto_generichash_BYTES_MAX);
}

void PackageHasher::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                            bytes.data(), bytes.size());
}

void PackageHasher::update(std::string_view bytes) {
  update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Ends the hash. The state is used up afterwards, so a hasher serves one package and takes no
// further update().
PackageDigest PackageHasher::finish() {
  PackageDigest digest{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                           digest.data(), digest.size());
  return digest;
}

}  // namespace quillory::updater
