#pragma once
// Signatures in minisign's formats: the update key setting is the Base64 of the whole public key
// file, and the manifest carries the Base64 of each package's whole signature file. Only the
// pre-hashed algorithm is accepted (Ed25519 over the BLAKE2b-512 hash of the package), which
// lets a package of any size be hashed while it downloads.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/Expected.h"

namespace quillory::updater {

using KeyId = std::array<std::uint8_t, 8>;
using PackageDigest = std::array<std::uint8_t, 64>;

struct PublicKey {
  KeyId keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct SignatureFile {
  KeyId keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;
  std::array<std::uint8_t, 64> commentSignature{};
};

/// The public key from the build setting: Base64 of the key file.
Expected<PublicKey> parsePublicKeySetting(std::string_view base64KeyFile);

/// A signature file's text (the manifest's Base64 already decoded).
Expected<SignatureFile> parseSignatureFile(std::string_view text);

/// Checks the key id, the package signature over `digest` and the signature of the trusted
/// comment; answers the trusted comment.
Expected<std::string> verifyPackage(const PublicKey& key, const SignatureFile& signature,
                                    const PackageDigest& digest);

/// BLAKE2b-512 of a package, fed piece by piece as it arrives.
class PackageHasher {
 public:
  PackageHasher();
  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  [[nodiscard]] PackageDigest finish();

 private:
  alignas(64) std::array<std::uint8_t, 384> state_{};
};

/// Standard Base64 with padding.
std::string encodeBase64(std::string_view bytes);

/// Decodes standard Base64 (with padding); surrounding whitespace is ignored.
Expected<std::string> decodeBase64(std::string_view text);

}  // namespace quillory::updater
