#include "console/catalogue_words.h"

namespace mox::console {

int runExtractWords(const std::vector<std::string>&, const Settings&) { return 2; }

}  // namespace mox::console
