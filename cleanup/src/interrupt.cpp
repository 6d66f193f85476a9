// Cleanup on SIGINT and SIGTERM (placeholder until the watcher lands).
#include "cleanup/interrupt.hpp"
