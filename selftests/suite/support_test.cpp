// Tests of the suite's support: the CLI path, shell words, searches of lossily decoded text and
// reading the context file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "harness/debug.hpp"
#include "harness/shown.hpp"
#include "mixed_utf8.hpp"
#include "runner/invocation.hpp"
#include "support/below.hpp"
#include "support/cli_path.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace suite_selftests {
namespace {

namespace fs = std::filesystem;
using harness::debug;

// The first argument stands for the variable's value, with null for one that is unset; the second
// is the fallback. A value is taken as it stands: quotes and inner spaces are kept, and " /lead"
// is refused because its first character is a space, not a slash.
TEST(CliPath, AnAbsoluteOverrideWinsAndAnEmptyOneCountsAsUnset) {
  struct Case {
    const char* value;
    std::string expected;  // the path in force, or the error
  };
  const Case cases[] = {
      {nullptr, "/built/zandle"},
      {"", "/built/zandle"},
      {"/other/zandle", "/other/zandle"},
      {"/with space/\"q\"", "/with space/\"q\""},
      {"zandle", R"(error: ZANDLE_EXECUTABLE must be an absolute path (was "zandle"))"},
      {"./bin/zandle", R"(error: ZANDLE_EXECUTABLE must be an absolute path (was "./bin/zandle"))"},
      {" /lead", R"(error: ZANDLE_EXECUTABLE must be an absolute path (was " /lead"))"},
  };
  for (const Case& c : cases) {
    const auto choice = suite::choose_cli_path(c.value, "/built/zandle");
    // choose_cli_path returns a variant. get_if gives null when it holds a path, so the
    // conditional below calls std::get<std::string> only then, and the "error: " prefix keeps a
    // refusal from comparing equal to a path.
    const auto* error = std::get_if<suite::CliPathError>(&choice);
    EXPECT_EQ(error != nullptr ? "error: " + error->message : std::get<std::string>(choice),
              c.expected);
  }
}

// What sh makes of `word`: printf prints its one argument back, byte for byte.
std::string as_sh_reads_it(const std::string& word) {
  runner::Invocation sh{fs::path("/bin/sh")};
  // The word is pasted unquoted into sh's command text, so sh itself splits and expands it. The
  // fixed %s format leaves backslashes and percent signs in the argument alone and adds no
  // newline. A word that wrongly split would show: printf reuses its format, so a bare two words
  // would come back as "twowords".
  sh.args({"-c", "printf %s " + word});
  return sh.run().out;
}

TEST(ShellWords, ShReadsEveryQuotedTextBackAsItsOwnBytes) {
  // Besides quotes and expansions, the texts hold control bytes, bytes that are not UTF-8, and
  // "-n", which could pass for an option. An empty text left bare would also print nothing here,
  // so the next test pins its quoted form.
  const std::string texts[] = {"",
                               "plain",
                               "two words",
                               "it's",
                               "'",
                               "''",
                               "$HOME ${x} $(id) `id`",
                               R"(\ \n "double")",
                               "* ? [a] ~ # ; & | < > ( ) { } !",
                               "line\nend\ttab",
                               "\x01\x1b[31m\x7f\xff\xfe",
                               "-n",
                               "é ✓"};
  for (const std::string& text : texts) {
    EXPECT_EQ(as_sh_reads_it(suite::shell_quote(text)), text) << suite::shell_quote(text);
    // shell_word may leave a text bare where shell_quote adds quotes, so both forms have to
    // survive the same round trip.
    EXPECT_EQ(as_sh_reads_it(suite::shell_word(text)), text) << suite::shell_word(text);
  }
}

TEST(ShellWords, OnlyTextWithNothingSpecialStaysBare) {
  EXPECT_EQ(suite::shell_word("/tmp/file_drop_integration-1-2-aB3/.vrk"),
            "/tmp/file_drop_integration-1-2-aB3/.vrk");
  EXPECT_EQ(suite::shell_word("1"), "1");
  // An empty word needs its quotes, or it would vanish from the command line and shift the
  // arguments after it.
  EXPECT_EQ(suite::shell_word(""), "''");
  EXPECT_EQ(suite::shell_word("a b"), "'a b'");
  // sh expands a leading tilde to a home directory, so it counts as special although it is neither
  // a space nor a quote.
  EXPECT_EQ(suite::shell_word("~user"), "'~user'");
  // Nothing can be escaped inside single quotes, so the quoting closes, adds an escaped quote and
  // opens again: 'it' then \' then 's'.
  EXPECT_EQ(suite::shell_quote("it's"), R"('it'\''s')");
}

TEST(LossyText, SearchesWithoutADecodedCopyAsTheDecodedTextWouldBeSearched) {
  // The fixed seed gives the engine the same sequence on each run, so a failing round can be
  // repeated.
  std::mt19937 random(7);
  // The last needle is U+FFFD in UTF-8. It can match where the raw bytes hold only an invalid
  // sequence, so a plain search of the undecoded bytes would miss it.
  const std::string_view needles[] = {"a0", "signoff dropped", "\n", "\xc3\xa9", "\xef\xbf\xbd"};
  for (int round = 0; round < 500; ++round) {
    std::string bytes = base_selftests::mixed_utf8(random, 300);
    // The phrase goes in at a byte offset that moves with the round, so it can land inside a
    // multi-byte character and leave broken pieces on both sides. The modulo keeps the offset in
    // range and needs bytes to be non-empty.
    bytes.insert(static_cast<std::size_t>(round) % bytes.size(), "signoff dropped");
    const suite::LossyText text(bytes);
    const std::string decoded = base::decode_lossy(bytes);
    for (const std::string_view needle : needles) {
      // The decoded copy is the reference: both searches must give what they give on it. ASSERT
      // ends the test at the first mismatch, with the input printed, rather than repeating it over
      // the remaining rounds.
      ASSERT_EQ(suite::contains(text, needle), suite::contains(decoded, needle)) << debug(bytes);
      ASSERT_EQ(suite::find_first(text, needle), suite::find_first(decoded, needle))
          << debug(bytes);
    }
  }
}

TEST(LossyText, ShowsTheDecodedTextThenItsNote) {
  // The literal is split after \xff because a hex escape takes as many hex digits as follow, and b
  // is one.
  const suite::LossyText text(
      "a\xff"
      "b",
      " (note)");
  EXPECT_EQ(harness::shown(text),
            "a\xef\xbf\xbd"
            "b (note)");
  // The note belongs to the display only; a search must not find words that the program never
  // wrote.
  EXPECT_FALSE(suite::contains(text, "note"));
}

// Works on bytes, so an incomplete sequence stays incomplete: 40000 times the two bytes e2 82
// gives 80000 bytes and 40000 invalid sequences.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

// The display is bounded on the decoded text, but what it leaves out is counted in the bytes
// the program wrote: each shown U+FFFD stands for the invalid sequence it replaced.
TEST(LossyText, CountsWhatItLeavesOutInTheBytesTheProgramWrote) {
  // 32766 bytes of head and of tail: 10922 replacements each.
  struct Case {
    std::string_view what;
    std::string bytes;
    // The input's size less the input bytes that the shown head and tail stand for.
    std::size_t not_shown;
  };
  // A replacement takes three bytes on display, whatever it replaced. For the one- and two-byte
  // sequences in turn, a pair shows as 6 bytes, so 5461 pairs fill 32766 bytes of each part; a
  // pair is 3 input bytes, which leaves 90000 - 32766 = 57234 not shown. Valid text is shown one
  // for one, so there each part accounts for its full 32768 bytes.
  const Case cases[] = {
      {"64 KiB of 0xff", std::string(std::size_t{64} << 10, '\xff'), 65536 - 2 * 10922},
      {"64 MiB of 0xff", std::string(std::size_t{64} << 20, '\xff'), 67'087'020},
      {"invalid sequences of two bytes", repeated("\xe2\x82", 40000), 80000 - 2 * 2 * 10922},
      {"sequences of one and two bytes in turn", repeated("\xff\xe2\x82", 30000),
       90000 - 2 * 3 * 5461},
      {"valid text around them, shown byte for byte",
       std::string(40000, 'a') + std::string(40000, '\xff') + std::string(40000, 'b'),
       120000 - 2 * 32768},
      {"valid two-byte characters", repeated("\xc3\xa9", 40000), 80000 - 2 * 32768},
  };
  for (const Case& c : cases) {
    const std::string shown = harness::shown(suite::LossyText(c.bytes));
    // The 100 bytes of slack leave room for the note itself on top of the shown text.
    EXPECT_LT(shown.size(), harness::shown_whole_limit + 100) << c.what;
    const std::string note = fmt::format("\n[\u2026 {} bytes not shown \u2026]\n", c.not_shown);
    // The message is built only on failure; it quotes 80 bytes from just before the end of the
    // head, where the note should begin.
    EXPECT_NE(shown.find(note), std::string::npos)
        << c.what << ": " << shown.substr(harness::shown_part - 8, 80);
  }
}

// Each TEST_F gets a fixture object of its own, and so a fresh directory; names used in one test
// cannot meet those of another.
class ReadUtf8File : public ::testing::Test {
 protected:
  fs::path at(const char* name) const { return dir_.path() / name; }
  void write(const char* name, std::string_view bytes) const {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a test reads it. Binary mode and an explicit size pass any byte through unchanged.
    std::ofstream(at(name), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read(const char* name) const { return suite::read_utf8_below(dir_.below(), name); }
  // Takes a full path, as the messages show it, and makes it relative for read_utf8_below.
  // lexically_relative works on the text alone; resolving the path on disk would remove the very
  // links the tests are about.
  std::string error_of(const fs::path& path, std::size_t max = suite::max_text_file_bytes) {
    try {
      (void)suite::read_utf8_below(dir_.below(), path.lexically_relative(dir_.path()), max);
    } catch (const std::exception& error) {
      return error.what();
    }
    // A read that succeeds gives this text, so it fails the comparison with an expected message.
    return "no error";
  }

 private:
  suite::TempDir dir_{"support_test-"};
};

TEST_F(ReadUtf8File, ReadsValidTextWhole) {
  write("ok.md", "## Pending Commune (written x)\n\nbody\n");
  EXPECT_EQ(read("ok.md"), "## Pending Commune (written x)\n\nbody\n");
}

TEST_F(ReadUtf8File, FailsWithTheUnderlyingErrorAndNeverBlocks) {
  // The valid start does not count: one invalid byte refuses the whole file, and no prefix is
  // returned.
  write("bad.md", "ok then \xff");
  fs::create_directory(at("dir.md"));
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(::mkfifo(at("fifo.md").c_str(), 0600), 0);
  write("big.md", std::string(100, 'x'));
  EXPECT_EQ(error_of(at("missing.md")),
            "cannot open " + at("missing.md").string() + ": No such file or directory");
  EXPECT_EQ(error_of(at("bad.md")), at("bad.md").string() + ": stream did not contain valid UTF-8");
  EXPECT_EQ(error_of(at("dir.md")), "cannot read " + at("dir.md").string() + ": Is a directory");
  EXPECT_EQ(error_of(at("fifo.md")),
            "cannot read " + at("fifo.md").string() + ": not a regular file");
  // The lowered limit lets a 100-byte file stand for one that is too large.
  EXPECT_EQ(error_of(at("big.md"), 64),
            "cannot read " + at("big.md").string() + ": larger than 64 bytes");
}

TEST_F(ReadUtf8File, NeverFollowsALinkAtTheFileOrOnTheWayToIt) {
  const suite::TempDir outside("support_test_outside-");
  // The file behind the links is valid text, so following either link would end in "no error".
  std::ofstream(outside.path() / "ok.md") << "## Pending Commune (written x)\n\nbody\n";
  fs::create_symlink(outside.path() / "ok.md", at("file-link.md"));
  fs::create_directory_symlink(outside.path(), at("dir-link"));
  EXPECT_EQ(error_of(at("file-link.md")), at("file-link.md").string() + ": is a symbolic link");
  // The message names the component that stopped the look-up, not the whole path asked for: here
  // the linked directory, below the missing one.
  EXPECT_EQ(error_of(at("dir-link") / "ok.md"), at("dir-link").string() + ": is a symbolic link");
  EXPECT_EQ(error_of(at("missing") / "ok.md"),
            "cannot open " + at("missing").string() + ": No such file or directory");
}

// Links are followed while their resolution stays below the held directory, as openat2's
// RESOLVE_BENEATH does, absolute ones whose text names a path in it included; one that leads out,
// or through ".." above it, is refused at the link, and a loop is told as one.
TEST(LinksBelow, AreFollowedWhileTheyStayBelowTheHeldDirectoryAndRefusedWhereTheyLeadOut) {
  const suite::TempDir outside("support_test_outside-");
  std::ofstream(outside.path() / "file.md") << "outside";
  const suite::TempDir dir("links_below_test-");
  const fs::path& root = dir.path();
  fs::create_directories(root / "a" / "b");
  std::ofstream(root / "a" / "b" / "file.md") << "inside";
  std::ofstream(root / "top.md") << "top";
  // Takes the place of the link first and its text second, the reverse of create_symlink. The
  // target need not exist, which lets loops and dangling links be made in any order.
  const auto link = [&root](const char* at, const std::string& text) {
    fs::create_symlink(text, root / at);
  };
  link("a/beside.md", "b/file.md");
  link("a/b/up.md", "../../top.md");
  link("a/b/dot-dot-dot.md", "./../b/./file.md");
  link("a/chain.md", "beside.md");
  link("a/to-dir", "b/");
  link("a/b/up-dir", "..");
  link("a/b/self.md", "self.md");
  link("a/b/above.md", "../../../top.md");
  link("a/b/far-above.md", "../../../../../../../../../tmp/x");
  link("a/absolute.md", (root / "top.md").string());
  link("a/b/absolute-up.md", (root / "a" / ".." / "a" / "b" / "up.md").string());
  link("a/absolute-loop.md", (root / "a" / "absolute-loop.md").string());
  link("a/b/ping.md", "../pong.md");
  link("a/pong.md", "b/ping.md");
  // This text ends at the same top.md as absolute.md, but steps above the held directory on the
  // way. That alone gets it refused: the route counts, not just the end.
  link("a/absolute-above.md", (root / ".." / root.filename() / "top.md").string());
  link("a/out.md", (outside.path() / "file.md").string());
  link("a/b/dangling.md", "missing.md");
  link("a/b/via-file", "file.md/x");
  struct Case {
    const char* path;
    std::string expected;  // the file's text, or where and why the look-up stopped
  };
  // Relative link texts count from the link's own directory: a/b/up.md goes up through a to the
  // root and finds top.md, while above.md has one ".." more and is refused. In
  // a/b/up-dir/b/up-dir/beside.md each up-dir leads back to a, and beside.md then leads to
  // b/file.md. A dangling link is reported at its missing target, and a path through a file at
  // that file.
  const Case cases[] = {
      {"a/beside.md", "inside"},
      {"a/b/up.md", "top"},
      {"a/b/dot-dot-dot.md", "inside"},
      {"a/chain.md", "inside"},
      {"a/to-dir/file.md", "inside"},
      {"a/b/up-dir/b/up-dir/beside.md", "inside"},
      {"a/b/self.md", "a/b/self.md: too many levels of symbolic links"},
      {"a/b/ping.md", "a/b/ping.md: too many levels of symbolic links"},
      {"a/absolute-loop.md", "a/absolute-loop.md: too many levels of symbolic links"},
      {"a/b/above.md", "a/b/above.md: is a symbolic link"},
      {"a/b/far-above.md", "a/b/far-above.md: is a symbolic link"},
      {"a/absolute.md", "top"},
      {"a/b/absolute-up.md", "top"},
      {"a/absolute-above.md", "a/absolute-above.md: is a symbolic link"},
      {"a/out.md", "a/out.md: is a symbolic link"},
      {"a/b/dangling.md", "a/b/missing.md: No such file or directory"},
      {"a/b/via-file/y", "a/b/file.md: Not a directory"},
  };
  for (const Case& c : cases) {
    const suite::Opened opened = suite::open_below(dir.below(), c.path, O_RDONLY);
    std::string got;
    if (opened.fd.valid()) {
      // Sixteen bytes hold any of the short texts written above. A failed read returns -1, which
      // max turns into an empty text; cast directly, it would become a huge length.
      char text[16] = {};
      got.assign(text, static_cast<std::size_t>(
                           std::max<ssize_t>(0, ::read(opened.fd.get(), text, sizeof text))));
    } else {
      // Relies on open_below setting refusal whenever it gives no valid descriptor. The place is
      // made relative to the root so that the expected texts need no temporary directory name.
      got = opened.refusal->at.lexically_relative(root).string() + ": " + opened.refusal->what;
    }
    EXPECT_EQ(got, c.expected) << c.path;
    // status_below must accept and refuse the same paths as open_below; only the fact of a refusal
    // is compared here, not its reason.
    const suite::Status status = suite::status_below(dir.below(), c.path);
    EXPECT_EQ(status.refusal.has_value(), !opened.fd.valid()) << c.path;
  }
}

// The files the suite writes beside a home (a kept home's output) are only ever created: what
// stands at the name, a FIFO or a link, is neither waited on nor written through.
TEST(WriteNewFile, NeverOpensWhatStandsAtTheName) {
  const suite::TempDir dir("support_test-");
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = dir.path() / "link";
  // The target does not exist, so a create that went through the link would make it; the check
  // after the loop looks for that.
  fs::create_symlink(dir.path() / "target", link);
  for (const fs::path& path : {fifo, link}) {
    try {
      suite::write_new_file(path, "body");
      // Reached only when the write did not throw. The failure is not fatal, so the link is still
      // tried after the FIFO.
      ADD_FAILURE() << path << " was written";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.what(), "cannot create " + path.string() + ": File exists");
    }
  }
  EXPECT_FALSE(fs::exists(dir.path() / "target"));
  suite::write_new_file(dir.path() / "new", "body");
  std::ifstream in(dir.path() / "new");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "body");
}

TEST(ListBelow, GivesFullPathsOfTheDirectEntriesOrNothingAndNeverFollowsALink) {
  const suite::TempDir dir("list_below_test-");
  const suite::Listing missing = suite::list_below(dir.below(), "missing");
  EXPECT_EQ(missing.entries, std::vector<std::string>{});
  // ASSERT, because the next line dereferences the refusal.
  ASSERT_TRUE(missing.refusal);
  EXPECT_TRUE(missing.refusal->is_absent);
  fs::create_directories(dir.path() / "zandlery" / "deep");
  // With this file and zandlery present, an empty result for "." means that the name was refused,
  // not that there was nothing to list.
  std::ofstream(dir.path() / "file") << "x";
  std::vector<std::string> entries = suite::list_below(dir.below(), ".").entries;
  EXPECT_EQ(entries, std::vector<std::string>{}) << "\".\" is no name below the directory";
  entries = suite::list_below(dir.below(), "zandlery").entries;
  // Only the direct entry is listed, not zandlery itself; with a single entry the comparison does
  // not depend on directory order.
  EXPECT_EQ(entries, std::vector<std::string>{(dir.path() / "zandlery" / "deep").string()});
  const suite::TempDir outside("list_below_outside-");
  fs::create_directory_symlink(outside.path(), dir.path() / "link");
  const suite::Listing linked = suite::list_below(dir.below(), "link");
  EXPECT_EQ(linked.entries, std::vector<std::string>{});
  ASSERT_TRUE(linked.refusal);
  // The outside directory is empty, so an empty listing would also fit a link that was followed;
  // the refusal and its reason tell the two apart.
  EXPECT_EQ(linked.refusal->reason_for(dir.path() / "link"), "is a symbolic link");
}

}  // namespace
}  // namespace suite_selftests
