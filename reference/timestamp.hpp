// Wall-clock instants as the kernel stamps files: reading the coarse clock, ordering, RFC 3339.
#pragma once

#include <ctime>
#include <string>

namespace reference {

/// The current wall-clock time from the clock that stamps file modification times, so that a
/// file written after this call never carries an earlier mtime.
timespec coarse_now();

/// True when `a` lies strictly before `b`.
bool is_before(const timespec& a, const timespec& b);

/// RFC 3339 in UTC with nine fractional digits, "2026-12-20T01:57:14.123456789Z".
std::string rfc3339_utc(const timespec& t);

}  // namespace reference
