// fake-terminal: serves one simulated terminal with N generated records on a TCP
// port (link mode 1), on a pseudo-terminal (--serial, link modes 0 and 2) or by
// connecting in to the program's server (--connect, link mode 4), for manual runs
// and benchmarks. Runs until interrupted. With --add-every it takes a new record (the
// current time, staff numbers 1, 2, 3 ...) every few seconds, as a terminal in use does;
// with --reply-delay-ms it takes a while over every answer, as a real terminal does.
// With --slide its record batches slide, as a faulty terminal's do.
#include "fakes/SimDeviceLog.h"
#include "fakes/SimMessages.h"
#include "fakes/SimPeerClient.h"
#include "fakes/SimPhotos.h"
#include "fakes/SimRecordUpload.h"
#include "fakes/SimSerialTerminal.h"
#include "fakes/SimSettings.h"
#include "fakes/SimStaff.h"
#include "fakes/SimTcpServer.h"
#include "fakes/SimTerminal.h"
#include "fakes/SimTerminalInfo.h"
#include "terminal/formats/DeviceClock.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QCommandLineParser>
#include <csignal>
#include <memory>
#include <cstdio>
#include <thread>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Serves one simulated terminal on a TCP port.");
    parser.addHelpOption();
    parser.addOptions({
        {"port", "TCP port to listen on (0 = any free port).", "port", "5010"},
        {"address", "Address to listen on.", "address", "127.0.0.1"},
        {"records", "Number of attendance records, all new.", "n", "1000"},
        {"id", "Terminal id (serial).", "id", "12345"},
        {"model", "Model code answered to 0x48.", "model", "H7"},
        {"serial", "Answer on a pseudo-terminal instead; its device path is printed."},
        {"connect", "Connect in to the program's server at address:port instead.", "address:port"},
        {"add-every", "Take a new record every s seconds (0 = never).", "s", "0"},
        {"staff", "Number of persons on the terminal, with fingerprints.", "n", "0"},
        {"staff-size", "Staff record size the terminal speaks: 27, 30 or 84.", "size", "30"},
        {"reply-delay-ms", "Work n ms on every request before answering, as a real terminal does.", "n", "0"},
        {"slide", "Start every record batch after the first n records before the end of the one before,"
                  " as a faulty terminal does.", "n", "0"},
    });
    parser.process(app);

    // A new record now and then, stamped with the time it is taken.
    const int addEveryMs = parser.value("add-every").toInt() * 1000;
    auto nextAdd = std::chrono::steady_clock::now() + std::chrono::milliseconds(addEveryMs);
    quint64 addedUser = 0;
    auto addWhenDue = [&](SimTerminal& terminal) {
        if (addEveryMs <= 0 || std::chrono::steady_clock::now() < nextAdd) return;
        nextAdd += std::chrono::milliseconds(addEveryMs);
        TSimRecord record;
        record.userId = ++addedUser;
        record.seconds = DateTimeToDeviceSeconds(QDateTime::currentDateTime());
        record.status = quint8(addedUser % 2);
        terminal.AddRecord(record);
        std::printf("fake-terminal: record of %llu added, %d new\n", static_cast<unsigned long long>(addedUser),
                    terminal.NewRecordCount());
        std::fflush(stdout);
    };

    SimTerminal terminal(parser.value("id").toUInt());
    terminal.SetModel(parser.value("model").toLatin1());
    terminal.GenerateRecords(parser.value("records").toInt());
    terminal.SetReplyDelay(parser.value("reply-delay-ms").toInt());
    terminal.SetRecordSlide(parser.value("slide").toInt());
    SimSettings settings;
    settings.Install(terminal);
    const int staffSize = parser.value("staff-size").toInt();
    SimStaff staff(staffSize == 27 || staffSize == 84 ? staffSize : 30);
    staff.Install(terminal);
    staff.Generate(parser.value("staff").toInt());
    // Operation log, messages, photos, network record, machine number and serial.
    SimDeviceLog deviceLog;
    SimMessages messages;
    SimPhotos photos;
    SimTerminalInfo info;
    deviceLog.Generate(12);
    messages.Set(0, 0, {24, 1, 1}, {24, 12, 31}, "Welcome");
    messages.Set(1, 1, {24, 3, 5}, {24, 3, 6}, "Please see the office");
    photos.Generate(3);
    deviceLog.Install(terminal);
    messages.Install(terminal);
    photos.Install(terminal);
    info.Install(terminal);
    InstallRecordUpload(terminal);
    std::unique_ptr<SimSerialTerminal> line;
    std::unique_ptr<SimPeerClient> client;
    std::unique_ptr<SimTcpServer> server;
    if (parser.isSet("serial")) {
        line = std::make_unique<SimSerialTerminal>(terminal);
        if (!line->IsOpen()) {
            std::fprintf(stderr, "fake-terminal: no pseudo-terminal\n");
            return 1;
        }
        std::printf("fake-terminal: id %u, %d records, serial port %s\n", terminal.DeviceId(), terminal.RecordCount(),
                    qPrintable(line->Port()));
    } else if (parser.isSet("connect")) {
        const QString target = parser.value("connect");
        const int colon = int(target.lastIndexOf(':'));
        client = std::make_unique<SimPeerClient>(terminal);
        if (colon < 0 || !client->Connect(quint16(target.mid(colon + 1).toUInt()), target.left(colon))) {
            std::fprintf(stderr, "fake-terminal: cannot connect to %s\n", qPrintable(target));
            return 1;
        }
        std::printf("fake-terminal: id %u, %d records, connected to %s\n", terminal.DeviceId(), terminal.RecordCount(),
                    qPrintable(target));
    } else {
        server = std::make_unique<SimTcpServer>(terminal);
        if (!server->Listen(quint16(parser.value("port").toUInt()), parser.value("address"))) {
            std::fprintf(stderr, "fake-terminal: cannot listen on %s:%s\n", qPrintable(parser.value("address")),
                         qPrintable(parser.value("port")));
            return 1;
        }
        std::printf("fake-terminal: id %u, model %s, %d records, listening on %s:%u\n", terminal.DeviceId(),
                    qPrintable(parser.value("model")), terminal.RecordCount(), qPrintable(parser.value("address")),
                    unsigned(server->Port()));
    }
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // A terminal that connected in ends when the program closes its connection.
    while (!stopRequested && (!client || client->IsConnected())) {
        addWhenDue(terminal);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (server) server->Stop();
    std::printf("fake-terminal: %d requests served, %d records left, %d new\n", terminal.RequestCount(),
                terminal.RecordCount(), terminal.NewRecordCount());
    return 0;
}
