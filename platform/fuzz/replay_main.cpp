// The main of a fuzz target in the builds without libFuzzer (the suites' builds): the target
// reads the empty input and then every file of the folders and files named on the command line,
// in name order, once each, as libFuzzer does when it only reads a corpus. A fault the build's
// sanitizers catch ends the program there; an input that cannot be read fails the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Whether `path` was read whole into `bytes`.
bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path named = argv[i];
    std::error_code error;
    if (!std::filesystem::is_directory(named, error)) {
      inputs.push_back(named);
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(named, error))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    if (error) {
      std::cerr << "replay: cannot list " << named << ": " << error.message() << '\n';
      return 1;
    }
  }
  std::sort(inputs.begin(), inputs.end());

  // A valid pointer even for the empty input, as libFuzzer hands over.
  const std::uint8_t none = 0;
  LLVMFuzzerTestOneInput(&none, 0);
  std::vector<std::uint8_t> bytes;
  for (const auto& input : inputs) {
    if (!read_file(input, bytes)) {
      std::cerr << "replay: cannot read " << input << '\n';
      return 1;
    }
    LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
  }
  std::cout << "replay: " << inputs.size() + 1 << " inputs\n";
  return 0;
}
