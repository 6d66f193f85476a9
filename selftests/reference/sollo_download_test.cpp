// The context download: sections, the atomic context file, no pending drops, failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "drops.hpp"
#include "support.hpp"

namespace reference_selftests {
namespace {

using reference_selftests::Home;
using reference_selftests::read_file;
using reference_selftests::write_file;

// 981173106 is 2001-02-03T04:05:06Z. The 7008009 nanoseconds must print as .007008009, so lost
// leading zeros would show in the header.
constexpr timespec commune_time{981173106, 7008009};
constexpr timespec signoff_time{981173107, 0};

// A section is a header, a blank line and the body. The commune body has no line end and gains
// one, while the signoff body keeps the one it has. With both drops, a blank line parts the
// sections.
TEST(SolloDownload, PrintsAndSavesOneSectionPerPendingDropCommuneFirst) {
  const std::string commune_header =
      "## Pending Commune (written 2001-02-03T04:05:06.007008009Z)\n\n";
  const std::string signoff_header =
      "## Pending Signoff (written 2001-02-03T04:05:07.000000000Z)\n\n";
  // The signoff body ends in a line end already and holds bytes that must pass unchanged.
  const std::string signoff_body = "line one\r\nbad \xff byte\n";
  const struct {
    bool commune;
    bool signoff;
    std::string expected;
  } cases[] = {
      {true, false, commune_header + "commune body one\n"},
      {false, true, signoff_header + signoff_body},
      {true, true, commune_header + "commune body one\n\n" + signoff_header + signoff_body},
  };
  for (const auto& c : cases) {
    // A new home for each case keeps the drops and the context file of one case out of the next.
    const Home home;
    if (c.commune) {
      write_file(home.drop("a", "commune"), "commune body one");
      reference_selftests::set_mtime(home.drop("a", "commune"), commune_time);
    }
    if (c.signoff) {
      write_file(home.drop("a", "signoff"), signoff_body);
      reference_selftests::set_mtime(home.drop("a", "signoff"), signoff_time);
    }
    // Taken after the drops are written and before the run, so a drop that was removed, renamed or
    // joined by another file changes the list.
    const std::vector<std::string> drops_before = reference_selftests::tree(home.work());

    const runner::CapturedRun run = home.zandle({"live", "sollo-download", "a"}).run();

    SCOPED_TRACE(c.expected);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, c.expected);
    // The saved file must match the printed text byte for byte, including the carriage return and
    // the invalid UTF-8 byte.
    EXPECT_EQ(read_file(home.context("a")), c.expected);
    // The drops are only read: same files, same content, same times.
    EXPECT_EQ(reference_selftests::tree(home.work()), drops_before);
    if (c.commune) {
      EXPECT_EQ(read_file(home.drop("a", "commune")), "commune body one");
      // The odd nanosecond value is enough to compare: a drop written again during the run would
      // get the current time instead.
      EXPECT_EQ(reference_selftests::mtime_of(home.drop("a", "commune")).tv_nsec,
                commune_time.tv_nsec);
    }
    if (c.signoff) {
      EXPECT_EQ(read_file(home.drop("a", "signoff")), signoff_body);
    }
  }
}

TEST(SolloDownload, ReplacesTheContextFileByRenameAndLeavesNoTemporaryFile) {
  const Home home;
  write_file(home.context("a"), "old context");
  // A second name for the old file: a rename leaves it alone, an in-place rewrite would not.
  const auto old_link = home.root() / "old-context-link";
  // Both names point to the same inode, so writing into the old file would change what the link
  // reads, while a rename only moves the context name to a new inode.
  std::filesystem::create_hard_link(home.context("a"), old_link);
  write_file(home.drop("a", "commune"), "fresh");

  const runner::CapturedRun run = home.zandle({"live", "sollo-download", "a"}).run();

  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(read_file(home.context("a")).find("fresh\n"), std::string::npos);
  EXPECT_EQ(read_file(old_link), "old context");
  // The directory holds one entry after the run, so a temporary file left beside the context file
  // would fail here.
  EXPECT_EQ(reference_selftests::tree(home.context("a").parent_path()),
            std::vector<std::string>{"live_context.md"});
  struct stat info {};
  ASSERT_EQ(::stat(home.context("a").c_str(), &info), 0);
  // The mask 07777 keeps the set-id and sticky bits as well as the permissions, so the mode must
  // be exactly owner read and write.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(SolloDownload, CreatesPrivateDirectoriesForTheContextFile) {
  const Home home;
  ASSERT_EQ(home.zandle({"live", "sollo-download", "a"}).run().exit_code, 0);
  // Walks up from the agent's directory to .vrk and stops before the root, which the Home made
  // itself. Home does not create .vrk, so all five directories on the way come from the run.
  for (auto dir = home.context("a").parent_path(); dir != home.root(); dir = dir.parent_path()) {
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0) << dir;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << dir;
  }
}

// Having no drops is a success: the run exits with 0 and still leaves an empty regular file,
// whether or not a context file was there before.
TEST(SolloDownload, WithoutPendingDropsPrintsNothingAndEmptiesTheContextFile) {
  for (const bool old_file : {false, true}) {
    const Home home;
    if (old_file) {
      write_file(home.context("a"), "## Pending Commune (written earlier)\n\nhandled long ago\n");
    }
    // Another agent's drops are not this agent's.
    write_file(home.drop("a-b", "commune"), "not for a");

    const runner::CapturedRun run = home.zandle({"live", "sollo-download", "a"}).run();

    SCOPED_TRACE(old_file ? "old context file" : "no context file");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // Asserted before the read because read_file throws when the file cannot be opened.
    ASSERT_TRUE(std::filesystem::is_regular_file(home.context("a")));
    EXPECT_EQ(read_file(home.context("a")), "");
  }
}

// The first case blocks the place of the result, the second makes the input unreadable as a file.
// Both must exit with 1, print nothing on standard output and leave the same paths under .vrk.
TEST(SolloDownload, FailsWithoutOutputAndLeavesNoTemporaryFile) {
  const struct {
    const char* name;
    void (*arrange)(const Home&);
  } cases[] = {
      {"the context file's place is a directory",
       [](const Home& home) {
         // A regular file cannot be renamed over a directory, so the step that puts the new
         // context in place fails.
         std::filesystem::create_directories(home.context("a"));
         write_file(home.drop("a", "commune"), "body");
       }},
      {"the commune drop is a directory",
       [](const Home& home) {
         write_file(home.context("a"), "old context");
         std::filesystem::create_directories(home.drop("a", "commune"));
       }},
  };
  for (const auto& c : cases) {
    const Home home;
    c.arrange(home);
    // Taken after the arrangement, so it already holds the blocking directory or the old context
    // file, and anything extra afterwards was left by the run.
    const auto before = reference_selftests::tree(home.vrk());

    const runner::CapturedRun run = home.zandle({"live", "sollo-download", "a"}).run();

    SCOPED_TRACE(c.name);
    EXPECT_EQ(run.exit_code, 1);
    // Searching backwards from position 0 can only match at the start, so this checks the prefix
    // of the message.
    EXPECT_EQ(run.err.rfind("zandle: error: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(reference_selftests::tree(home.vrk()), before);
  }
}

// The sizes are the cap itself, one byte more, and 2 GiB. The first must come through whole; the
// others must fail and keep the old context.
TEST(SolloDownload, TakesADropUpToTheCapWholeAndRefusesALargerOneUnread) {
  constexpr auto cap = static_cast<std::uintmax_t>(reference::max_drop_bytes);
  for (const std::uintmax_t size : {cap, cap + 1, std::uintmax_t{2} << 30}) {
    const Home home;
    write_file(home.context("a"), "old context");
    const auto commune = home.drop("a", "commune");
    // A sparse file lets the 2 GiB case run without writing 2 GiB to disk.
    reference_selftests::write_sparse_file(commune, size);

    const runner::CapturedRun run = home.zandle({"live", "sollo-download", "a"}).run();

    SCOPED_TRACE(size);
    if (size <= cap) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.out.find("## Pending Commune (written "), 0u);
      // Guards the next line: with a shorter output, the unsigned subtraction would wrap around.
      ASSERT_GT(run.out.size(), size);
      // The output must end with the whole body of zero bytes plus the added line end, hence size
      // + 1 bytes from the back.
      EXPECT_EQ(run.out.substr(run.out.size() - size - 1), std::string(size, '\0') + "\n");
      EXPECT_EQ(read_file(home.context("a")), run.out);
    } else {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err, fmt::format("zandle: error: drop {} is larger than {} bytes, the most a "
                                     "drop may hold: File too large\n",
                                     commune.string(), cap));
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(read_file(home.context("a")), "old context");
    }
  }
  // The peak is a maximum over all children waited for so far, so one check after the loop covers
  // the three runs. The bound of 131072 KiB is far below the 2 GiB that reading the largest drop
  // whole would take.
  EXPECT_LT(reference_selftests::largest_child_peak_rss_kib(),
            reference_selftests::small_run_rss_kib);
}

}  // namespace
}  // namespace reference_selftests
