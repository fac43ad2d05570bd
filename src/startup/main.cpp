#include "startup/startup.h"

int main() { return zaltor::run_application(); }
