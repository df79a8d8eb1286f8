// Helper for the stop-signal tests: a program that cannot end. It takes the stop signals
// as the programs do, prints "ready", and at a stop prints "stop" and runs on.
#include "platform/StopSignals.h"
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TStopSignals stopSignals;
    stopSignals.OnStop([] {
        std::printf("stop\n");
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
