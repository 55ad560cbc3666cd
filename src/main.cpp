#include <cstdio>
#include <utility>
#include <vector>

#include "command_line.hpp"
#include "lib.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  if (auto reply = tolvi::command_line_reply(arguments, tolvi::context::make_package_info())) {
    std::fputs(reply->c_str(), stdout);
    return 0;
  }
  tolvi::LaunchOptions options;
#ifdef TOLVI_DEV_URL
  // A development build: configured with -DTOLVI_DEV_URL=<address of the hosted app's
  // development server>, which this compile-time constant holds. A release build has none.
  options.development_address = TOLVI_DEV_URL;
#endif
  tolvi::run(std::move(options));
}
