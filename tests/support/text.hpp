// Text helpers: lossily decoded output searched without a decoded copy, exact substring search
// and path separators.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "harness/shown.hpp"

namespace suite {

/// Exact, case-sensitive substring search.
inline bool contains(std::string_view text, std::string_view needle) noexcept {
  return text.find(needle) != std::string_view::npos;
}

/// Byte offset of the first occurrence of `needle`, if any.
inline std::optional<std::size_t> find_first(std::string_view text,
                                             std::string_view needle) noexcept {
  const std::size_t at = text.find(needle);
  return at == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(at);
}

/// Bytes read as the text that decode_lossy makes of them, without a decoded copy: a search for
/// an ASCII phrase runs on the bytes themselves (no ASCII byte is ever part of a replaced
/// sequence, and a replacement holds no ASCII byte), and the text is decoded piece by piece only
/// where it is shown. When shown, a note may follow the text; it is never searched.
class LossyText {
 public:
  /// Views `bytes`, which must outlive this object.
  explicit LossyText(std::string_view bytes, std::string note = {})
      : bytes_(bytes), note_(std::move(note)) {}

  std::string_view bytes() const noexcept { return bytes_; }
  /// The decoded text, whole.
  std::string decoded() const { return base::decode_lossy(bytes_); }
  /// Writes the decoded text, then the note, into a bounded display.
  void render(harness::ShownText& shown) const;

 private:
  std::string_view bytes_;
  std::string note_;
};

/// Whether the decoded text contains `needle`.
bool contains(const LossyText& text, std::string_view needle);

/// Byte offset in the decoded text of the first occurrence of `needle`, if any.
std::optional<std::size_t> find_first(const LossyText& text, std::string_view needle);

/// `path` with every backslash turned into a forward slash.
std::string with_forward_slashes(std::string_view path);

}  // namespace suite
