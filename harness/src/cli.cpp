// The command line read by libtest's options and the program's own, each value checked and told
// wrong in libtest's words.
#include "cli.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "helpers/concurrency.hpp"
#include "helpers/duration.hpp"
#include "helpers/shuffle.hpp"
#include "option_parser.hpp"

namespace harness::detail {

namespace {

/// libtest's options in the order it declares them, then the harness's own. Options given twice
/// are told in this order.
constexpr std::array harness_options{
    OptionDecl{.long_name = "include-ignored"},
    OptionDecl{.long_name = "ignored"},
    OptionDecl{.long_name = "force-run-in-process"},
    OptionDecl{.long_name = "exclude-should-panic"},
    OptionDecl{.long_name = "test"},
    OptionDecl{.long_name = "bench"},
    OptionDecl{.long_name = "list"},
    OptionDecl{.long_name = "fail-fast"},
    OptionDecl{.long_name = "help", .letter = 'h'},
    OptionDecl{.long_name = "logfile", .takes = OptionTakes::value},
    OptionDecl{.long_name = "no-capture"},
    OptionDecl{.long_name = "nocapture"},
    OptionDecl{.long_name = "test-threads", .takes = OptionTakes::value},
    OptionDecl{.long_name = "skip", .takes = OptionTakes::value, .repeatable = true},
    OptionDecl{.long_name = "quiet", .letter = 'q'},
    OptionDecl{.long_name = "exact"},
    OptionDecl{.long_name = "color", .takes = OptionTakes::value},
    OptionDecl{.long_name = "format", .takes = OptionTakes::value},
    OptionDecl{.long_name = "show-output"},
    OptionDecl{.long_name = "", .letter = 'Z', .takes = OptionTakes::value, .repeatable = true},
    OptionDecl{.long_name = "report-time"},
    OptionDecl{.long_name = "ensure-time"},
    OptionDecl{.long_name = "shuffle"},
    OptionDecl{.long_name = "shuffle-seed", .takes = OptionTakes::value},
    OptionDecl{.long_name = "no-tests", .takes = OptionTakes::value},
    OptionDecl{.long_name = "stress-count", .takes = OptionTakes::value},
    OptionDecl{.long_name = "stress-duration", .takes = OptionTakes::value},
    OptionDecl{.long_name = "retries", .takes = OptionTakes::value},
    OptionDecl{.long_name = "fail-on-flaky"},
    OptionDecl{.long_name = "partition", .takes = OptionTakes::value},
    OptionDecl{.long_name = "junit-suite-name", .takes = OptionTakes::value},
};

/// The place of the option named `name` (its letter for one without a long name) among
/// harness_options; in a constant expression, a name not there does not compile.
constexpr std::size_t option(std::string_view name) {
  // An entry without a long name matches by its letter, so "Z" finds the -Z entry. An entry with
  // both matches by its long name only: "help" is found, "h" is not.
  for (std::size_t i = 0; i < harness_options.size(); ++i) {
    const OptionDecl& decl = harness_options[i];
    if (decl.long_name.empty() ? name.size() == 1 && name.front() == decl.letter
                               : decl.long_name == name) {
      return i;
    }
  }
  // In a constant expression, such as the unsupported table, reaching this stops the build. In an
  // ordinary call it throws when the line runs.
  throw std::logic_error("no such harness option");
}

/// libtest options that this harness does not provide; they are recognised and refused.
constexpr std::array unsupported = {option("force-run-in-process"), option("exclude-should-panic"),
                                    option("ensure-time"), option("bench"), option("logfile")};

/// A checked option value, or the error text for it.
template <class T>
using Checked = std::variant<T, CliError>;

// The two flags fold into one three-way choice. Given together they are refused, so the order of
// the tests in the return does not matter.
Checked<RunIgnored> get_run_ignored(bool ignored, bool include_ignored) {
  if (ignored && include_ignored) {
    return CliError{"the options --include-ignored and --ignored are mutually exclusive"};
  }
  return ignored ? RunIgnored::only : include_ignored ? RunIgnored::yes : RunIgnored::no;
}

// No option gives an empty optional, which leaves the number of threads to be chosen later.
// parse_count reports 0 as an error with its zero mark set, so 0 gets a message of its own.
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

// Leaving the option out means the same as "auto". The comparison is exact, so "Always" is
// refused.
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
  // A seed on the command line comes before everything else and turns shuffling on even without
  // --shuffle. The variables are then not read, so a bad value in them does no harm.
  if (text) {
    const auto seed = parse_seed(*text);
    if (const auto* error = std::get_if<CountError>(&seed)) {
      return CliError{
          fmt::format("argument for --shuffle-seed must be a number (error: {})", error->reason)};
    }
    return std::optional<std::uint64_t>{std::get<std::uint64_t>(seed)};
  }
  // Tested before the --shuffle flag, so --shuffle with this variable set uses the variable's seed
  // and not the clock, which keeps the order repeatable.
  if (env.shuffle_seed) {
    const auto seed = parse_seed(*env.shuffle_seed);
    if (std::holds_alternative<CountError>(seed)) {
      return CliError{
          fmt::format("RUST_TEST_SHUFFLE_SEED is `{}`, should be a number.", *env.shuffle_seed)};
    }
    return std::optional<std::uint64_t>{std::get<std::uint64_t>(seed)};
  }
  // A RUST_TEST_SHUFFLE that is set but empty counts as on, since only "0" turns it off.
  if (shuffle || (env.shuffle && *env.shuffle != "0")) {
    return std::optional<std::uint64_t>{clock_seed()};
  }
  return std::optional<std::uint64_t>{};
}

/// --stress-count N (N > 0) or --stress-duration D (see parse_duration), never both.
Checked<std::optional<StressPlan>> get_stress_plan(const std::optional<std::string>& count,
                                                   const std::optional<std::string>& duration) {
  // Refused before either value is parsed, so giving both reports the conflict even when one of
  // the values is malformed as well.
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
    // Sets only the first member, the count. The duration stays unset, which tells this plan from
    // the one built below with an empty count.
    return std::optional<StressPlan>{StressPlan{std::get<std::size_t>(parsed)}};
  }
  if (duration) {
    const auto parsed = parse_duration(*duration);
    if (const auto* error = std::get_if<DurationError>(&parsed)) {
      // Zero and too-long values return their own texts. A malformed one breaks out to the general
      // message below, which explains the accepted form.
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
  // Only the first comma splits: "500,1000" gives "500" and "1000", while in "1,2,3" the second
  // part is "2,3" and is judged as one number.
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
    // parse_seed serves here as a plain reader of 64-bit numbers. Its error reason is not used,
    // because the message quotes the offending part instead.
    const auto parsed = parse_seed(parts[i]);
    if (std::holds_alternative<CountError>(parsed)) {
      return CliError{
          fmt::format("Duration value in variable {} is expected to be a number, but got {}",
                      variable, parts[i])};
    }
    millis[i] = std::get<std::uint64_t>(parsed);
  }
  // Equal values pass: "500,500" is accepted, "600,500" is not. This compares the numbers as
  // written, before they are cut to what a duration holds.
  if (millis[0] > millis[1]) {
    return CliError{"Test execution warn time should be less or equal to the critical time"};
  }
  // Beyond what a duration holds, a threshold is never reached.
  constexpr std::uint64_t most = std::chrono::milliseconds::max().count();
  // The cut to `most` must come before the cast. A larger unsigned value would turn negative as a
  // signed one, and a negative threshold would count as passed at once.
  return std::optional<TimeThresholds>{TimeThresholds{
      std::chrono::milliseconds(static_cast<std::int64_t>(std::min(millis[0], most))),
      std::chrono::milliseconds(static_cast<std::int64_t>(std::min(millis[1], most)))}};
}

/// --no-tests: pass (the default, as libtest), warn or fail.
Checked<NoTests> get_no_tests(const std::optional<std::string>& text) {
  // Tested first because the comparisons below dereference the value.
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

/// A retry count: N >= 0, or why it is not one.
std::variant<std::size_t, std::string> retry_count(std::string_view text) {
  // parse_count refuses 0, which is a proper retry count, so its zero mark is turned back into the
  // value 0. "0" gives 0, "3" gives 3, and other errors keep their reason for the caller to quote.
  const auto count = parse_count(text);
  if (const auto* error = std::get_if<CountError>(&count)) {
    if (error->zero) {
      return std::size_t{0};
    }
    return error->reason;
  }
  return std::get<std::size_t>(count);
}

/// --retries N, else FDI_RETRIES when it is not empty; 0 when neither is given.
Checked<std::size_t> get_retries(const std::optional<std::string>& text, const Environment& env) {
  // The option wins outright: with --retries given, FDI_RETRIES is not parsed and cannot fail the
  // run.
  if (text) {
    const auto count = retry_count(*text);
    if (const auto* reason = std::get_if<std::string>(&count)) {
      return CliError{fmt::format("argument for --retries must be a number (error: {})", *reason)};
    }
    return std::get<std::size_t>(count);
  }
  // An empty variable counts as unset and falls through to 0. An empty value given to --retries
  // has no such exception and goes to the parser.
  if (env.retries && !env.retries->empty()) {
    const auto count = retry_count(*env.retries);
    if (std::holds_alternative<std::string>(count)) {
      return CliError{fmt::format("FDI_RETRIES is `{}`, should be a number.", *env.retries)};
    }
    return std::get<std::size_t>(count);
  }
  return std::size_t{0};
}

/// --partition count:M/N or hash:M/N, with 1 <= M <= N.
Checked<std::optional<Partition>> get_partition(const std::optional<std::string>& text) {
  if (!text) {
    return std::optional<Partition>{};
  }
  // Built once up front, since every way of getting the value wrong gives this same text.
  const CliError error{fmt::format(
      "argument for --partition must be count:M/N or hash:M/N, with numbers 1 <= M <= N (was {})",
      *text)};
  const std::string_view value = *text;
  const std::size_t colon = value.find(':');
  const std::size_t slash = value.find('/');
  // Requiring the slash after the colon keeps the length slash - colon - 1 below from wrapping
  // around. A value like "1/2:count" is refused here.
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) {
    return error;
  }
  Partition partition;
  const std::string_view kind = value.substr(0, colon);
  if (kind == "count") {
    partition.kind = Partition::Kind::count;
  } else if (kind == "hash") {
    partition.kind = Partition::Kind::hash;
  } else {
    return error;
  }
  // For "count:2/5" the colon is at 5 and the slash at 7, so the index is one character from 6,
  // "2", and the total is what follows 8 onward, "5".
  const auto index = parse_count(value.substr(colon + 1, slash - colon - 1));
  const auto total = parse_count(value.substr(slash + 1));
  // Also enforces the lower bound: parse_count reports 0 as an error, so "count:0/3" ends here.
  // The test after it needs to check only the upper bound.
  if (!std::holds_alternative<std::size_t>(index) || !std::holds_alternative<std::size_t>(total)) {
    return error;
  }
  partition.index = std::get<std::size_t>(index);
  partition.total = std::get<std::size_t>(total);
  // M equal to N is allowed, as in "hash:3/3", the last of three parts.
  if (partition.index > partition.total) {
    return error;
  }
  return std::optional<Partition>{partition};
}

/// --junit-suite-name NAME, else FDI_JUNIT_SUITE_NAME when it is not empty; empty for the
/// program's name.
Checked<std::string> get_junit_suite_name(const std::optional<std::string>& text,
                                          const Environment& env) {
  // An empty result stands for the program's name, so an empty name given on purpose is refused
  // rather than quietly taken for that default.
  if (text) {
    if (text->empty()) {
      return CliError{"argument for --junit-suite-name must not be empty"};
    }
    return *text;
  }
  // Needs no test for an empty variable: set to nothing or not set at all, both give the empty
  // result.
  return env.junit_suite_name.value_or("");
}

/// --format wins over -q.
Checked<OutputFormat> get_format(const std::optional<std::string>& text, bool quiet) {
  // -q matters only when --format is left out. With --format pretty -q the result is pretty.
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
  // A variable that is set but empty turns capture off too, since it differs from "0".
  return env.nocapture.has_value() && *env.nocapture != "0";
}

/// A command line split by harness_options followed by the program's options.
class CommandLine {
 public:
  // Takes over the parsed words. Their values are indexed by an option's place in the list given
  // to parse_words, so the places that option() returns can be used directly.
  explicit CommandLine(ParsedWords words) : words_(std::move(words)) {}

  // Counts uses, not texts: a flag, or an option with an empty value, still leaves an entry and so
  // counts as given.
  bool given(std::size_t option) const { return !words_.values[option].empty(); }

  /// The value of an option that takes one, when it was given.
  std::optional<std::string> value(std::size_t option) const {
    const OptionValues& values = words_.values[option];
    // Unset has two causes here: the option was not given, or its use carried no value. Callers
    // that must tell them apart need given() or uses().
    return values.empty() ? std::nullopt : values.front();
  }

  /// Every value given to a repeatable option that takes one, in order.
  std::vector<std::string> values(std::size_t option) const {
    std::vector<std::string> all;
    for (const std::optional<std::string>& value : words_.values[option]) {
      // An entry without a value would become an empty string, which is why this is meant for
      // options that take one.
      all.push_back(value.value_or(""));
    }
    return all;
  }

  // The raw entries, for deliver(), which has to tell an option left out from one given without a
  // value.
  const OptionValues& uses(std::size_t option) const { return words_.values[option]; }

  const std::vector<std::string>& filters() const { return words_.free; }

 private:
  ParsedWords words_;
};

/// -Z with anything but unstable-options, or an option of libtest's that this harness lacks.
std::optional<CliError> refused_option(const CommandLine& line) {
  // -Z unstable-options unlocks nothing here: json and junit need no unlocking.
  for (const std::string& feature : line.values(option("Z"))) {
    // Each -Z is checked, so one good use does not excuse a bad one. Repeating unstable-options is
    // accepted.
    if (feature != "unstable-options") {
      return CliError{"Unrecognized option to `Z`"};
    }
  }
  // Goes by the order of the unsupported table, not of the command line: with --logfile x --bench
  // the message names --bench, which stands earlier in the table.
  for (const std::size_t refused : unsupported) {
    if (line.given(refused)) {
      return CliError{fmt::format("the option `--{}` is not supported by this test harness",
                                  harness_options[refused].long_name)};
    }
  }
  return std::nullopt;
}

/// Checks the harness's options and turns them into TestOpts, in libtest's order of checks.
ParseResult interpret(const CommandLine& line, const Environment& env) {
  // Comes before every check of a value, so --help together with, say, a bad --color still shows
  // the help. Words that could not be parsed have already ended in an error before this.
  if (line.given(option("help"))) {
    return ShowHelp{};
  }
  if (std::optional<CliError> refused = refused_option(line)) {
    return *std::move(refused);
  }
  // The time thresholds are read (under --report-time) before the shuffle seed, as in libtest.
  const bool report_time = line.given(option("report-time"));
  // Without --report-time the variable is not read, so a malformed one cannot stop a run that does
  // not use it. The other arm holds an empty optional, which passes the error test below.
  const auto thresholds = report_time ? get_time_thresholds(env.time_integration)
                                      : Checked<std::optional<TimeThresholds>>{std::nullopt};
  if (const auto* error = std::get_if<CliError>(&thresholds)) {
    return *error;
  }
  // Its error is returned before the options below are looked at, so a bad seed is reported ahead
  // of a bad --format or --color.
  const auto shuffle_seed =
      get_shuffle_seed(line.value(option("shuffle-seed")), line.given(option("shuffle")), env);
  if (const auto* error = std::get_if<CliError>(&shuffle_seed)) {
    return *error;
  }
  TestOpts opts;
  opts.report_time = report_time;
  opts.time_thresholds = std::get<std::optional<TimeThresholds>>(thresholds);
  opts.fail_fast = line.given(option("fail-fast"));
  opts.shuffle_seed = std::get<std::optional<std::uint64_t>>(shuffle_seed);
  opts.list = line.given(option("list"));
  opts.filter_exact = line.given(option("exact"));
  opts.filters = line.filters();
  opts.skip = line.values(option("skip"));
  // From here to the loop each value is checked without returning. An error stays in its variant,
  // and the loop then decides which one is told.
  const auto run_ignored =
      get_run_ignored(line.given(option("ignored")), line.given(option("include-ignored")));
  const auto test_threads = get_test_threads(line.value(option("test-threads")));
  const auto color = get_color_config(line.value(option("color")));
  const auto format = get_format(line.value(option("format")), line.given(option("quiet")));
  const auto stress =
      get_stress_plan(line.value(option("stress-count")), line.value(option("stress-duration")));
  const auto no_tests = get_no_tests(line.value(option("no-tests")));
  const auto retries = get_retries(line.value(option("retries")), env);
  const auto partition = get_partition(line.value(option("partition")));
  const auto suite_name = get_junit_suite_name(line.value(option("junit-suite-name")), env);
  // The order of this list decides the message when several values are wrong: with a bad --format
  // and a bad --color, the one for --color is returned. A new checked option needs an entry here,
  // or its error would make std::get throw below.
  for (const CliError* error :
       {std::get_if<CliError>(&run_ignored), std::get_if<CliError>(&test_threads),
        std::get_if<CliError>(&color), std::get_if<CliError>(&format),
        std::get_if<CliError>(&stress), std::get_if<CliError>(&no_tests),
        std::get_if<CliError>(&retries), std::get_if<CliError>(&partition),
        std::get_if<CliError>(&suite_name)}) {
    if (error != nullptr) {
      return *error;
    }
  }
  // The loop has returned on every error, so each variant now holds its value and these std::get
  // calls cannot throw.
  opts.run_ignored = std::get<RunIgnored>(run_ignored);
  opts.test_threads = std::get<std::optional<std::size_t>>(test_threads);
  opts.color = std::get<ColorConfig>(color);
  opts.format = std::get<OutputFormat>(format);
  opts.stress = std::get<std::optional<StressPlan>>(stress);
  opts.no_tests = std::get<NoTests>(no_tests);
  opts.retries = std::get<std::size_t>(retries);
  opts.fail_on_flaky = line.given(option("fail-on-flaky"));
  opts.partition = std::get<std::optional<Partition>>(partition);
  opts.junit_suite_name = std::get<std::string>(suite_name);
  // Either spelling or the variable is enough. No option turns capture back on when the variable
  // has turned it off.
  opts.nocapture = line.given(option("nocapture")) || line.given(option("no-capture")) ||
                   get_nocapture_variable(env);
  opts.show_output = line.given(option("show-output"));
  return opts;
}

bool is_option_name(std::string_view name) {
  // The empty test must come first, since front() needs a character. Letters are compared as ASCII
  // ranges, so the result does not depend on the locale.
  return !name.empty() && name.front() != '-' && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

/// harness_options followed by the program's options, or why the program's cannot be added.
std::variant<std::vector<OptionDecl>, CliError> all_options(
    std::span<const ProgramOption> program_options) {
  // The harness's options go first, so that their places stay those option() returns. The
  // program's option i then stands at harness_options.size() + i, which deliver() relies on.
  std::vector<OptionDecl> decls(harness_options.begin(), harness_options.end());
  for (const ProgramOption& added : program_options) {
    if (!is_option_name(added.name)) {
      return CliError{fmt::format(
          "the program's option name {:?} must be letters, digits and dashes, not starting with a "
          "dash",
          added.name)};
    }
    // A name of one character would be read as a letter.
    if (added.name.size() == 1) {
      return CliError{fmt::format(
          "the program's option name {:?} must be longer than one character", added.name)};
    }
    const auto same_name = [&](const OptionDecl& decl) { return decl.long_name == added.name; };
    // decls holds the harness's options too, so the wider search below would also find this clash.
    // Looking here first gives the message that says whose name it is.
    if (std::any_of(harness_options.begin(), harness_options.end(), same_name)) {
      return CliError{
          fmt::format("the program's option --{} is one of the harness's own", added.name)};
    }
    if (std::any_of(decls.begin(), decls.end(), same_name)) {
      return CliError{fmt::format("the program's option --{} is declared twice", added.name)};
    }
    // Only the name and what it takes are passed on, so a program option has no letter and is not
    // marked repeatable. Adding it to decls lets the next turn of the loop catch a duplicate.
    decls.push_back(OptionDecl{.long_name = added.name, .takes = added.takes});
  }
  return decls;
}

/// Hands each program option its use; the first message returned is the run's error.
std::optional<CliError> deliver(std::span<const ProgramOption> program_options,
                                const CommandLine& line) {
  for (std::size_t i = 0; i < program_options.size(); ++i) {
    // Relies on all_options() having appended the program's options in this same order, right
    // after the harness's.
    const OptionValues& uses = line.uses(harness_options.size() + i);
    // For an option taking an optional value, `--keep-output=all` gives {true, "all"},
    // `--keep-output` gives {true, unset}, and leaving it out gives {false, unset}.
    const OptionUse use{!uses.empty(), uses.empty() ? std::nullopt : uses.front()};
    if (const auto& parsed = program_options[i].parsed) {
      // A message ends the loop, but the callbacks of earlier options have already run and what
      // they set stays set.
      if (std::optional<std::string> error = parsed(use)) {
        return CliError{*std::move(error)};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Works in a fixed order: build the list of options, split the words, check the harness's values,
// then call the program's callbacks. Each step runs only if the one before it succeeded. The first
// of args is taken to be the program's path, not an option.
ParseResult parse_opts(std::span<const char* const> args, const Environment& env,
                       std::span<const ProgramOption> program_options) {
  // Checked before any word is read, so a wrongly declared program option is reported on every
  // command line, --help included.
  const auto decls = all_options(program_options);
  if (const auto* error = std::get_if<CliError>(&decls)) {
    return *error;
  }
  // Drops the program's path. An empty span is passed on as it is, because subspan(1) on it would
  // be out of range.
  auto words =
      parse_words(std::get<std::vector<OptionDecl>>(decls), args.empty() ? args : args.subspan(1));
  if (auto* error = std::get_if<std::string>(&words)) {
    return CliError{std::move(*error)};
  }
  const CommandLine line(std::get<ParsedWords>(std::move(words)));
  ParseResult parsed = interpret(line, env);
  // Points into parsed, so the name set through it below is part of what is returned.
  auto* opts = std::get_if<TestOpts>(&parsed);
  // Help and errors leave here, which keeps the program's callbacks from being called for them.
  if (opts == nullptr) {
    return parsed;
  }
  if (std::optional<CliError> error = deliver(program_options, line)) {
    return *std::move(error);
  }
  if (!args.empty()) {
    const std::string_view program = args.front();
    // "/usr/bin/tests" has its last slash at 8, so the name starts at 9: "tests". Without a slash
    // rfind gives npos, and npos + 1 wraps to 0, which takes the whole string.
    const std::string_view base = program.substr(program.rfind('/') + 1);
    // A path that is empty or ends in a slash leaves no name, and program_name then keeps its
    // default.
    if (!base.empty()) {
      opts->program_name = base;
    }
  }
  return parsed;
}

}  // namespace harness::detail
