// Wall-clock instants as the kernel stamps files.
#include "timestamp.hpp"

#include "os_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <tuple>

namespace reference {

timespec coarse_now() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) {
    throw_errno("cannot read the coarse clock");
  }
  return now;
}

bool is_before(const timespec& a, const timespec& b) {
  return std::tie(a.tv_sec, a.tv_nsec) < std::tie(b.tv_sec, b.tv_nsec);
}

std::string rfc3339_utc(const timespec& t) {
  tm utc{};
  if (gmtime_r(&t.tv_sec, &utc) == nullptr) {
    // Only for seconds beyond the range of a calendar year; still say what the stamp was.
    return fmt::format("@{}.{:09}", t.tv_sec, t.tv_nsec);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}Z", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, t.tv_nsec);
}

}  // namespace reference
