// What a run asks the fixtures to keep of the test homes they make (--keep-homes).
#pragma once

namespace harness {

/// --keep-homes: nothing (without it), the homes of failing tests, or (=all) every home.
enum class KeepHomes { none, failed, all };

/// The choice of the run under way; KeepHomes::none outside a run. Safe to call from tests.
KeepHomes keep_homes() noexcept;

}  // namespace harness
