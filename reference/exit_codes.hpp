// The exit codes of the reference zandle.
#pragma once

namespace reference::exit_codes {

inline constexpr int success = 0;           ///< done; the listener ended by signoff or pulse
inline constexpr int failure = 1;           ///< a runtime error, reported on standard error
inline constexpr int usage = 2;             ///< bad command line or agent name; nothing was done
inline constexpr int listen_timeout = 124;  ///< the listener reached --timeout
/// A listener stopped by signal N exits with signal_base + N (130 for SIGINT, 143 for SIGTERM).
inline constexpr int signal_base = 128;

}  // namespace reference::exit_codes
