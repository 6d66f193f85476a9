// Test selection: filters, then skips, then the ignored mode, then a sort by name.
#include "filter.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "helpers/sip_hash.hpp"

namespace harness::detail {

namespace {

// Walks the registered table once, judges each test by its name and ignore flag, and copies the
// chosen ones into the Selection. Flags change only on the copies, after the judgement that reads
// them. As a substring, the filter "io" picks "audio_mix"; under filter_exact it does not.
bool matches(const TestOpts& opts, std::string_view name, std::string_view filter) {
  return opts.filter_exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool matches_any(const TestOpts& opts, std::string_view name,
                 const std::vector<std::string>& filters) {
  return std::any_of(filters.begin(), filters.end(),
                     [&](const std::string& filter) { return matches(opts, name, filter); });
}

bool selected(const TestOpts& opts, const TestDesc& desc) {
  // With no filters, any_of would give false and reject every test, hence the emptiness check; an
  // empty skip list needs none, since false there means keep.
  if (!opts.filters.empty() && !matches_any(opts, desc.name, opts.filters)) {
    return false;
  }
  if (matches_any(opts, desc.name, opts.skip)) {
    return false;
  }
  return opts.run_ignored != RunIgnored::only || desc.ignore;
}

/// Whether the test at `position` of the sorted selection, named `name`, is in `partition`'s
/// share. The name's hash is SipHash-1-3 with zero keys, the same on every machine and run.
bool in_share(const Partition& partition, std::size_t position, std::string_view name) {
  if (partition.kind == Partition::Kind::count) {
    return position % partition.total == partition.index - 1;
  }
  SipHasher13 hasher;
  hasher.write(name);
  return hasher.finish() % partition.total == partition.index - 1;
}

/// Keeps `partition`'s share of `tests`, in their order.
void keep_share(const Partition& partition, std::vector<TestDescAndFn>& tests) {
  std::vector<TestDescAndFn> share;
  for (std::size_t position = 0; position < tests.size(); ++position) {
    if (in_share(partition, position, tests[position].desc.name)) {
      share.push_back(std::move(tests[position]));
    }
  }
  tests = std::move(share);
}

}  // namespace

Selection filter_tests(const TestOpts& opts, std::span<const TestDescAndFn> tests) {
  Selection selection;
  for (const TestDescAndFn& test : tests) {
    if (selected(opts, test.desc)) {
      selection.tests.push_back(test);
      if (opts.run_ignored != RunIgnored::no) {
        selection.tests.back().desc.ignore = false;
      }
    }
  }
  std::stable_sort(
      selection.tests.begin(), selection.tests.end(),
      [](const TestDescAndFn& a, const TestDescAndFn& b) { return a.desc.name < b.desc.name; });
  if (opts.partition) {
    keep_share(*opts.partition, selection.tests);
  }
  selection.filtered_out = tests.size() - selection.tests.size();
  return selection;
}

}  // namespace harness::detail
