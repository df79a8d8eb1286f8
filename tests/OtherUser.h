#pragma once
// A program run as a user whom file modes stop, as a site's administrator is stopped by
// a file made read-only: for root, whom no file mode stops, the user "nobody" (setpriv),
// owning the program folder; for anyone else, the user running the tests. Each run gets a
// runtime folder of its own (the single-instance lock).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <unistd.h>

class TOtherUser {
public:
    static constexpr uint NobodyId = 65534;

    // Makes the folder, with all it holds, the user's, who is to run program there. False
    // with the reason in *whyNot where no such user can be had here.
    bool Own(const QString& folder, const QString& program, QString* whyNot)
    {
        folder_ = folder;
        if (!QDir().mkpath(RuntimeFolder()) || !QFile::setPermissions(RuntimeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            *whyNot = QStringLiteral("no runtime folder can be made");
            return false;
        }
        if (!root_) return true;
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
            *whyNot = QStringLiteral("setpriv is missing: root cannot run a program as another user here");
            return false;
        }
        if (QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(NobodyId), folder}) != 0) {
            *whyNot = QStringLiteral("the folder cannot be given to the user nobody");
            return false;
        }
        // A build in a folder closed to others (root's home) cannot be run by that user.
        int reached = -1;
        Run(QStringLiteral("test"), {QStringLiteral("-x"), program, QStringLiteral("-a"), QStringLiteral("-w"), folder}, &reached);
        if (reached != 0) {
            *whyNot = QStringLiteral("the user nobody cannot run %1 on %2 here").arg(program, folder);
            return false;
        }
        return true;
    }
    // Gives path, with all it holds, to that user: what the test made there after Own.
    bool Give(const QString& path) const
    {
        return !root_ || QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(NobodyId), path}) == 0;
    }
    // Runs program with its arguments as that user and waits for its end; its output.
    QString Run(const QString& program, const QStringList& args, int* exitCode) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeFolder());
        p.setProcessEnvironment(env);
        if (root_)
            p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(NobodyId),
                                                         QStringLiteral("--regid=%1").arg(NobodyId),
                                                         QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
                                                   + args);
        else
            p.start(program, args);
        const bool ended = p.waitForFinished(120000);
        *exitCode = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    }

private:
    QString RuntimeFolder() const { return folder_ + QStringLiteral("/.runtime"); }
    bool root_ = ::geteuid() == 0;
    QString folder_;
};
