// Must not build: a base file that reaches up into the window shell. The
// base header is found (the include root works); the shell header is not.
#include "base/log.hpp"
#include "shell/ipc.hpp"
