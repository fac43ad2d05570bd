// A DLL that a test plants where the shell must not look for libraries.
#include <windows.h>

extern "C" __declspec(dllexport) int zaltor_planted() {
    return 1;
}
