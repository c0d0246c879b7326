// Must fail to compile: a Result is dropped without a word.
#include "core/error.hpp"

velmora::Result<int> parse_port();

void start() { parse_port(); }
