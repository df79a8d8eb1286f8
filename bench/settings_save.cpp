// Saving the settings beside a large value in the settings file: the clean stop's keys
// and the communication settings' keys, each save read and rewritten once; the median
// of a few rounds of each, for a file of a few keys and one holding a 10 MB value.
// Usage: bench_settings_save [--rounds 5]
#include "BenchFigures.h"
#include "core/SysParam.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

// Seconds of one save; -1 when it failed.
double Time(const std::function<bool()>& save)
{
    QElapsedTimer timer;
    timer.start();
    return save() ? timer.nsecsElapsed() / 1e9 : -1;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"rounds", "Rounds; the median is printed.", "n", "5"}});
    parser.process(app);
    const int rounds = std::max(1, parser.value("rounds").toInt());

    const std::function<bool()> saves[] = {[] { return SaveExitSettings(TExitSettings{}); },
                                           [] { return SaveCommSettings(); }};
    const char* names[] = {"clean stop (8 keys)", "communication settings (6 keys)"};
    for (const int valueBytes : {0, 10 << 20}) {
        QTemporaryDir folder;
        AppPath = folder.path() + "/";
        QFile settings(AppPath + "RODedir.dat");
        if (!settings.open(QIODevice::WriteOnly)) return 1;
        settings.write("[System]\nStyle=Blue\nNote=" + QByteArray(valueBytes, 'x') + "\n[SYSCONTROL]\nNETPort=5010\n");
        settings.close();
        for (int s = 0; s < 2; ++s) {
            std::vector<double> seconds;
            for (int round = 0; round < rounds; ++round) seconds.push_back(Time(saves[s]));
            if (*std::min_element(seconds.begin(), seconds.end()) < 0) {
                std::fprintf(stderr, "a save failed\n");
                return 1;
            }
            std::printf("%-32s value of %5d KB: %.3f s  (median of %d)\n", names[s], valueBytes >> 10, Median(seconds), rounds);
        }
    }
    return 0;
}
