// The README's example failure names the place of the check it quotes: the line and column where
// that check's name is written in the suite's source, so that the example cannot go stale when
// the source moves.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace check_coverage_selftests {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(ReadmeExample, NamesWhereTheQuotedCheckBegins) {
  const std::string readme = read_text(fs::path(FDI_PROJECT_ROOT) / "README.md");
  // The example's location line, then the first line of its message up to the first value.
  const std::regex example(R"(panicked at (tests/file_drop_integration\.cpp):(\d+):(\d+):\n)"
                           R"((?:assertion `left == right` failed: )?([^\n{]*?)(?:\n|=))");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(readme, found, example)) << "no example failure in README.md";
  const std::string message = found[4].str();
  ASSERT_FALSE(message.empty());
  const std::vector<std::string> source =
      lines_of(read_text(fs::path(FDI_PROJECT_ROOT) / found[1].str()));
  const std::size_t line = std::stoul(found[2].str());
  const std::size_t column = std::stoul(found[3].str());
  ASSERT_GE(line, 1U);
  ASSERT_LE(line, source.size());
  const std::string& written = source[line - 1];
  ASSERT_GE(written.size(), column) << "line " << line << ": " << written;
  EXPECT_TRUE(written.compare(column - 1, 9, "FDI_CHECK") == 0)
      << "README.md cites " << line << ":" << column << ", where the source has:\n"
      << written;
  // The check's message begins on its first line or on one of the next two.
  std::string call;
  for (std::size_t at = line - 1; at < std::min(source.size(), line + 2); ++at) {
    call += source[at];
  }
  EXPECT_NE(call.find("\"" + message), std::string::npos)
      << "README.md quotes \"" << message << "\" at " << line << ":" << column
      << ", where the source has:\n"
      << call;
}

}  // namespace
}  // namespace check_coverage_selftests
