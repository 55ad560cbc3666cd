#include "lib.hpp"

int main() { tolvi::run(); }
