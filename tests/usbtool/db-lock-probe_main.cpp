// The other program on the database: takes the write lock of an SQLite file, says
// "locked" on its output, holds the lock for the given time while it writes, then
// commits and ends.
// Usage: db-lock-probe <database file> <milliseconds>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) return 2;
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
    db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    if (!db.open()) return 1;
    {
        QSqlQuery q(db);
        if (!q.exec("BEGIN IMMEDIATE") || !q.exec("insert into Dept(DeptName) values('lock probe')")) {
            std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
            return 1;
        }
        std::printf("locked\n");
        std::fflush(stdout);
        QThread::msleep(QByteArray(argv[2]).toULong());
        if (!q.exec("COMMIT")) return 1;
    }
    db.close();
    return 0;
}
