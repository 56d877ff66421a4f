// Quenkdesk: program entry point. The start-up sequence lives in app/startup.
#include "app/startup.hpp"

int main() { return quenk::run(); }
