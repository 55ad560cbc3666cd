#include "lib.hpp"

#include <cstdlib>

namespace tolvi {

void run() { std::exit(0); }

}  // namespace tolvi
