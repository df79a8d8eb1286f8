#pragma once
// Another program on the database file, in a process of its own (shared-db-writer),
// for the tests of the two programs on one database.
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class TOtherProgram {
public:
    // Stays open, running one statement at a time, until Close.
    explicit TOtherProgram(const QString& databaseFile)
    {
        process_.start(QStringLiteral(SHARED_DB_WRITER), {databaseFile});
        EXPECT_TRUE(process_.waitForStarted(30000));
    }
    ~TOtherProgram() { Close(); }
    TOtherProgram(const TOtherProgram&) = delete;
    TOtherProgram& operator=(const TOtherProgram&) = delete;

    // "ok" when the statement was committed, else the database's message.
    QString Run(const QString& sql)
    {
        Send(sql);
        return Answer();
    }
    // The statement goes; its answer is read by Answer (a statement that waits for
    // another transaction's lock answers once it is through).
    void Send(const QString& sql) { process_.write(sql.toUtf8() + '\n'); }
    QString Answer()
    {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(30000)) return QStringLiteral("no answer");
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Whether the answer has come, waiting for it at most waitMs.
    bool Answered(int waitMs) { return process_.canReadLine() || (process_.waitForReadyRead(waitMs) && process_.canReadLine()); }
    // Closes its connection and ends; false when it did not end cleanly.
    bool Close()
    {
        if (process_.state() == QProcess::NotRunning) return process_.exitCode() == 0;
        process_.closeWriteChannel();
        return process_.waitForFinished(30000) && process_.exitCode() == 0;
    }

    // Writes the statements in one transaction and ends. holdMs keeps the write lock
    // that long first, as a long batch of another program does.
    static void Write(const QString& databaseFile, const QStringList& statements, int holdMs = 0)
    {
        QProcess writer;
        QStringList args{databaseFile};
        if (holdMs > 0) args << QStringLiteral("--hold-ms") << QString::number(holdMs);
        writer.start(QStringLiteral(SHARED_DB_WRITER), args + statements);
        ASSERT_TRUE(writer.waitForFinished(30000));
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    }

    // Takes the write lock and keeps it holdMs before committing the statements,
    // while the test goes on: returns once the lock is held.
    static std::unique_ptr<QProcess> HoldWriteLock(const QString& databaseFile, int holdMs, const QStringList& statements)
    {
        auto writer = std::make_unique<QProcess>();
        writer->start(QStringLiteral(SHARED_DB_WRITER),
                      QStringList{databaseFile, QStringLiteral("--hold-ms"), QString::number(holdMs)} + statements);
        while (!writer->canReadLine() && writer->waitForReadyRead(30000)) {}
        EXPECT_EQ(writer->readLine().trimmed(), "holding");
        return writer;
    }

private:
    QProcess process_;
};
