// Invocation builder (placeholder until the runner lands).
#include "runner/invocation.hpp"
