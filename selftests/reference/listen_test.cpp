// The listener: spool schema, dedupe of drop writes, stale signoffs, its ends, concurrent agents.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "drops.hpp"
#include "store/sqlite.hpp"
#include "support.hpp"

namespace reference_selftests {
namespace {

using namespace std::chrono_literals;
using reference_selftests::eventually;
using reference_selftests::Home;
using reference_selftests::spool_bodies;
using reference_selftests::write_file;

// Drives the listener through its command line and checks its spool, output and exit code. A test
// writes drops into a Home of its own and either runs the listener to its end or starts it in the
// background. In the second case it waits with eventually for a visible effect, often the number
// of spooled bodies, before making the next change, which keeps writes from overtaking the
// listener. A background listener is ended by a live signoff or a signal, and get then collects
// its run; timeouts of 15 seconds only stop a failing test from hanging.
bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(Listener, SetupCreatesAPrivateWalSpoolWithTheMessagesSchema) {
  const Home home;
  write_file(home.drop("a", "commune"), "hello");
  // Even with a timeout of 0 the listener looks at the drops once, so the commune is already in
  // the spool when it ends with 124.
  ASSERT_EQ(home.zandle({"poll", "a", "listen", "--setup", "--timeout", "0"}).run().exit_code, 124);

  reference::store::Database db(home.spool("a"), reference::store::OpenMode::read_write, 5000);
  // WAL mode is stored in the database file, so this new connection sees what the listener set.
  reference::store::Statement mode(db, "PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.column_text(0), "wal");

  // "notnull" is quoted because NOTNULL is an SQLite keyword. Ordering by cid gives the columns as
  // they were declared, which the indexes below rely on.
  reference::store::Statement columns(db,
                                      "SELECT name, type, \"notnull\", pk, dflt_value"
                                      " FROM pragma_table_info('messages') ORDER BY cid");
  std::vector<std::string> seen;
  while (columns.step()) {
    seen.push_back(columns.column_text(0) + " " + columns.column_text(1) +
                   " notnull=" + columns.column_text(2) + " pk=" + columns.column_text(3) +
                   " default=" + columns.column_text(4));
  }
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "id INTEGER notnull=0 pk=1 default=");
  EXPECT_EQ(seen[1], "body TEXT notnull=1 pk=0 default=");
  EXPECT_EQ(seen[2], "delivered INTEGER notnull=1 pk=0 default=0");
  // Only the beginning is compared: there must be no type or NOT NULL change, while the default
  // expression is left open.
  EXPECT_EQ(seen[3].rfind("created_at TEXT notnull=1 pk=0 default=", 0), 0u) << seen[3];

  // AUTOINCREMENT keeps its counter in sqlite_sequence: ids are never reused.
  reference::store::Statement sequence(db,
                                       "SELECT seq FROM sqlite_sequence WHERE name = 'messages'");
  ASSERT_TRUE(sequence.step());
  // One commune was taken, so the highest id handed out is 1.
  EXPECT_EQ(sequence.column_int64(0), 1);

  const auto mode_of = [](const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky.
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode_of(home.spool("a")), 0600u);
  // Climbs from the spool's directory to just below the root, so directories made along the way
  // must be private too. The loop ends only because the spool lies under the root.
  for (auto dir = home.spool("a").parent_path(); dir != home.root(); dir = dir.parent_path()) {
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
  }
}

TEST(Listener, EachCommuneWriteBecomesOneEventAlsoAcrossRestarts) {
  const Home home;
  const auto commune = home.drop("a", "commune");
  write_file(commune, "first");
  auto listener = reference_selftests::start(
      home.zandle({"poll", "a", "listen", "--setup", "--timeout", "15"}));
  // The first event must be there before the second write. Otherwise the listener might find only
  // the later content and make one event of two writes.
  ASSERT_TRUE(eventually([&] { return spool_bodies(home.spool("a")).size() == 1; }));

  write_file(commune, "second write");
  ASSERT_TRUE(eventually([&] { return spool_bodies(home.spool("a")).size() == 2; }));
  // A change of mode wakes the listener but is no new write.
  std::filesystem::permissions(commune, std::filesystem::perms::owner_all);
  // The signoff is written after that, so the listener has seen the mode change before it ends.
  write_file(home.drop("a", "signoff"), "bye");
  // The signoff ends the listener with 0; reaching the timeout would give 124.
  const runner::CapturedRun first_run = listener.get();
  ASSERT_EQ(first_run.exit_code, 0) << first_run.err;

  std::vector<std::string> bodies = spool_bodies(home.spool("a"));
  // Two communes and the signoff. An event for the change of mode would make it four.
  ASSERT_EQ(bodies.size(), 3u) << testing::PrintToString(bodies);
  EXPECT_TRUE(contains(bodies[0], R"(kind="commune")") && contains(bodies[0], ">first</event>"));
  EXPECT_TRUE(contains(bodies[1], ">second write</event>")) << bodies[1];
  EXPECT_TRUE(contains(bodies[2], R"(kind="signoff")") && contains(bodies[2], ">bye</event>"));

  // A restarted listener finds the same commune write and the now stale signoff: nothing new.
  reference_selftests::set_mtime(home.drop("a", "signoff"), reference_selftests::now_plus(-60));
  // No --setup is needed now that the spool exists. The 124 shows that the old signoff did not end
  // this run.
  const runner::CapturedRun restart = home.zandle({"poll", "a", "listen", "--timeout", "0"}).run();
  EXPECT_EQ(restart.exit_code, 124) << restart.err;
  EXPECT_TRUE(contains(restart.err, "not added")) << restart.err;
  // Comparing the whole list shows both that nothing was added and that no earlier body changed.
  EXPECT_EQ(spool_bodies(home.spool("a")), bodies);
}

TEST(Listener, StaleSignoffIsReportedAndTurnsLiveWhenWrittenAgain) {
  const Home home;
  const auto signoff = home.drop("a", "signoff");
  write_file(signoff, "leftover");
  // Dated an hour back before the listener starts, which makes it a leftover of an earlier
  // session.
  reference_selftests::set_mtime(signoff, reference_selftests::now_plus(-3600));
  write_file(home.drop("a", "commune"), "one");
  auto listener = reference_selftests::start(
      home.zandle({"poll", "a", "listen", "--setup", "--timeout", "15"}));
  // The first commune event comes from the first look at the drops. A second write can only
  // be taken by a later look, so once its event is there the stale signoff has been judged.
  ASSERT_TRUE(eventually([&] { return spool_bodies(home.spool("a")).size() == 1; }));
  write_file(home.drop("a", "commune"), "two!");
  ASSERT_TRUE(eventually([&] { return spool_bodies(home.spool("a")).size() == 2; }));
  // Writing the file again gives it a current time, so the same path now counts as a live signoff.
  write_file(signoff, "fresh");

  const runner::CapturedRun run = listener.get();

  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The space after the agent's name keeps a longer name beginning with "a" from matching.
  const std::size_t stale = run.err.find("INIT-STALE-SIGNOFF:a ");
  const std::size_t dropped = run.err.find("signoff dropped");
  ASSERT_NE(stale, std::string::npos) << run.err;
  ASSERT_NE(dropped, std::string::npos) << run.err;
  // The stale report belongs to the first look and the live signoff to a later one, so they must
  // appear in this order.
  EXPECT_LT(stale, dropped);
  const std::vector<std::string> bodies = spool_bodies(home.spool("a"));
  // Two communes and the fresh signoff. Had "leftover" been taken as well, there would be four.
  ASSERT_EQ(bodies.size(), 3u) << testing::PrintToString(bodies);
  EXPECT_TRUE(contains(bodies[2], R"(kind="signoff")") && contains(bodies[2], ">fresh</event>"));
}

TEST(Listener, PicksUpADropDirectoryCreatedOrReplacedAfterTheStart) {
  const Home home;  // work/ has no .claude yet
  auto listener = reference_selftests::start(
      home.zandle({"poll", "a", "listen", "--setup", "--timeout", "15"}));
  // The spool shows that the listener is under way, so the drop directory really is created after
  // the start.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(home.spool("a")); }));

  // Creating the directory and writing into it at once: the drop must be taken whole.
  write_file(home.drop("a", "commune"), "in a new directory");
  ASSERT_TRUE(eventually([&] { return spool_bodies(home.spool("a")).size() == 1; }));
  // Removed only once the first drop is in the spool. A listener that kept watching just the old
  // directory would miss the signoff in the new one and run into its timeout.
  std::filesystem::remove_all(home.work() / ".claude");
  write_file(home.drop("a", "signoff"), "in a replaced directory");

  const runner::CapturedRun run = listener.get();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto bodies = spool_bodies(home.spool("a"));
  ASSERT_EQ(bodies.size(), 2u) << testing::PrintToString(bodies);
  EXPECT_TRUE(contains(bodies[0], ">in a new directory</event>")) << bodies[0];
  EXPECT_TRUE(contains(bodies[1], ">in a replaced directory</event>")) << bodies[1];
}

TEST(Listener, ADropFoundEmptyAtTheStartIsTakenOnlyOnceItsWriteCompletes) {
  const Home home;
  const auto commune = home.drop("a", "commune");
  const auto signoff = home.drop("a", "signoff");
  // Opening a file stream does not create missing directories.
  std::filesystem::create_directories(commune.parent_path());
  // Each writer has created (truncated) its drop and not yet written it.
  std::ofstream commune_writer(commune, std::ios::binary | std::ios::trunc);
  // Both streams stay open and unwritten during the first run, so it finds two empty files.
  std::ofstream signoff_writer(signoff, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(commune_writer && signoff_writer);
  // Live if it were taken: it would end the listener.
  reference_selftests::set_mtime(signoff, reference_selftests::now_plus(60));

  // A first look at the drops in the middle of their writes takes neither.
  const runner::CapturedRun look =
      home.zandle({"poll", "a", "listen", "--setup", "--timeout", "0"}).run();
  // A signoff dated 60 seconds ahead would count as live, so the 124 shows that its emptiness kept
  // it from being taken.
  EXPECT_EQ(look.exit_code, 124) << look.err;
  EXPECT_EQ(spool_bodies(home.spool("a")), std::vector<std::string>{});

  // A listener that may look while the writes are still open takes each completed write once.
  auto listener =
      reference_selftests::start(home.zandle({"poll", "a", "listen", "--timeout", "15"}));
  // Waits for the process and not for the spool, which is already there from the first run and
  // would prove nothing.
  ASSERT_TRUE(eventually([&] { return reference_selftests::find_process_in(home.work()) > 0; }));
  commune_writer << "written at last";
  // Closing flushes the buffered text to the file and completes the write.
  commune_writer.close();
  // Without this wait the signoff could end the listener before it has taken the commune.
  ASSERT_TRUE(eventually([&] { return spool_bodies(home.spool("a")).size() == 1; }));
  // The write replaces the future date with the current time, which is still later than this
  // listener's start.
  signoff_writer << "gone";
  signoff_writer.close();
  const runner::CapturedRun run = listener.get();

  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto bodies = spool_bodies(home.spool("a"));
  // One event for each drop: the empty state seen earlier must not leave an event of its own.
  ASSERT_EQ(bodies.size(), 2u) << testing::PrintToString(bodies);
  EXPECT_TRUE(contains(bodies[0], ">written at last</event>")) << bodies[0];
  EXPECT_TRUE(contains(bodies[1], R"(kind="signoff")") && contains(bodies[1], ">gone</event>"))
      << bodies[1];
}

TEST(Listener, EndsAtTheEarlierOfPulseAndTimeout) {
  // The cases cover each end alone, each end coming first, and a tie, which goes to the timeout.
  const struct {
    std::vector<std::string> ends;
    int exit_code;
    std::string out;
  } cases[] = {
      {{"--pulse-interval", "0.5"}, 0, "PULSE_TRIGGER\n"},
      {{"--timeout", "5", "--pulse-interval", "0.5"}, 0, "PULSE_TRIGGER\n"},
      {{"--timeout", "0.5"}, 124, "TIMEOUT\n"},
      {{"--timeout", "0.5", "--pulse-interval", "5"}, 124, "TIMEOUT\n"},
      {{"--timeout", "0.5", "--pulse-interval", "0.5"}, 124, "TIMEOUT\n"},
  };
  for (const auto& c : cases) {
    const Home home;
    auto invocation = home.zandle({"poll", "a", "listen", "--setup"});
    invocation.args(c.ends);
    // The steady clock is not moved by changes to the system time.
    const auto started = std::chrono::steady_clock::now();
    const runner::CapturedRun run = invocation.run();
    const auto took = std::chrono::steady_clock::now() - started;

    SCOPED_TRACE(testing::PrintToString(c.ends));
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.out, c.out);
    // In each case the earlier end is at 0.5 seconds, so a shorter run stopped too soon. That the
    // later end was not awaited shows in the code and output.
    EXPECT_GE(took, 500ms);
    EXPECT_FALSE(contains(run.out, "<zandle_pending_signoff"));
  }
}

TEST(Listener, StopSignalsEndItWithTheConventionalCodes) {
  // By shell convention the code is 128 plus the signal number: 128 + 15 = 143 for SIGTERM and 128
  // + 2 = 130 for SIGINT.
  for (const auto& [signal, code] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}}) {
    const Home home;
    // Started without a timeout or pulse, so the signal is what ends it.
    auto listener = reference_selftests::start(home.zandle({"poll", "a", "listen", "--setup"}));
    pid_t pid = 0;
    ASSERT_TRUE(eventually([&] {
      pid = reference_selftests::find_process_in(home.work());
      // A process id alone would only show that the program was started. The spool shows that it
      // has got as far as its setup.
      return pid > 0 && std::filesystem::exists(home.spool("a"));
    }));
    ASSERT_EQ(::kill(pid, signal), 0);

    const runner::CapturedRun run = listener.get();
    EXPECT_EQ(run.exit_code, code) << run.err;
    EXPECT_TRUE(contains(run.err, "listener stopped by SIG")) << run.err;
  }
}

TEST(Listener, ListenersOfDifferentAgentsInOneDirectoryKeepToTheirOwnDrops) {
  const Home home;
  // "twin-b" begins with "twin": its drops must still not count for "twin".
  auto twin = reference_selftests::start(
      home.zandle({"poll", "twin", "listen", "--setup", "--timeout", "15"}));
  auto twin_b = reference_selftests::start(
      home.zandle({"poll", "twin-b", "listen", "--setup", "--timeout", "15"}));
  // Both must be running before the first drop is written, or "twin" would have no chance to react
  // wrongly.
  ASSERT_TRUE(eventually([&] {
    return std::filesystem::exists(home.spool("twin")) &&
           std::filesystem::exists(home.spool("twin-b"));
  }));

  write_file(home.drop("twin-b", "commune"), "b says");
  write_file(home.drop("twin-b", "signoff"), "b leaves");
  const runner::CapturedRun b_run = twin_b.get();
  EXPECT_EQ(b_run.exit_code, 0) << b_run.err;
  // twin_b has ended by its signoff. That twin is still running 200 ms later shows it did not take
  // that signoff for its own.
  EXPECT_EQ(twin.wait_for(200ms), std::future_status::timeout);

  write_file(home.drop("twin", "signoff"), "twin leaves");
  const runner::CapturedRun run = twin.get();
  EXPECT_EQ(run.exit_code, 0) << run.err;

  const auto b_bodies = spool_bodies(home.spool("twin-b"));
  ASSERT_EQ(b_bodies.size(), 2u) << testing::PrintToString(b_bodies);
  EXPECT_TRUE(contains(b_bodies[0], ">b says</event>")) << b_bodies[0];
  EXPECT_TRUE(contains(b_bodies[1], ">b leaves</event>"));
  const auto bodies = spool_bodies(home.spool("twin"));
  // Only its own signoff: one of twin-b's drops would show up here as a further body.
  ASSERT_EQ(bodies.size(), 1u) << testing::PrintToString(bodies);
  EXPECT_TRUE(contains(bodies[0], ">twin leaves</event>"));
}

TEST(Listener, AnOversizedDropIsRefusedUnreadAndHoldsUpNoEnd) {
  const Home home;
  // Live if it were taken: it would end the listener.
  const auto signoff = home.drop("a", "signoff");
  // 2 GiB in a sparse file, which takes hardly any disk space. The shift is done in uintmax_t
  // because 2^31 does not fit in a 32-bit int.
  reference_selftests::write_sparse_file(signoff, std::uintmax_t{2} << 30);
  reference_selftests::set_mtime(signoff, reference_selftests::now_plus(60));
  // Built from max_drop_bytes, so the expected message follows the limit when it changes.
  const std::string refusal =
      fmt::format("zandle: skipping signoff drop: drop {} is larger than {} bytes",
                  signoff.string(), reference::max_drop_bytes);

  const runner::CapturedRun timed =
      home.zandle({"poll", "a", "listen", "--setup", "--timeout", "0.5"}).run();
  // The refused signoff neither ended the run with 0 nor kept the timeout from ending it.
  EXPECT_EQ(timed.exit_code, 124) << timed.err;
  EXPECT_EQ(timed.out, "TIMEOUT\n");
  EXPECT_TRUE(contains(timed.err, refusal)) << timed.err;

  // This second run has no timeout, so it lasts until the signal below, and it must report the
  // refusal again.
  auto listener = reference_selftests::start(home.zandle({"poll", "a", "listen", "--setup"}));
  pid_t pid = 0;
  ASSERT_TRUE(eventually([&] {
    pid = reference_selftests::find_process_in(home.work());
    return pid > 0;
  }));
  // A commune written now is taken only after the first look at the drops, the signoff's too.
  write_file(home.drop("a", "commune"), "small");
  EXPECT_TRUE(eventually([&] { return spool_bodies(home.spool("a")).size() == 1; }));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const runner::CapturedRun stopped = listener.get();

  EXPECT_EQ(stopped.exit_code, 143) << stopped.err;
  EXPECT_TRUE(contains(stopped.err, refusal)) << stopped.err;
  // The refusal must not be followed by the message for a signoff that was taken.
  EXPECT_FALSE(contains(stopped.err, "signoff dropped")) << stopped.err;
  const auto bodies = spool_bodies(home.spool("a"));
  // The commune alone: the refused drop leaves no event, and it does not keep a good drop from
  // being taken.
  ASSERT_EQ(bodies.size(), 1u) << testing::PrintToString(bodies);
  EXPECT_TRUE(contains(bodies[0], ">small</event>")) << bodies[0];
  // Both runs together never held more than a small program does.
  EXPECT_LT(reference_selftests::largest_child_peak_rss_kib(),
            reference_selftests::small_run_rss_kib);
}

}  // namespace
}  // namespace reference_selftests
