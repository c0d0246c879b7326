#include <string>
#include <vector>

#include "host/gtk/application.hpp"
#include "shell/run.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  velmora::gtk::Platform platform;
  return velmora::run(platform, args);
}
