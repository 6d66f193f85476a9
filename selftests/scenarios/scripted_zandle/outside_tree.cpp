// The description of a directory tree, byte for byte.
#include "outside_tree.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace scripted_zandle {

namespace fs = std::filesystem;

// Walks the tree, gives each entry a text of path, kind and content, then sorts and joins the
// texts so that two trees can be compared as strings.
std::string describe_tree(const fs::path& root) {
  std::vector<std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path relative = it->path().lexically_relative(root);
    // The entry's own status: a link is recorded as a link, even when it dangles.
    const fs::file_status status = it->symlink_status();
    std::string entry = relative.string() + "\n";
    if (fs::is_symlink(status)) {
      entry += "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      entry += "directory";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes(std::istreambuf_iterator<char>(in), {});
      entry += "file " + std::to_string(bytes.size()) + "\n" + bytes;
    }
    entries.push_back(std::move(entry));
  }
  if (error) {
    entries.push_back("cannot be read: " + error.message());
  }
  // The iterator promises no order, so without sorting two walks of an unchanged tree could give
  // different texts.
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const std::string& entry : entries) {
    text += entry + "\n";
  }
  return text;
}

}  // namespace scripted_zandle
