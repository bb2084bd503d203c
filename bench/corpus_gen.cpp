// Writes the link benchmark corpus into a folder: one file per text.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "corpus.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  // Creates missing parent folders as well, and accepts a folder that already exists.
  std::filesystem::create_directories(folder);
  for (CorpusKind kind : kCorpusKinds) {
    const std::string text = GenerateCorpus(kind, CorpusDefaultSize(kind));
    // The link benchmark builds the same name, CorpusName plus ".txt", to find its input.
    const std::filesystem::path path = folder / (std::string(CorpusName(kind)) + ".txt");
    // Binary mode keeps the mix of CR LF and LF line ends exactly as generated.
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
