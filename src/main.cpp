#include <cstdio>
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
  tolvi::run();
}
