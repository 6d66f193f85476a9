// The path of the spool reader this program was built with, given by the build.
#include "support/spool.hpp"

namespace suite {

const std::string_view built_in_spool_reader_path = FDI_SPOOL_READER;

}  // namespace suite
