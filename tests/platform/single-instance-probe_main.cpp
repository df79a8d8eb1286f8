// Helper for the single-instance tests: takes the guard like a program start.
//   single-instance-probe NAME [hold|crash]
// Exits 0 silently when another process holds NAME. Otherwise prints
// "acquired", then: hold = keeps it until stdin closes; crash = dies without
// releasing it; no mode = ends normally.
#include "platform/SingleInstance.h"
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (!AcquireSingleInstance(QString::fromLocal8Bit(argv[1])))
        return 0;
    std::printf("acquired\n");
    std::fflush(stdout);
    const char* mode = argc > 2 ? argv[2] : "";
    if (std::strcmp(mode, "hold") == 0) {
        char buffer[16];
        while (read(0, buffer, sizeof buffer) > 0) {}
    } else if (std::strcmp(mode, "crash") == 0) {
        _exit(0);
    }
    return 0;
}
