// Verifying an update package: hashing and checking a 100 MB package the way a download is
// checked, side by side with the minisign tool verifying the same file and signature.
// Usage: build/bench/update_verify_bench [megabytes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "updater/Minisign.h"
#include "updater/Release.h"
#include "updater/Updater.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A file that can't be opened gives an empty string, not an error, so a missing key shows up only
// when it is parsed.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The command goes through the shell with its output discarded. A tool that isn't installed looks
// the same as one that failed.
bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The fastest run is kept because other work on the machine can only add time. One failed run ends
// the measurement with -1, which no real duration can be.
template <typename F>
double bestOfThreeMs(F&& job) {
  double best = 1e18;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    if (!job()) return -1;
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
  const fs::path dir = fs::temp_directory_path() / "quillory-update-bench";
  fs::create_directories(dir);
  // The opening quote is part of this prefix, so each use must close it after the file name, as in
  // `q + "key.pub'"`.
  const std::string q = "'" + dir.string() + "/";
  {
    // The inner block closes the stream, so the whole package is on disk before minisign signs it.
    std::ofstream out(dir / "package", std::ios::binary);
    // A fixed seed makes the same package on every run.
    std::mt19937_64 random(7);
    // 2^17 words of 8 bytes are 2^20 bytes, the length written per round.
    std::vector<std::uint64_t> block(1 << 17);
    for (long written = 0; written < megabytes; ++written) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
    }
  }
  const std::string file = quillory::updater::packageFileName("1.0.1", "linux-x86_64");
  // `-f` replaces keys left by an earlier run, and `-W` makes a key without a password, so nothing
  // waits for input. The signature's comment names the same version and platform that are passed
  // to the verification below.
  if (!run("minisign -G -f -W -p " + q + "key.pub' -s " + q + "key.sec'") ||
      !run("minisign -S -s " + q + "key.sec' -m " + q + "package' -t 'file:" + file + "'")) {
    std::fprintf(stderr, "the minisign tool is needed\n");
    return 1;
  }
  const std::string keyFile = readText(dir / "key.pub");
  // The setting is the whole public key file encoded once more as base64, so it is wrapped that
  // way here.
  const auto key =
      quillory::updater::parsePublicKeySetting(quillory::updater::encodeBase64(keyFile));
  const std::string signature = readText(dir / "package.minisig");
  if (!key) return 1;

  const double ours = bestOfThreeMs([&] {
    return quillory::updater::verifyPackageFile(dir / "package", *key, signature, "1.0.1",
                                                "linux-x86_64")
        .ok();
  });
  // The tool's time includes starting a shell and a process, which the updater's doesn't; this
  // weighs more with small packages.
  const double tool = bestOfThreeMs(
      [&] { return run("minisign -V -q -p " + q + "key.pub' -m " + q + "package'"); });
  std::printf(
      "verifying a %ld MB package (best of 3): updater %.0f ms, minisign tool %.0f ms, "
      "ratio %.2f\n",
      megabytes, ours, tool, ours / tool);
  fs::remove_all(dir);
  // The figures are printed first, so a side that failed shows as -1 ms before the exit code
  // reports it.
  return ours < 0 || tool < 0 ? 1 : 0;
}
