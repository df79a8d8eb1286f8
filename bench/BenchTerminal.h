#pragma once
// What the link benchmarks share: a simulated terminal holding N records, served on
// loopback TCP and connected to in link mode 1, in a fresh program folder; and the
// bare record read (the download's 0x40 batches, nothing stored).
#include "fakes/FakeWindow.h"
#include "fakes/SimTcpServer.h"
#include "fakes/SimTerminal.h"
#include "terminal/CommandRoutine.h"
#include "terminal/LinkLayer.h"
#include "terminal/RecordDownload.h"
#include "terminal/RecordStore.h"
#include "core/SysParam.h"
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The record count of the command line (default 100,000).
inline int BenchRecordCount(int argc, char** argv) { return argc > 1 ? std::atoi(argv[1]) : 100000; }

class TBenchTerminal {
public:
    QTemporaryDir dir;
    SimTerminal sim;
    SimTcpServer server{sim};

    explicit TBenchTerminal(int records)
    {
        AppPath = dir.path() + "/";
        sim.GenerateRecords(records);
    }

    // Serves the terminal and connects to it; false, with a line on stderr, when either fails.
    bool Connect()
    {
        if (!server.Listen()) {
            std::fprintf(stderr, "the simulated terminal cannot listen\n");
            return false;
        }
        SysParam.NETPort = server.Port();
        CurMachine.LinkMode = lmNetwork;
        CurMachine.Address = "127.0.0.1";
        CurMachine.DeviceId = sim.DeviceId();
        if (ConnectTerminal()) return true;
        std::fprintf(stderr, "cannot connect to the simulated terminal\n");
        return false;
    }
};

// Reads records with 0x40 batches of RecordBatchSize from the start of the terminal's
// records; the number read, -1 (with a line on stderr) when a batch fails or is empty.
inline int ReadBareBatches(WindowLink& form, int records, int* exchanges = nullptr)
{
    int read = 0;
    for (quint8 control = BatchFirst; read < records; control = BatchNext) {
        TReplyFrame reply;
        const quint8 count = quint8(std::min(RecordBatchSize, records - read));
        const int got = ReadBatch(form, CmdReadRecords, CurMachine.DeviceId, control, count, {}, reply) == TBatchResult::Ok
                            ? ReplyRecordCount(reply)
                            : 0;
        if (got == 0) {
            std::fprintf(stderr, "batch failed after %d records\n", read);
            return -1;
        }
        read += got;
        if (exchanges) ++*exchanges;
    }
    return read;
}

// The fake-terminal program serving N generated records, all new, on a port of its own,
// as a terminal is a machine of its own. Start again for a terminal whose records are
// all new once more.
class TSeparateTerminal {
public:
    ~TSeparateTerminal() { Stop(); }
    // replyDelayMs: the terminal works that long on every request before it answers.
    bool Start(int records, int replyDelayMs = 0)
    {
        Stop();
        const QString program = QCoreApplication::applicationDirPath() + "/../bin/fake-terminal";
        m_process.start(program, {"--port", "0", "--records", QString::number(records), "--reply-delay-ms",
                                  QString::number(replyDelayMs)});
        QByteArray out;
        static const QRegularExpression listening("id (\\d+),.* listening on [^:]+:(\\d+)");
        while (m_process.waitForReadyRead(10000)) {
            out += m_process.readAllStandardOutput();
            const QRegularExpressionMatch m = listening.match(QString::fromLatin1(out));
            if (m.hasMatch()) {
                m_deviceId = m.captured(1).toUInt();
                m_port = quint16(m.captured(2).toUInt());
                return true;
            }
        }
        std::fprintf(stderr, "fake-terminal (%s) did not start: %s\n", qPrintable(program), out.constData());
        return false;
    }
    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }
    quint16 Port() const { return m_port; }
    quint32 DeviceId() const { return m_deviceId; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    quint32 m_deviceId = 0;
};
