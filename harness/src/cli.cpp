// Command-line parsing with CLI11, its help switched off and its errors told in libtest's words.
#include "cli.hpp"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "helpers/concurrency.hpp"
#include "helpers/duration.hpp"
#include "helpers/shuffle.hpp"

namespace harness::detail {

namespace {

/// libtest options that this harness does not provide; they are recognised and refused.
constexpr std::array unsupported_flags = {"force-run-in-process", "exclude-should-panic",
                                          "ensure-time", "bench"};
constexpr std::array unsupported_values = {"logfile"};

/// A checked option value, or the error text for it.
template <class T>
using Checked = std::variant<T, CliError>;

Checked<RunIgnored> get_run_ignored(bool ignored, bool include_ignored) {
  if (ignored && include_ignored) {
    return CliError{"the options --include-ignored and --ignored are mutually exclusive"};
  }
  return ignored ? RunIgnored::only : include_ignored ? RunIgnored::yes : RunIgnored::no;
}

Checked<std::optional<std::size_t>> get_test_threads(const std::optional<std::string>& text) {
  if (!text) {
    return std::optional<std::size_t>{};
  }
  const auto count = parse_count(*text);
  if (const auto* error = std::get_if<CountError>(&count)) {
    if (error->zero) {
      return CliError{"argument for --test-threads must not be 0"};
    }
    return CliError{
        fmt::format("argument for --test-threads must be a number > 0 (error: {})", error->reason)};
  }
  return std::optional<std::size_t>{std::get<std::size_t>(count)};
}

Checked<ColorConfig> get_color_config(const std::optional<std::string>& text) {
  if (!text || *text == "auto") {
    return ColorConfig::auto_color;
  }
  if (*text == "always") {
    return ColorConfig::always;
  }
  if (*text == "never") {
    return ColorConfig::never;
  }
  return CliError{
      fmt::format("argument for --color must be auto, always, or never (was {})", *text)};
}

/// --shuffle-seed, else RUST_TEST_SHUFFLE_SEED; --shuffle, else RUST_TEST_SHUFFLE (any value but
/// "0"), seeds from the clock.
Checked<std::optional<std::uint64_t>> get_shuffle_seed(const std::optional<std::string>& text,
                                                       bool shuffle, const Environment& env) {
  if (text) {
    const auto seed = parse_seed(*text);
    if (const auto* error = std::get_if<CountError>(&seed)) {
      return CliError{
          fmt::format("argument for --shuffle-seed must be a number (error: {})", error->reason)};
    }
    return std::optional<std::uint64_t>{std::get<std::uint64_t>(seed)};
  }
  if (env.shuffle_seed) {
    const auto seed = parse_seed(*env.shuffle_seed);
    if (std::holds_alternative<CountError>(seed)) {
      return CliError{
          fmt::format("RUST_TEST_SHUFFLE_SEED is `{}`, should be a number.", *env.shuffle_seed)};
    }
    return std::optional<std::uint64_t>{std::get<std::uint64_t>(seed)};
  }
  if (shuffle || (env.shuffle && *env.shuffle != "0")) {
    return std::optional<std::uint64_t>{clock_seed()};
  }
  return std::optional<std::uint64_t>{};
}

/// --keep-homes alone keeps the homes of failing tests, --keep-homes=all every home.
Checked<KeepHomes> get_keep_homes(const std::vector<std::string>& given) {
  if (given.empty()) {
    return KeepHomes::none;
  }
  if (given.front() == "true") {
    return KeepHomes::failed;
  }
  if (given.front() == "all") {
    return KeepHomes::all;
  }
  return CliError{fmt::format("argument for --keep-homes must be all (was {})", given.front())};
}

/// --stress-count N (N > 0) or --stress-duration D (see parse_duration), never both.
Checked<std::optional<StressPlan>> get_stress_plan(const std::optional<std::string>& count,
                                                   const std::optional<std::string>& duration) {
  if (count && duration) {
    return CliError{"the options --stress-count and --stress-duration are mutually exclusive"};
  }
  if (count) {
    const auto parsed = parse_count(*count);
    if (const auto* error = std::get_if<CountError>(&parsed)) {
      if (error->zero) {
        return CliError{"argument for --stress-count must not be 0"};
      }
      return CliError{fmt::format("argument for --stress-count must be a number > 0 (error: {})",
                                  error->reason)};
    }
    return std::optional<StressPlan>{StressPlan{std::get<std::size_t>(parsed)}};
  }
  if (duration) {
    const auto parsed = parse_duration(*duration);
    if (const auto* error = std::get_if<DurationError>(&parsed)) {
      switch (*error) {
        case DurationError::zero:
          return CliError{"argument for --stress-duration must not be 0"};
        case DurationError::too_long:
          return CliError{
              fmt::format("argument for --stress-duration is too long (was {})", *duration)};
        case DurationError::malformed:
          break;
      }
      return CliError{fmt::format(
          "argument for --stress-duration must be a number with a unit (h, m, s or ms), as in "
          "90s, 10m or 1h30m (was {})",
          *duration)};
    }
    return std::optional<StressPlan>{
        StressPlan{std::nullopt, std::get<std::chrono::milliseconds>(parsed)}};
  }
  return std::optional<StressPlan>{};
}

/// RUST_TEST_TIME_INTEGRATION as libtest reads it: two numbers of milliseconds split at the first
/// comma, the first not above the second; nothing when it is unset.
Checked<std::optional<TimeThresholds>> get_time_thresholds(const std::optional<std::string>& text) {
  constexpr std::string_view variable = "RUST_TEST_TIME_INTEGRATION";
  if (!text) {
    return std::optional<TimeThresholds>{};
  }
  const std::size_t comma = text->find(',');
  if (comma == std::string::npos) {
    return CliError{fmt::format(
        "Duration variable {} expected to have 2 numbers separated by comma, but got {}", variable,
        *text)};
  }
  std::array<std::uint64_t, 2> millis{};
  const std::array<std::string_view, 2> parts{std::string_view(*text).substr(0, comma),
                                              std::string_view(*text).substr(comma + 1)};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto parsed = parse_seed(parts[i]);
    if (std::holds_alternative<CountError>(parsed)) {
      return CliError{
          fmt::format("Duration value in variable {} is expected to be a number, but got {}",
                      variable, parts[i])};
    }
    millis[i] = std::get<std::uint64_t>(parsed);
  }
  if (millis[0] > millis[1]) {
    return CliError{"Test execution warn time should be less or equal to the critical time"};
  }
  // Beyond what a duration holds, a threshold is never reached.
  constexpr std::uint64_t most = std::chrono::milliseconds::max().count();
  return std::optional<TimeThresholds>{TimeThresholds{
      std::chrono::milliseconds(static_cast<std::int64_t>(std::min(millis[0], most))),
      std::chrono::milliseconds(static_cast<std::int64_t>(std::min(millis[1], most)))}};
}

/// --no-tests: pass (the default, as libtest), warn or fail.
Checked<NoTests> get_no_tests(const std::optional<std::string>& text) {
  if (!text) {
    return NoTests::pass;
  }
  constexpr std::array<std::pair<std::string_view, NoTests>, 3> choices{
      {{"pass", NoTests::pass}, {"warn", NoTests::warn}, {"fail", NoTests::fail}}};
  for (const auto& [name, choice] : choices) {
    if (*text == name) {
      return choice;
    }
  }
  return CliError{
      fmt::format("argument for --no-tests must be pass, warn or fail (was {})", *text)};
}

/// --format wins over -q.
Checked<OutputFormat> get_format(const std::optional<std::string>& text, bool quiet) {
  if (!text) {
    return quiet ? OutputFormat::terse : OutputFormat::pretty;
  }
  constexpr std::array<std::pair<std::string_view, OutputFormat>, 4> formats{
      {{"pretty", OutputFormat::pretty},
       {"terse", OutputFormat::terse},
       {"json", OutputFormat::json},
       {"junit", OutputFormat::junit}}};
  for (const auto& [name, format] : formats) {
    if (*text == name) {
      return format;
    }
  }
  return CliError{
      fmt::format("argument for --format must be pretty, terse, json or junit (was {})", *text)};
}

/// RUST_TEST_NOCAPTURE turns capture off with any value but "0".
bool get_nocapture_variable(const Environment& env) {
  return env.nocapture.has_value() && *env.nocapture != "0";
}

/// The declared command line, bound to the values it collects.
class CommandLine {
 public:
  CommandLine() {
    app_.set_help_flag();
    // Unknown options are collected rather than rejected, so that the error names the first.
    app_.allow_extras(true);
    help_ = flag("-h,--help");
    list_ = flag("--list");
    exact_ = flag("--exact");
    ignored_ = flag("--ignored");
    include_ignored_ = flag("--include-ignored");
    quiet_ = flag("-q,--quiet");
    nocapture_ = flag("--nocapture");
    no_capture_ = flag("--no-capture");
    show_output_ = flag("--show-output");
    report_time_ = flag("--report-time");
    fail_fast_ = flag("--fail-fast");
    shuffle_ = flag("--shuffle");
    keep_homes_ = flag("--keep-homes");
    flag("--test");
    for (const char* name : unsupported_flags) {
      unsupported_.push_back(flag(fmt::format("--{}", name)));
    }
    skip_ = value("--skip", true);
    test_threads_ = value("--test-threads", false);
    format_ = value("--format", false);
    color_ = value("--color", false);
    shuffle_seed_ = value("--shuffle-seed", false);
    stress_count_ = value("--stress-count", false);
    stress_duration_ = value("--stress-duration", false);
    no_tests_ = value("--no-tests", false);
    unstable_ = value("-Z", true);
    for (const char* name : unsupported_values) {
      unsupported_.push_back(value(fmt::format("--{}", name), false));
    }
    app_.add_option("filters", filters_);
  }

  /// Parses `args`; returns the getopts-style error of a malformed command line.
  std::optional<std::string> parse(std::span<const char* const> args) {
    std::vector<std::string> words = split_empty_values(args);
    // CLI11 takes the words last first.
    std::reverse(words.begin(), words.end());
    try {
      app_.parse(words);
    } catch (const CLI::ParseError& error) {
      return translate(error);
    }
    for (const std::string& extra : app_.remaining()) {
      if (extra != "--" && extra.size() > 1 && extra.front() == '-') {
        return fmt::format("Unrecognized option: '{}'", option_name(extra));
      }
    }
    for (const Entry& entry : entries_) {
      if (!entry.repeatable && entry.option->count() > 1) {
        return fmt::format("Option '{}' given more than once", entry.name);
      }
      // --keep-homes takes "=all"; its value is checked with the others.
      if (entry.is_flag && entry.option != keep_homes_ &&
          std::any_of(entry.option->results().begin(), entry.option->results().end(),
                      [](const std::string& r) { return r != "true"; })) {
        return fmt::format("Option '{}' does not take an argument", entry.name);
      }
    }
    return std::nullopt;
  }

  /// Checks the parsed values and turns them into options, in libtest's order of checks.
  ParseResult interpret(const Environment& env) const {
    if (given(help_)) {
      return ShowHelp{};
    }
    // -Z unstable-options unlocks nothing here: json and junit need no unlocking.
    for (const std::string& feature : unstable_->results()) {
      if (feature != "unstable-options") {
        return CliError{"Unrecognized option to `Z`"};
      }
    }
    for (const CLI::Option* option : unsupported_) {
      if (given(option)) {
        return CliError{fmt::format("the option `{}` is not supported by this test harness",
                                    option->get_name())};
      }
    }
    // The time thresholds are read (under --report-time) before the shuffle seed, as in libtest.
    const auto thresholds = given(report_time_)
                                ? get_time_thresholds(env.time_integration)
                                : Checked<std::optional<TimeThresholds>>{std::nullopt};
    if (const auto* error = std::get_if<CliError>(&thresholds)) {
      return *error;
    }
    const auto shuffle_seed = get_shuffle_seed(single(shuffle_seed_), given(shuffle_), env);
    if (const auto* error = std::get_if<CliError>(&shuffle_seed)) {
      return *error;
    }
    TestOpts opts;
    opts.report_time = given(report_time_);
    opts.time_thresholds = std::get<std::optional<TimeThresholds>>(thresholds);
    opts.fail_fast = given(fail_fast_);
    opts.shuffle_seed = std::get<std::optional<std::uint64_t>>(shuffle_seed);
    opts.list = given(list_);
    opts.filter_exact = given(exact_);
    opts.filters = filters_;
    opts.skip = skip_->results();
    const auto run_ignored = get_run_ignored(given(ignored_), given(include_ignored_));
    const auto test_threads = get_test_threads(single(test_threads_));
    const auto color = get_color_config(single(color_));
    const auto format = get_format(single(format_), given(quiet_));
    const auto keep_homes = get_keep_homes(keep_homes_->results());
    const auto stress = get_stress_plan(single(stress_count_), single(stress_duration_));
    const auto no_tests = get_no_tests(single(no_tests_));
    for (const CliError* error :
         {std::get_if<CliError>(&run_ignored), std::get_if<CliError>(&test_threads),
          std::get_if<CliError>(&color), std::get_if<CliError>(&format),
          std::get_if<CliError>(&keep_homes), std::get_if<CliError>(&stress),
          std::get_if<CliError>(&no_tests)}) {
      if (error != nullptr) {
        return *error;
      }
    }
    opts.run_ignored = std::get<RunIgnored>(run_ignored);
    opts.test_threads = std::get<std::optional<std::size_t>>(test_threads);
    opts.color = std::get<ColorConfig>(color);
    opts.format = std::get<OutputFormat>(format);
    opts.keep_homes = std::get<KeepHomes>(keep_homes);
    opts.stress = std::get<std::optional<StressPlan>>(stress);
    opts.no_tests = std::get<NoTests>(no_tests);
    opts.nocapture = given(nocapture_) || given(no_capture_) || get_nocapture_variable(env);
    opts.show_output = given(show_output_);
    return opts;
  }

 private:
  struct Entry {
    CLI::Option* option;
    std::string name;  // as getopts names it in errors: without dashes, the long form
    bool repeatable;
    bool is_flag;
  };

  CLI::Option* flag(const std::string& names) {
    CLI::Option* option = app_.add_flag(names);
    entries_.push_back(Entry{option, long_name(names), false, true});
    return option;
  }

  CLI::Option* value(const std::string& names, bool repeatable) {
    CLI::Option* option = app_.add_option(names, values_.emplace_back())
                              ->allow_extra_args(false)
                              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    entries_.push_back(Entry{option, long_name(names), repeatable, false});
    return option;
  }

  /// The words after the program name, with "--NAME=" for a value option split into "--NAME"
  /// and an empty value: CLI11 would take it for a missing value, getopts for an empty one.
  std::vector<std::string> split_empty_values(std::span<const char* const> args) const {
    std::vector<std::string> words;
    bool options_ended = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string word = args[i];
      options_ended = options_ended || word == "--";
      const bool empty_value =
          !options_ended && word.size() > 3 && word.starts_with("--") && word.ends_with('=') &&
          std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
            return !entry.is_flag && word == "--" + entry.name + "=";
          });
      if (empty_value) {
        words.push_back(word.substr(0, word.size() - 1));
        words.emplace_back();
      } else {
        words.push_back(word);
      }
    }
    return words;
  }

  static std::string long_name(const std::string& names) {
    const std::string last = names.substr(names.rfind(',') + 1);
    return last.substr(last.find_first_not_of('-'));
  }

  /// The name getopts reports for an unknown word: a long option without its dashes and value,
  /// or the first letter of a short one.
  static std::string option_name(const std::string& word) {
    if (word.starts_with("--")) {
      return word.substr(2, word.find('=') - 2);
    }
    return word.substr(1, 1);
  }

  std::string translate(const CLI::ParseError& error) const {
    const std::string what = error.what();
    for (const Entry& entry : entries_) {
      if (!entry.is_flag && what.starts_with(entry.option->get_name() + ":")) {
        return fmt::format("Argument to option '{}' missing", entry.name);
      }
    }
    return what;
  }

  static bool given(const CLI::Option* option) { return option->count() > 0; }

  static std::optional<std::string> single(const CLI::Option* option) {
    if (option->results().empty()) {
      return std::nullopt;
    }
    return option->results().front();
  }

  CLI::App app_;
  std::vector<Entry> entries_;
  std::vector<CLI::Option*> unsupported_;
  std::vector<std::string> filters_;
  // One target per value option; a deque, since CLI11 keeps pointers to them.
  std::deque<std::vector<std::string>> values_;
  CLI::Option* help_ = nullptr;
  CLI::Option* list_ = nullptr;
  CLI::Option* exact_ = nullptr;
  CLI::Option* ignored_ = nullptr;
  CLI::Option* include_ignored_ = nullptr;
  CLI::Option* quiet_ = nullptr;
  CLI::Option* nocapture_ = nullptr;
  CLI::Option* no_capture_ = nullptr;
  CLI::Option* show_output_ = nullptr;
  CLI::Option* report_time_ = nullptr;
  CLI::Option* fail_fast_ = nullptr;
  CLI::Option* shuffle_ = nullptr;
  CLI::Option* shuffle_seed_ = nullptr;
  CLI::Option* stress_count_ = nullptr;
  CLI::Option* stress_duration_ = nullptr;
  CLI::Option* keep_homes_ = nullptr;
  CLI::Option* no_tests_ = nullptr;
  CLI::Option* skip_ = nullptr;
  CLI::Option* test_threads_ = nullptr;
  CLI::Option* format_ = nullptr;
  CLI::Option* color_ = nullptr;
  CLI::Option* unstable_ = nullptr;
};

}  // namespace

ParseResult parse_opts(std::span<const char* const> args, const Environment& env) {
  CommandLine command_line;
  if (auto error = command_line.parse(args)) {
    return CliError{std::move(*error)};
  }
  ParseResult parsed = command_line.interpret(env);
  if (auto* opts = std::get_if<TestOpts>(&parsed); opts != nullptr && !args.empty()) {
    const std::string_view program = args.front();
    const std::string_view base = program.substr(program.rfind('/') + 1);
    if (!base.empty()) {
      opts->program_name = base;
    }
  }
  return parsed;
}

std::string usage_text(std::string_view binary, std::span<const RunProperty> properties) {
  std::string text = fmt::format(
      R"(Usage: {} [OPTIONS] [FILTERS...]

Options:
        --include-ignored 
                        Run ignored and not ignored tests
        --ignored       Run only ignored tests
        --test          Run tests (the default; accepted for compatibility)
        --list          List all tests
        --fail-fast     Don't start new tests after the first failure
    -h, --help          Display this message
        --no-capture    Report failures on stderr as they happen instead of
                        collecting them for the summary (also set by
                        RUST_TEST_NOCAPTURE with any value but 0)
        --test-threads n_threads
                        Number of threads used for running tests in parallel
        --skip FILTER   Skip tests whose names contain FILTER (this flag can
                        be used multiple times)
    -q, --quiet         Display one character per test instead of one line.
                        Alias to --format=terse
        --exact         Exactly match filters rather than by substring
        --color auto|always|never
                        Configure coloring of output:
                        auto = colorize if stdout is a tty and NO_COLOR
                        is unset or empty (default);
                        always = always colorize output;
                        never = never colorize output;
        --format pretty|terse|json|junit
                        Configure formatting of output:
                        pretty = Print verbose output;
                        terse = Display one character per test;
                        json = Output a json document;
                        junit = Output a JUnit document
        --show-output   Add a successes section naming the tests that passed
                        (tests run as threads, so their output is not captured)
        --report-time   Show execution time of each test. Its colours start at
                        half and four fifths of the test's time budget (500
                        and 1000 ms without one), or as RUST_TEST_TIME_INTEGRATION
                        sets them: WARN_TIME,CRITICAL_TIME in milliseconds.
                        Not available for --format=terse
        --keep-homes[=all]
                        Keep the home of each failing test (=all: of every
                        test) instead of removing it, with the CLI's output
                        beside it, and name it in the failure report
        --no-tests pass|warn|fail
                        What a run that selects no test does: pass (the
                        default), pass with a warning, or fail
        --shuffle       Run tests in random order
        --shuffle-seed SEED
                        Run tests in random order; seed the random number
                        generator with SEED
        --stress-count N
                        Run the selected tests N times, each time with a
                        summary, then a table of each test's passes, failures
                        and times
        --stress-duration D
                        The same, starting runs until D (90s, 10m, 1h30m,
                        500ms) has passed


The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag or the RUST_TEST_THREADS environment variable when
running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

On a terminal, the pretty format keeps a line at the bottom that counts the
finished tests and names the running ones with how long each has been
running.
)",
      binary);
  if (!properties.empty()) {
    text += "\nThis run:\n";
    for (const RunProperty& property : properties) {
      text += fmt::format("    {} = {}\n", property.name, property.value);
      if (!property.help.empty()) {
        text += fmt::format("        {}\n", property.help);
      }
    }
  }
  return text;
}

}  // namespace harness::detail
